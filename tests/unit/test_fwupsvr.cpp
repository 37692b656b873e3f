// The upgrade server on loopback (127.0.0.1 and 127.0.0.2 as its two local addresses, ports
// chosen free): observer rules, the bindings, the port check, the upgrade-mode request, a BOOTP
// request and a TFTP read arriving on the second address. Broadcasts are exercised only in the
// network-namespace test.

#include "fwup/uFwUpSvr.h"
#include "locked_log_box.h"
#include "support/IpHlpApi2.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {
const QString Lo1 = QStringLiteral("127.0.0.1");
const QString Lo2 = QStringLiteral("127.0.0.2");

// What the observers were told, in the order they were told it, from whichever thread.
struct TCall
{
    QString sObserver;
    QString sWhat;
    TrSocketBinding Binding;
    TrTftpPeer Peer;
    bool bFlag = false;
    QByteArray Data;
};

class TCallLog
{
public:
    void Add(TCall ACall)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCalls.push_back(std::move(ACall));
    }
    std::vector<TCall> Calls() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FCalls;
    }
    QStringList Names(const QString &AsWhat) const
    {
        QStringList names;
        for (const TCall &c : Calls())
            if (c.sWhat == AsWhat)
                names << c.sObserver;
        return names;
    }

private:
    mutable std::mutex FLock;
    std::vector<TCall> FCalls;
};

class TFakeObserver : public IObserver_FwUp
{
public:
    TFakeObserver(QString AsName, TCallLog &ALog, QString AsDevIp = QString())
        : sName(std::move(AsName)), sDevIp(std::move(AsDevIp)), FLog(ALog)
    {
    }

    void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding) override
    {
        FLog.Add({sName, QStringLiteral("bootp"), ABinding, {}, false, ABootpPkt.ToBytes()});
        if (OnBootp)
            OnBootp();
    }
    void HandleTftpTransferComplete(bool Success, const TrTftpPeer &PeerInfo) override
    {
        FLog.Add({sName, QStringLiteral("complete"), {}, PeerInfo, Success, {}});
    }
    void HandleReadFile(const TrTftpPeer &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) override
    {
        FLog.Add({sName, QStringLiteral("read"), {}, PeerInfo, GrantAccess, {}});
        if (!Serve.isNull()) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(Serve);
            buffer->open(QIODevice::ReadOnly);
            AStream = std::move(buffer);
            GrantAccess = true;
        }
    }
    void HandleTftpUdpRead(const QByteArray &, const TrSocketBinding &) override {}
    void ParamInit(const QString &, const QString &, const QString &, const QString &, int32_t) override {}
    bool StartUp(const QString &, const QString &, const QString &, const QString &, int32_t) override { return false; }
    QString GetDevIp() override { return sDevIp; }
    QString GetDevMac() override { return QString(); }
    bool GetbEnable() override { return bEnable; }
    void SetbEnable(bool Value) override { bEnable = Value; }

    const QString sName;
    const QString sDevIp;
    std::atomic<bool> bEnable{true};
    std::function<void()> OnBootp; // runs inside the notification
    QByteArray Serve;               // granted and served when not null

private:
    TCallLog &FLog;
};

// Free UDP ports on both loopback addresses.
std::vector<uint16_t> FreePorts(int AiCount)
{
    std::vector<uint16_t> ports;
    std::vector<std::unique_ptr<QUdpSocket>> held;
    while (int(ports.size()) < AiCount) {
        auto probe = std::make_unique<QUdpSocket>();
        if (!probe->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress))
            return {};
        ports.push_back(probe->localPort());
        held.push_back(std::move(probe));
    }
    return ports;
}

TBootpPacket Request()
{
    TBootpPacket p;
    p.SetucOp(1);
    p.SetucHType(1);
    p.SetucHLen(6);
    std::memcpy(p.pucCHAddr(), "\x0A\x1B\x2C\x3D\x4E\x5F", 6);
    std::memcpy(p.pcSName(), "ORV1", 4);
    return p;
}

class FwUpSvrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto ports = FreePorts(3);
        ASSERT_EQ(ports.size(), 3u);
        ASSERT_TRUE(Peer.bind(QHostAddress(Lo1), 0));
        Ports.iMode = ports[0];
        Ports.iBootpServer = ports[1];
        Ports.iTftp = ports[2];
        Ports.iModuleMode = Peer.localPort();
        Svr = std::make_shared<TFwUpSvr>(Ports);
        Svr->SetLocalIPv4Source([](QStringList &AList) {
            AList = QStringList{Lo1, Lo2};
            return 2;
        });
        Svr->CreatLogCtrl(&Box);
    }
    std::shared_ptr<TFakeObserver> Observer(const QString &AsName, const QString &AsDevIp = QString())
    {
        return std::make_shared<TFakeObserver>(AsName, Calls, AsDevIp);
    }
    std::vector<QNetworkDatagram> PeerReceive(size_t AiCount)
    {
        std::vector<QNetworkDatagram> got;
        WaitUntil([&] {
            while (Peer.hasPendingDatagrams())
                got.push_back(Peer.receiveDatagram());
            return got.size() >= AiCount;
        });
        return got;
    }

    // The lines with source TFTP whose text holds AsPart.
    std::vector<TLogEntry> TftpLines(const QString &AsPart) const
    {
        std::vector<TLogEntry> found;
        for (const TLogEntry &e : Box.With(QStringLiteral("[TFTP]")))
            if (e.Text().contains(AsPart))
                found.push_back(e);
        return found;
    }

    // Keeps the network thread inside a BOOTP notification until FreeNetThread, as busy as a
    // flood would keep it; true once it is held. The end of the test frees it.
    bool HoldNetThread()
    {
        FHolder = Observer(QStringLiteral("H"));
        FHolder->OnBootp = [this] {
            std::unique_lock<std::mutex> hold(FHoldLock);
            FbHeld = true;
            FHoldChanged.notify_all();
            FHoldChanged.wait(hold, [this] { return FbFreed; });
        };
        Svr->RegisterObserver(FHolder);
        Peer.writeDatagram(Request().ToBytes(), QHostAddress(Lo2), Ports.iBootpServer);
        std::unique_lock<std::mutex> hold(FHoldLock);
        return FHoldChanged.wait_for(hold, std::chrono::seconds(20), [this] { return FbHeld; });
    }
    void FreeNetThread()
    {
        std::lock_guard<std::mutex> hold(FHoldLock);
        FbFreed = true;
        FHoldChanged.notify_all();
    }
    void TearDown() override { FreeNetThread(); }

    TrFwUpPorts Ports;
    TLockedLogBox Box;
    TCallLog Calls;
    QUdpSocket Peer;
    std::shared_ptr<TFwUpSvr> Svr;

private:
    std::shared_ptr<TFakeObserver> FHolder;
    std::mutex FHoldLock;
    std::condition_variable FHoldChanged;
    bool FbHeld = false;
    bool FbFreed = false;
};
} // namespace

TEST_F(FwUpSvrTest, NotifiesEnabledObserversOnceEachInRegistrationOrder)
{
    auto a = Observer(QStringLiteral("A"), QStringLiteral("10.0.0.5"));
    auto b = Observer(QStringLiteral("B"), QStringLiteral("10.0.0.6"));
    auto c = Observer(QStringLiteral("C"), QStringLiteral("10.0.0.7"));
    EXPECT_FALSE(Svr->ObserverDevIpExists(QStringLiteral("10.0.0.5")));
    Svr->RegisterObserver(b);
    Svr->RegisterObserver(a);
    Svr->RegisterObserver(b); // once only
    Svr->RegisterObserver(c);
    c->bEnable = false;

    // A disabled observer is not told, but its address still counts.
    EXPECT_TRUE(Svr->ObserverDevIpExists(QStringLiteral("10.0.0.7")));
    EXPECT_FALSE(Svr->ObserverDevIpExists(QStringLiteral("10.0.0.70")));

    const TrSocketBinding binding{Lo2, 67, QStringLiteral("0.0.0.0"), 68, 1};
    Svr->NotifyBootpPkt(Request(), binding);
    EXPECT_EQ(Calls.Names(QStringLiteral("bootp")), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(Calls.Calls().front().Data, Request().ToBytes());
    EXPECT_EQ(Calls.Calls().front().Binding.iIndex, 1);

    // Every enabled observer is asked for the file, also after one has granted.
    b->Serve = "image";
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    Svr->NotifyReadFile(TrTftpPeer{QStringLiteral("10.0.0.5"), 2000}, grant, stream);
    EXPECT_TRUE(grant);
    ASSERT_TRUE(stream);
    const auto reads = Calls.Calls();
    ASSERT_EQ(Calls.Names(QStringLiteral("read")), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_FALSE(reads[2].bFlag);
    EXPECT_TRUE(reads[3].bFlag); // A saw B's grant

    Svr->NotifyTftpTransferComplete(true, TrTftpPeer{QStringLiteral("10.0.0.5"), 2000});
    EXPECT_EQ(Calls.Names(QStringLiteral("complete")), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
}

TEST_F(FwUpSvrTest, ObserversMayChangeTheListDuringANotification)
{
    auto a = Observer(QStringLiteral("A"));
    auto b = Observer(QStringLiteral("B"));
    auto c = Observer(QStringLiteral("C"));
    Svr->RegisterObserver(a);
    Svr->RegisterObserver(b);
    // A drops itself and B and brings in C: this notification still reaches B, not C.
    PObserver_FwUp dropB = b;
    const std::weak_ptr<TFakeObserver> weakB = b;
    b.reset();
    a->OnBootp = [&] {
        Svr->UnregisterObserver(a);
        Svr->UnregisterObserver(dropB);
        dropB.reset(); // from here only the notification's copy keeps B alive while it is told
        Svr->RegisterObserver(c);
    };
    Svr->NotifyBootpPkt(Request(), TrSocketBinding{});
    EXPECT_EQ(Calls.Names(QStringLiteral("bootp")), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(weakB.expired());

    Svr->NotifyBootpPkt(Request(), TrSocketBinding{});
    EXPECT_EQ(Calls.Names(QStringLiteral("bootp")),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(FwUpSvrTest, BindsEveryAddressOnEachPortAndTheLastObserverStopsIt)
{
    Svr->UnregisterObserver(Observer(QStringLiteral("none"))); // an empty list stops: harmless
    ASSERT_TRUE(Svr->StartServer());
    EXPECT_TRUE(Svr->GetbServerActive());
    const auto bindings = Svr->Bindings();
    ASSERT_EQ(bindings.size(), 6u);
    const struct
    {
        QString sIp;
        uint16_t iPort;
        int iIndex;
    } expected[] = {{Lo1, Ports.iMode, 0},         {Lo1, Ports.iBootpServer, 0}, {Lo1, Ports.iTftp, 0},
                    {Lo2, Ports.iMode, 1},         {Lo2, Ports.iBootpServer, 1}, {Lo2, Ports.iTftp, 1}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bindings[i].sIP, expected[i].sIp);
        EXPECT_EQ(bindings[i].iPort, expected[i].iPort);
        EXPECT_EQ(bindings[i].iIndex, expected[i].iIndex);
    }

    auto a = Observer(QStringLiteral("A"));
    auto b = Observer(QStringLiteral("B"));
    Svr->RegisterObserver(a);
    Svr->RegisterObserver(b);
    Svr->UnregisterObserver(a);
    EXPECT_TRUE(Svr->GetbServerActive());
    Svr->UnregisterObserver(b);
    EXPECT_FALSE(Svr->GetbServerActive());
    Svr->RegisterObserver(a); // registering does not start it
    EXPECT_FALSE(Svr->GetbServerActive());
    EXPECT_EQ(Svr->Bindings().size(), 6u); // the bindings stay for the next start
    EXPECT_TRUE(Svr->StartServer());
}

// A holder that shares the port (as a DHCP server with SO_REUSEADDR would) is named at every
// start, and the server stays down: a bind beside it would succeed, and both would answer.
TEST_F(FwUpSvrTest, PortHeldElsewhereRefusesEveryStart)
{
    auto holder = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(holder->bind(QHostAddress(Lo2), Ports.iBootpServer,
                             QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    const QStringList warning{QStringLiteral("Port is occupied"), QStringLiteral("Port: %1").arg(Ports.iBootpServer),
                              QStringLiteral("Process ID: %1").arg(getpid()),
                              QStringLiteral("Path: %1").arg(GetProcessPath(getpid()))};
    for (size_t start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_FALSE(Svr->StartServer());
        EXPECT_FALSE(Svr->GetbServerActive());
        const auto warns = Box.With(QStringLiteral("[Warn]"));
        ASSERT_EQ(warns.size(), start);
        EXPECT_EQ(warns.back().Msg, warning);
    }
    // Our own endpoints from an earlier start do not count as holders.
    holder.reset();
    ASSERT_TRUE(Svr->StartServer());
    EXPECT_TRUE(Svr->StartServer());
    EXPECT_TRUE(Svr->GetbServerActive());
}

TEST_F(FwUpSvrTest, UpgradeModeRequestIsTheMacFourTimesFromPort9)
{
    ASSERT_TRUE(Svr->StartServer());
    const QByteArray expected = QByteArray::fromHex("AAAAAAAAAAAA" "0A1B2C3D4E5F" "0A1B2C3D4E5F" "0A1B2C3D4E5F" "0A1B2C3D4E5F");
    // Texts that are no MAC send nothing; the valid request after them is the only one to arrive.
    for (const char *bad : {"0A1B2C3D4E5", "0A-1B-2C-3D-4E-5F", "0A1B2C3D4E5G", ""})
        Svr->TurnToUpMode(QString::fromLatin1(bad), Lo1, 1);
    Svr->TurnToUpMode(QStringLiteral("0A1B2C3D4E5F"), Lo1, 1);
    auto got = PeerReceive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), expected);
    EXPECT_EQ(got[0].senderAddress().toString(), Lo2);
    EXPECT_EQ(got[0].senderPort(), Ports.iMode);

    const auto tx = Box.With(QStringLiteral("[%1:%2 -> %3:%4]").arg(Lo2).arg(Ports.iMode).arg(Lo1).arg(Peer.localPort()));
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_TRUE(tx[0].sHead.startsWith(QStringLiteral(">[Tx ->][")));
    EXPECT_FALSE(tx[0].sHead.contains(QStringLiteral("[Hex]"))); // no data form in this head
    EXPECT_EQ(tx[0].Text(), QStringLiteral("AA AA AA AA AA AA 0A 1B 2C 3D 4E 5F 0A 1B 2C 3D 4E 5F "
                                           "0A 1B 2C 3D 4E 5F 0A 1B 2C 3D 4E 5F "));

    // An index out of range: one copy through each binding.
    for (int32_t index : {-1, 2}) {
        Svr->TurnToUpMode(QStringLiteral("0A1B2C3D4E5F"), Lo1, index);
        got = PeerReceive(2);
        ASSERT_EQ(got.size(), 2u);
        QStringList from{got[0].senderAddress().toString(), got[1].senderAddress().toString()};
        from.sort();
        EXPECT_EQ(from, (QStringList{Lo1, Lo2}));
    }
}

TEST_F(FwUpSvrTest, BootpRequestReachesObserversWithItsBindingAfterTheFilter)
{
    ASSERT_TRUE(Svr->StartServer());
    auto a = Observer(QStringLiteral("A"));
    Svr->RegisterObserver(a);
    QByteArray flagged = Request().ToBytes();
    flagged[10] = char(0x80);
    const QByteArray longer = Request().ToBytes() + QByteArray(248, '\0');
    for (const QByteArray &d : {flagged, longer, Request().ToBytes()})
        Peer.writeDatagram(d, QHostAddress(Lo2), Ports.iBootpServer);

    ASSERT_TRUE(WaitUntil([&] { return !Calls.Names(QStringLiteral("bootp")).isEmpty(); }));
    const auto calls = Calls.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Data, Request().ToBytes());
    EXPECT_EQ(calls[0].Binding.sIP, Lo2);
    EXPECT_EQ(calls[0].Binding.iPort, Ports.iBootpServer);
    EXPECT_EQ(calls[0].Binding.sPeerIP, Lo1);
    EXPECT_EQ(calls[0].Binding.iPeerPort, Peer.localPort());
    EXPECT_EQ(calls[0].Binding.iIndex, 1);

    // All three were logged, as received, in hex.
    const auto rx = Box.With(
        QStringLiteral("[[BOOTP] %1:%2 <- %3:%4]").arg(Lo2).arg(Ports.iBootpServer).arg(Lo1).arg(Peer.localPort()));
    ASSERT_EQ(rx.size(), 3u);
    EXPECT_TRUE(rx[0].sHead.startsWith(QStringLiteral(">[Rx <-]")));
    EXPECT_EQ(rx[1].Text().size(), 548 * 3);
    EXPECT_TRUE(rx[2].Text().startsWith(QStringLiteral("01 01 06 00 ")));
}

TEST_F(FwUpSvrTest, TftpReadIsLoggedAndServedOnlyWhenAnObserverGrants)
{
    ASSERT_TRUE(Svr->StartServer());
    auto a = Observer(QStringLiteral("A"));
    Svr->RegisterObserver(a);
    const QByteArray rrq = QByteArray("\x00\x01", 2) + "fw.bin" + '\0' + "octet" + '\0';
    const QString peer = QStringLiteral("%1:%2").arg(Lo1).arg(Peer.localPort());

    // Nobody grants: an access violation, from a port of its own.
    Peer.writeDatagram(rrq, QHostAddress(Lo2), Ports.iTftp);
    auto got = PeerReceive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data().left(4), QByteArray("\x00\x05\x00\x02", 4));
    EXPECT_EQ(got[0].senderAddress().toString(), Lo2);
    EXPECT_NE(got[0].senderPort(), Ports.iTftp);
    EXPECT_EQ(Box.With(QStringLiteral("[[BOOTP] %1:%2 <- %3]").arg(Lo2).arg(Ports.iTftp).arg(peer)).size(), 1u);
    const auto requests = TftpLines(QStringLiteral(" Request file "));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].sHead.startsWith(QStringLiteral(">[Hint][TFTP]")));
    EXPECT_EQ(requests[0].Text(), peer + QStringLiteral(" Request file fw.bin"));

    // Granted: the stream's content, from the arrival address, and the end reported once.
    a->Serve = "image bytes";
    Peer.writeDatagram(rrq, QHostAddress(Lo2), Ports.iTftp);
    got = PeerReceive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), QByteArray("\x00\x03\x00\x01", 4) + "image bytes");
    EXPECT_EQ(got[0].senderAddress().toString(), Lo2);
    Peer.writeDatagram(QByteArray("\x00\x04\x00\x01", 4), got[0].senderAddress(), got[0].senderPort());
    ASSERT_TRUE(WaitUntil([&] { return !Calls.Names(QStringLiteral("complete")).isEmpty(); }));
    const auto complete = Calls.Calls().back();
    EXPECT_TRUE(complete.bFlag);
    EXPECT_EQ(complete.Peer.sIp, Lo1);
    EXPECT_EQ(complete.Peer.iPort, Peer.localPort());
    ASSERT_TRUE(WaitUntil([&] { return !TftpLines(QStringLiteral(" firmware upgrade ")).empty(); }));
    const auto outcome = TftpLines(QStringLiteral(" firmware upgrade "));
    ASSERT_EQ(outcome.size(), 1u);
    EXPECT_EQ(outcome[0].Text(), peer + QStringLiteral(" firmware upgrade success"));
    EXPECT_EQ(TftpLines(QStringLiteral(" Request file ")).size(), 2u);
}

// A file name with line breaks and other control characters stays on its one log line.
TEST_F(FwUpSvrTest, RequestedFileNameIsLoggedOnItsOwnLine)
{
    ASSERT_TRUE(Svr->StartServer());
    const QByteArray rrq = QByteArray("\x00\x01", 2) + "fw\r\n[Ok]\x1b[2J.bin" + '\0' + "octet" + '\0';
    Peer.writeDatagram(rrq, QHostAddress(Lo2), Ports.iTftp);
    ASSERT_EQ(PeerReceive(1).size(), 1u); // refused: nobody grants
    const auto requests = TftpLines(QStringLiteral(" Request file "));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Msg, QStringList{QStringLiteral("%1:%2 Request file fw??[Ok]?[2J.bin").arg(Lo1).arg(Peer.localPort())});
}

namespace {
// An upgrade dialog's procedure as the server's references go: it holds the server and is held
// by it while registered. On the notification named AsWhat it unregisters itself, as a dialog
// that closes meanwhile would: the notification's copy of the list is then its last holder.
class TLeavingObserver : public TFakeObserver, public std::enable_shared_from_this<TLeavingObserver>
{
public:
    TLeavingObserver(std::shared_ptr<TFwUpSvr> ASvr, TCallLog &ALog, QString AsWhat)
        : TFakeObserver(QStringLiteral("L"), ALog, Lo1), FSvr(std::move(ASvr)), FsWhat(std::move(AsWhat))
    {
        Serve = "image";
    }
    void HandleBootpPkt(const TBootpPacket &APkt, const TrSocketBinding &ABinding) override
    {
        TFakeObserver::HandleBootpPkt(APkt, ABinding);
        Leave(QStringLiteral("bootp"));
    }
    void HandleReadFile(const TrTftpPeer &APeer, bool &AbGrant, std::unique_ptr<QIODevice> &AStream) override
    {
        TFakeObserver::HandleReadFile(APeer, AbGrant, AStream);
        Leave(QStringLiteral("read"));
    }
    void HandleTftpTransferComplete(bool AbSuccess, const TrTftpPeer &APeer) override
    {
        TFakeObserver::HandleTftpTransferComplete(AbSuccess, APeer);
        Leave(QStringLiteral("complete"));
    }

private:
    void Leave(const QString &AsWhat)
    {
        if (AsWhat == FsWhat)
            FSvr->UnregisterObserver(shared_from_this());
    }

    const std::shared_ptr<TFwUpSvr> FSvr;
    const QString FsWhat;
};
} // namespace

// The notification's copy of the observer list may hold the last reference to an observer, and
// through it to the server, on the server's own network or transfer thread: the server must end
// on its owner's thread all the same, for each kind of notification, again and again.
TEST_F(FwUpSvrTest, LastReferenceReleasedDuringANotificationEndsTheServerOnItsOwnersThread)
{
    const QByteArray rrq = QByteArray("\x00\x01", 2) + "fw.bin" + '\0' + "octet" + '\0';
    Svr.reset(); // each round makes its own
    for (int round = 0; round < 9; ++round) {
        const QString what = QStringList{QStringLiteral("bootp"), QStringLiteral("read"), QStringLiteral("complete")}[round % 3];
        SCOPED_TRACE(what.toStdString());
        std::weak_ptr<TFwUpSvr> weakSvr;
        std::weak_ptr<TLeavingObserver> weakObserver;
        {
            auto svr = std::make_shared<TFwUpSvr>(Ports);
            svr->SetLocalIPv4Source([](QStringList &AList) {
                AList = QStringList{Lo1, Lo2};
                return 2;
            });
            ASSERT_TRUE(svr->StartServer());
            auto observer = std::make_shared<TLeavingObserver>(svr, Calls, what);
            svr->RegisterObserver(observer);
            weakSvr = svr;
            weakObserver = observer;
        } // from here the server and the observer hold only each other
        if (what == QStringLiteral("bootp")) {
            Peer.writeDatagram(Request().ToBytes(), QHostAddress(Lo2), Ports.iBootpServer);
        } else {
            Peer.writeDatagram(rrq, QHostAddress(Lo2), Ports.iTftp);
            if (what == QStringLiteral("complete")) {
                const auto got = PeerReceive(1);
                ASSERT_EQ(got.size(), 1u);
                Peer.writeDatagram(QByteArray("\x00\x04\x00\x01", 4), got[0].senderAddress(), got[0].senderPort());
            }
        }
        EXPECT_TRUE(WaitUntil([&] { return weakSvr.expired() && weakObserver.expired(); }, 30000));
        while (Peer.hasPendingDatagrams())
            Peer.receiveDatagram();
    }
}

// The window calls the server from its own thread: none of its calls may wait for a network
// thread that a flood (here: a handler that does not return) keeps busy. What was asked meanwhile
// is done once the thread is free again, in the order asked.
TEST_F(FwUpSvrTest, CallersDoNotWaitForABusyNetworkThread)
{
    ASSERT_TRUE(Svr->StartServer());
    ASSERT_TRUE(HoldNetThread());
    auto calls = std::async(std::launch::async, [&] {
        Svr->TurnToUpMode(QStringLiteral("0A1B2C3D4E5F"), Lo1, 1);
        const bool activeBefore = Svr->GetbServerActive();
        const size_t bindings = Svr->Bindings().size();
        Svr->StopServer();
        return activeBefore && bindings == 6 && !Svr->GetbServerActive();
    });
    const bool returned = calls.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    FreeNetThread();
    EXPECT_TRUE(returned) << "a call waited for the busy network thread";
    EXPECT_TRUE(calls.get());
    // The upgrade-mode request left once the thread was free, before the stop closed the socket.
    const auto got = PeerReceive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].senderPort(), Ports.iMode);
}

// A start right after a stop, while the network thread is still busy: the stop's closing of our
// own sockets must come before the start looks for other holders of the ports, or the server
// finds itself holding them.
TEST_F(FwUpSvrTest, AStartWhileTheNetworkThreadIsBusyFollowsTheStop)
{
    ASSERT_TRUE(Svr->StartServer());
    ASSERT_TRUE(HoldNetThread());
    Svr->StopServer();
    auto started = std::async(std::launch::async, [&] { return Svr->StartServer(); });
    // A start that does not wait for the stop ends at once, refused by our own sockets.
    const bool waited = started.wait_for(std::chrono::seconds(1)) == std::future_status::timeout;
    FreeNetThread();
    EXPECT_TRUE(started.get()) << Svr->LastError().toStdString();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(Svr->GetbServerActive());
}

// Anyone on the LAN may send to ports 67 and 69. Read requests from many sources at once are
// handled only up to a budget, the rest summed up per source in one warning each; the request of
// the upgrade's own module is handled all the same.
TEST_F(FwUpSvrTest, AFloodOfRequestsIsSummedUpAndTheModuleIsStillServed)
{
    ASSERT_TRUE(Svr->StartServer());
    const QString moduleIp = QStringLiteral("127.0.0.3");
    auto module = Observer(QStringLiteral("M"), moduleIp);
    Svr->RegisterObserver(module);
    const QByteArray rrq = QByteArray("\x00\x01", 2) + "fw.bin" + '\0' + "octet" + '\0';

    constexpr int Sources = 12;
    constexpr int Each = 20;
    std::vector<std::unique_ptr<QUdpSocket>> flooders;
    for (int i = 0; i < Sources; ++i) {
        flooders.push_back(std::make_unique<QUdpSocket>());
        ASSERT_TRUE(flooders.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i)), 0));
    }
    for (int n = 0; n < Each; ++n)
        for (auto &f : flooders)
            f->writeDatagram(rrq, QHostAddress(Lo2), Ports.iTftp);
    QUdpSocket moduleSocket;
    ASSERT_TRUE(moduleSocket.bind(QHostAddress(moduleIp), 0));
    moduleSocket.writeDatagram(rrq, QHostAddress(Lo2), Ports.iTftp);

    const QString moduleRequest = QStringLiteral("%1:%2 Request file").arg(moduleIp).arg(moduleSocket.localPort());
    ASSERT_TRUE(WaitUntil([&] { return !TftpLines(moduleRequest).empty(); }, 20000)) << "the module was not served";
    // The summaries come once the period is over.
    const auto summaries = [&] {
        std::vector<TLogEntry> found;
        for (const TLogEntry &e : Box.Entries())
            if (e.Text().contains(QStringLiteral(" requests refused from ")))
                found.push_back(e);
        return found;
    };
    ASSERT_TRUE(WaitUntil([&] { return !summaries().empty(); }, 20000));

    const auto requests = TftpLines(QStringLiteral(" Request file "));
    EXPECT_LT(requests.size(), size_t(Sources * Each / 2)) << "the flood was handled request by request";
    const QRegularExpression summary(QStringLiteral("^(\\d+) requests refused from (127\\.0\\.0\\.\\d+) in the last 5 s$"));
    qint64 refused = 0;
    QStringList told;
    for (const TLogEntry &e : summaries()) {
        const auto m = summary.match(e.Text());
        ASSERT_TRUE(m.hasMatch()) << e.Text().toStdString();
        EXPECT_TRUE(e.sHead.startsWith(QStringLiteral(">[Warn]"))) << e.sHead.toStdString();
        EXPECT_FALSE(told.contains(m.captured(2))) << "one summary per source and period";
        told << m.captured(2);
        refused += m.captured(1).toLongLong();
    }
    EXPECT_FALSE(told.contains(moduleIp));
    // Every request that reached the server was either handled (its line) or counted; a busy
    // machine's kernel may have dropped some before.
    EXPECT_LE(qint64(requests.size()) - 1 + refused, Sources * Each);
    EXPECT_GT(refused, 0);
}
