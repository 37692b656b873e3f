// The UDP endpoint on loopback only: bindings on 127.0.0.1 and 127.0.0.2, unicast sends, the
// port-owner lookup. Broadcasts are exercised only inside the network-namespace tests.

#include "support/IpHlpApi2.h"
#include "support/uUdpTable.h"
#include "fake_log_box.h"
#include "no_bind_cap.h"
#include "support/uPublic.h"
#include "transport/uPrivBind.h"
#include "transport/uUdpSvr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

namespace {
const QString Lo1 = QStringLiteral("127.0.0.1");
const QString Lo2 = QStringLiteral("127.0.0.2");

// A port that is free on both loopback addresses right now.
uint16_t FreePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket probe1, probe2;
        if (!probe1.bind(QHostAddress(Lo1), 0, QAbstractSocket::DontShareAddress))
            continue;
        const uint16_t port = probe1.localPort();
        if (probe2.bind(QHostAddress(Lo2), port, QAbstractSocket::DontShareAddress))
            return port;
    }
    return 0;
}

QString SelfPath()
{
    return GetProcessPath(getpid());
}

class UdpSvrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Svr.SetLocalIPv4Source([this](QStringList &AList) {
            AList = Local;
            return int(AList.size());
        });
        Port = FreePort();
        ASSERT_NE(Port, 0);
        ASSERT_TRUE(Peer.bind(QHostAddress(Lo1), 0));
        DebugMode = false;
    }
    void TearDown() override { DebugMode = false; }

    QString Source(const QString &ALocal, const QString &AArrow) const
    {
        return QStringLiteral("[%1:%2 %3 127.0.0.1:%4]").arg(ALocal).arg(Port).arg(AArrow).arg(Peer.localPort());
    }
    // The datagrams the peer has received, once AiCount have arrived.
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

    QStringList Local{Lo1, Lo2};
    TUdpSvr Svr{nullptr};
    TFakeLogBox Box;
    uint16_t Port = 0;
    QUdpSocket Peer;
};
} // namespace

TEST(IpHlpApi2, NamesTheProcessHoldingAPort)
{
    QUdpSocket held;
    ASSERT_TRUE(held.bind(QHostAddress(Lo1), 0));
    const uint16_t port = held.localPort();
    EXPECT_EQ(GetUdpPortOwnerPid(port), getpid());
    held.close();
    EXPECT_EQ(GetUdpPortOwnerPid(port), 0);

    EXPECT_EQ(SelfPath(), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(GetProcessPath(0).isEmpty());
    EXPECT_TRUE(GetProcessPath(0x7FFFFFFF).isEmpty());
}

// A socket on the IPv6 wildcard (or an IPv4-mapped address) receives IPv4 too: the port's holder
// is found in the IPv6 table as well, else another user's dual-stack service would look absent.
TEST(IpHlpApi2, ThePortsHolderIsFoundInTheIPv6TableToo)
{
    const std::string v4 = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
                           "  1: 0100007F:0045 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 111 2 0 0\n";
    const std::string v6 = "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
                           "  0: 00000000000000000000000000000000:0045 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000   105        0 222 2 0 0\n"
                           "  1: 0000000000000000FFFF00000201A8C0:0009 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 333 2 0 0\n"
                           "  2: 000080FE00000000FF005452120000FE:0043 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 444 2 0 0\n";
    const std::vector<TrUdpTableRow> rows4 = ParseUdpTable(v4);
    ASSERT_EQ(rows4.size(), 1u);
    EXPECT_EQ(rows4[0].iAddr, 0x0100007Fu);
    EXPECT_EQ(rows4[0].iPort, 69);
    EXPECT_EQ(rows4[0].iInode, 111u);
    const std::vector<TrUdpTableRow> rows6 = ParseUdpTable(v6);
    ASSERT_EQ(rows6.size(), 2u); // the link-local address receives no IPv4
    EXPECT_EQ(rows6[0].iAddr, 0u);
    EXPECT_EQ(rows6[0].iPort, 69);
    EXPECT_EQ(rows6[0].iUid, 105u);
    EXPECT_EQ(rows6[1].iAddr, 0x0201A8C0u); // ::ffff:192.168.1.2
    EXPECT_EQ(rows6[1].iPort, 9);

    QUdpSocket dual;
    if (!dual.bind(QHostAddress::AnyIPv6, 0))
        GTEST_SKIP() << "no IPv6 here";
    const TrUdpPortHolder holder = GetUdpPortHolder(dual.localPort());
    EXPECT_TRUE(holder.bHeld);
    EXPECT_EQ(holder.iPid, getpid());
}

TEST_F(UdpSvrTest, BindsEveryLocalAddressAndReusesUnchangedBindings)
{
    Svr.CreatLogCtrl(&Box);
    ASSERT_TRUE(Svr.F5Bindings(Port));
    EXPECT_TRUE(Svr.Active());
    ASSERT_EQ(Svr.BindingCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Svr.Binding(i).sIP, Local.at(i));
        EXPECT_EQ(Svr.Binding(i).iPort, Port);
        EXPECT_EQ(Svr.Binding(i).iIndex, i);
    }
    auto hints = Box.With(QStringLiteral("[Hint]"));
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].Msg, (QStringList{QStringLiteral("Local IP:"), Lo1, Lo2, QString(), QString()}));

    // Same addresses and port, still active: the sockets stay and nothing is logged.
    const QUdpSocket *first = Svr.Binding(0).Socket;
    ASSERT_TRUE(Svr.F5Bindings(Port));
    EXPECT_EQ(Svr.Binding(0).Socket, first);
    EXPECT_EQ(Box.With(QStringLiteral("[Hint]")).size(), 1u);

    // Another port rebuilds; so does a changed address list.
    const uint16_t other = FreePort();
    ASSERT_TRUE(Svr.F5Bindings(other));
    EXPECT_EQ(Svr.Binding(1).iPort, other);
    Local = QStringList{Lo2};
    ASSERT_TRUE(Svr.F5Bindings(other));
    ASSERT_EQ(Svr.BindingCount(), 1);
    EXPECT_EQ(Svr.Binding(0).sIP, Lo2);
    EXPECT_EQ(Box.With(QStringLiteral("[Hint]")).size(), 3u);

    // No local address at all: everything stays as it was.
    Local.clear();
    EXPECT_TRUE(Svr.F5Bindings(Port));
    EXPECT_EQ(Svr.BindingCount(), 1);
    EXPECT_EQ(Svr.Binding(0).iPort, other);
}

// A searcher beside another that holds the search port: its bindings take ports the system
// picks, kept from one search to the next, and the port held elsewhere refuses nothing.
TEST_F(UdpSvrTest, PortZeroBindsWherePortsAreFreeAndKeepsThem)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(Lo1), Port, QAbstractSocket::DontShareAddress));
    Svr.CreatLogCtrl(&Box);
    ASSERT_TRUE(Svr.F5Bindings(0)) << Svr.LastError().toStdString();
    ASSERT_EQ(Svr.BindingCount(), 2);
    const QUdpSocket *first = Svr.Binding(0).Socket;
    const uint16_t picked = Svr.Binding(0).iPort;
    EXPECT_NE(picked, 0);
    EXPECT_NE(picked, Port);
    EXPECT_TRUE(Box.With(QStringLiteral("[Warn]")).empty());

    ASSERT_TRUE(Svr.F5Bindings(0));
    EXPECT_EQ(Svr.Binding(0).Socket, first);
    EXPECT_EQ(Svr.Binding(0).iPort, picked);
    // The fixed port again is a rebuild, with its check.
    EXPECT_FALSE(Svr.F5Bindings(Port));
    EXPECT_EQ(Box.With(QStringLiteral("[Warn]")).size(), 1u);
}

TEST_F(UdpSvrTest, PortHeldElsewhereIsNamedWithItsProcess)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(Lo1), Port, QAbstractSocket::DontShareAddress));

    // Without a log controller nobody looks for the holder: the bind itself fails, and its cause
    // is kept for the caller.
    EXPECT_FALSE(Svr.F5Bindings(Port));
    EXPECT_FALSE(Svr.Active());
    EXPECT_TRUE(Svr.LastError().startsWith(QStringLiteral("Port %1: ").arg(Port))) << Svr.LastError().toStdString();

    Svr.CreatLogCtrl(&Box);
    EXPECT_FALSE(Svr.F5Bindings(Port));
    EXPECT_FALSE(Svr.Active());
    EXPECT_EQ(Svr.BindingCount(), 0);
    const auto warns = Box.With(QStringLiteral("[Warn]"));
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0].Msg, (QStringList{QStringLiteral("Port is occupied"), QStringLiteral("Port: %1").arg(Port),
                                         QStringLiteral("Process ID: %1").arg(getpid()),
                                         QStringLiteral("Path: %1").arg(SelfPath())}));
    EXPECT_EQ(warns[0].LineType, ltWarn);
    EXPECT_EQ(Svr.LastError().split(QStringLiteral("\r\n")), warns[0].Msg);

    // Nothing leaves through an endpoint that could not bind.
    Svr.SendStrTo(Lo1, Peer.localPort(), QStringLiteral("x"), -1);
    EXPECT_TRUE(Box.With(QStringLiteral("[Tx ->]")).empty());
}

// Where the system refuses the upgrade server one of its ports, the bind helper is asked: without
// one, the missing right is named; one this user may not run (here: not executable at all, which
// root too is refused) gives the way into its group when the user is outside the helper's group,
// and the cause itself otherwise. Another privileged port is never the helper's, nor is a search
// port the user chose: the search endpoint logs the system's refusal once and keeps it as its last
// error. (The helper's own refusals and its sockets are tried in the namespace test, where it may
// bind.)
TEST_F(UdpSvrTest, RefusedPrivilegedPortNamesTheMissingRight)
{
    for (const uint16_t privileged : {1, 9})
        if (UnprivilegedPortStart() <= privileged || GetUdpPortOwnerPid(privileged) != 0)
            GTEST_SKIP() << "port " << privileged << " is not a refusable privileged port here";
    TNoBindServiceCap noCap;
    if (!noCap.Ok())
        GTEST_SKIP() << "cannot drop CAP_NET_BIND_SERVICE";
    // Helpers no one may run (not executable at all, which root too is refused): one of a group
    // this process is not in, one of its own group.
    const QString locked = QStringLiteral("%1/orvbind-locked-%2").arg(QDir::tempPath()).arg(getpid());
    const QString ownGroup = locked + QStringLiteral("-own");
    for (const QString &path : {locked, ownGroup}) {
        QFile(path).open(QIODevice::WriteOnly);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    gid_t otherGroup = 64100;
    while (getgrgid(otherGroup) || otherGroup == getegid())
        ++otherGroup;
    ASSERT_EQ(chown(QFile::encodeName(locked).constData(), getuid(), otherGroup), 0);
    const QString denied = QStringLiteral("Port %1: permission denied (needs root or CAP_NET_BIND_SERVICE)");
    const struct
    {
        uint16_t iPort;
        QString sHelper;
        bool bSearch; // through the search endpoint, else an endpoint of the upgrade server's
        QString sWant;
    } cases[] = {
        {9, QStringLiteral("/nonexistent/orvbind"), false, denied.arg(9)},
        {9, locked, false, QStringLiteral("Port 9 may be opened only by the members of the group orvcfg: ask an "
                                          "administrator to add you (sudo usermod -aG orvcfg %1), then log in again")
                               .arg(TPrivBind::UserName())},
        {1, locked, false, denied.arg(1)},
        {9, ownGroup, false, denied.arg(9) + QStringLiteral("; the bind helper %1 cannot be run: Permission denied").arg(ownGroup)},
        {9, locked, true, denied.arg(9)},
    };
    Svr.CreatLogCtrl(&Box);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sHelper.toStdString() + " " + std::to_string(c.iPort) + (c.bSearch ? " search" : " upgrade"));
        qputenv("ORVCFG_BIND_HELPER", c.sHelper.toLocal8Bit());
        if (c.bSearch) {
            Box.Clear();
            EXPECT_FALSE(Svr.F5Bindings(c.iPort));
            EXPECT_FALSE(Svr.Active());
            const auto warns = Box.With(QStringLiteral("[Warn]"));
            ASSERT_EQ(warns.size(), 1u);
            EXPECT_EQ(warns[0].Text(), c.sWant);
            EXPECT_EQ(Svr.LastError(), warns[0].Text());
        } else {
            TUdpBindings upgrade;
            upgrade.SetAskBindHelper(true);
            upgrade.Add(Lo1, c.iPort);
            TrBindFailure failure;
            EXPECT_FALSE(upgrade.Open(&failure));
            EXPECT_EQ(failure.Text(), c.sWant);
        }
    }
    qunsetenv("ORVCFG_BIND_HELPER");
    QFile::remove(locked);
    QFile::remove(ownGroup);
}

TEST_F(UdpSvrTest, BindingIndexChoosesOneBindingOrAll)
{
    Svr.CreatLogCtrl(&Box);
    ASSERT_TRUE(Svr.F5Bindings(Port));
    const struct
    {
        int32_t iIndex;
        QStringList Sources;
    } cases[] = {{1, {Lo2}}, {0, {Lo1}}, {-1, {Lo1, Lo2}}, {2, {Lo1, Lo2}}, {5, {Lo1, Lo2}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iIndex);
        Svr.SendStrTo(Lo1, Peer.localPort(), QStringLiteral("AT+WANN"), c.iIndex);
        const auto got = PeerReceive(size_t(c.Sources.size()));
        ASSERT_EQ(got.size(), size_t(c.Sources.size()));
        QStringList from;
        for (const auto &d : got) {
            EXPECT_EQ(d.data(), "AT+WANN");
            EXPECT_EQ(d.senderPort(), Port);
            from << d.senderAddress().toString();
        }
        from.sort();
        EXPECT_EQ(from, c.Sources);
    }
}

TEST_F(UdpSvrTest, SendsSevenBitTextAndLogsIt)
{
    Svr.CreatLogCtrl(&Box);
    ASSERT_TRUE(Svr.F5Bindings(Port));
    Svr.SendStrTo(Lo1, Peer.localPort(), QStringLiteral("AT+NAME=Gr\u00FC\u00DFe\u4E2D"), 1);
    const auto got = PeerReceive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), "AT+NAME=Gr??e?");

    auto tx = Box.With(Source(Lo2, QStringLiteral("->")));
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_TRUE(tx[0].sHead.startsWith(QStringLiteral(">[Tx ->][")));
    EXPECT_TRUE(tx[0].sHead.endsWith(QStringLiteral("[Asc]")));
    EXPECT_EQ(tx[0].Text(), QStringLiteral("AT+NAME=Gr??e?"));
    EXPECT_EQ(tx[0].LineType, ltTx);

    // The debug mode adds a hexadecimal copy under the same source.
    DebugMode = true;
    Svr.SendStrTo(Lo1, Peer.localPort(), QStringLiteral("AT\r"), 1);
    PeerReceive(1);
    tx = Box.With(Source(Lo2, QStringLiteral("->")));
    ASSERT_EQ(tx.size(), 3u);
    EXPECT_TRUE(tx[2].sHead.endsWith(QStringLiteral("[Hex]")));
    EXPECT_EQ(tx[2].Text(), QStringLiteral("41 54 0D "));
}

TEST_F(UdpSvrTest, DeliversEachDatagramWithItsBindingAndLogsByKind)
{
    Svr.CreatLogCtrl(&Box);
    ASSERT_TRUE(Svr.F5Bindings(Port));
    std::vector<std::pair<QByteArray, TrSocketBinding>> read;
    Svr.OnUDPRead = [&](const QByteArray &AData, const TrSocketBinding &ABinding) { read.emplace_back(AData, ABinding); };

    const QByteArray big(9000, 'x');
    const QByteArray sent[] = {"ERR=-2", "+ERR=-2", QByteArray("\x80" "A\xff", 3), big};
    for (const QByteArray &d : sent)
        Peer.writeDatagram(d, QHostAddress(Lo2), Port);
    ASSERT_TRUE(WaitUntil([&] { return read.size() == 4; }));

    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read[i].first, sent[i]);
        const TrSocketBinding &b = read[i].second;
        EXPECT_EQ(b.sIP, Lo2);
        EXPECT_EQ(b.iPort, Port);
        EXPECT_EQ(b.sPeerIP, Lo1);
        EXPECT_EQ(b.iPeerPort, Peer.localPort());
        EXPECT_EQ(b.iIndex, 1);
    }
    EXPECT_EQ(Svr.Binding(1).sPeerIP, Lo1);
    EXPECT_EQ(Svr.Binding(1).iPeerPort, Peer.localPort());

    const auto rx = Box.With(Source(Lo2, QStringLiteral("<-")));
    ASSERT_EQ(rx.size(), 4u);
    EXPECT_TRUE(rx[0].sHead.startsWith(QStringLiteral(">[Rx <-]")));
    EXPECT_EQ(rx[0].LineType, ltRxErr); // begins with ERR
    EXPECT_EQ(rx[1].LineType, ltRxOk); // ERR only after a plus sign
    EXPECT_EQ(rx[2].Text(), QStringLiteral("?A?"));
    EXPECT_EQ(rx[3].Text().size(), 9000);
    EXPECT_EQ(TUdpSvr::AsciiText(QByteArray("\x80" "A\xff", 3)), QStringLiteral("?A?"));
}

TEST_F(UdpSvrTest, InactiveEndpointDropsSendsUntilReactivated)
{
    Svr.CreatLogCtrl(&Box);
    ASSERT_TRUE(Svr.F5Bindings(Port));
    EXPECT_TRUE(Svr.SetActive(false));
    EXPECT_FALSE(Svr.Active());
    EXPECT_EQ(Svr.BindingCount(), 2); // the bindings stay for the next activation
    Svr.SendStrTo(Lo1, Peer.localPort(), QStringLiteral("lost"), -1);
    EXPECT_TRUE(Box.With(QStringLiteral("[Tx ->]")).empty());

    EXPECT_TRUE(Svr.SetActive(true));
    Svr.SendStrTo(Lo1, Peer.localPort(), QStringLiteral("back"), 0);
    const auto got = PeerReceive(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data(), "back");
}

TEST_F(UdpSvrTest, ReadEventMayRebuildTheBindings)
{
    ASSERT_TRUE(Svr.F5Bindings(Port));
    const uint16_t other = FreePort();
    int reads = 0;
    Svr.OnUDPRead = [&](const QByteArray &, const TrSocketBinding &) {
        ++reads;
        Svr.F5Bindings(other); // frees the socket that is delivering right now
    };
    for (int i = 0; i < 3; ++i)
        Peer.writeDatagram("x", QHostAddress(Lo1), Port);
    ASSERT_TRUE(WaitUntil([&] { return reads > 0; }));
    EXPECT_EQ(reads, 1); // the closed socket delivers no more
    EXPECT_EQ(Svr.Binding(0).iPort, other);
}

// A flood on one socket must not keep the thread from its other work: the bindings take a few
// datagrams per pass of the loop, and a call queued meanwhile runs long before the flood is read.
TEST_F(UdpSvrTest, AFloodOnOneSocketLeavesQueuedCallsTheirTurn)
{
    TUdpBindings bindings;
    bindings.Add(Lo1, Port);
    ASSERT_TRUE(bindings.Open());
    constexpr int Sent = 100;
    int reads = 0;
    int readsWhenQueuedRan = -1;
    bindings.OnRead = [&](const QByteArray &, const TrSocketBinding &) {
        if (reads++ == 0)
            QMetaObject::invokeMethod(&bindings, [&] { readsWhenQueuedRan = reads; }, Qt::QueuedConnection);
    };
    for (int i = 0; i < Sent; ++i)
        ASSERT_EQ(Peer.writeDatagram("x", QHostAddress(Lo1), Port), 1);
    ASSERT_TRUE(WaitUntil([&] { return reads == Sent; })) << reads << " of " << Sent << " read";
    EXPECT_GT(readsWhenQueuedRan, 0);
    EXPECT_LT(readsWhenQueuedRan, Sent / 2);
}
