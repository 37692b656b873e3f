// The tool side of the upgrade server tests. Runs inside the tool namespace that fwup_server.sh
// builds: link A 10.202.1.1/24 to a module namespace whose module has 10.202.1.2, link B
// 10.202.2.1/24 to a module namespace without any address. The same program plays the module
// sockets (--module-socket, run in the module namespaces with "ip netns exec") and a process that
// holds a port (--hold-port).

#include "../../unit/locked_log_box.h"
#include "../../unit/no_bind_cap.h"
#include "../netns/netns_guard.h"
#include "fwup/uFwUpSvr.h"
#include "support/IpHlpApi2.h"
#include "support/uPublic.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// These addresses must match the links fwup_server.sh sets up. The bindings the server reports are
// compared against them.
const QString LinkA = QStringLiteral("10.202.1.1");
const QString LinkB = QStringLiteral("10.202.2.1");
const QString ModuleA = QStringLiteral("10.202.1.2");
// The module's hardware address. It goes into the BOOTP request and into the upgrade-mode payload
// the module expects.
const QString ModuleMac = QStringLiteral("0A1B2C3D4E5F");
// The address the dialog gives the module in upgrade mode.
const QString ModuleNewIp = QStringLiteral("10.202.2.50");

// One datagram a module socket received.
struct TRx
{
    // The source address of the datagram, as inet_ntop printed it.
    QString sFrom;
    uint16_t iFromPort = 0;
    // The payload, decoded back from the hex the child printed.
    QByteArray Data;
};

// A UDP socket in a module namespace, run by this program with "ip netns exec": it sends what it
// is told and reports what it receives.
class TModuleSocket
{
public:
    // AsDevice: bind to that interface (a module without address), or empty.
    bool Start(const QByteArray &AsNsEnv, const QString &AsDevice, const QString &AsIp, uint16_t AiPort)
    {
        // Starts this same executable through "ip netns exec", in the namespace named by the
        // environment variable AsNsEnv. "-" stands in for no device, so that argc is always 5,
        // which is what main checks for.
        FProcess.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                              QString::fromLocal8Bit(qgetenv(AsNsEnv.constData())),
                                              QCoreApplication::applicationFilePath(), QStringLiteral("--module-socket"),
                                              AsDevice.isEmpty() ? QStringLiteral("-") : AsDevice, AsIp,
                                              QString::number(AiPort)});
        if (!FProcess.waitForStarted(10000))
            return false;
        // Waits up to 20 s for READY. It stops early if the child exits, for example after a
        // failed bind, and then Start returns false.
        WaitUntil([&] {
            Poll();
            return FbReady || FProcess.state() != QProcess::Running;
        }, 20000);
        return FbReady;
    }
    void Send(const QString &AsIp, uint16_t AiPort, const QByteArray &AData)
    {
        // The payload travels as hex on one line, so it contains no space or newline. The child's
        // split on ' ' therefore always sees exactly three fields.
        FProcess.write(QStringLiteral("%1 %2 ").arg(AsIp).arg(AiPort).toLatin1() + AData.toHex() + '\n');
    }
    // What arrived so far, once AiCount datagrams have.
    std::vector<TRx> Received(size_t AiCount)
    {
        // Returns everything received so far once AiCount datagrams are in, or after 20 s with
        // possibly fewer. Callers check the size.
        WaitUntil([&] {
            Poll();
            return FRx.size() >= AiCount;
        }, 20000);
        return FRx;
    }
    ~TModuleSocket()
    {
        // Closing stdin makes the child's read return 0, so ModuleSocket returns. A child still
        // running after 10 s is killed.
        FProcess.closeWriteChannel(); // the socket ends with its input
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
    }

private:
    // Reads only complete lines; a partial line stays in the QProcess buffer until the next Poll.
    // Lines that are neither READY nor a four-field RX line are ignored.
    void Poll()
    {
        while (FProcess.canReadLine()) {
            const QList<QByteArray> f = FProcess.readLine().trimmed().split(' ');
            if (f.value(0) == "READY")
                FbReady = true;
            else if (f.size() == 4 && f[0] == "RX")
                FRx.push_back({QString::fromLatin1(f[1]), uint16_t(f[2].toUInt()), QByteArray::fromHex(f[3])});
        }
    }

    QProcess FProcess;
    // Set by the READY line, which the child prints only after its bind succeeds.
    bool FbReady = false;
    // Every datagram in arrival order. It is never cleared, so Received(2) includes what
    // Received(1) already returned.
    std::vector<TRx> FRx;
};

// An upgrade dialog as far as the server sees it: answers every BOOTP request it is told of
// with the module's new address, from the binding the request arrived on.
class TAnsweringObserver : public IObserver_FwUp
{
public:
    // Keeps a reference to the server, so the server must outlive this observer.
    explicit TAnsweringObserver(ISubject_FwUp &ASvr) : FSvr(ASvr) {}

    // The test thread reads Bindings() while requests are being handled, so both sides take FLock.
    // The lock is released before replying, so it is never held during RespondBootp.
    void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding) override
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FBindings.push_back(ABinding);
        }
        // The reply gives the module ModuleNewIp and names the receiving binding's own address as
        // the server. Passing the binding's iIndex sends it out through that same binding, and the
        // test compares the module's received bytes against exactly this reply.
        const TBootpPacket reply = ABootpPkt.Reply(ModuleNewIp, ABinding.sIP);
        FSvr.RespondBootp(reply.ArrByte.data(), TBootpPacket::Size, ABinding.iIndex);
    }
    void HandleTftpTransferComplete(bool, const TrTftpPeer &) override {}
    void HandleReadFile(const TrTftpPeer &, bool &, std::unique_ptr<QIODevice> &) override {}
    void HandleTftpUdpRead(const QByteArray &, const TrSocketBinding &) override {}
    void ParamInit(const QString &, const QString &, const QString &, const QString &, int32_t) override {}
    // Every hook this test does not use does nothing; StartUp always reports false.
    bool StartUp(const QString &, const QString &, const QString &, const QString &, int32_t) override { return false; }
    QString GetDevIp() override { return ModuleNewIp; }
    QString GetDevMac() override { return ModuleMac; }
    bool GetbEnable() override { return true; }
    void SetbEnable(bool) override {}

    // Returns a copy taken under the lock, so the caller can iterate it while new arrivals are
    // appended.
    std::vector<TrSocketBinding> Bindings() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FBindings;
    }

private:
    ISubject_FwUp &FSvr;
    // mutable so the const Bindings() can still lock it.
    mutable std::mutex FLock;
    std::vector<TrSocketBinding> FBindings;
};

// Builds a BOOTP request: op 1, hardware type 1, a 6-byte hardware address, a fixed xid, chaddr
// taken from the six bytes of ModuleMac, and "ORV1" in sname. The packet is the same on every
// call, so a test can build the expected reply from a new copy.
TBootpPacket ModuleRequest()
{
    TBootpPacket p;
    p.SetucOp(1);
    p.SetucHType(1);
    p.SetucHLen(6);
    p.SetulXID(0x12345678);
    std::memcpy(p.pucCHAddr(), QByteArray::fromHex(ModuleMac.toLatin1()).constData(), 6);
    std::memcpy(p.pcSName(), "ORV1", 4);
    return p;
}

class FwUpNetns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Svr = std::make_shared<TFwUpSvr>();
        // The log box is attached before any StartServer, so the warnings logged during startup
        // land in Box.
        Svr->CreatLogCtrl(&Box);
    }
    std::shared_ptr<TFwUpSvr> Svr;
    TLockedLogBox Box;
};
} // namespace

TEST_F(FwUpNetns, BootpBroadcastIsAnsweredOnceFromTheBindingItArrivedOn)
{
    ASSERT_TRUE(Svr->StartServer());
    ASSERT_TRUE(Svr->GetbServerActive());
    const auto bindings = Svr->Bindings();
    QStringList order;
    for (const TrSocketBinding &b : bindings)
        order << QStringLiteral("%1:%2/%3").arg(b.sIP).arg(b.iPort).arg(b.iIndex);
    // For each link the server binds ports 9, 67 and 69, in that order. Link A gets interface
    // index 0 and link B index 1.
    EXPECT_EQ(order, (QStringList{QStringLiteral("10.202.1.1:9/0"), QStringLiteral("10.202.1.1:67/0"),
                                  QStringLiteral("10.202.1.1:69/0"), QStringLiteral("10.202.2.1:9/1"),
                                  QStringLiteral("10.202.2.1:67/1"), QStringLiteral("10.202.2.1:69/1")}));

    auto observer = std::make_shared<TAnsweringObserver>(*Svr);
    Svr->RegisterObserver(observer);
    TModuleSocket module;
    ASSERT_TRUE(module.Start("ORVT_M2", QStringLiteral("mb"), QStringLiteral("0.0.0.0"), 68));
    module.Send(BroadcastAddr, 67, ModuleRequest().ToBytes());

    ASSERT_TRUE(WaitUntil([&] { return !observer->Bindings().empty(); }, 20000));
    const TrSocketBinding arrival = observer->Bindings().front();
    EXPECT_EQ(arrival.sIP, LinkB);
    EXPECT_EQ(arrival.iPort, 67);
    EXPECT_EQ(arrival.sPeerIP, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(arrival.iPeerPort, 68);
    EXPECT_EQ(arrival.iIndex, 1);

    // A marker broadcast through every binding after the reply: only B's copy reaches this link,
    // and it comes right after the one reply.
    ASSERT_EQ(module.Received(1).size(), 1u);
    // Received(1) has already returned the reply, so the marker can only land after it. Index -1
    // sends through every binding.
    Svr->RespondBootp("MARK", 4, -1);
    const auto got = module.Received(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].sFrom, LinkB);
    EXPECT_EQ(got[0].iFromPort, 67);
    EXPECT_EQ(got[0].Data, ModuleRequest().Reply(ModuleNewIp, LinkB).ToBytes());
    EXPECT_EQ(got[1].Data, "MARK");
    // Only one arrival was recorded, so the single broadcast reached the observer once and not
    // once per binding.
    EXPECT_EQ(observer->Bindings().size(), 1u);

    EXPECT_EQ(Box.With(QStringLiteral("[[BOOTP] 10.202.2.1:67 <- 0.0.0.0:68]")).size(), 1u);
    const auto tx = Box.With(QStringLiteral("-> 255.255.255.255:68]"));
    ASSERT_EQ(tx.size(), 3u);
    EXPECT_TRUE(tx[0].sHead.contains(QStringLiteral("[10.202.2.1:67 -> 255.255.255.255:68]")));
    EXPECT_TRUE(tx[0].Text().startsWith(QStringLiteral("02 01 06 00 ")));
}

namespace {
// Runs "ip ARGS" and says whether it succeeded.
bool Ip(const QStringList &AArgs)
{
    // QProcess::execute returns the exit code, or a negative value if ip could not run, so only 0
    // counts as success.
    return QProcess::execute(QStringLiteral("ip"), AArgs) == 0;
}
} // namespace

// An adapter plugged in again comes back with a new interface index: the module behind it is
// heard all the same. A broadcast on an interface without a binding is dropped and said once.
TEST_F(FwUpNetns, ReplugedInterfaceIsHeardAndAnUnboundOneIsNamedOnce)
{
    ASSERT_TRUE(Svr->StartServer());
    auto observer = std::make_shared<TAnsweringObserver>(*Svr);
    Svr->RegisterObserver(observer);
    const QString m1 = QString::fromLocal8Bit(qgetenv("ORVT_M1"));
    const QString m2 = QString::fromLocal8Bit(qgetenv("ORVT_M2"));
    // Link B unplugged and plugged in again: same address, new index.
    ASSERT_TRUE(Ip({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("tb")}));
    // Recreates tb with its peer mb moved into the second namespace again. It gets the same
    // address, but the kernel assigns the link a new interface index.
    ASSERT_TRUE(Ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("tb"), QStringLiteral("type"),
                    QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("mb"),
                    QStringLiteral("netns"), m2}));
    ASSERT_TRUE(Ip({QStringLiteral("addr"), QStringLiteral("add"), LinkB + QStringLiteral("/24"), QStringLiteral("dev"),
                    QStringLiteral("tb")}));
    ASSERT_TRUE(Ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("tb"), QStringLiteral("up")}));
    ASSERT_TRUE(Ip({QStringLiteral("-n"), m2, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("mb"),
                    QStringLiteral("up")}));
    // A link that came after the start: the server has no binding there.
    ASSERT_TRUE(Ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("tc"), QStringLiteral("type"),
                    QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("mc"),
                    QStringLiteral("netns"), m1}));
    // tc is created after StartServer, so no binding covers it, and broadcasts on it have nowhere
    // to go.
    ASSERT_TRUE(Ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.202.3.1/24"), QStringLiteral("dev"),
                    QStringLiteral("tc")}));
    ASSERT_TRUE(Ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("tc"), QStringLiteral("up")}));
    ASSERT_TRUE(Ip({QStringLiteral("-n"), m1, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("mc"),
                    QStringLiteral("up")}));

    TModuleSocket stranger;
    ASSERT_TRUE(stranger.Start("ORVT_M1", QStringLiteral("mc"), QStringLiteral("0.0.0.0"), 68));
    // Collects the warnings whose text starts with the drop notice for tc.
    const auto dropped = [&] {
        std::vector<TLogEntry> found;
        for (const TLogEntry &e : Box.With(QStringLiteral("[Warn]")))
            if (e.Text().startsWith(QStringLiteral("Datagrams to 255.255.255.255 on interface tc are dropped")))
                found.push_back(e);
        return found;
    };
    stranger.Send(BroadcastAddr, 67, ModuleRequest().ToBytes());
    ASSERT_TRUE(WaitUntil([&] { return !dropped().empty(); }, 20000));
    // A second datagram on tc once the first warning is out. The check further down expects it to
    // add no second warning.
    stranger.Send(BroadcastAddr, 67, ModuleRequest().ToBytes());

    TModuleSocket module;
    ASSERT_TRUE(module.Start("ORVT_M2", QStringLiteral("mb"), QStringLiteral("0.0.0.0"), 68));
    module.Send(BroadcastAddr, 67, ModuleRequest().ToBytes());
    ASSERT_TRUE(WaitUntil([&] { return !observer->Bindings().empty(); }, 20000));
    EXPECT_EQ(observer->Bindings().front().sIP, LinkB);
    // The server still reports binding index 1 for link B, although tb now has a new kernel index.
    EXPECT_EQ(observer->Bindings().front().iIndex, 1);
    ASSERT_EQ(module.Received(1).size(), 1u) << "answered on the link it came from";
    const auto warns = dropped();
    ASSERT_EQ(warns.size(), 1u) << "said once, not per datagram";
    // The head names the wildcard socket on port 67 that received the datagram.
    EXPECT_TRUE(warns[0].sHead.contains(QStringLiteral("[0.0.0.0:67]")));
    Svr->UnregisterObserver(observer);
    // Only tc is removed; tb stays in place, recreated, for the tests that follow.
    EXPECT_TRUE(Ip({QStringLiteral("link"), QStringLiteral("del"), QStringLiteral("tc")}));
}

TEST_F(FwUpNetns, UpgradeModeRequestGoesToPort9FromPort9)
{
    ASSERT_TRUE(Svr->StartServer());
    TModuleSocket module;
    // A module in the first namespace with address ModuleA on port 9, with no device binding.
    ASSERT_TRUE(module.Start("ORVT_M1", QString(), ModuleA, 9));
    Svr->TurnToUpMode(ModuleMac, ModuleA, 0);
    const auto got = module.Received(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sFrom, LinkA);
    EXPECT_EQ(got[0].iFromPort, 9);
    // The expected payload is six 0xAA bytes, then the six MAC bytes four times: 30 bytes in all.
    EXPECT_EQ(got[0].Data, QByteArray(6, char(0xAA)) + QByteArray::fromHex(ModuleMac.toLatin1().repeated(4)));
}

TEST_F(FwUpNetns, PortHeldByAnotherProcessKeepsTheServerDown)
{
    QProcess holder;
    // The holder is this program in --hold-port mode. READY means it already holds port 67 on
    // every IPv4 address.
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-port"), QStringLiteral("67")});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return holder.canReadLine() || holder.state() != QProcess::Running; }));
    ASSERT_EQ(holder.readLine().trimmed(), "READY");

    EXPECT_FALSE(Svr->StartServer());
    EXPECT_FALSE(Svr->GetbServerActive());
    const auto warns = Box.With(QStringLiteral("[Warn]"));
    ASSERT_EQ(warns.size(), 1u);
    // A single warning whose lines give the port and the holder's process ID and executable path.
    // LastError must be the same lines joined with CR LF.
    EXPECT_EQ(warns[0].Msg, (QStringList{QStringLiteral("Port is occupied"), QStringLiteral("Port: 67"),
                                         QStringLiteral("Process ID: %1").arg(holder.processId()),
                                         QStringLiteral("Path: %1").arg(QCoreApplication::applicationFilePath())}));
    EXPECT_EQ(Svr->LastError().split(QStringLiteral("\r\n")), warns[0].Msg);
    holder.kill();
    holder.waitForFinished(10000);
}

TEST(FwUpNetnsPrivilege, RefusedBindIsLoggedWithItsCause)
{
    // The test makes sense only where port 9 needs privilege and the capability can be dropped;
    // otherwise it is skipped.
    if (UnprivilegedPortStart() <= 9)
        GTEST_SKIP() << "port 9 is not privileged here";
    TNoBindServiceCap noCap;
    if (!noCap.Ok())
        GTEST_SKIP() << "cannot drop CAP_NET_BIND_SERVICE";
    TLockedLogBox box;
    // The server's threads start without the right.
    auto svr = std::make_shared<TFwUpSvr>();
    svr->CreatLogCtrl(&box);
    EXPECT_FALSE(svr->StartServer());
    EXPECT_FALSE(svr->GetbServerActive());
    const auto warns = box.With(QStringLiteral("[Warn]"));
    ASSERT_EQ(warns.size(), 1u);
    // A single warning, naming port 9 on link A, the first binding in the server's order.
    EXPECT_TRUE(warns[0].sHead.contains(QStringLiteral("[10.202.1.1:9]")));
    EXPECT_EQ(warns[0].Text(), QStringLiteral("Port 9: permission denied (needs root or CAP_NET_BIND_SERVICE)"));
    EXPECT_EQ(svr->LastError(), warns[0].Text());
}

namespace {
// A module's UDP socket on AsIp:AiPort, bound to interface AsDevice unless it is "-". Lines on
// stdin "IP PORT HEX" are sent; every datagram received is printed as "RX IP PORT HEX". Ends
// with its input.
int ModuleSocket(const char *AsDevice, const char *AsIp, int AiPort)
{
    // Refuses outside a namespace made with "ip netns add", returning 2, the same refusal code
    // main uses.
    if (!InNamedNetns()) {
        std::fprintf(stderr, "--module-socket runs only inside a namespace made with ip netns add\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // SO_BROADCAST is needed to send to 255.255.255.255. SO_BINDTODEVICE ties the socket to one
    // interface, which is how a module without an address still uses its own link.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (std::strcmp(AsDevice, "-") != 0
        && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, AsDevice, socklen_t(std::strlen(AsDevice))) != 0)
        return 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(AiPort));
    inet_pton(AF_INET, AsIp, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        return 1;
    // READY is printed only after the bind succeeds, and flushed at once because stdout is a pipe
    // to the parent.
    std::printf("READY\n");
    std::fflush(stdout);

    std::string pending;
    for (;;) {
        // Blocks with no timeout until stdin or the socket has something to read.
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            return 1;
        if (fds[1].revents & POLLIN) {
            char buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // A datagram longer than 2048 bytes is cut to the buffer size.
            const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            char ip[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            if (n >= 0)
                std::printf("RX %s %d %s\n", ip, ntohs(from.sin_port), QByteArray(buf, int(n)).toHex().constData());
            std::fflush(stdout);
        }
        // POLLHUP is included so that a closed stdin also wakes the loop. read then returns 0 and
        // the function ends with 0.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0)
                return 0;
            pending.append(buf, size_t(n));
            // Handles every complete line in pending and keeps a partial tail for the next read. A
            // line without exactly three fields is skipped.
            for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
                const QList<QByteArray> f = QByteArray::fromStdString(pending.substr(0, eol)).split(' ');
                if (f.size() != 3)
                    continue;
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(uint16_t(f[1].toUInt()));
                inet_pton(AF_INET, f[0].constData(), &to.sin_addr);
                const QByteArray data = QByteArray::fromHex(f[2]);
                sendto(fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The helper modes are picked by argument count and first argument before any test setup, so
    // they never reach gtest.
    if (argc == 5 && QByteArray(argv[1]) == "--module-socket")
        return ModuleSocket(argv[2], argv[3], QByteArray(argv[4]).toInt());
    // Holds the port on every address until killed.
    if (argc == 3 && QByteArray(argv[1]) == "--hold-port") {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::AnyIPv4, quint16(QByteArray(argv[2]).toUInt())))
            return 1;
        std::printf("READY\n");
        std::fflush(stdout);
        // The event loop keeps the socket bound until the parent kills the process.
        return app.exec();
    }
    QString why;
    // The tests run only in the namespace whose addresses start with 10.202.; anywhere else the
    // program exits with 2.
    if (!InOwnTestNetns(QStringLiteral("10.202."), why)) {
        std::fprintf(stderr, "fwup_server_driver refuses to run: this process %s\n", qPrintable(why));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
