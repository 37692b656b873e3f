#pragma once
// The IPv4 UDP sockets of this network namespace as the kernel lists them in /proc/net/udp, with
// their user: who holds a port may be learnt there also when the holder's process may not be
// inspected (another user's). Shared by the programs, which name the holder of a port they need,
// and by the bind helper, which hands out no port another user holds; plain C++, since the helper
// links no Qt.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

struct TrUdpTableRow
{
    uint32_t iAddr = 0; // the local address as in_addr.s_addr holds it; 0: the wildcard
    uint16_t iPort = 0;
    uint32_t iUid = 0;
    uint64_t iInode = 0;
};

// The rows of the table's text. A row reads: sl local_address(hex address:hex port) rem_address
// st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...; the address is the 32 bits of
// the socket's address printed as one number, so it compares with in_addr.s_addr as it is.
inline std::vector<TrUdpTableRow> ParseUdpTable(const std::string &AsText)
{
    std::vector<TrUdpTableRow> rows;
    size_t at = AsText.find('\n'); // after the column titles
    while (at != std::string::npos && at + 1 < AsText.size()) {
        const size_t end = AsText.find('\n', at + 1);
        const std::string line = AsText.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        unsigned addr = 0, port = 0, uid = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line.c_str(), " %*u: %8x:%4x %*x:%*x %*x %*x:%*x %*x:%*x %*x %u %*d %llu", &addr, &port, &uid,
                        &inode)
            == 4)
            rows.push_back({addr, uint16_t(port), uid, inode});
    }
    return rows;
}

// The table of this network namespace; false when it cannot be read.
inline bool ReadUdpTable(std::vector<TrUdpTableRow> &ARows)
{
    const int fd = ::open("/proc/net/udp", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel reports a size of 0 for this file: read it to its end.
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, size_t(n));
    ::close(fd);
    if (n < 0)
        return false;
    ARows = ParseUdpTable(text);
    return true;
}

// Whether sockets on these two local addresses of one port receive the same datagrams: the
// wildcard overlaps every address.
inline bool UdpAddressesOverlap(uint32_t AiAddr1, uint32_t AiAddr2)
{
    return AiAddr1 == 0 || AiAddr2 == 0 || AiAddr1 == AiAddr2;
}
