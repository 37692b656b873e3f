#include "fwup/uTftpServer.h"
#include "fwup/uTftpIo.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
// Progress is reported at most this often per transfer.
constexpr qint64 ProgressIntervalMs = 100;
// IPv4 and UDP headers, and the TFTP DATA header, taken from the path's MTU.
constexpr int DataOverhead = 20 + 8 + 4;

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ToSockAddr(const QString &AsIp, quint16 AiPort, sockaddr_in &AAddr)
{
    AAddr = {};
    AAddr.sin_family = AF_INET;
    AAddr.sin_port = htons(AiPort);
    return inet_pton(AF_INET, AsIp.toLatin1().constData(), &AAddr.sin_addr) == 1;
}

QString PeerText(const TrTftpPeer &APeer)
{
    return QStringLiteral("%1:%2").arg(APeer.sIp).arg(APeer.iPort);
}

// A non-blocking UDP socket bound to AsLocalIp and an ephemeral port; -1 on failure.
int OpenTransferSocket(const QString &AsLocalIp, QString &AsError)
{
    sockaddr_in local;
    if (!ToSockAddr(AsLocalIp, 0, local)) {
        AsError = QStringLiteral("no IPv4 address: %1").arg(AsLocalIp);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        AsError = QString::fromLocal8Bit(strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The largest block that fits into one datagram on the route to APeer without fragments.
int PathMaxBlkSize(const sockaddr_in &APeer)
{
    int mtu = 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        socklen_t len = sizeof mtu;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&APeer), sizeof APeer) != 0
            || ::getsockopt(fd, IPPROTO_IP, IP_MTU, &mtu, &len) != 0)
            mtu = 0;
        ::close(fd);
    }
    // Unknown: the smallest MTU every IPv4 path carries without fragments counts.
    return mtu > DataOverhead ? mtu - DataOverhead : 576 - DataOverhead;
}

// Reads the transfer's data from its stream.
TTftpSession::TReader StreamReader(QIODevice *AStream)
{
    return [AStream](char *ABuf, qint64 AiMax) -> qint64 {
        qint64 got = 0;
        while (got < AiMax) {
            const qint64 n = AStream->read(ABuf + got, AiMax - got);
            if (n < 0)
                return -1;
            if (n == 0 && (AStream->atEnd() || !AStream->waitForReadyRead(0)))
                break;
            got += n;
        }
        return got;
    };
}
} // namespace

// The server thread and what it shares with the threads that hand requests over. The transfer
// sockets are plain POSIX UDP sockets that the thread's I/O (io_uring or epoll, with a wake-up
// eventfd) waits on: one thread serves every transfer, and no event loop stands between a
// datagram and its answer.
class TTftpServerWorker
{
public:
    struct TTransfer
    {
        int iFd = -1;
        sockaddr_in PeerAddr{};
        TrTftpPeer Peer;
        QString sLocalIp;
        std::unique_ptr<QIODevice> Stream;
        std::unique_ptr<TTftpSession> Session;
        TrTftpTiming Timing;
        TrTftpRequest Request;     // what the session serves
        std::optional<TrTftpRequest> Retry; // a different request from the same peer, not yet served
        qint64 iStartPos = 0;      // where the stream stood when the transfer was granted
        qint64 iTotal = -1;
        qint64 iProgressMs = 0;
        qint64 iProgressBytes = -1;
        QString sFailure;   // set when the transfer could not start
    };

    TTftpServerWorker();
    ~TTftpServerWorker();

    // Starts the thread, which opens its I/O itself (an io_uring ring belongs to the thread that
    // submits to it); returns the kind of I/O it opened.
    TTftpIoKind StartThread(TTftpIoKind AWanted)
    {
        std::promise<TTftpIoKind> opened;
        std::future<TTftpIoKind> kind = opened.get_future();
        FThread = std::thread([this, AWanted, opened = std::move(opened)]() mutable { Run(AWanted, opened); });
        // Named, so that a profile or top -H tells the transfers' time from the rest.
        pthread_setname_np(FThread.native_handle(), "TftpServer");
        return kind.get();
    }
    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }
    void Post(std::unique_ptr<TTransfer> ATransfer);
    void PostStatus(const QString &AsText);
    void Wake();

    static QString PeerKey(const QString &AsLocalIp, const TrTftpPeer &APeer)
    {
        return AsLocalIp + u'>' + PeerText(APeer);
    }

    TTftpServer::TTransferCompleteEvent OnTransferComplete;
    TTftpServer::TStatusEvent OnStatus;
    TTftpServer::TProgressEvent OnProgress;
    TTftpServer::TReadFileEvent OnReadFile;

    mutable std::mutex FLock;           // guards everything below that the request thread touches
    TrTftpTiming FTiming;
    std::vector<std::unique_ptr<TTransfer>> FPosted;
    // New requests from the peers of running transfers, with the transfer's key.
    std::vector<std::pair<QString, TrTftpRequest>> FPostedRepeats;
    std::vector<QString> FPostedStatus;
    // Transfers to end at once, and how many such orders were posted and carried out.
    std::vector<std::pair<TrTftpPeer, QString>> FPostedEnds;
    qint64 FiEndsPosted = 0;
    qint64 FiEndsDone = 0;
    std::condition_variable FEndsDone;
    // Peers (local address, client address and port) of the transfers granted and not yet ended.
    std::vector<QString> FPeers;
    std::atomic<int> FiActive{0};
    bool FbStop = false;

    TTftpIoKind FIoKind = tkEpoll;

private:
    void Run(TTftpIoKind AWanted, std::promise<TTftpIoKind> &AOpened);
    // Takes the transfer's datagram (when AFrom is set), its timer and its output in turn; true
    // once it has ended (and has been reported).
    bool Service(TTransfer &ATransfer, qint64 AiNowMs, const sockaddr_in *AFrom = nullptr, QByteArrayView AData = {});
    void Drop(const TTransfer &ATransfer);
    // Ends the running transfers to APeer; false while one was granted and is not posted yet.
    bool EndTransfersTo(const TrTftpPeer &APeer, const QString &AsWhy);
    static qint64 EarlierDeadline(qint64 AiDue, const TTransfer &ATransfer);
    void Repeat(const QString &AsKey, const TrTftpRequest &ARequest, qint64 AiNowMs);
    void Retry(TTransfer &ATransfer, qint64 AiNowMs);
    void Flush(TTransfer &ATransfer);
    void Receive(TTransfer &ATransfer, const sockaddr_in &AFrom, QByteArrayView AData, qint64 AiNowMs);
    void Progress(TTransfer &ATransfer, qint64 AiNowMs, bool AbFinal);
    void End(TTransfer &ATransfer, bool AbSuccess, const QString &AsWhy);
    void Status(const QString &AsText);

    int FWakeFd = -1;
    std::unique_ptr<TTftpIo> FIo;
    std::list<std::unique_ptr<TTransfer>> FTransfers;
    std::unordered_map<int, TTransfer *> FByFd; // the running transfers by socket
    std::thread FThread;
    // Ends waiting for a granted transfer to be posted.
    std::vector<std::pair<TrTftpPeer, QString>> FCarriedEnds;
};

TTftpServerWorker::TTftpServerWorker() : FWakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TTftpServerWorker::~TTftpServerWorker()
{
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

void TTftpServerWorker::Wake()
{
    const uint64_t one = 1;
    (void)!::write(FWakeFd, &one, sizeof one);
}

void TTftpServerWorker::Post(std::unique_ptr<TTransfer> ATransfer)
{
    {
        std::lock_guard lock(FLock);
        FPosted.push_back(std::move(ATransfer));
    }
    Wake();
}

void TTftpServerWorker::PostStatus(const QString &AsText)
{
    {
        std::lock_guard lock(FLock);
        FPostedStatus.push_back(AsText);
    }
    Wake();
}

void TTftpServerWorker::Status(const QString &AsText)
{
    if (OnStatus)
        OnStatus(AsText);
}

void TTftpServerWorker::Run(TTftpIoKind AWanted, std::promise<TTftpIoKind> &AOpened)
{
    FIo = TTftpIo::Create(AWanted, FWakeFd);
    AOpened.set_value(FIo->Kind());
    // No transfer is due before this (-1: none waits for its timer). A wake-up services the
    // transfers whose socket has a datagram; all of them are looked at only once this has passed,
    // so that one acknowledged block costs as much with 64 transfers as with one.
    qint64 nextDue = -1;
    for (;;) {
        std::vector<std::unique_ptr<TTransfer>> posted;
        std::vector<std::pair<QString, TrTftpRequest>> repeats;
        std::vector<QString> texts;
        std::vector<std::pair<TrTftpPeer, QString>> ends;
        qint64 endsPosted;
        bool stop;
        {
            std::lock_guard lock(FLock);
            posted.swap(FPosted);
            repeats.swap(FPostedRepeats);
            texts.swap(FPostedStatus);
            ends.swap(FPostedEnds);
            endsPosted = FiEndsPosted;
            stop = FbStop;
        }
        for (const QString &t : texts)
            Status(t);
        qint64 now = NowMs();
        for (auto &t : posted) {
            if (t->iFd >= 0 && !FIo->Watch(t->iFd))
                t->sFailure = QStringLiteral("the transfer socket cannot be waited on: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            if (!t->sFailure.isEmpty()) {
                End(*t, false, t->sFailure);
                continue;
            }
            FByFd[t->iFd] = t.get();
            t->Session->Start(now);
            Flush(*t);
            FTransfers.push_back(std::move(t));
        }
        for (const auto &[key, request] : repeats)
            Repeat(key, request, now);
        ends.insert(ends.begin(), FCarriedEnds.begin(), FCarriedEnds.end());
        FCarriedEnds.clear();
        for (const auto &[peer, why] : ends) {
            if (!EndTransfersTo(peer, why))
                FCarriedEnds.emplace_back(peer, why);
        }
        if (stop) {
            for (auto &t : FTransfers)
                End(*t, false, QStringLiteral("the server is shutting down"));
            FTransfers.clear();
            FIo.reset();
        }
        {
            std::lock_guard lock(FLock);
            // Whoever waits for an end is let go once it is carried out, or when the server stops.
            if (stop)
                FiEndsDone = std::numeric_limits<qint64>::max();
            else if (FCarriedEnds.empty())
                FiEndsDone = endsPosted;
        }
        FEndsDone.notify_all();
        if (stop)
            return;

        // New and restarted transfers bring deadlines of their own.
        if (!posted.empty() || !repeats.empty() || (nextDue >= 0 && now >= nextDue)) {
            nextDue = -1;
            for (auto it = FTransfers.begin(); it != FTransfers.end();) {
                if (Service(**it, now)) {
                    it = FTransfers.erase(it);
                    continue;
                }
                nextDue = EarlierDeadline(nextDue, **it);
                ++it;
            }
        }

        // Sleep until a datagram, a request or the earliest deadline.
        const int wait = nextDue < 0 ? -1 : int(std::clamp<qint64>(nextDue - now, 0, 60000));
        FIo->Wait(wait, [this, &nextDue](int AFd, const sockaddr_in &AFrom, QByteArrayView AData) {
            const auto it = FByFd.find(AFd);
            if (it == FByFd.end())
                return;
            TTransfer &t = *it->second;
            if (Service(t, NowMs(), &AFrom, AData))
                Drop(t);
            else
                nextDue = EarlierDeadline(nextDue, t);
        });
    }
}

void TTftpServerWorker::Drop(const TTransfer &ATransfer)
{
    FTransfers.remove_if([&](const auto &AItem) { return AItem.get() == &ATransfer; });
}

bool TTftpServerWorker::EndTransfersTo(const TrTftpPeer &APeer, const QString &AsWhy)
{
    for (auto it = FTransfers.begin(); it != FTransfers.end();) {
        TTransfer &t = **it;
        if (t.Peer.sIp != APeer.sIp || t.Peer.iPort != APeer.iPort) {
            ++it;
            continue;
        }
        // The client is told, so that it does not wait for the next block in vain.
        FIo->Send(t.iFd, t.PeerAddr, TTftpPacket::Error(teNotDefined, AsWhy));
        End(t, false, AsWhy);
        it = FTransfers.erase(it);
    }
    // A transfer granted on the request's thread reaches this thread a moment later.
    const QString suffix = u'>' + PeerText(APeer);
    std::lock_guard lock(FLock);
    return std::none_of(FPeers.begin(), FPeers.end(), [&](const QString &AKey) { return AKey.endsWith(suffix); });
}

qint64 TTftpServerWorker::EarlierDeadline(qint64 AiDue, const TTransfer &ATransfer)
{
    const qint64 d = ATransfer.Session->Deadline();
    return d >= 0 && (AiDue < 0 || d < AiDue) ? d : AiDue;
}

bool TTftpServerWorker::Service(TTransfer &ATransfer, qint64 AiNowMs, const sockaddr_in *AFrom, QByteArrayView AData)
{
    if (AFrom) {
        Receive(ATransfer, *AFrom, AData, AiNowMs);
        Retry(ATransfer, AiNowMs);
    }
    ATransfer.Session->HandleTimer(AiNowMs);
    Flush(ATransfer);
    const TTftpSessionState state = ATransfer.Session->State();
    if (state == tsRunning) {
        Progress(ATransfer, AiNowMs, false);
        return false;
    }
    End(ATransfer, state == tsSucceeded, ATransfer.Session->sFailure());
    return true;
}

void TTftpServerWorker::Repeat(const QString &AsKey, const TrTftpRequest &ARequest, qint64 AiNowMs)
{
    const auto it = std::find_if(FTransfers.begin(), FTransfers.end(),
                                 [&](const auto &t) { return PeerKey(t->sLocalIp, t->Peer) == AsKey; });
    // The same request again: its client did not hear the answer yet, which the running transfer
    // resends by itself. A different one is kept for a client that refuses the options: its
    // refusal may be read after the new request arrived.
    if (it == FTransfers.end() || ARequest == (*it)->Request)
        return;
    (*it)->Retry = ARequest;
    Retry(**it, AiNowMs);
}

void TTftpServerWorker::Retry(TTransfer &ATransfer, qint64 AiNowMs)
{
    if (!ATransfer.Retry || !ATransfer.Session->bAwaitingRetry() || !ATransfer.Stream->seek(ATransfer.iStartPos))
        return; // else a transfer that waits for the retry in vain fails at the end of the wait
    ATransfer.Request = *std::exchange(ATransfer.Retry, std::nullopt);
    const TrTftpAgreement agreement =
        TTftpPacket::Negotiate(ATransfer.Request, ATransfer.iTotal, PathMaxBlkSize(ATransfer.PeerAddr));
    ATransfer.Session = std::make_unique<TTftpSession>(agreement, StreamReader(ATransfer.Stream.get()), ATransfer.Timing);
    ATransfer.Session->Start(AiNowMs);
    Flush(ATransfer);
    Status(QStringLiteral("Transfer to %1 asked again after the options were refused: block size %2, window %3")
               .arg(PeerText(ATransfer.Peer)).arg(agreement.iBlkSize).arg(agreement.iWindowSize));
}

void TTftpServerWorker::Receive(TTransfer &ATransfer, const sockaddr_in &AFrom, QByteArrayView AData, qint64 AiNowMs)
{
    if (AFrom.sin_addr.s_addr != ATransfer.PeerAddr.sin_addr.s_addr || AFrom.sin_port != ATransfer.PeerAddr.sin_port) {
        // Another transfer ID: told so, and the transfer goes on (RFC 1350).
        FIo->Send(ATransfer.iFd, AFrom, TTftpPacket::Error(teUnknownTid, QStringLiteral("Unknown transfer ID")));
        return;
    }
    ATransfer.Session->HandlePacket(QByteArray::fromRawData(AData.data(), AData.size()), AiNowMs);
}

void TTftpServerWorker::Flush(TTransfer &ATransfer)
{
    for (const QByteArray &p : ATransfer.Session->TakeOutput())
        FIo->Send(ATransfer.iFd, ATransfer.PeerAddr, p);
}

void TTftpServerWorker::Progress(TTransfer &ATransfer, qint64 AiNowMs, bool AbFinal)
{
    const qint64 bytes = ATransfer.Session ? ATransfer.Session->iBytesAcked() : 0;
    if (!OnProgress || bytes == ATransfer.iProgressBytes)
        return;
    if (!AbFinal && AiNowMs - ATransfer.iProgressMs < ProgressIntervalMs)
        return;
    ATransfer.iProgressMs = AiNowMs;
    ATransfer.iProgressBytes = bytes;
    OnProgress(ATransfer.Peer, bytes, ATransfer.iTotal);
}

void TTftpServerWorker::End(TTransfer &ATransfer, bool AbSuccess, const QString &AsWhy)
{
    Progress(ATransfer, NowMs(), true);
    if (ATransfer.iFd >= 0) {
        FIo->Unwatch(ATransfer.iFd);
        FByFd.erase(ATransfer.iFd);
        ::close(ATransfer.iFd);
    }
    ATransfer.iFd = -1;
    ATransfer.Stream.reset();
    {
        std::lock_guard lock(FLock);
        const auto it = std::find(FPeers.begin(), FPeers.end(), PeerKey(ATransfer.sLocalIp, ATransfer.Peer));
        if (it != FPeers.end())
            FPeers.erase(it);
    }
    --FiActive;
    const qint64 bytes = ATransfer.Session ? ATransfer.Session->iBytesAcked() : 0;
    if (AbSuccess)
        Status(QStringLiteral("Transfer to %1 done: %2 bytes, %3 resends, time-out %4 ms")
                   .arg(PeerText(ATransfer.Peer)).arg(bytes).arg(ATransfer.Session->iResends()).arg(ATransfer.Session->iRtoMs()));
    else
        Status(QStringLiteral("Transfer to %1 failed after %2 bytes: %3").arg(PeerText(ATransfer.Peer)).arg(bytes).arg(AsWhy));
    if (OnTransferComplete)
        OnTransferComplete(AbSuccess, ATransfer.Peer);
}

TTftpServer::TTftpServer(TTftpIoKind AWanted) : FWorker(std::make_unique<TTftpServerWorker>())
{
    FWorker->FIoKind = FWorker->StartThread(AWanted);
}

TTftpServer::~TTftpServer()
{
    {
        std::lock_guard lock(FWorker->FLock);
        FWorker->FbStop = true;
    }
    FWorker->Wake();
    FWorker->Join();
}

void TTftpServer::SetOnReadFile(TReadFileEvent AEvent)
{
    std::lock_guard lock(FWorker->FLock);
    FWorker->OnReadFile = std::move(AEvent);
}

void TTftpServer::SetOnTransferComplete(TTransferCompleteEvent AEvent)
{
    std::lock_guard lock(FWorker->FLock);
    FWorker->OnTransferComplete = std::move(AEvent);
}

void TTftpServer::SetOnStatus(TStatusEvent AEvent)
{
    std::lock_guard lock(FWorker->FLock);
    FWorker->OnStatus = std::move(AEvent);
}

void TTftpServer::SetOnProgress(TProgressEvent AEvent)
{
    std::lock_guard lock(FWorker->FLock);
    FWorker->OnProgress = std::move(AEvent);
}

void TTftpServer::SetTiming(const TrTftpTiming &ATiming)
{
    std::lock_guard lock(FWorker->FLock);
    FWorker->FTiming = ATiming;
}

TTftpIoKind TTftpServer::IoKind() const
{
    return FWorker->FIoKind;
}

void TTftpServer::EndTransfers(const std::vector<TrTftpPeer> &APeers, const QString &AsWhy)
{
    TTftpServerWorker &w = *FWorker;
    std::unique_lock lock(w.FLock);
    for (const TrTftpPeer &peer : APeers)
        w.FPostedEnds.emplace_back(peer, AsWhy);
    const qint64 ticket = ++w.FiEndsPosted;
    lock.unlock();
    w.Wake();
    lock.lock();
    w.FEndsDone.wait(lock, [&] { return w.FiEndsDone >= ticket; });
}

int TTftpServer::ActiveTransfers() const
{
    return FWorker->FiActive.load();
}

void TTftpServer::HandleRequest(const QByteArray &AData, const QString &AsLocalIp, const TrTftpPeer &APeer)
{
    TTftpServerWorker &w = *FWorker;
    sockaddr_in peerAddr;
    if (!ToSockAddr(APeer.sIp, APeer.iPort, peerAddr))
        return;
    const TrTftpRequestVerdict verdict = TTftpPacket::ParseRequest(AData);

    // Errors go out from a fresh port, as a transfer's would (RFC 1350).
    const auto refuse = [&](TTftpErrorCode AiCode, const QString &AsWhy) {
        w.PostStatus(QStringLiteral("Request from %1 refused: %2").arg(PeerText(APeer), AsWhy));
        QString error;
        const int fd = OpenTransferSocket(AsLocalIp, error);
        if (fd >= 0) {
            TTftpIo::SendNow(fd, peerAddr, TTftpPacket::Error(AiCode, AsWhy));
            ::close(fd);
        }
    };
    if (verdict.Action == TrTftpRequestVerdict::raDrop)
        return;
    if (verdict.Action == TrTftpRequestVerdict::raError) {
        refuse(verdict.iErrorCode, verdict.sReason);
        return;
    }

    // A repeated request of a running transfer (its client did not hear the first answer yet) is
    // left to that transfer's resends, or restarts it when its client refused the options and
    // asks anew: either way it is the server thread's. A slot is taken before the handler runs.
    const QString key = TTftpServerWorker::PeerKey(AsLocalIp, APeer);
    TTftpServer::TReadFileEvent onReadFile;
    TrTftpTiming timing;
    bool busy = false;
    bool repeat = false;
    {
        std::lock_guard lock(w.FLock);
        if (std::find(w.FPeers.begin(), w.FPeers.end(), key) != w.FPeers.end()) {
            w.FPostedRepeats.emplace_back(key, verdict.Request);
            repeat = true;
        }
        busy = !repeat && int(w.FPeers.size()) >= MaxTransfers;
        if (!busy && !repeat) {
            w.FPeers.push_back(key);
            onReadFile = w.OnReadFile;
            timing = w.FTiming;
        }
    }
    if (repeat) {
        w.Wake();
        return;
    }
    if (busy) {
        refuse(teNotDefined, QStringLiteral("Server busy: %1 transfers are running").arg(MaxTransfers));
        return;
    }
    const auto release = [&] {
        std::lock_guard lock(w.FLock);
        const auto it = std::find(w.FPeers.begin(), w.FPeers.end(), key);
        if (it != w.FPeers.end())
            w.FPeers.erase(it);
    };

    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    if (onReadFile)
        onReadFile(QString::fromLatin1(verdict.Request.sFileName), APeer, grant, stream);
    if (!grant || !stream || !stream->isReadable()) {
        release();
        refuse(teAccessViolation, QStringLiteral("Access violation"));
        return;
    }

    auto t = std::make_unique<TTftpServerWorker::TTransfer>();
    t->PeerAddr = peerAddr;
    t->Peer = APeer;
    t->sLocalIp = AsLocalIp;
    t->Timing = timing;
    t->Request = verdict.Request;
    QString error;
    t->iFd = OpenTransferSocket(AsLocalIp, error);
    if (t->iFd < 0) {
        // Granted but not started: the server thread still reports its end, as failed.
        t->sFailure = QStringLiteral("no transfer socket on %1: %2").arg(AsLocalIp, error);
        ++w.FiActive;
        w.Post(std::move(t));
        return;
    }
    t->iTotal = stream->isSequential() ? -1 : stream->size() - stream->pos();
    const TrTftpAgreement agreement = TTftpPacket::Negotiate(verdict.Request, t->iTotal, PathMaxBlkSize(peerAddr));
    t->iStartPos = stream->pos();
    t->Session = std::make_unique<TTftpSession>(agreement, StreamReader(stream.get()), timing);
    t->Stream = std::move(stream);
    w.PostStatus(QStringLiteral("Transfer to %1 from %2 started: file %3, %4 bytes, block size %5, window %6")
                     .arg(PeerText(APeer), AsLocalIp, TTftpPacket::PrintableText(verdict.Request.sFileName))
                     .arg(t->iTotal).arg(agreement.iBlkSize).arg(agreement.iWindowSize));
    ++w.FiActive;
    w.Post(std::move(t));
}
