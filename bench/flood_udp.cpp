// A flood of datagrams for the upgrade-server benchmark: BOOTP requests of ever new MACs to port
// 67 and read requests to port 69 of one address, each at a steady rate, for a bounded time and
// count. It only sends where it is told; the benchmark's script runs it inside a network
// namespace of its own.
//
// Usage: flood_udp TARGET_IP RATE_PER_PORT SECONDS [MAX_PER_PORT]
// Prints the datagrams sent per port and the rate they were offered at.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {
using TClock = std::chrono::steady_clock;

// A BOOTP request (RFC 951) with another module's firmware tag: never the upgraded module's.
std::array<uint8_t, 300> BootpRequest(std::mt19937 &ARng)
{
    std::array<uint8_t, 300> p{};
    p[0] = 1;                      // request
    p[1] = 1;                      // Ethernet
    p[2] = 6;
    for (int i = 4; i < 8; ++i)    // transaction
        p[size_t(i)] = uint8_t(ARng());
    const uint8_t mac[6] = {0x52, 0x54, 0x00, uint8_t(ARng()), uint8_t(ARng()), uint8_t(ARng())};
    std::memcpy(&p[28], mac, 6);
    std::memcpy(&p[44], "XYZ1", 4); // the server-name field carries the tag
    return p;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TARGET_IP RATE_PER_PORT SECONDS [MAX_PER_PORT]\n", argv[0]);
        return 2;
    }
    sockaddr_in bootp{}, tftp{};
    bootp.sin_family = tftp.sin_family = AF_INET;
    if (inet_pton(AF_INET, argv[1], &bootp.sin_addr) != 1) {
        std::fprintf(stderr, "no IPv4 address: %s\n", argv[1]);
        return 2;
    }
    tftp.sin_addr = bootp.sin_addr;
    bootp.sin_port = htons(67);
    tftp.sin_port = htons(69);
    const double rate = std::max(1.0, std::atof(argv[2]));
    const double seconds = std::clamp(std::atof(argv[3]), 0.1, 600.0);
    const long long limit = argc > 4 ? std::atoll(argv[4]) : (long long)(rate * seconds);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 1;

    std::mt19937 rng(29);
    static const char Rrq[] = "\0\1fw.bin\0octet\0";
    constexpr int Batch = 64;
    std::vector<std::array<uint8_t, 300>> requests(Batch);
    std::vector<mmsghdr> msgs(2 * Batch);
    std::vector<iovec> iov(2 * Batch);

    const TClock::time_point start = TClock::now();
    const TClock::time_point end = start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
    long long sent = 0;     // per port
    long long accepted = 0; // datagrams the socket took, both ports
    while (sent < limit) {
        const TClock::time_point now = TClock::now();
        if (now >= end)
            break;
        // As many as the elapsed time calls for, in batches; a pause when ahead.
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const long long due = std::min(limit, (long long)(elapsed * rate) + 1);
        if (due <= sent) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const int n = int(std::min<long long>(Batch, due - sent));
        for (int i = 0; i < n; ++i) {
            requests[size_t(i)] = BootpRequest(rng);
            iov[size_t(2 * i)] = {requests[size_t(i)].data(), requests[size_t(i)].size()};
            iov[size_t(2 * i + 1)] = {const_cast<char *>(Rrq), sizeof Rrq - 1};
            for (int k = 0; k < 2; ++k) {
                mmsghdr &m = msgs[size_t(2 * i + k)];
                m = {};
                m.msg_hdr.msg_name = k == 0 ? &bootp : &tftp;
                m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
                m.msg_hdr.msg_iov = &iov[size_t(2 * i + k)];
                m.msg_hdr.msg_iovlen = 1;
            }
        }
        // A full queue drops datagrams as a busy LAN would: they count as offered.
        accepted += std::max(0, ::sendmmsg(fd, msgs.data(), unsigned(2 * n), MSG_DONTWAIT));
        sent += n;
    }
    const double took = std::chrono::duration<double>(TClock::now() - start).count();
    std::printf("SENT %lld per port in %.1f s: %.0f datagrams/s offered on each of 67 and 69, %lld taken by the socket\n",
                sent, took, double(sent) / took, accepted);
    ::close(fd);
    return 0;
}
