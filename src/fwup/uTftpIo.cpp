#include "fwup/uTftpIo.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#ifdef ORV_HAVE_LIBURING
#include <liburing.h>
#endif

namespace {
// The largest datagram read whole: anything longer is cut, and no TFTP packet a reader sends is.
constexpr int RxBytes = 65536;

// The sockets in one epoll set with the wake-up eventfd: a wake-up costs the kernel the sockets
// that are ready, not all of them (poll would register on all 64 each time).
class TTftpIoEpoll final : public TTftpIo
{
public:
    explicit TTftpIoEpoll(int AWakeFd)
        : FWakeFd(AWakeFd), FEpollFd(::epoll_create1(EPOLL_CLOEXEC)), FRxBuf(RxBytes, Qt::Uninitialized)
    {
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.fd = AWakeFd;
        (void)::epoll_ctl(FEpollFd, EPOLL_CTL_ADD, AWakeFd, &wake);
    }
    ~TTftpIoEpoll() override
    {
        if (FEpollFd >= 0)
            ::close(FEpollFd);
    }

    TTftpIoKind Kind() const override { return tkEpoll; }

    bool Watch(int AFd) override
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = AFd;
        return ::epoll_ctl(FEpollFd, EPOLL_CTL_ADD, AFd, &e) == 0;
    }

    void Unwatch(int AFd) override { (void)::epoll_ctl(FEpollFd, EPOLL_CTL_DEL, AFd, nullptr); }

    void Send(int AFd, const sockaddr_in &ATo, const QByteArray &APacket) override { SendNow(AFd, ATo, APacket); }

    void Wait(int AiWaitMs, const TOnDatagram &AOnDatagram) override
    {
        const int ready = ::epoll_wait(FEpollFd, FEvents.data(), int(FEvents.size()), AiWaitMs);
        for (int i = 0; i < ready; ++i) {
            const int fd = FEvents[size_t(i)].data.fd;
            if (fd == FWakeFd) {
                uint64_t count;
                (void)!::read(FWakeFd, &count, sizeof count);
                continue;
            }
            // Each socket is reported once per wait, so a socket the callback closes is not named
            // again by this wait.
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd, FRxBuf.data(), size_t(FRxBuf.size()), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr *>(&from), &len);
            // Nothing after all, or an ICMP error reported on the socket: the transfer's timer
            // deals with it.
            if (n >= 0)
                AOnDatagram(fd, from, QByteArrayView(FRxBuf.constData(), qsizetype(n)));
        }
    }

private:
    int FWakeFd;
    int FEpollFd;
    QByteArray FRxBuf;
    std::array<epoll_event, 128> FEvents{};
};

#ifdef ORV_HAVE_LIBURING
// One receive request per watched socket and one read of the wake-up eventfd stay with the
// kernel; sends go with them. A wait submits what was queued and sleeps in the same call.
// Every request's memory lives until its completion is read, also when its socket has been
// unwatched (the request is cancelled then, and completes with -ECANCELED).
class TTftpIoUring final : public TTftpIo
{
public:
    // nullptr when the kernel refuses io_uring or lacks what this needs. Called on the thread that
    // alone uses the ring from then on.
    static std::unique_ptr<TTftpIo> Open(int AWakeFd)
    {
        auto io = std::unique_ptr<TTftpIoUring>(new TTftpIoUring(AWakeFd));
        if (!io->FbOpen)
            return nullptr;
        io->ArmWake();
        return io;
    }

    ~TTftpIoUring() override
    {
        if (!FbOpen)
            return;
        // Cancel everything the kernel holds and read the completions: only then is the memory of
        // the requests no longer the kernel's. What does not complete in time is left allocated.
        FbClosing = true;
        FUnarmed.clear();
        for (auto it = FOps.begin(); it != FOps.end();) {
            if (!it->first->bInFlight) {
                it = FOps.erase(it);
                continue;
            }
            if (io_uring_sqe *sqe = NextSqe()) {
                io_uring_prep_cancel(sqe, it->first, 0);
                io_uring_sqe_set_data(sqe, nullptr);
            }
            ++it;
        }
        (void)io_uring_submit(&FRing);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!FOps.empty() && std::chrono::steady_clock::now() < deadline) {
            __kernel_timespec ts{0, 100'000'000};
            io_uring_cqe *cqe = nullptr;
            (void)io_uring_wait_cqe_timeout(&FRing, &cqe, &ts);
            Harvest([](int, const sockaddr_in &, QByteArrayView) {});
        }
        for (auto &[op, owned] : FOps)
            (void)owned.release();
        io_uring_queue_exit(&FRing);
    }

    TTftpIoKind Kind() const override { return tkUring; }

    bool Watch(int AFd) override
    {
        auto owned = std::make_unique<TOp>();
        TOp *op = owned.get();
        op->Kind = TOp::okRecv;
        op->iFd = AFd;
        op->Data = QByteArray(RxBytes, Qt::Uninitialized);
        FOps.emplace(op, std::move(owned));
        FRecvs[AFd] = op;
        ArmRecv(op);
        return true;
    }

    void Unwatch(int AFd) override
    {
        const auto it = FRecvs.find(AFd);
        if (it == FRecvs.end())
            return;
        TOp *op = it->second;
        FRecvs.erase(it);
        op->bLive = false;
        if (!op->bInFlight) {
            std::erase(FUnarmed, op);
            FOps.erase(op);
        } else if (io_uring_sqe *sqe = NextSqe()) {
            io_uring_prep_cancel(sqe, op, 0);
            io_uring_sqe_set_data(sqe, nullptr);
        }
        // Everything queued for the socket reaches the kernel while its descriptor is still
        // this socket's: a request submitted after the close could name a new socket that took
        // the number.
        (void)io_uring_submit(&FRing);
    }

    void Send(int AFd, const sockaddr_in &ATo, const QByteArray &APacket) override
    {
        io_uring_sqe *sqe = NextSqe();
        if (!sqe) {
            SendNow(AFd, ATo, APacket);
            return;
        }
        auto owned = std::make_unique<TOp>();
        TOp *op = owned.get();
        op->Kind = TOp::okSend;
        op->Addr = ATo;
        op->Data = APacket; // shared, not copied: the session keeps its own reference
        op->Iov = {const_cast<char *>(op->Data.constData()), size_t(op->Data.size())};
        op->Msg.msg_name = &op->Addr;
        op->Msg.msg_namelen = sizeof op->Addr;
        op->Msg.msg_iov = &op->Iov;
        op->Msg.msg_iovlen = 1;
        io_uring_prep_sendmsg(sqe, AFd, &op->Msg, MSG_NOSIGNAL);
        io_uring_sqe_set_data(sqe, op);
        op->bInFlight = true;
        FOps.emplace(op, std::move(owned));
        ++FiSendsQueued;
    }

    void Wait(int AiWaitMs, const TOnDatagram &AOnDatagram) override
    {
        // A send completes at once, so the wait asks for one completion more than the sends it
        // submits: the one a datagram or the wake-up brings. (A send the kernel had to put off,
        // its buffer full, makes the wait last until it went or the time-out passed.)
        const unsigned want = FiSendsQueued + 1;
        FiSendsQueued = 0;
        __kernel_timespec ts{AiWaitMs / 1000, (AiWaitMs % 1000) * 1000000LL};
        io_uring_cqe *cqe = nullptr;
        (void)io_uring_submit_and_wait_timeout(&FRing, &cqe, want, AiWaitMs >= 0 ? &ts : nullptr, nullptr);
        Harvest(AOnDatagram);
    }

private:
    struct TOp
    {
        enum : uint8_t { okRecv, okSend, okWake } Kind = okRecv;
        bool bLive = true;      // a receive whose socket is still watched
        bool bInFlight = false; // submitted (or queued for submission) and not yet completed
        int iFd = -1;           // a receive's socket
        sockaddr_in Addr{};     // where a datagram came from, or goes to
        iovec Iov{};
        msghdr Msg{};
        QByteArray Data;        // the receive buffer, or the datagram sent
        uint64_t iWakeCount = 0;
    };

    explicit TTftpIoUring(int AWakeFd) : FWakeFd(AWakeFd)
    {
        // Completions are only ever read by this thread, inside its wait: the kernel need not
        // interrupt it to deliver them.
        io_uring_params params{};
        params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
        int rc = io_uring_queue_init_params(RingEntries, &FRing, &params);
        if (rc == -EINVAL) { // a kernel before 6.1
            params = {};
            rc = io_uring_queue_init_params(RingEntries, &FRing, &params);
        }
        if (rc < 0)
            return;
        // Receives that wait in the kernel's poll rather than in a worker thread each, and a wait
        // with a time-out in one call.
        constexpr unsigned needed = IORING_FEAT_FAST_POLL | IORING_FEAT_EXT_ARG | IORING_FEAT_NODROP;
        if ((params.features & needed) != needed) {
            io_uring_queue_exit(&FRing);
            return;
        }
        FbOpen = true;
    }

    // A free submission entry; a full queue is submitted first.
    io_uring_sqe *NextSqe()
    {
        io_uring_sqe *sqe = io_uring_get_sqe(&FRing);
        if (!sqe && io_uring_submit(&FRing) >= 0)
            sqe = io_uring_get_sqe(&FRing);
        return sqe;
    }

    void ArmRecv(TOp *AOp)
    {
        io_uring_sqe *sqe = NextSqe();
        if (!sqe) {
            FUnarmed.push_back(AOp);
            return;
        }
        AOp->Msg = {};
        AOp->Msg.msg_name = &AOp->Addr;
        AOp->Msg.msg_namelen = sizeof AOp->Addr;
        AOp->Iov = {AOp->Data.data(), size_t(AOp->Data.size())};
        AOp->Msg.msg_iov = &AOp->Iov;
        AOp->Msg.msg_iovlen = 1;
        io_uring_prep_recvmsg(sqe, AOp->iFd, &AOp->Msg, 0);
        io_uring_sqe_set_data(sqe, AOp);
        AOp->bInFlight = true;
    }

    void ArmWake()
    {
        auto owned = std::make_unique<TOp>();
        FWake = owned.get();
        FWake->Kind = TOp::okWake;
        FOps.emplace(FWake, std::move(owned));
        RearmWake();
    }

    void RearmWake()
    {
        if (io_uring_sqe *sqe = NextSqe()) {
            io_uring_prep_read(sqe, FWakeFd, &FWake->iWakeCount, sizeof FWake->iWakeCount, 0);
            io_uring_sqe_set_data(sqe, FWake);
            FWake->bInFlight = true;
        } else {
            FUnarmed.push_back(FWake);
        }
    }

    // Reads every completion there is; the callbacks run once the queue is left, since they queue
    // new requests.
    void Harvest(const TOnDatagram &AOnDatagram)
    {
        FDone.clear();
        unsigned head;
        unsigned count = 0;
        io_uring_cqe *cqe;
        io_uring_for_each_cqe(&FRing, head, cqe)
        {
            FDone.emplace_back(static_cast<TOp *>(io_uring_cqe_get_data(cqe)), cqe->res);
            ++count;
        }
        io_uring_cq_advance(&FRing, count);
        for (const auto &[op, res] : FDone)
            Completed(op, res, AOnDatagram);
        if (FbClosing)
            return;
        // Requests that found the queue full (rare: it holds more than a round queues) go now.
        for (TOp *op : std::exchange(FUnarmed, {}))
            op == FWake ? RearmWake() : ArmRecv(op);
    }

    void Completed(TOp *AOp, int AiRes, const TOnDatagram &AOnDatagram)
    {
        if (!AOp)
            return; // a cancellation's own completion
        if (FbClosing || AOp->Kind == TOp::okSend) {
            FOps.erase(AOp);
            return;
        }
        if (AOp->Kind == TOp::okWake) {
            AOp->bInFlight = false;
            RearmWake();
            return;
        }
        // A receive. Nothing usable (an ICMP error reported on the socket): the transfer's timer
        // deals with it, as with a datagram lost. It counts as in flight until the callback has
        // returned, so that an unwatch from inside the callback leaves its freeing to here.
        if (AOp->bLive && AiRes >= 0)
            AOnDatagram(AOp->iFd, AOp->Addr, QByteArrayView(AOp->Data.constData(), qsizetype(AiRes)));
        AOp->bInFlight = false;
        // The callback may have ended the transfer and unwatched its socket. A receive the
        // kernel refused for good stays unarmed until its socket is unwatched.
        if (!AOp->bLive)
            FOps.erase(AOp);
        else if (AiRes != -EBADF && AiRes != -ECANCELED)
            ArmRecv(AOp);
    }

    static constexpr unsigned RingEntries = 256;

    io_uring FRing{};
    bool FbOpen = false;
    bool FbClosing = false;
    int FWakeFd;
    TOp *FWake = nullptr;
    unsigned FiSendsQueued = 0;
    std::unordered_map<TOp *, std::unique_ptr<TOp>> FOps; // every request the kernel may hold
    std::unordered_map<int, TOp *> FRecvs;                 // the receive of each watched socket
    std::vector<TOp *> FUnarmed;
    std::vector<std::pair<TOp *, int>> FDone;
};
#endif
} // namespace

void TTftpIo::SendNow(int AFd, const sockaddr_in &ATo, const QByteArray &APacket)
{
    (void)::sendto(AFd, APacket.constData(), size_t(APacket.size()), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr *>(&ATo), sizeof ATo);
}

std::unique_ptr<TTftpIo> TTftpIo::Create(TTftpIoKind AWanted, int AWakeFd)
{
#ifdef ORV_HAVE_LIBURING
    if (AWanted == tkUring)
        if (auto io = TTftpIoUring::Open(AWakeFd))
            return io;
#else
    (void)AWanted;
#endif
    return std::make_unique<TTftpIoEpoll>(AWakeFd);
}
