-- Sample command catalogue: a serial-to-Ethernet module with one serial port, a static or DHCP
-- address, two network sockets and a small web page. The tool and the module simulator both
-- read the database built from this file.
--
-- Rules the tool relies on: category names and command words are letters, digits and
-- underscores, unique without regard to letter case; commands sit only in categories without
-- sub-categories; a parent category's name sorts after "Dev", so that the category tree is built
-- parents first. param_optional is comma text; param_order is the order of the values in the AT
-- text.
CREATE TABLE category (catg_name TEXT PRIMARY KEY, catg_own_category TEXT, catg_caption TEXT, catg_expand INTEGER, catg_hint TEXT, catg_order INTEGER);
CREATE TABLE cmd (cmd_name TEXT PRIMARY KEY, cmd_own_category TEXT, cmd_order INTEGER);
CREATE TABLE param (param_name TEXT, param_caption TEXT, param_hint TEXT, param_type TEXT, param_optional TEXT, param_def TEXT, param_own_cmd TEXT, param_order INTEGER);

BEGIN;

INSERT INTO category (catg_name, catg_own_category, catg_caption, catg_expand, catg_hint, catg_order) VALUES
  ('Serial',   'Dev', '串口设置', 1, 'Serial line of the module', 1),
  ('WorkMode', 'Dev', '工作模式', 1, 'How serial data reach the network; echo and module name', 2),
  ('Net',      'Dev', '网络设置', 1, 'Ethernet port and network connections', 3),
  ('NetIp',    'Net', 'IP 地址', 1, 'Address of the Ethernet port', 1),
  ('NetSockA', 'Net', 'Socket A', 1, 'First network connection', 2),
  ('NetSockB', 'Net', 'Socket B', 0, 'Second network connection, off by default', 3),
  ('Sys',      'Dev', '系统管理', 1, 'Version, hardware address and web page', 4),
  ('SysInfo',  'Sys', '模块信息', 1, 'Firmware version and hardware address', 1),
  ('SysWeb',   'Sys', '网页登录', 0, 'Login and port of the built-in web page', 2);

INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES
  ('UART',    'Serial',   10),
  ('UARTFT',  'Serial',   20),
  ('UARTFL',  'Serial',   30),
  ('WMODE',   'WorkMode', 40),
  ('E',       'WorkMode', 50),
  ('MID',     'WorkMode', 60),
  ('HEART',   'WorkMode', 70),
  ('WANN',    'NetIp',    80),
  ('DNS',     'NetIp',    90),
  ('NETP',    'NetSockA', 100),
  ('TCPTO',   'NetSockA', 110),
  ('TCPLK',   'NetSockA', 120),
  ('SOCKB',   'NetSockB', 130),
  ('SOCKBTO', 'NetSockB', 140),
  ('VER',     'SysInfo',  150),
  ('MAC',     'SysInfo',  160),
  ('WEBU',    'SysWeb',   170),
  ('WEBPORT', 'SysWeb',   180);

INSERT INTO param (param_name, param_caption, param_hint, param_type, param_optional, param_def, param_own_cmd, param_order) VALUES
  ('UartBaud',     '波特率',     'Baud rate of the serial line, bit/s', 'TcxComboBoxProperties', '1200,2400,4800,9600,19200,38400,57600,115200,230400,460800', '115200', 'UART', 1),
  ('UartData',     '数据位',     'Data bits per character', 'TcxComboBoxProperties', '5,6,7,8', '8', 'UART', 2),
  ('UartParity',   '校验位',     'Parity bit', 'TcxComboBoxProperties', 'NONE,ODD,EVEN,MARK,SPACE', 'NONE', 'UART', 3),
  ('UartStop',     '停止位',     'Stop bits', 'TcxRadioGroupProperties', '1,2', '1', 'UART', 4),
  ('UartFlow',     '流控',       'Flow control: NFC none, FC hardware RTS/CTS', 'TcxComboBoxProperties', 'NFC,FC', 'NFC', 'UART', 5),
  ('UartFrameTime','打包时间',   'Pause in milliseconds that ends a frame of serial data (10 to 1000)', 'TcxTextEditProperties', '', '50', 'UARTFT', 1),
  ('UartFrameLen', '打包长度',   'Bytes collected before a frame is sent (16 to 1400)', 'TcxTextEditProperties', '', '1024', 'UARTFL', 1),
  ('WorkMode',     '工作模式',   'TRANS: transparent; FRAME: serial data sent in frames cut by pause and length', 'TcxRadioGroupProperties', 'TRANS,FRAME', 'TRANS', 'WMODE', 1),
  ('Echo',         '回显',       'Echo of AT commands; the configuration tool needs it on', 'TcxRadioGroupProperties', 'ON,OFF', 'ON', 'E', 1),
  ('ModuleName',   '模块名称',   'Name shown in the search reply, up to 20 characters', 'TcxTextEditProperties', '', 'SENode-100', 'MID', 1),
  ('HeartEnable',  '心跳包',     'Send a heartbeat on socket A', 'TcxRadioGroupProperties', 'ON,OFF', 'OFF', 'HEART', 1),
  ('HeartTime',    '心跳间隔',   'Seconds between two heartbeats (1 to 3600)', 'TcxTextEditProperties', '', '60', 'HEART', 2),
  ('HeartData',    '心跳数据',   'Text of the heartbeat', 'TcxTextEditProperties', '', 'HB', 'HEART', 3),
  ('WanMode',      '地址方式',   'DHCP: address from a DHCP server; STATIC: the address below', 'TcxComboBoxProperties', 'DHCP,STATIC', 'STATIC', 'WANN', 1),
  ('WanIp',        'IP 地址',    'IPv4 address of the module', 'TcxTextEditProperties', '', '192.168.1.200', 'WANN', 2),
  ('WanMask',      '子网掩码',   'Subnet mask', 'TcxTextEditProperties', '', '255.255.255.0', 'WANN', 3),
  ('WanGateway',   '网关',       'Default gateway', 'TcxTextEditProperties', '', '192.168.1.1', 'WANN', 4),
  ('DnsServer',    'DNS 服务器', 'Address of the DNS server', 'TcxTextEditProperties', '', '192.168.1.1', 'DNS', 1),
  ('SockAProto',   '协议',       'Transport protocol of socket A', 'TcxComboBoxProperties', 'TCP,UDP', 'TCP', 'NETP', 1),
  ('SockARole',    '角色',       'SERVER waits for a peer; CLIENT connects to the server address', 'TcxRadioGroupProperties', 'SERVER,CLIENT', 'SERVER', 'NETP', 2),
  ('SockAPort',    '端口',       'Local port as server, remote port as client', 'TcxTextEditProperties', '', '8899', 'NETP', 3),
  ('SockAHost',    '服务器地址', 'Address of the server in the CLIENT role', 'TcxTextEditProperties', '', '192.168.1.100', 'NETP', 4),
  ('SockATimeout', '超时时间',   'Seconds without data before the TCP link is closed; 0 never closes it', 'TcxTextEditProperties', '', '300', 'TCPTO', 1),
  ('SockALink',    '连接状态',   'Link state of socket A (read only)', 'TcxComboBoxProperties', 'ON,OFF', 'OFF', 'TCPLK', 1),
  ('SockBProto',   'Socket B 协议', 'Transport protocol of socket B; OFF disables it', 'TcxComboBoxProperties', 'OFF,TCP,UDP', 'OFF', 'SOCKB', 1),
  ('SockBPort',    'Socket B 端口', 'Remote port of socket B', 'TcxTextEditProperties', '', '18899', 'SOCKB', 2),
  ('SockBHost',    'Socket B 地址', 'Remote address of socket B', 'TcxTextEditProperties', '', '192.168.1.101', 'SOCKB', 3),
  ('SockBTimeout', 'Socket B 超时', 'Seconds without data before socket B is closed; 0 never closes it', 'TcxTextEditProperties', '', '300', 'SOCKBTO', 1),
  ('MacAddr',      'MAC 地址',   'Hardware address, 12 hexadecimal digits (read only)', 'TcxTextEditProperties', '', '', 'MAC', 1),
  ('WebUser',      '用户名',     'Login name of the web page', 'TcxTextEditProperties', '', 'admin', 'WEBU', 1),
  ('WebPassword',  '密码',       'Password of the web page', 'TcxTextEditProperties', '', 'admin', 'WEBU', 2),
  ('WebPort',      '网页端口',   'TCP port of the web page', 'TcxTextEditProperties', '', '80', 'WEBPORT', 1);

COMMIT;
