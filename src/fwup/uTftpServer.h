#pragma once
// The upgrade server's TFTP server: serves read requests, each from the stream that the granting
// handler hands over, on a socket of its own. It does not listen on port 69 itself: the port-69
// endpoint passes every request datagram to HandleRequest together with the local address it
// arrived on, and the transfer answers from that address and a fresh ephemeral port.
//
// Threads: HandleRequest may be called from any thread; OnReadFile runs synchronously inside it.
// Every transfer runs on the server's own thread (one thread for all transfers, waiting on their
// sockets with io_uring, or epoll where the kernel refuses io_uring), so a busy user-interface
// thread does not slow a transfer down. The callbacks
// OnTransferComplete, OnStatus and OnProgress are called on that server thread: handlers must
// hand any user-interface work over to their own thread.

#include "fwup/uTftpIo.h"
#include "fwup/uTftpSession.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A TFTP client: its address as dotted text and its port.
struct TrTftpPeer
{
    QString sIp;
    quint16 iPort = 0;
};

class TTftpServerWorker;

class TTftpServer
{
public:
    // Called synchronously in the thread that called HandleRequest (the port-69 receiving thread).
    // The handler may set AbGrantAccess and hand over a stream positioned where the transfer starts;
    // the server owns the stream from then on and frees it when the transfer ends.
    using TReadFileEvent = std::function<void(const QString &AsFileName, const TrTftpPeer &APeer,
                                              bool &AbGrantAccess, std::unique_ptr<QIODevice> &AStream)>;
    // Exactly once per granted transfer, on the server thread.
    using TTransferCompleteEvent = std::function<void(bool AbSuccess, const TrTftpPeer &APeer)>;
    // Status texts for the log, on the server thread.
    using TStatusEvent = std::function<void(const QString &AsText)>;
    // Throttled (at most about ten a second per transfer, and once at the end), on the server thread.
    using TProgressEvent = std::function<void(const TrTftpPeer &APeer, qint64 AiBytesSent, qint64 AiTotal)>;

    // At most this many transfers run at once; further requests are refused with an error packet.
    static constexpr int MaxTransfers = 64;

    // AWanted tkEpoll keeps to epoll even where io_uring is offered.
    explicit TTftpServer(TTftpIoKind AWanted = tkUring);
    // Ends every transfer (reported as failed), frees sockets and streams, joins the server thread.
    ~TTftpServer();
    TTftpServer(const TTftpServer &) = delete;
    TTftpServer &operator=(const TTftpServer &) = delete;

    // Set before the first request.
    void SetOnReadFile(TReadFileEvent AEvent);
    void SetOnTransferComplete(TTransferCompleteEvent AEvent);
    void SetOnStatus(TStatusEvent AEvent);
    void SetOnProgress(TProgressEvent AEvent);
    // Time-outs and retries of the transfers that start from now on.
    void SetTiming(const TrTftpTiming &ATiming);

    // One datagram received on UDP port 69 of local address AsLocalIp from APeer. Thread-safe.
    void HandleRequest(const QByteArray &AData, const QString &AsLocalIp, const TrTftpPeer &APeer);
    // Ends the running transfers to these clients (address and port) at once, each reported as
    // failed with AsWhy, and returns once they have been reported. Not from the server's thread.
    void EndTransfers(const std::vector<TrTftpPeer> &APeers, const QString &AsWhy);
    // Transfers granted and not yet ended.
    int ActiveTransfers() const;
    // The I/O the transfers use.
    TTftpIoKind IoKind() const;

private:
    std::unique_ptr<TTftpServerWorker> FWorker;
};
