/*
 * Declares every resource string as a constexpr key with English and Chinese text, gathers them
 * into a table list, a live list and their concatenation, and declares the TLocalizer store around
 * them. TLocalizer holds the parsed Language.ini. SetActiveLanguage picks a section, and Translate
 * copies that section's texts for each key of AllResStrings into a mutex-guarded hash that ResStr
 * and GetResStr read. Listeners registered with AddTranslationListener run after each Translate.
 * Every load resets the active language, so a load must be followed by SetActiveLanguage and
 * Translate before translated texts appear.
 */
#pragma once
// The tool's own translatable texts: named resource strings with a built-in English default,
// fetched through GetResStr at the moment of use, and the translations of Language.ini.

#include "settings/uLanguageIni.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A named resource string. Its English text is the built-in default; the Chinese text is what the
// built-in translation copy holds for language 2052.
struct TResString
{
    // Matched without letter case against a section's keys when Translate runs, then used as the
    // exact hash key that ResStr looks up. Two keys differing only in case would therefore share
    // one entry of a section.
    const char *sKey;
    // UTF-8 text that ResStr returns when the last Translate found no entry for the key, and that
    // SaveToBytes adds to "Custom Resource Strings" when that section lacks the key.
    const char *sEnglish;
    const char *sChinese;
};

// Translated like any other entry, so each language section can carry its own credit line under
// this key.
inline constexpr TResString _Translator{"_Translator", "Official English - OrvCfg team", "简体中文 - OrvCfg team"};
// TableResStrings lists every string from _Translator to resUartEffectDevsHint in this declaration
// order. A new string here must be added there too, or Translate and SaveToBytes never see it.
inline constexpr TResString resCptActionEnCfg{"resCptActionEnCfg", "Enter Cfg Mode", "进入配置状态"};
inline constexpr TResString resCptActionEntm{"resCptActionEntm", "Exit Cfg Mode", "退出配置状态"};
inline constexpr TResString resCptActionExport{"resCptActionExport", "Export", "导出"};
inline constexpr TResString resCptActionFwUp{"resCptActionFwUp", "Fw Update", "固件升级"};
inline constexpr TResString resCptActionImport{"resCptActionImport", "Import", "导入"};
inline constexpr TResString resCptActionLoadFile{"resCptActionLoadFile", "Execute import", "执行导入"};
inline constexpr TResString resCptActionSaveFile{"resCptActionSaveFile", "Execute export", "执行导出"};
inline constexpr TResString resCptActionSearch{"resCptActionSearch", "Search Dev", "刷新设备列表"};
inline constexpr TResString resCptActionSend{"resCptActionSend", "Send(Ctrl+Enter)", "发送（Ctrl+Enter）"};
inline constexpr TResString resCptActionUartClose{"resCptActionUartClose", "Close Serial", "关闭串口"};
inline constexpr TResString resCptActionUartOpen{"resCptActionUartOpen", "Open Serial", "打开串口"};
inline constexpr TResString resCptActionUartQuery{"resCptActionUartQuery", "Query Params", "读取参数"};
inline constexpr TResString resCptActionUseUart{"resCptActionUseUart", "By UART", "通过串口操作"};
inline constexpr TResString resCptActionUseUdp{"resCptActionUseUdp", "By UDP", "通过网络操作"};
inline constexpr TResString resCptAutoSingle{"resCptAutoSingle", "Auto Select Single", "自动单选"};
inline constexpr TResString resCptClear{"resCptClear", "Clear", "清空"};
inline constexpr TResString resCptcxButtonStartUp{"resCptcxButtonStartUp", "Start upgrade", "开始升级"};
inline constexpr TResString resCptcxCheckBoxNoChkMac{"resCptcxCheckBoxNoChkMac", "Do not veify MAC", "不验证MAC"};
inline constexpr TResString resCptcxGroupBoxDevs{"resCptcxGroupBoxDevs", "Device List", "设备列表"};
inline constexpr TResString resCptcxLabelDevIp{"resCptcxLabelDevIp", "Device IP:", "设备 IP:"};
inline constexpr TResString resCptcxLabelDevMac{"resCptcxLabelDevMac", "Device MAC:", "设备 MAC:"};
inline constexpr TResString resCptcxLabelFile{"resCptcxLabelFile", "Firmware:", "固件路径:"};
inline constexpr TResString resCptcxLabelLoIp{"resCptcxLabelLoIp", "Local IP", "本机 IP"};
inline constexpr TResString resCptdxBarLargeButtonLang{"resCptdxBarLargeButtonLang", "Language", "语言"};
inline constexpr TResString resCptExportFile{"resCptExportFile", "Specify file name:", "指定文件名"};
// Shares its Chinese text with resCptActionFwUp and resFwUp, but the keys stay separate, so a
// language may word each one differently.
inline constexpr TResString resCptFwForm{"resCptFwForm", "Firmware upgrade", "固件升级"};
inline constexpr TResString resCptImportFile{"resCptImportFile", "Select the import file:", "选择导入文件"};
// Identical in both languages; SaveToBytes still adds it to "Custom Resource Strings" when
// missing, since completion goes by key, not by text.
inline constexpr TResString resCptLvDevIP{"resCptLvDevIP", "IP", "IP"};
inline constexpr TResString resCptLvDevMAC{"resCptLvDevMAC", "MAC", "MAC"};
inline constexpr TResString resCptLvDevName{"resCptLvDevName", "Name", "名称"};
inline constexpr TResString resCptLvDevSel{"resCptLvDevSel", "Sel", "选中"};
inline constexpr TResString resCptLvDevVer{"resCptLvDevVer", "Ver", "版本"};
inline constexpr TResString resCptSelectAll{"resCptSelectAll", "Select All", "全选"};
inline constexpr TResString resCptSelectInvert{"resCptSelectInvert", "Invert", "反选"};
inline constexpr TResString resCptWriteVerify{"resCptWriteVerify", "Write and verify", "写入并校验"};
inline constexpr TResString resDevDiffNetwork{"resDevDiffNetwork", "The device is not working in the same network with PC, so it is unable to be operated ", "此设备和PC不在同一网段,无法操作"};
inline constexpr TResString resDevsSelectedNum{"resDevsSelectedNum", "Devices Selected number", "设备选中个数"};
inline constexpr TResString resFailure{"resFailure", "failure", "失败"};
inline constexpr TResString resFwTagNotMatch{"resFwTagNotMatch", "Firmware does not match", "固件标识不匹配"};
inline constexpr TResString resFwUp{"resFwUp", "firmware upgrade", "固件升级"};
inline constexpr TResString resFwUpBadMac{"resFwUpBadMac", "The MAC is not 12 hexadecimal digits", "MAC不是12位十六进制数"};
inline constexpr TResString resFwUpBadDevIp{"resFwUpBadDevIp", "The module address is not an IPv4 address", "设备IP不是IPv4地址"};
inline constexpr TResString resFwUpBadLoIp{"resFwUpBadLoIp", "The local address is not an IPv4 address", "本机IP不是IPv4地址"};
inline constexpr TResString resFwUpFileMissing{"resFwUpFileMissing", "The firmware file does not exist", "固件文件不存在"};
// %1 receives the reason; a translation that drops the marker leaves QString::arg nowhere to put
// it, and the reason is not shown.
inline constexpr TResString resFwUpFileUnreadable{"resFwUpFileUnreadable", "The firmware file cannot be read: %1", "无法读取固件文件: %1"};
inline constexpr TResString resFwUpFileNoTag{"resFwUpFileNoTag", "The firmware file is shorter than its 4-byte tag", "固件文件短于4字节的固件标识"};
// %1 is a count of bytes here, whereas resFwUpImageLimit states its limit in MiB.
inline constexpr TResString resFwUpFileTooLarge{"resFwUpFileTooLarge", "The firmware image is larger than %1 bytes", "固件大于%1字节"};
inline constexpr TResString resFwUpDevIpBusy{"resFwUpDevIpBusy", "Another upgrade works with the module address %1", "另一个升级正在使用设备IP %1"};
inline constexpr TResString resFwUpMacOfOther{"resFwUpMacOfOther", "MAC %1 belongs to another upgrade", "MAC %1 属于另一个升级"};
inline constexpr TResString resFwUpMacOfModule{"resFwUpMacOfModule", "MAC %1 belongs to another module", "MAC %1 属于另一个模块"};
inline constexpr TResString resFwUpMacFixed{"resFwUpMacFixed", "this upgrade answers MAC %1 only", "此升级只应答 MAC %1"};
// Three markers, %1 to %3; QString::arg fills them by their number, not by where they stand, so a
// translation may reorder them freely.
inline constexpr TResString resFwUpLeftAlone{"resFwUpLeftAlone", "BOOTP request from MAC %1 (firmware tag %2) left alone: %3", "来自 MAC %1（固件标识 %2）的 BOOTP 请求未应答：%3"};
inline constexpr TResString resFwUpLeftAloneCount{"resFwUpLeftAloneCount", "%1 BOOTP requests of other modules or hosts were left alone", "未应答其他模块或主机的 BOOTP 请求 %1 个"};
inline constexpr TResString resFwUpTagsSeen{"resFwUpTagsSeen", "requests for other firmware tags were left alone: %1", "未应答请求其他固件标识的请求：%1"};
// %1 appears twice. QString::arg replaces every occurrence of the lowest-numbered marker, so both
// places get the tag the module asks for, and %2 gets the file's tag.
inline constexpr TResString resFwUpTagMismatch{"resFwUpTagMismatch", "Firmware does not match: the module asks for tag %1, the file's tag is %2. The module was left in upgrade mode; upgrade it again with a file of tag %1", "固件标识不匹配：模块请求标识 %1，文件标识为 %2。模块停留在升级模式；请用标识为 %1 的文件重新升级"};
inline constexpr TResString resFwUpTakenBy{"resFwUpTakenBy", "the image was taken by MAC %1", "固件由 MAC %1 接收"};
// %1 is the MAC that took the image and %2 the module's own MAC; the Chinese keeps that order.
inline constexpr TResString resFwUpTakenByOther{"resFwUpTakenByOther", "failure: MAC %1 took the image, not the module's own MAC %2", "失败：接收固件的是 MAC %1，不是模块自己的 MAC %2"};
inline constexpr TResString resFwUpTransferLeft{"resFwUpTransferLeft", "a transfer to %1 failed; another transfer of the upgrade goes on", "到 %1 的传输失败；此升级的另一个传输仍在进行"};
inline constexpr TResString resFwUpStopped{"resFwUpStopped", "stopped by the user", "被用户停止"};
// %2 appears twice and receives the same group name at both places. %3 sits inside a shell
// command, so a translation should keep the command exactly as written.
inline constexpr TResString resBindNeedsGroup{"resBindNeedsGroup", "Port %1 may be opened only by the members of the group %2: ask an administrator to add you (sudo usermod -aG %2 %3), then log in again", "端口 %1 只有组 %2 的成员才能打开：请管理员把您加入该组（sudo usermod -aG %2 %3），然后重新登录"};
inline constexpr TResString resFwUpSvrNotStarted{"resFwUpSvrNotStarted", "The upgrade server could not start: %1", "升级服务器无法启动: %1"};
inline constexpr TResString resCptFwCampaign{"resCptFwCampaign", "Upgrade the ticked modules", "升级勾选的模块"};
inline constexpr TResString resCptFwCampaignStep{"resCptFwCampaignStep", "Step", "步骤"};
inline constexpr TResString resCptFwCampaignProgress{"resCptFwCampaignProgress", "Progress", "进度"};
inline constexpr TResString resCptFwCampaignNote{"resCptFwCampaignNote", "Note", "说明"};
inline constexpr TResString resCptFwCampaignAttempts{"resCptFwCampaignAttempts", "Attempts", "尝试次数"};
inline constexpr TResString resCptFwCampaignNewVer{"resCptFwCampaignNewVer", "New version", "新版本"};
// As in the other captions ending in a colon, the colon belongs to the stored text, so each
// language supplies its own, half- or full-width.
inline constexpr TResString resCptFwCampaignParallel{"resCptFwCampaignParallel", "At once:", "同时升级:"};
inline constexpr TResString resCptFwCampaignWait{"resCptFwCampaignWait", "Wait per step (s):", "每步等待(秒):"};
inline constexpr TResString resCptFwCampaignRetries{"resCptFwCampaignRetries", "Retries:", "重试次数:"};
inline constexpr TResString resCptFwCampaignVerify{"resCptFwCampaignVerify", "Verify the new firmware, waiting up to (s):", "验证新固件，最长等待(秒):"};
inline constexpr TResString resCptFwCampaignExpect{"resCptFwCampaignExpect", "Expected version:", "期望版本:"};
inline constexpr TResString resCptFwCampaignStop{"resCptFwCampaignStop", "Stop", "停止"};
inline constexpr TResString resFwCampaignWaiting{"resFwCampaignWaiting", "waiting", "等待中"};
inline constexpr TResString resFwCampaignInterrupted{"resFwCampaignInterrupted", "interrupted", "已中断"};
inline constexpr TResString resFwCampaignNotStarted{"resFwCampaignNotStarted", "not started", "未开始"};
// Four counts with fixed meanings: succeeded, failed, interrupted and not started. A translation
// may reorder the phrases as long as each marker stays with its word.
inline constexpr TResString resFwCampaignSummary{"resFwCampaignSummary", "%1 succeeded, %2 failed, %3 interrupted, %4 not started", "%1 个成功，%2 个失败，%3 个中断，%4 个未开始"};
inline constexpr TResString resFwCampaignProgressLine{"resFwCampaignProgressLine", "%1 done, %2 failed, %3 in flight, %4 waiting", "%1 个完成，%2 个失败，%3 个进行中，%4 个等待"};
// Seven markers, the most of any string here. Going by the English, %5 carries bytes, %6 seconds
// and %7 attempts.
inline constexpr TResString resFwCampaignLogLine{"resFwCampaignLogLine", "%1 %2: %3, %4, %5 bytes, %6 s, attempts: %7", "%1 %2：%3，%4，%5 字节，%6 秒，尝试次数：%7"};
// The step number is written into the text, so steps 1 to 3, declared further down, still show in
// the right order.
inline constexpr TResString resFwUp4VerifyVersion{"resFwUp4VerifyVersion", "4. Verify the new firmware", "4. 验证新固件"};
inline constexpr TResString resFwUpVersion{"resFwUpVersion", "version %1", "版本 %1"};
// %1 is the version found and %2 the one expected, going by the English wording.
inline constexpr TResString resFwUpVersionExpected{"resFwUpVersionExpected", "version %1, expected %2", "版本 %1，期望 %2"};
// %1 is a number of seconds.
inline constexpr TResString resFwUpNoSearchReply{"resFwUpNoSearchReply", "no search reply within %1 s", "%1 秒内无搜索应答"};
inline constexpr TResString resFwUpVersionSame{"resFwUpVersionSame", "version %1, the same as before the upgrade", "版本 %1，与升级前相同"};
inline constexpr TResString resFwUpVersionBeforeUnknown{"resFwUpVersionBeforeUnknown", "version %1, the version before the upgrade is unknown", "版本 %1，升级前的版本未知"};
inline constexpr TResString resFwCampaignAlreadyCurrent{"resFwCampaignAlreadyCurrent", "already current", "已是当前版本"};
inline constexpr TResString resFwUp1EnterState{"resFwUp1EnterState", "1. Enter upgrade state", "1. 进入升级状态"};
inline constexpr TResString resFwUp2VerifyInfo{"resFwUp2VerifyInfo", "2. Verify upgrade info", "2. 验证升级信息"};
inline constexpr TResString resFwUp3TransferFile{"resFwUp3TransferFile", "3. Transfer the file", "3. 传输固件"};
inline constexpr TResString resMacNotMatch{"resMacNotMatch", "MAC does not match", "MAC不匹配"};
inline constexpr TResString resOutTime{"resOutTime", "Timeout", "超时"};
inline constexpr TResString resParamArea{"resParamArea", "Params", "参数区"};
inline constexpr TResString resParamArea2{"resParamArea2", "Params -- Please check the parameters to be exported", "参数区 -- 请勾选要导出的参数"};
inline constexpr TResString resParamsQueryFromDevice{"resParamsQueryFromDevice", "Params request from the device", "从设备读取到的参数"};
inline constexpr TResString resPlsWait{"resPlsWait", "Please wait patiently...", "请耐心等待"};
inline constexpr TResString resPlsWaitMoment{"resPlsWaitMoment", "Please wait a moment", "请稍等"};
inline constexpr TResString resPortBeOccupied{"resPortBeOccupied", "Port is occupied", "端口被占用"};
inline constexpr TResString resQueryFail{"resQueryFail", "Query fail", "查询失败"};
inline constexpr TResString resQuerySuccess{"resQuerySuccess", "Query success", "查询成功"};
inline constexpr TResString resRequestFile{"resRequestFile", "Request file", "请求文件"};
// The Chinese text puts %3 first and %1 last. Since arg fills by number, given the values 5, a
// sender and 60, the Chinese reads 60 first and 5 last, while the English starts with 5.
inline constexpr TResString resRequestsRefused{"resRequestsRefused", "%1 requests refused from %2 in the last %3 s", "最近 %3 秒内拒绝了来自 %2 的 %1 个请求"};
inline constexpr TResString resSearchToBad{"resSearchToBad", "Not searched: this search address is no IPv4 address", "未搜索：此搜索地址不是IPv4地址"};
inline constexpr TResString resSelectedEffect{"resSelectedEffect", "Operation effect all selected devices.please reboot after operate", "操作会对所有选中的设备生效。修改参数后需保存。"};
inline constexpr TResString resSetFail{"resSetFail", "Set fail", "设置失败"};
inline constexpr TResString resSetNotTaken{"resSetNotTaken", "Not taken", "未生效"};
inline constexpr TResString resSetSuccess{"resSetSuccess", "Set success", "设置成功"};
inline constexpr TResString resSpecifyCorrectFile{"resSpecifyCorrectFile", "Please specify correct file", "请指定正确的文件"};
inline constexpr TResString resSuccess{"resSuccess", "success", "成功"};
inline constexpr TResString resUartEffectDevsHint{"resUartEffectDevsHint", "After modify, please reboot to take effect.", "下列参数修改后,需保存才能生效。"};

// The window's own texts beyond the table above (the log's menu and save dialog, the status bar,
// ...). Unlike the table's captions, which are set at a window's creation or by the main
// window's re-captioning, each of these follows every language switch at once where it is shown.
inline constexpr TResString resLogCopy{"resLogCopy", "Copy", "复制"};
// Every string from resLogCopy to the last one is listed in LiveResStrings. A new live string must
// be added there as well, or AllResStrings, and with it Translate and SaveToBytes, never sees it.
inline constexpr TResString resLogSelectAll{"resLogSelectAll", "Select all", "全部选择"};
inline constexpr TResString resLogFind{"resLogFind", "Find...", "查找..."};
inline constexpr TResString resLogSaveAs{"resLogSaveAs", "Save log as...", "日志另存为..."};
inline constexpr TResString resLogSaveTitle{"resLogSaveTitle", "Save log", "保存日志"};
// Two filters separated by ";;", the separator QFileDialog expects. A translation must keep the
// separator and the patterns in parentheses, or the dialog loses a filter.
inline constexpr TResString resLogSaveFilter{"resLogSaveFilter", "Log files (*.log *.txt);;All files (*)", "日志文件 (*.log *.txt);;所有文件 (*)"};
inline constexpr TResString resLogSaveFailed{"resLogSaveFailed", "The log could not be saved to %1", "日志无法保存到 %1"};
inline constexpr TResString resLogFindHint{"resLogFindHint", "Find in the log", "在日志中查找"};
// The shortcut keys are written into the text, and the Chinese keeps them unchanged.
inline constexpr TResString resLogFindPrevious{"resLogFindPrevious", "Previous match (Shift+F3)", "上一个匹配 (Shift+F3)"};
inline constexpr TResString resLogFindNext{"resLogFindNext", "Next match (F3)", "下一个匹配 (F3)"};
// %1 counts the modules listed and %2 those ticked.
inline constexpr TResString resStatusModules{"resStatusModules", "%1 modules, %2 ticked", "%1 个模块，%2 个已勾选"};
inline constexpr TResString resStatusClosed{"resStatusClosed", "closed", "已关闭"};
// %1 is the number answered so far out of %2; the Chinese keeps this order around a slash.
inline constexpr TResString resStatusReading{"resStatusReading", "%1 of %2 answered", "已应答 %1 / %2"};
inline constexpr TResString resStatusRead{"resStatusRead", "%1 answered, %2 failed, %3 no reply", "%1 个已应答，%2 个失败，%3 个无应答"};
inline constexpr TResString resReadSummary{"resReadSummary", "Read %1: %2", "读取 %1：%2"};
// Going by the units in the text, %3 is bytes and %4 seconds; %5 ends the line.
inline constexpr TResString resFwUpSummary{"resFwUpSummary", "%1 %2: %3 bytes, %4 s, %5", "%1 %2：%3 字节，%4 秒，%5"};
// %1 is a size in MiB; the text states that the 4-byte tag comes before the image.
inline constexpr TResString resFwUpImageLimit{"resFwUpImageLimit", "*.bin: a 4-byte tag, then an image of at most %1 MiB", "*.bin：4 字节的固件标识，其后的固件最大 %1 MiB"};
// The quotes around %1 are escaped for C++; the Chinese uses typographic quotes, which need no
// escape.
inline constexpr TResString resViewNoMatch{"resViewNoMatch", "No name contains \"%1\"", "没有名称包含“%1”"};
// %1 is the catalogue's name and %2 where it was looked for; each marker appears once in either
// language.
inline constexpr TResString resCatalogueMissing{"resCatalogueMissing", "No command catalogue %1 was found; it is looked for in %2. Put one there: the next read takes it up.", "未找到命令目录 %1；查找位置：%2。请放一份到其中一处：下次读取参数时会使用它。"};
inline constexpr TResString resStatusNoCatalogue{"resStatusNoCatalogue", "No command catalogue: see the log", "没有命令目录：请看日志"};
inline constexpr TResString resCatalogueOpened{"resCatalogueOpened", "Command catalogue %1 opened", "已打开命令目录 %1"};
inline constexpr TResString resNoReplyNetwork{"resNoReplyNetwork", "no command got a reply; the module may have left the network or may not reach this computer's address", "没有命令得到应答；模块可能已离开网络，或无法到达本机地址"};
// %1 stands in quotes and names the action that switches the state. The Chinese puts the marker in
// its own quote marks.
inline constexpr TResString resNoReplySerial{"resNoReplySerial", "no command got a reply; usually the module is not in its configuration state (\"%1\" switches it), or the baud rate or another line setting differs from the module's", "没有命令得到应答；通常是模块不在配置状态（“%1”可切换），或波特率等串口参数与模块的不同"};
// Four markers in a fixed pattern, %1[%2]:%3 and then the reason in %4; the brackets and the colon
// are literal text.
inline constexpr TResString resEditNotSent{"resEditNotSent", "%1[%2]:%3 not sent: %4", "%1[%2]:%3 未发送：%4"};
// The resRefuse texts start in lower case and end without a stop, so they read well as the reason
// after a colon, as in the %4 of resEditNotSent or the %2 of resFactoryNotSent.
inline constexpr TResString resRefuseNoConnection{"resRefuseNoConnection", "there is no connection", "没有连接"};
inline constexpr TResString resRefuseNoneTicked{"resRefuseNoneTicked", "no module is ticked in the device list", "设备列表中没有勾选的模块"};
inline constexpr TResString resRefuseBusy{"resRefuseBusy", "another exchange is running; edit again when it has ended", "另一个通信正在进行；请在其结束后再修改"};
inline constexpr TResString resValueUnsendable{"resValueUnsendable", "%1 cannot be sent to a module as written (printable ASCII only)", "%1 无法按原样发送给模块（只能使用可打印的 ASCII 字符）"};
// The Chinese reorders the markers as %1, %3, %2, which arg's numbering allows; the English reads
// MAC, address, MAC.
inline constexpr TResString resRefuseSharedAddress{"resRefuseSharedAddress", "MAC %1 answers from %2 as MAC %3 does: not sent, since modules that share an address cannot be told apart; give each its own address", "MAC %1 与 MAC %3 从同一地址 %2 应答：未发送，共用地址的模块无法区分；请为每个模块设置自己的地址"};
inline constexpr TResString resRefuseOtherSender{"resRefuseOtherSender", "MAC %1 answers from %2, and %3 answers with its MAC or address too: not sent, since the module cannot be told apart from the other sender; look for a copy of its MAC or address on the network", "MAC %1 从 %2 应答，而 %3 也以其 MAC 或地址应答：未发送，无法区分该模块与另一发送方；请检查网络中是否有复制其 MAC 或地址的设备"};
inline constexpr TResString resRefuseForeignSender{"resRefuseForeignSender", "MAC %1 names its address %2 but answers from %3: not sent, since the module cannot be told apart from that sender", "MAC %1 声称地址为 %2，却从 %3 应答：未发送，无法区分该模块与该发送方"};
inline constexpr TResString resDevSharedAddress{"resDevSharedAddress", "%1 (shared)", "%1（共用）"};
inline constexpr TResString resDevSharedAddressTip{"resDevSharedAddressTip", "MAC %1 answers from this address too: modules that share an address are not written to or upgraded; give each its own address", "MAC %1 也从此地址应答：共用地址的模块不能写入或升级；请为每个模块设置自己的地址"};
inline constexpr TResString resDevOtherSender{"resDevOtherSender", "%1 (two senders)", "%1（多个发送方）"};
inline constexpr TResString resDevOtherSenderTip{"resDevOtherSenderTip", "%1 answers with this module's MAC or address too: the module is not written to or upgraded, since it cannot be told apart from the other sender; look for a copy of its MAC or address on the network", "%1 也以此模块的 MAC 或地址应答：该模块不能写入或升级，无法区分它与另一发送方；请检查网络中是否有复制其 MAC 或地址的设备"};
inline constexpr TResString resImportUnsendable{"resImportUnsendable", "Import not sent: line %1: %2", "导入未发送：第 %1 行：%2"};
// Five markers. %4 is wrapped in escaped ASCII quotes in both languages, since the Chinese keeps
// plain quotes here.
inline constexpr TResString resValueCount{"resValueCount", "%1 takes %2 value(s) (%3), \"%4\" gives %5", "%1 需要 %2 个值（%3），\"%4\" 给出 %5 个"};
inline constexpr TResString resRefuseBusyRetry{"resRefuseBusyRetry", "another exchange is running; try again when it has ended", "另一个通信正在进行；请在其结束后再试"};
inline constexpr TResString resRefuseNotOpen{"resRefuseNotOpen", "the port is not open", "端口未打开"};
inline constexpr TResString resFactoryNotSent{"resFactoryNotSent", "Factory settings of %1 not sent: %2", "%1 的恢复出厂设置未发送：%2"};
inline constexpr TResString resVerifyNothing{"resVerifyNothing", "Write and verify: no value was entered since the last read, nothing to write", "写入并校验：自上次读取以来没有输入任何数值，无需写入"};
inline constexpr TResString resVerifyStopped{"resVerifyStopped", "Write and verify was stopped by a newer exchange: the values not read back are unchecked", "写入并校验被新的通信中止：未读回的数值未经校验"};
inline constexpr TResString resSendEmpty{"resSendEmpty", "Nothing sent: the send box is empty", "未发送：发送框为空"};
inline constexpr TResString resImportNotSent{"resImportNotSent", "Import not sent: %1", "导入未发送：%1"};
// Going by the wording, %1 is the highest port allowed and %2 the default taken when the box is
// empty.
inline constexpr TResString resSearchPortRange{"resSearchPortRange", "The search port is a number from 1 to %1 (empty: %2)", "搜索端口号为 1 到 %1 之间的数（空：%2）"};
inline constexpr TResString resImportBoxEmpty{"resImportBoxEmpty", "the import box is empty", "导入框为空"};
inline constexpr TResString resImportFileUnread{"resImportFileUnread", "the file %1 could not be read", "文件 %1 无法读取"};
// Three counts: %1 lines, %2 modules and %3 grid rows, each filled through its own marker.
inline constexpr TResString resImportSummary{"resImportSummary", "Import: %1 lines sent to %2 modules; %3 rows of the grid show the imported values, not confirmed until they are read again (write and verify reads them back)", "导入：%1 行已发送到 %2 个模块；参数区中 %3 行显示导入的数值，在再次读取前未经确认（写入并校验会读回）"};

// Though set apart by a blank line, this string and every one after it are listed in
// LiveResStrings, like the group above.
inline constexpr TResString resCptToolBar{"resCptToolBar", "Tool bar", "工具栏"};
inline constexpr TResString resCptActionSetAll{"resCptActionSetAll", "Set all", "设置所有"};
inline constexpr TResString resCptUIDebug{"resCptUIDebug", "UI debug", "界面调试"};
inline constexpr TResString resCptActionSetCare{"resCptActionSetCare", "Command set maintenance", "指令集维护"};
inline constexpr TResString resCptActionParamsIE{"resCptActionParamsIE", "Import and export", "参数导入导出"};
inline constexpr TResString resCptActionSoftCfg{"resCptActionSoftCfg", "Software settings", "软件设置"};
inline constexpr TResString resCptSoftCfgMerge{"resCptSoftCfgMerge", "Merging of AT commands", "AT指令合并发送"};
inline constexpr TResString resCptSoftCfgCount{"resCptSoftCfgCount", "Most commands per packet", "最大合并条数"};
inline constexpr TResString resCptSoftCfgBytes{"resCptSoftCfgBytes", "Longest packet (bytes)", "最大字节数"};
inline constexpr TResString resCptSoftCfgDelay{"resCptSoftCfgDelay", "Pause between packets (ms)", "发送间隔（毫秒）"};
inline constexpr TResString resCptSave{"resCptSave", "Save", "保存"};
inline constexpr TResString resCptRestart{"resCptRestart", "Restart", "重启"};
inline constexpr TResString resCptFactory{"resCptFactory", "Factory settings", "恢复出厂设置"};
inline constexpr TResString resCptQueryMac{"resCptQueryMac", "Query MAC", "查MAC"};
inline constexpr TResString resCptQueryVer{"resCptQueryVer", "Query version", "查版本号"};
inline constexpr TResString resCptLog{"resCptLog", "Log", "日志"};
inline constexpr TResString resCptSearchBar{"resCptSearchBar", "Search settings", "设置搜索参数"};
inline constexpr TResString resCptSearchWord{"resCptSearchWord", "Search word", "搜索字"};
// %1 is the default word, going by the wording.
inline constexpr TResString resCptSearchWordHint{"resCptSearchWordHint", "Default: %1, case-sensitive", "默认搜索字为：%1，区分大小写"};
inline constexpr TResString resCptSearchPort{"resCptSearchPort", "Port", "端口号"};
inline constexpr TResString resCptSearchPortHint{"resCptSearchPortHint", "Default: %1", "默认端口号为：%1"};
inline constexpr TResString resCptSearchTo{"resCptSearchTo", "Search address", "搜索地址"};
inline constexpr TResString resCptSearchToHint{"resCptSearchToHint", "Empty: broadcast search; or module addresses and subnet broadcast addresses, separated by commas", "空：广播搜索；或模块地址、网段广播地址，以逗号分隔"};
inline constexpr TResString resCptSerialBar{"resCptSerialBar", "Serial settings", "设置串口参数"};
// Same English caption as resCptSearchPort, but a distinct key and Chinese text, so the two can be
// translated apart.
inline constexpr TResString resCptSerialPort{"resCptSerialPort", "Port", "串口号"};
inline constexpr TResString resCptSerialBaud{"resCptSerialBaud", "Baud rate", "波特率"};
inline constexpr TResString resCptSerialParity{"resCptSerialParity", "Parity", "校验位"};
inline constexpr TResString resCptSerialByteSize{"resCptSerialByteSize", "Data bits", "数据位"};
inline constexpr TResString resCptSerialStopBits{"resCptSerialStopBits", "Stop bits", "停止位"};
inline constexpr TResString resCptSerialFlow{"resCptSerialFlow", "Flow control", "流控"};
inline constexpr TResString resCptLvDevOps{"resCptLvDevOps", "Actions", "操作"};
inline constexpr TResString resCptFindDevice{"resCptFindDevice", "Find device ...", "查找设备..."};
inline constexpr TResString resCptCardWeb{"resCptCardWeb", "Open the web page", "打开网页"};
inline constexpr TResString resCptCardSet{"resCptCardSet", "Settings", "设置"};
inline constexpr TResString resCptFrmView{"resCptFrmView", "Properties", "属性"};
inline constexpr TResString resCptViewProperty{"resCptViewProperty", "Property", "属性"};
inline constexpr TResString resCptViewValue{"resCptViewValue", "Value", "值"};
inline constexpr TResString resFwUpFileFilter{"resFwUpFileFilter", "Firmware (*.bin);;All files (*)", "固件文件 (*.bin);;所有文件 (*)"};
inline constexpr TResString resSerialClosed{"resSerialClosed", "Serial port %1 closed", "串口 %1 已关闭"};
inline constexpr TResString resSendFailure{"resSendFailure", "Send failure ! %1", "发送失败！%1"};
inline constexpr TResString resLocalIp{"resLocalIp", "Local IP:", "本机 IP："};
inline constexpr TResString resConfirmNo{"resConfirmNo", "No", "否"};
inline constexpr TResString resConfirmYes{"resConfirmYes", "Yes", "是"};
// %1 names the module and %2 its MAC; the three factory prompts differ only in how they name the
// target.
inline constexpr TResString resConfirmFactoryOne{"resConfirmFactoryOne", "Restore the factory settings of module %1 (MAC %2)? Every parameter set on it is lost: address, serial line, network connections and name go back to the factory values.", "确定要将模块 %1（MAC %2）恢复出厂设置吗？其上设置的所有参数都将丢失：地址、串口、网络连接和名称都会恢复为出厂值。"};
// %1 is a count of ticked modules here, not a name.
inline constexpr TResString resConfirmFactoryTicked{"resConfirmFactoryTicked", "Restore the factory settings of the %1 ticked modules? Every parameter set on them is lost: address, serial line, network connections and name go back to the factory values.", "确定要将勾选的 %1 个模块恢复出厂设置吗？其上设置的所有参数都将丢失：地址、串口、网络连接和名称都会恢复为出厂值。"};
// %1 is the place the module is reached through, going by the wording.
inline constexpr TResString resConfirmFactorySerial{"resConfirmFactorySerial", "Restore the factory settings of the module on %1? Every parameter set on it is lost: address, serial line, network connections and name go back to the factory values.", "确定要将 %1 上的模块恢复出厂设置吗？其上设置的所有参数都将丢失：地址、串口、网络连接和名称都会恢复为出厂值。"};

inline constexpr TResString resNothingToSend{"resNothingToSend", "nothing to send", "没有要发送的内容"};
// %1 names the port and %2 the detail in parentheses, going by the English.
inline constexpr TResString resSerialSettingFailure{"resSerialSettingFailure", "%1 Setting Failure (%2)", "%1 设置失败（%2）"};
// Same shape as resSerialSettingFailure: %1 is the port and %2 the detail in parentheses.
inline constexpr TResString resSerialDeviceLost{"resSerialDeviceLost", "%1 Device Lost (%2)", "%1 设备丢失（%2）"};

// Each colour has a long tip and a short legend under separate keys, so the two can be translated
// independently.
inline constexpr TResString resRowWaiting{"resRowWaiting", "Yellow: the module has not answered this command (not read yet, or no reply)", "黄色：模块尚未应答此命令（尚未读取或没有应答）"};
inline constexpr TResString resRowFailed{"resRowFailed", "Red: the module answered this command with an error", "红色：模块对此命令应答了错误"};
inline constexpr TResString resLegendWaiting{"resLegendWaiting", "yellow rows: no reply", "黄色行：无应答"};
inline constexpr TResString resLegendFailed{"resLegendFailed", "red rows: error reply", "红色行：应答错误"};

// The Chinese places %2 before %1; each marker still receives its own value, since arg goes by
// number.
inline constexpr TResString resExportSummary{"resExportSummary", "Export: %1 values of %2 written to %3", "导出：%2 的 %1 个参数已写入 %3"};
// Five counts; in the Chinese %2 precedes %1, while %3 to %5 keep their order.
inline constexpr TResString resVerifySummary{"resVerifySummary", "Write and verify: %1 values to %2 modules: %3 confirmed, %4 not taken, %5 without a reply", "写入并校验：向 %2 个模块写入 %1 个数值：%3 个已确认，%4 个未生效，%5 个无应答"};

// The window's texts that follow every language switch where they are shown.
inline constexpr std::array LiveResStrings{
    &resLogCopy,
    &resLogSelectAll,
    &resLogFind,
    &resLogSaveAs,
    &resLogSaveTitle,
    &resLogSaveFilter,
    &resLogSaveFailed,
    &resLogFindHint,
    &resLogFindPrevious,
    &resLogFindNext,
    &resStatusModules,
    &resStatusClosed,
    &resStatusReading,
    &resStatusRead,
    &resReadSummary,
    &resFwUpSummary,
    &resFwUpImageLimit,
    &resViewNoMatch,
    &resCatalogueMissing,
    &resStatusNoCatalogue,
    &resCatalogueOpened,
    &resNoReplyNetwork,
    &resNoReplySerial,
    &resEditNotSent,
    &resRefuseNoConnection,
    &resRefuseNoneTicked,
    &resRefuseBusy,
    &resValueUnsendable,
    &resImportUnsendable,
    &resValueCount,
    &resRefuseSharedAddress,
    &resRefuseOtherSender,
    &resRefuseForeignSender,
    &resDevSharedAddress,
    &resDevSharedAddressTip,
    &resDevOtherSender,
    &resDevOtherSenderTip,
    &resRefuseBusyRetry,
    &resRefuseNotOpen,
    &resImportBoxEmpty,
    &resSearchPortRange,
    &resImportFileUnread,
    &resFactoryNotSent,
    &resVerifyNothing,
    &resVerifyStopped,
    &resSendEmpty,
    &resImportNotSent,
    &resImportSummary,
    &resCptToolBar,
    &resCptActionSetAll,
    &resCptUIDebug,
    &resCptActionSetCare,
    &resCptActionParamsIE,
    &resCptActionSoftCfg,
    &resCptSoftCfgMerge,
    &resCptSoftCfgCount,
    &resCptSoftCfgBytes,
    &resCptSoftCfgDelay,
    &resCptSave,
    &resCptRestart,
    &resCptFactory,
    &resCptQueryMac,
    &resCptQueryVer,
    &resCptLog,
    &resCptSearchBar,
    &resCptSearchWord,
    &resCptSearchWordHint,
    &resCptSearchPort,
    &resCptSearchPortHint,
    &resCptSearchTo,
    &resCptSearchToHint,
    &resCptSerialBar,
    &resCptSerialPort,
    &resCptSerialBaud,
    &resCptSerialParity,
    &resCptSerialByteSize,
    &resCptSerialStopBits,
    &resCptSerialFlow,
    &resCptLvDevOps,
    &resCptFindDevice,
    &resCptCardWeb,
    &resCptCardSet,
    &resCptFrmView,
    &resCptViewProperty,
    &resCptViewValue,
    &resFwUpFileFilter,
    &resSerialClosed,
    &resSendFailure,
    &resLocalIp,
    &resConfirmNo,
    &resConfirmYes,
    &resConfirmFactoryOne,
    &resConfirmFactoryTicked,
    &resConfirmFactorySerial,
    &resNothingToSend,
    &resSerialSettingFailure,
    &resSerialDeviceLost,
    &resRowWaiting,
    &resRowFailed,
    &resLegendWaiting,
    &resLegendFailed,
    &resExportSummary,
    &resVerifySummary,
};

// The resource strings of the tool's original table, in registration order.
inline constexpr std::array TableResStrings{
    &_Translator,
    &resCptActionEnCfg,
    &resCptActionEntm,
    &resCptActionExport,
    &resCptActionFwUp,
    &resCptActionImport,
    &resCptActionLoadFile,
    &resCptActionSaveFile,
    &resCptActionSearch,
    &resCptActionSend,
    &resCptActionUartClose,
    &resCptActionUartOpen,
    &resCptActionUartQuery,
    &resCptActionUseUart,
    &resCptActionUseUdp,
    &resCptAutoSingle,
    &resCptClear,
    &resCptcxButtonStartUp,
    &resCptcxCheckBoxNoChkMac,
    &resCptcxGroupBoxDevs,
    &resCptcxLabelDevIp,
    &resCptcxLabelDevMac,
    &resCptcxLabelFile,
    &resCptcxLabelLoIp,
    &resCptdxBarLargeButtonLang,
    &resCptExportFile,
    &resCptFwForm,
    &resCptImportFile,
    &resCptLvDevIP,
    &resCptLvDevMAC,
    &resCptLvDevName,
    &resCptLvDevSel,
    &resCptLvDevVer,
    &resCptSelectAll,
    &resCptSelectInvert,
    &resCptWriteVerify,
    &resDevDiffNetwork,
    &resDevsSelectedNum,
    &resFailure,
    &resFwTagNotMatch,
    &resFwUp,
    &resFwUpBadMac,
    &resFwUpBadDevIp,
    &resFwUpBadLoIp,
    &resFwUpFileMissing,
    &resFwUpFileUnreadable,
    &resFwUpFileNoTag,
    &resFwUpFileTooLarge,
    &resFwUpDevIpBusy,
    &resFwUpMacOfOther,
    &resFwUpMacOfModule,
    &resFwUpMacFixed,
    &resFwUpLeftAlone,
    &resFwUpLeftAloneCount,
    &resFwUpTagsSeen,
    &resFwUpTagMismatch,
    &resFwUpTakenBy,
    &resFwUpTakenByOther,
    &resFwUpTransferLeft,
    &resFwUpStopped,
    &resBindNeedsGroup,
    &resFwUpSvrNotStarted,
    &resCptFwCampaign,
    &resCptFwCampaignStep,
    &resCptFwCampaignProgress,
    &resCptFwCampaignNote,
    &resCptFwCampaignAttempts,
    &resCptFwCampaignNewVer,
    &resCptFwCampaignParallel,
    &resCptFwCampaignWait,
    &resCptFwCampaignRetries,
    &resCptFwCampaignVerify,
    &resCptFwCampaignExpect,
    &resCptFwCampaignStop,
    &resFwCampaignWaiting,
    &resFwCampaignInterrupted,
    &resFwCampaignNotStarted,
    &resFwCampaignSummary,
    &resFwCampaignProgressLine,
    &resFwCampaignLogLine,
    &resFwUp4VerifyVersion,
    &resFwUpVersion,
    &resFwUpVersionExpected,
    &resFwUpNoSearchReply,
    &resFwUpVersionSame,
    &resFwUpVersionBeforeUnknown,
    &resFwCampaignAlreadyCurrent,
    &resFwUp1EnterState,
    &resFwUp2VerifyInfo,
    &resFwUp3TransferFile,
    &resMacNotMatch,
    &resOutTime,
    &resParamArea,
    &resParamArea2,
    &resParamsQueryFromDevice,
    &resPlsWait,
    &resPlsWaitMoment,
    &resPortBeOccupied,
    &resQueryFail,
    &resQuerySuccess,
    &resRequestFile,
    &resRequestsRefused,
    &resSearchToBad,
    &resSelectedEffect,
    &resSetFail,
    &resSetNotTaken,
    &resSetSuccess,
    &resSpecifyCorrectFile,
    &resSuccess,
    &resUartEffectDevsHint,
};

// Every resource string: the table's, then the live ones.
inline constexpr auto AllResStrings = [] {
    // Value-initialised with {}, so every slot starts null before the copies fill it.
    std::array<const TResString *, TableResStrings.size() + LiveResStrings.size()> all{};
    // The inner std::copy returns the slot after the last table string, where the live strings
    // start. This fixes the order that Translate and SaveToBytes walk: table first, then live.
    std::copy(LiveResStrings.begin(), LiveResStrings.end(),
              std::copy(TableResStrings.begin(), TableResStrings.end(), all.begin()));
    // The lambda runs at compile time, so the array holds the addresses of the inline constexpr
    // objects above.
    return all;
}();

// The active language's translation of the string if there is one, else its English default.
// Safe to call from any thread.
QString GetResStr(const TResString &AResString);

using TTranslationListener = std::function<void()>;

// The translation store: the languages of Language.ini (each a section named by its decimal
// language identifier) with their texts, the active language and the texts applied to the
// resource strings. Everything but GetResStr belongs to the user-interface thread.
class TLocalizer
{
public:
    TLocalizer() = default;
    // Not copyable: the mutex and the registered listeners belong to the single store reached
    // through Localizer().
    TLocalizer(const TLocalizer &) = delete;
    TLocalizer &operator=(const TLocalizer &) = delete;

    // Each load replaces the languages and leaves no language active; the texts applied to the
    // resource strings change only with the next Translate.
    bool LoadFromResource();                      // the built-in copy ":/lang/Language.ini"
    // False when the file cannot be read. A file larger than IniMaxFileSize is loaded as far as
    // that; the store then refuses to save until the next load, so that no save cuts the file.
    bool LoadFromFile(const QString &AsFileName);
    // UTF-16 LE when the bytes begin with its byte-order mark (UTF-8 likewise after its own mark);
    // otherwise every language section in the ANSI code page of its identifier (Windows-1252 when
    // the identifier has none) and "Custom Resource Strings" in Windows-1252.
    void LoadFromBytes(const QByteArray &ABytes);

    // UTF-16 LE with a byte-order mark: every language in load order, then "Custom Resource
    // Strings" as loaded, completed with the English default of each resource string it lacks;
    // each section followed by an empty line. The file is replaced atomically. False, with a
    // warning, when the store was loaded from a file read only in part.
    bool SaveToFile(const QString &AsFileName) const;
    // Builds the file's bytes without touching the disk and without the partial-read check that
    // SaveToFile makes.
    QByteArray SaveToBytes() const;

    // Counts the language sections as parsed, after sections naming an identifier twice were
    // dropped; "Custom Resource Strings" is not counted.
    int LanguageCount() const { return int(FIni.Languages.size()); }
    // No range check: AiIndex must lie between 0 and LanguageCount() - 1.
    int32_t LanguageId(int AiIndex) const { return FIni.Languages[size_t(AiIndex)].iLangId; }
    // -1 and 0 when no language is active (the untranslated English).
    int ActiveLanguageIndex() const { return FiActiveIndex; }
    // Returns the identifier written in the file, which can differ from the value
    // SetActiveLanguage was given. Asking for 67588 (0x10804, sort order 1 above 2052) selects a
    // section 2052 through SameLanguage, and this then returns 2052.
    int32_t ActiveLanguage() const;
    // The first language whose identifier is AiLangId or has the same display name; none when no
    // language matches.
    void SetActiveLanguage(int32_t AiLangId);
    // Applies the active language's texts to every resource string (the English default where it
    // has none), then tells every listener.
    void Translate();

    // Returns the id that RemoveTranslationListener takes. The listener is not called at
    // registration, only by later Translate calls, in registration order.
    int AddTranslationListener(TTranslationListener AListener);
    // May be called from inside a listener. Because Translate iterates a copy, a listener removed
    // during a round still runs in that round; an unknown id removes nothing.
    void RemoveTranslationListener(int AiId);

    // The active language's own entries, also for keys that are no resource strings (the
    // parameter grid keeps the captions of its rows there).
    bool HasActiveLanguage() const { return FiActiveIndex >= 0; }
    // Keys match without letter case, as TLangEntries folds them; false when no language is
    // active.
    bool ActiveHasEntry(const QString &AsKey) const;
    // Empty both when the key is missing and when its text is empty; ActiveHasEntry tells the two
    // apart.
    QString ActiveEntry(const QString &AsKey) const;
    // The English text of AsKey ("Custom Resource Strings"); none when the section lacks it.
    std::optional<QString> EnglishEntry(const QString &AsKey) const;
    // Adds the entry to the active language in memory (replaces its text when the key exists);
    // does nothing when no language is active.
    void AddActiveEntry(const QString &AsKey, const QString &AsText);

    // The text applied to the resource string by the last Translate.
    QString ResStr(const TResString &AResString) const;

private:
    // The languages and the English texts as loaded; AddActiveEntry adds to the active language.
    TrLanguageIni FIni;
    // Set by LoadFromFile after the load and cleared by every load; while it is non-empty,
    // SaveToFile only warns and returns false.
    QString FsReadInPart; // the file the languages were loaded from, when it was read only in part
    // Index into FIni.Languages, or -1 for none. Every load resets it, since an old index could
    // point past the new list.
    int FiActiveIndex = -1;
    // Kept in registration order, which is the order Translate calls them; ids are unique because
    // FiNextListenerId only grows.
    std::vector<std::pair<int, TTranslationListener>> FListeners;
    // Starts at 1, so 0 is never a listener id.
    int FiNextListenerId = 1;

    // Guards FApplied only; FIni, the active index and the listeners are used without it.
    mutable QMutex FAppliedLock; // GetResStr may run in the upgrade server's threads
    // Maps each key to its translated text, for the resource strings the active language covers; a
    // missing key makes ResStr return the English default.
    QHash<QString, QString> FApplied;
};

// The process-wide translation store.
TLocalizer &Localizer();

// Language.ini in the directory AsDir.
QString GetLanguageIniPath(const QString &AsDir);
// At the main window's creation: when Language.ini is missing, writes the built-in copy there
// (UTF-16); then loads the file. No language is active afterwards.
void LoadTranslations(const QString &AsDir = QCoreApplication::applicationDirPath());
// At the main window's destruction: replaces Language.ini with the store's content.
bool SaveTranslations(const QString &AsDir = QCoreApplication::applicationDirPath());
