// orvbind: the only program of the package that may bind privileged ports. It binds UDP sockets
// on the ports of the firmware upgrade, on the local addresses it is asked for, hands them to its
// caller over the UNIX socket on descriptor 3, and exits.
//
// Usage: orvbind PORT ADDRESS...   (run by OrvCfg and orvctl, not by people)
//   PORT     9, 67 or 69, in decimal
//   ADDRESS  0.0.0.0 or an IPv4 address of a local interface, dotted quad; at most 32 of them
// On success one message on descriptor 3 carries the sockets, in the order of the addresses
// (SCM_RIGHTS), and the status is 0. Any refusal sends nothing, writes one line to the standard
// error and ends with status 1.
//
// Whoever may run it gets exactly this: a socket on one of three ports, on an address of this
// machine, that no socket of another user holds. It reads no file but the kernel's tables of UDP
// sockets, follows no path, runs no other program, trusts no environment (it clears it; the
// dynamic loader already ignores it for a program with file capabilities), sets SO_REUSEADDR only
// (never SO_REUSEPORT, which would let it share a port with a service that asks for that), and
// gives up its capabilities before it hands anything over.

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "transport/uPrivPorts.h"
#include "support/uUdpTable.h"

#include <string>
#include <vector>

namespace {
// The descriptor of the caller's end of the socket pair.
constexpr int ReplyFd = 3;
constexpr int MaxAddresses = 32;

[[noreturn]] void Refuse(const std::string &AsWhy)
{
    const std::string line = "orvbind: " + AsWhy + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    std::_Exit(1);
}

std::string SysText(int AiErrno)
{
    return std::strerror(AiErrno);
}

// Standard input, output and error open (on /dev/null when closed), so that no socket made here
// takes one of their numbers and a message meant for the error stream goes there.
void KeepStdFdsOpen()
{
    for (int fd = 0; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd)
            std::_Exit(1);
}

unsigned ParsePort(const char *AsText)
{
    const std::string text(AsText);
    for (unsigned port : PrivBindPorts)
        if (text == std::to_string(port))
            return port;
    Refuse("port \"" + text.substr(0, 16) + "\" is not one of the firmware upgrade's ports (9, 67, 69)");
}

bool IsLocalAddress(const in_addr &AAddr)
{
    if (AAddr.s_addr == htonl(INADDR_ANY))
        return true;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        Refuse("the local addresses cannot be read: " + SysText(errno));
    bool local = false;
    for (const ifaddrs *ifa = list; ifa && !local; ifa = ifa->ifa_next)
        if (ifa->ifa_addr && ifa->ifa_addr->sa_family == AF_INET) {
            sockaddr_in sin;
            std::memcpy(&sin, ifa->ifa_addr, sizeof sin);
            local = sin.sin_addr.s_addr == AAddr.s_addr;
        }
    ::freeifaddrs(list);
    return local;
}

in_addr ParseAddress(const char *AsText)
{
    const std::string text(AsText);
    in_addr addr{};
    // inet_pton takes only four decimal parts, without leading zeros.
    if (text.size() > 15 || ::inet_pton(AF_INET, text.c_str(), &addr) != 1)
        Refuse("\"" + text.substr(0, 16) + "\" is no IPv4 address");
    if (!IsLocalAddress(addr))
        Refuse(text + " is not an address of this machine");
    return addr;
}

std::string AddressText(const in_addr &AAddr)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &AAddr, text, sizeof text);
    return text;
}

// SO_REUSEADDR lets a socket share its port with any other socket that set it too, whoever's: a
// port another user holds on an overlapping address would deliver that user's datagrams (a
// service of root's, say) to the caller, and the caller's answers would compete with its own.
void CheckNotHeldByOthers(const std::vector<in_addr> &AAddresses, unsigned AiPort)
{
    std::vector<TrUdpTableRow> rows;
    if (!ReadUdpTable(rows))
        Refuse("the system's table of UDP sockets cannot be read: " + SysText(errno));
    for (const in_addr &addr : AAddresses)
        for (const TrUdpTableRow &row : rows)
            if (row.iPort == AiPort && row.iUid != ::getuid() && UdpAddressesOverlap(row.iAddr, addr.s_addr))
                Refuse("port " + std::to_string(AiPort) + " on " + AddressText(addr)
                       + " is held by another user (user ID " + std::to_string(row.iUid) + ")");
}

// AsSelf: the helper's path, as its caller ran it.
int BindUdp(const in_addr &AAddr, unsigned AiPort, const std::string &AsSelf)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Refuse("no socket: " + SysText(errno));
    // The tool's endpoints share each port: one socket on the wildcard hears broadcasts, one per
    // address sends. SO_REUSEADDR must be set before the bind; every other option can be set by
    // the caller afterwards.
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(AiPort));
    local.sin_addr = AAddr;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        // Copied, restored from a backup or on a file system without extended attributes, the
        // helper loses the capability that is its whole purpose.
        if (errno == EACCES)
            Refuse("the helper has lost its capability to bind privileged ports: an administrator restores it "
                   "(sudo setcap cap_net_bind_service=ep " + AsSelf + ") or reinstalls the package");
        Refuse(AddressText(AAddr) + ":" + std::to_string(AiPort) + ": " + SysText(errno));
    }
    return fd;
}

// Nothing after the binds needs a privilege: give up every capability.
void DropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, data) != 0)
        Refuse("the capabilities cannot be dropped: " + SysText(errno));
}

// Descriptor 3 must be a UNIX socket whose other end the caller made: sockets on privileged ports
// are handed to the user who asked for them, never to a service that user happens to reach (a
// socket pair's peer is its maker; a service's listening socket answers with the service's user).
void CheckReplySocket()
{
    int domain = 0;
    socklen_t len = sizeof domain;
    ucred peer{};
    socklen_t peerLen = sizeof peer;
    if (::getsockopt(ReplyFd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX
        || ::getsockopt(ReplyFd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLen) != 0 || peer.uid != ::getuid())
        Refuse("descriptor 3 is not the caller's UNIX socket");
}

void SendSockets(const std::vector<int> &AFds)
{
    const unsigned char count = static_cast<unsigned char>(AFds.size());
    iovec iov{const_cast<unsigned char *>(&count), 1};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * AFds.size()));
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
    cmsg->cmsg_level = SOL_SOCKET;
    cmsg->cmsg_type = SCM_RIGHTS;
    cmsg->cmsg_len = CMSG_LEN(sizeof(int) * AFds.size());
    std::memcpy(CMSG_DATA(cmsg), AFds.data(), sizeof(int) * AFds.size());
    ssize_t sent;
    do
        sent = ::sendmsg(ReplyFd, &msg, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != 1)
        Refuse("the sockets cannot be handed over: " + SysText(errno));
}
} // namespace

int main(int argc, char **argv)
{
    ::clearenv();
    KeepStdFdsOpen();
    if (argc < 3)
        Refuse("usage: orvbind PORT ADDRESS...");
    if (argc - 2 > MaxAddresses)
        Refuse("at most " + std::to_string(MaxAddresses) + " addresses");
    CheckReplySocket();
    const unsigned port = ParsePort(argv[1]);
    std::vector<in_addr> addresses;
    for (int i = 2; i < argc; ++i)
        addresses.push_back(ParseAddress(argv[i]));
    CheckNotHeldByOthers(addresses, port);

    std::vector<int> fds;
    for (const in_addr &addr : addresses)
        fds.push_back(BindUdp(addr, port, argv[0]));
    DropCapabilities();
    SendSockets(fds);
    return 0;
}
