#include "uSimLink.h"

#include <QFile>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// This is the size of an IPv4 header without options; Broadcast writes exactly this many bytes of
// IP header.
constexpr int IpHeaderSize = 20;
constexpr int UdpHeaderSize = 8;

QString ErrnoText(const char *AsWhat) {
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(AsWhat), QString::fromLocal8Bit(std::strerror(errno)));
}

// Writes in network byte order: high byte first.
void PutU16(QByteArray &ABuf, int AiAt, uint16_t AiValue) {
  ABuf[AiAt] = static_cast<char>(AiValue >> 8);
  ABuf[AiAt + 1] = static_cast<char>(AiValue & 0xFF);
}

uint16_t GetU16(const unsigned char *APtr) { return static_cast<uint16_t>(APtr[0] << 8 | APtr[1]); }

// The Internet checksum over AData, starting from the partial sum AiSum.
uint16_t InetChecksum(const QByteArray &AData, uint32_t AiSum = 0) {
  // The data is summed as big-endian 16-bit words. An odd last byte counts as the high byte of a
  // word padded with zero.
  const auto *p = reinterpret_cast<const unsigned char *>(AData.constData());
  for (qsizetype i = 0; i + 1 < AData.size(); i += 2)
    AiSum += GetU16(p + i);
  if (AData.size() % 2)
    AiSum += static_cast<uint32_t>(p[AData.size() - 1]) << 8;
  // Carries are folded back in until the sum fits 16 bits, and then the sum is complemented. For
  // example, 0x1FFFE folds to 0xFFFF, and the result is 0.
  while (AiSum >> 16)
    AiSum = (AiSum & 0xFFFF) + (AiSum >> 16);
  return static_cast<uint16_t>(~AiSum & 0xFFFF);
}

}  // namespace

// On success, the interface's index and the prefix length of the entry holding exactly AAddress
// are set. It fails if the interface does not exist or the address is not on it.
bool FindSimIf(const QByteArray &AsIfName, const QHostAddress &AAddress, TrSimIf &AIf, QString &AsError) {
  const QNetworkInterface netIf = QNetworkInterface::interfaceFromName(QString::fromLatin1(AsIfName));
  if (!netIf.isValid()) {
    AsError = QStringLiteral("no interface %1").arg(QString::fromLatin1(AsIfName));
    return false;
  }
  for (const QNetworkAddressEntry &entry : netIf.addressEntries()) {
    if (entry.ip() == AAddress) {
      AIf.iIndex = netIf.index();
      AIf.iPrefix = entry.prefixLength();
      return true;
    }
  }
  AsError = QStringLiteral("address %1 is not on interface %2").arg(AAddress.toString(), QString::fromLatin1(AsIfName));
  return false;
}

// Sends one request on a new netlink socket and reads one acknowledgement. When adding,
// CREATE|EXCL turns an address already present into EEXIST, which is reported through AbExisted
// yet still counts as success. When removing, an absent address (EADDRNOTAVAIL) also counts as
// success.
bool ChangeIfAddress(bool AbAdd, int AiIfIndex, const QHostAddress &AAddress, int AiPrefix, QString &AsError,
                     bool *AbExisted) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    AsError = ErrnoText("netlink socket");
    return false;
  }
  struct {
    nlmsghdr Header;
    ifaddrmsg Addr;
    // Room for two 4-byte attributes, IFA_LOCAL and IFA_ADDRESS.
    char Attrs[2 * RTA_SPACE(4)];
  } req{};
  // The length starts at the header plus ifaddrmsg. Each attribute below is placed at the aligned
  // end, and the length then grows past it.
  req.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  req.Header.nlmsg_type = AbAdd ? RTM_NEWADDR : RTM_DELADDR;
  req.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (AbAdd ? NLM_F_CREATE | NLM_F_EXCL : 0);
  req.Header.nlmsg_seq = 1;
  req.Addr.ifa_family = AF_INET;
  req.Addr.ifa_prefixlen = static_cast<unsigned char>(AiPrefix);
  req.Addr.ifa_scope = RT_SCOPE_UNIVERSE;
  req.Addr.ifa_index = static_cast<unsigned>(AiIfIndex);
  const uint32_t ip = htonl(AAddress.toIPv4Address());
  // Both attributes carry the same address.
  for (const unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
    auto *rta = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&req) + NLMSG_ALIGN(req.Header.nlmsg_len));
    rta->rta_type = type;
    rta->rta_len = RTA_LENGTH(sizeof(ip));
    std::memcpy(RTA_DATA(rta), &ip, sizeof(ip));
    req.Header.nlmsg_len = NLMSG_ALIGN(req.Header.nlmsg_len) + RTA_ALIGN(rta->rta_len);
  }
  const timeval wait{5, 0};  // the kernel answers at once; this only bounds a broken case
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  // alignas lets the buffer's start be read as an nlmsghdr.
  alignas(nlmsghdr) char answer[4096];
  int error = 0;
  if (::sendto(fd, &req, req.Header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel)) < 0) {
    error = errno;
  } else {
    const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
    // NLM_F_ACK makes the kernel answer with NLMSG_ERROR, carrying 0 or a negative errno, which is
    // negated below. A short or different reply is taken as EPROTO.
    const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
    if (n < 0)
      error = errno;
    else if (!NLMSG_OK(header, static_cast<unsigned>(n)) || header->nlmsg_type != NLMSG_ERROR)
      error = EPROTO;
    else
      // NLMSG_DATA, without the macro's C cast.
      error = -reinterpret_cast<const nlmsgerr *>(reinterpret_cast<const char *>(header) + NLMSG_ALIGN(sizeof(nlmsghdr)))
                   ->error;
  }
  ::close(fd);
  if (AbExisted)
    *AbExisted = AbAdd && error == EEXIST;
  if (error == 0 || (!AbAdd && error == EADDRNOTAVAIL) || (AbAdd && error == EEXIST))
    return true;
  // errno is set here so that ErrnoText reports the kernel's or the socket's error code.
  errno = error;
  AsError = ErrnoText(AbAdd ? "adding the address" : "removing the address");
  return false;
}

// Writes "1\n" to the interface's promote_secondaries entry. It fails if opening fails or fewer
// than 2 bytes are written, with the file's own error text.
bool PromoteSecondaries(const QByteArray &AsIfName, QString &AsError) {
  QFile file(QStringLiteral("/proc/sys/net/ipv4/conf/%1/promote_secondaries").arg(QString::fromLatin1(AsIfName)));
  if (file.open(QIODevice::WriteOnly) && file.write("1\n") == 2)
    return true;
  AsError = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
  return false;
}

bool BindToDevice(int AiFd, const QByteArray &AsIfName, QString &AsError) {
  // The name is passed with its size and without a terminating NUL.
  if (::setsockopt(AiFd, SOL_SOCKET, SO_BINDTODEVICE, AsIfName.constData(),
                   static_cast<socklen_t>(AsIfName.size())) == 0)
    return true;
  AsError = ErrnoText("SO_BINDTODEVICE");
  return false;
}

TSimRawLink::~TSimRawLink() { Close(); }

// The descriptor is reset to -1 after closing, so a second call, or the destructor after Close,
// does nothing.
void TSimRawLink::Close() {
  if (FiFd >= 0)
    ::close(FiFd);
  FiFd = -1;
}

// Any earlier socket is closed first. SOCK_DGRAM makes the kernel strip and add the link-layer
// header, so reads start at the IP header and sends take their destination MAC from sll_addr.
bool TSimRawLink::Open(int AiIfIndex, uint16_t AiPort, QString &AsError) {
  Close();
  FiFd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
  if (FiFd < 0) {
    AsError = ErrnoText("packet socket");
    return false;
  }
  FiIfIndex = AiIfIndex;
  FiPort = AiPort;
  // The kernel passes on only unfragmented UDP to the port; offsets count from the IP header.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 6),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 4, 0),
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AiPort, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  // If attaching the filter or binding fails, the socket is closed again and FiFd is left at -1.
  const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_IP);
  local.sll_ifindex = AiIfIndex;
  if (::setsockopt(FiFd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) != 0 ||
      ::bind(FiFd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) {
    AsError = ErrnoText("packet socket setup");
    Close();
    return false;
  }
  return true;
}

bool TSimRawLink::Broadcast(uint16_t AiSourcePort, uint16_t AiDestPort, const QByteArray &APayload,
                            QString &AsError) {
  // The UDP length covers the 8-byte header plus the payload.
  const int udpSize = UdpHeaderSize + static_cast<int>(APayload.size());
  QByteArray udp(UdpHeaderSize, '\0');
  PutU16(udp, 0, AiSourcePort);
  PutU16(udp, 2, AiDestPort);
  PutU16(udp, 4, static_cast<uint16_t>(udpSize));
  udp += APayload;
  // Pseudo header: source 0.0.0.0, destination 255.255.255.255, protocol, UDP length.
  const uint32_t pseudo = 0xFFFF + 0xFFFF + IPPROTO_UDP + static_cast<uint32_t>(udpSize);
  const uint16_t udpSum = InetChecksum(udp, pseudo);
  // A computed checksum of 0 is sent as 0xFFFF, because 0 in UDP means no checksum.
  PutU16(udp, 6, udpSum ? udpSum : 0xFFFF);

  QByteArray ip(IpHeaderSize, '\0');
  ip[0] = 0x45;
  PutU16(ip, 2, static_cast<uint16_t>(IpHeaderSize + udpSize));
  ip[8] = 64;  // TTL
  ip[9] = IPPROTO_UDP;
  std::memset(ip.data() + 16, 0xFF, 4);
  // The header checksum is computed while its own field is still zero, then written in.
  PutU16(ip, 10, InetChecksum(ip));

  const QByteArray packet = ip + udp;
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_IP);
  to.sll_ifindex = FiIfIndex;
  to.sll_halen = ETH_ALEN;
  // All-ones link-layer broadcast address.
  std::memset(to.sll_addr, 0xFF, ETH_ALEN);
  // A partial send counts as failure.
  if (::sendto(FiFd, packet.constData(), static_cast<size_t>(packet.size()), 0, reinterpret_cast<sockaddr *>(&to),
               sizeof(to)) == packet.size())
    return true;
  AsError = ErrnoText("sending the broadcast");
  return false;
}

// Returns false only when recvfrom fails, for example when nothing is waiting on the non-blocking
// socket. A skipped packet returns true with a default TrRawUdp.
bool TSimRawLink::Read(TrRawUdp &ADatagram) {
  QByteArray buffer(65536, Qt::Uninitialized);
  sockaddr_ll from{};
  socklen_t fromSize = sizeof(from);
  const ssize_t n = ::recvfrom(FiFd, buffer.data(), static_cast<size_t>(buffer.size()), 0,
                               reinterpret_cast<sockaddr *>(&from), &fromSize);
  if (n < 0)
    return false;
  ADatagram = TrRawUdp{};
  // Skips the link's own outgoing packets, packets seen on another interface, and anything shorter
  // than an IP header.
  if (from.sll_pkttype == PACKET_OUTGOING || from.sll_ifindex != FiIfIndex || n < IpHeaderSize)
    return true;
  const auto *p = reinterpret_cast<const unsigned char *>(buffer.constData());
  // The header length field counts 32-bit words. For example, 5 gives 20 bytes.
  const int headerSize = (p[0] & 0x0F) * 4;
  const int total = GetU16(p + 2);
  // Checks again what the filter checked, and more: version 4, a sane header size, a total length
  // within the bytes read, UDP, and no fragment, meaning the MF flag and offset bits are all zero.
  if ((p[0] >> 4) != 4 || headerSize < IpHeaderSize || total > n || total < headerSize + UdpHeaderSize ||
      p[9] != IPPROTO_UDP || (GetU16(p + 6) & 0x3FFF) != 0)
    return true;
  const unsigned char *udp = p + headerSize;
  const int udpSize = GetU16(udp + 4);
  // The destination port must be this link's port, and the UDP length must fit inside the IP total
  // length.
  if (GetU16(udp + 2) != FiPort || udpSize < UdpHeaderSize || headerSize + udpSize > total)
    return true;
  uint32_t source = 0;
  // memcpy reads source bytes 12 to 15 without an unaligned access.
  std::memcpy(&source, p + 12, sizeof(source));
  ADatagram.Source = QHostAddress(ntohl(source));
  ADatagram.iSourcePort = GetU16(udp);
  ADatagram.Payload = QByteArray(reinterpret_cast<const char *>(udp + UdpHeaderSize), udpSize - UdpHeaderSize);
  return true;
}
