#pragma once
// The UDP sockets of this network namespace that receive IPv4 as the kernel lists them in
// /proc/net/udp and /proc/net/udp6 (a socket on the IPv6 wildcard or on an IPv4-mapped address
// receives IPv4 too), with their user: who holds a port may be learnt there also when the holder's process may not be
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

// The 32 bits of the socket's address as /proc/net/udp prints them; false for an IPv6 address no
// IPv4 datagram reaches. /proc/net/udp6 prints its address as four such words: the wildcard is all
// zeros, an IPv4-mapped address is ::ffff:a.b.c.d, whose third word is 0000FFFF in network order
// (FFFF0000 printed on a little-endian host, 0000FFFF on a big-endian one).
inline bool UdpTableAddress(const std::string &AsHex, uint32_t &AiAddr)
{
    if (AsHex.size() == 8) {
        AiAddr = uint32_t(std::stoul(AsHex, nullptr, 16));
        return true;
    }
    if (AsHex.size() != 32 || AsHex.compare(0, 16, std::string(16, '0')) != 0)
        return false;
    const std::string third = AsHex.substr(16, 8);
    if (third == "00000000" && AsHex.compare(24, 8, "00000000") == 0)
        AiAddr = 0;
    else if (third == "FFFF0000" || third == "0000FFFF")
        AiAddr = uint32_t(std::stoul(AsHex.substr(24, 8), nullptr, 16));
    else
        return false;
    return true;
}

// The rows of a table's text (/proc/net/udp or /proc/net/udp6). A row reads: sl
// local_address(hex address:hex port) rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid
// timeout inode ...; the address is the 32 bits of the socket's address printed as one number, so
// it compares with in_addr.s_addr as it is.
inline std::vector<TrUdpTableRow> ParseUdpTable(const std::string &AsText)
{
    std::vector<TrUdpTableRow> rows;
    size_t at = AsText.find('\n'); // after the column titles
    while (at != std::string::npos && at + 1 < AsText.size()) {
        const size_t end = AsText.find('\n', at + 1);
        const std::string line = AsText.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        char hex[33] = {};
        unsigned port = 0, uid = 0;
        unsigned long long inode = 0;
        uint32_t addr = 0;
        if (std::sscanf(line.c_str(), " %*u: %32[0-9A-Fa-f]:%4x %*[0-9A-Fa-f]:%*x %*x %*x:%*x %*x:%*x %*x %u %*d %llu", hex,
                        &port, &uid, &inode)
                == 4
            && UdpTableAddress(hex, addr))
            rows.push_back({addr, uint16_t(port), uid, inode});
    }
    return rows;
}

// The kernel reports a size of 0 for these files: read to the end.
inline bool ReadProcText(const char *AsPath, std::string &AsText)
{
    const int fd = ::open(AsPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            AsText.append(buf, size_t(n));
    ::close(fd);
    return n == 0;
}

// The tables of this network namespace; false when the IPv4 table cannot be read. A kernel without
// IPv6 has no udp6 table, which then adds nothing.
inline bool ReadUdpTable(std::vector<TrUdpTableRow> &ARows)
{
    std::string text;
    if (!ReadProcText("/proc/net/udp", text))
        return false;
    ARows = ParseUdpTable(text);
    text.clear();
    if (ReadProcText("/proc/net/udp6", text)) {
        const std::vector<TrUdpTableRow> v6 = ParseUdpTable(text);
        ARows.insert(ARows.end(), v6.begin(), v6.end());
    }
    return true;
}

// Whether sockets on these two local addresses of one port receive the same datagrams: the
// wildcard overlaps every address.
inline bool UdpAddressesOverlap(uint32_t AiAddr1, uint32_t AiAddr2)
{
    return AiAddr1 == 0 || AiAddr2 == 0 || AiAddr1 == AiAddr2;
}
