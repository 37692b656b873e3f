#pragma once
// How the TFTP server thread waits for its transfers' datagrams and sends their packets. Two ways,
// one behaviour: io_uring, where a block's send, the receive of its ACK and the wait for it go to
// the kernel in one system call (a system call is dear on a virtual machine, and lock-step pays
// three per block otherwise); and epoll with recvfrom and sendto, where the kernel refuses
// io_uring (an old kernel, a container's seccomp profile, kernel.io_uring_disabled).
//
// Both read at most one datagram per socket and wait, so that a flood on one socket cannot starve
// the others. Not thread-safe: everything but the wake-up eventfd belongs to the server thread.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>

enum TTftpIoKind : uint8_t { tkUring, tkEpoll };

class TTftpIo
{
public:
    // A datagram from AFrom on the socket AFd; the data is valid only during the call.
    using TOnDatagram = std::function<void(int AFd, const sockaddr_in &AFrom, QByteArrayView AData)>;

    // AWanted tkUring falls back to epoll when the kernel does not offer what it needs. AWakeFd is
    // an eventfd that other threads write to end a wait early; the I/O reads it.
    static std::unique_ptr<TTftpIo> Create(TTftpIoKind AWanted, int AWakeFd);
    virtual ~TTftpIo() = default;

    // One datagram on AFd at once, where no wait is to follow (the refusals of requests).
    static void SendNow(int AFd, const sockaddr_in &ATo, const QByteArray &APacket);

    virtual TTftpIoKind Kind() const = 0;
    // Starts receiving on AFd; false (with errno set) when it cannot.
    virtual bool Watch(int AFd) = 0;
    // Stops receiving on AFd and hands over what was queued for it: the socket may be closed then.
    virtual void Unwatch(int AFd) = 0;
    // Queues one datagram (sent by the next Wait at the latest). One the kernel cannot take is lost
    // like one lost on the wire: the transfer's timer resends it.
    virtual void Send(int AFd, const sockaddr_in &ATo, const QByteArray &APacket) = 0;
    // Sends what is queued, then sleeps until a datagram arrives, the wake-up eventfd is written
    // or AiWaitMs milliseconds have passed (-1: no limit); calls AOnDatagram for each datagram.
    virtual void Wait(int AiWaitMs, const TOnDatagram &AOnDatagram) = 0;
};
