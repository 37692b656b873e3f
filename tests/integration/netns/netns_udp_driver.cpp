// The tool side of the network transceiver tests. Runs inside the tool namespace that
// udp_transceiver.sh builds: two links, 10.201.1.1/24 and 10.201.2.1/24, with simulated modules
// behind each (see the script for the modules and their faults). The same program plays a module
// that answers the search by broadcast (--answer-by-broadcast) and a process that holds a port
// (--hold-port).

#include "../../unit/fake_log_box.h"
#include "support/IpHlpApi2.h"
#include "netns_guard.h"
#include "session/uParamSession.h"
#include "transport/uUdpTrx.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace {
const QString LinkA = QStringLiteral("10.201.1.1");
const QString LinkB = QStringLiteral("10.201.2.1");
// The tool's own pause after a search.
constexpr int SearchWaitMs = 500;

struct TExpectedModule
{
    QString sName;
    QString sIp;
    QString sLocal; // the tool's address on the module's link
    uint16_t iPeerPort;
};
// Every module that answers the default word.
const std::map<QString, TExpectedModule> DefaultWordModules = {
    {QStringLiteral("0A0000000A01"), {QStringLiteral("ModA1"), QStringLiteral("10.201.1.2"), LinkA, DefSearchPort}},
    {QStringLiteral("0A0000000A02"), {QStringLiteral("ModA2"), QStringLiteral("10.201.1.3"), LinkA, 5000}},
    {QStringLiteral("0A0000000A03"), {QStringLiteral("ModA3"), QStringLiteral("10.201.1.4"), LinkA, DefSearchPort}},
    {QStringLiteral("0A0000000B01"), {QStringLiteral("ModB1"), QStringLiteral("10.201.2.2"), LinkB, DefSearchPort}},
    {QStringLiteral("0A0000000B02"), {QStringLiteral("ModB2"), QStringLiteral("10.201.2.3"), LinkB, DefSearchPort}},
    // Answers by broadcast: B8 to its subnet's broadcast address, B9 (outside the tool's subnets)
    // to 255.255.255.255; both heard on link B.
    {QStringLiteral("0A0000000B08"), {QStringLiteral("ModB8"), QStringLiteral("10.201.2.8"), LinkB, DefSearchPort}},
    {QStringLiteral("0A0000000B09"), {QStringLiteral("ModB9"), QStringLiteral("10.201.9.5"), LinkB, DefSearchPort}},
};

class NetnsUdp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Trx = new TUdpTrx(&Owner);
        Trx->CreatLogCtrl(&Box);
        // The [AT] defaults: one command per packet, 80 ms after each.
        Session = std::make_unique<TParamSession>(*Trx, nullptr, TrSessionCfg{});
        Session->RegisterOnRcvQuery([this](TDevice *, TQueryOrder *) { ++iQueryReplies; });
        Session->RegisterOnRcvSave([this](TDevice *, TSaveOrder *) { ++iSaveReplies; });
    }
    void TearDown() override { Session.reset(); }

    // Waits for the end of a sequence the session started; false when it did not start, ran out
    // of time or was stopped.
    bool RunToEnd(const std::function<bool(TParamSession::TSeqEnd AOnEnd)> &AStart)
    {
        const auto done = std::make_shared<std::optional<bool>>();
        if (!AStart([done](bool AbDone) { *done = AbDone; }))
            return false;
        return WaitUntil([&] { return done->has_value(); }) && **done;
    }
    // The read of ADev's orders as they stand: its echo on, then each order with the pauses.
    bool Read(TDevice *ADev)
    {
        return RunToEnd([&](auto AEnd) { return Session->Run(Session->ReadSequence(ADev), AEnd); });
    }
    // The commands of ADev, each alone and without the echo, as a category opened later reads them.
    bool QueryCmds(TDevice *ADev, const QStringList &AWords)
    {
        Trx->SetCurrentDev(ADev);
        return RunToEnd([&](auto AEnd) { return Session->QueryCmds(AWords, {}, AEnd); });
    }

    // A search followed by the tool's pause; waits longer only if modules are still missing.
    void SearchAndWait(int AiExpected)
    {
        Trx->Search();
        WaitMs(SearchWaitMs);
        WaitUntil([&] { return Trx->Devices().Count() >= AiExpected; });
    }
    TDevice *Dev(const QString &AsMac) const { return Trx->Devices().GetDevByMac(AsMac); }
    // A query of AsWord with the parameters its reply holds (a reply of another count fails).
    TQueryOrder *Query(TDevice *ADev, const char *AsWord, int AiParams)
    {
        TQueryOrder *q = ADev->Orders().AddQuery(QString::fromLatin1(AsWord));
        q->SetbExpand(true);
        for (int i = 0; i < AiParams; ++i)
            q->Params().Add();
        return q;
    }
    bool Settled(TDevice *ADev)
    {
        for (int i = 0; i < ADev->Orders().Count(); ++i)
            if (ADev->Orders().GetItem(i)->OrderStatus() == osWaitResult)
                return false;
        return true;
    }
    QStringList Queried(TQueryOrder *AOrder) const
    {
        QStringList values;
        for (int i = 0; i < AOrder->Params().Count(); ++i)
            values << AOrder->Params().GetItem(i)->sParamQueried();
        while (!values.isEmpty() && values.last().isEmpty())
            values.removeLast();
        return values;
    }

    QObject Owner;
    TUdpTrx *Trx = nullptr;
    std::unique_ptr<TParamSession> Session;
    TFakeLogBox Box;
    int iQueryReplies = 0;
    int iSaveReplies = 0;
};
} // namespace

TEST_F(NetnsUdp, SearchGoesOutOnceFromEachAddressAndFindsEveryModuleOnce)
{
    SearchAndWait(int(DefaultWordModules.size()));
    const auto tx = Box.With(QStringLiteral("-> 255.255.255.255:48899]"));
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_TRUE(tx[0].sHead.contains(QStringLiteral("[10.201.1.1:48899 ->")));
    EXPECT_TRUE(tx[1].sHead.contains(QStringLiteral("[10.201.2.1:48899 ->")));
    EXPECT_EQ(tx[0].Text(), DefSearchWord);

    // Every module once: the later word with another prefix (B3) stays silent.
    ASSERT_EQ(Trx->Devices().Count(), int(DefaultWordModules.size()));
    TUdpSvr *svr = Trx->UdpSvr();
    ASSERT_EQ(svr->BindingCount(), 2);
    for (const auto &[mac, m] : DefaultWordModules) {
        SCOPED_TRACE(m.sName.toStdString());
        TDevice *dev = Dev(mac);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->DsName(), m.sName);
        EXPECT_EQ(dev->DsIp(), m.sIp);
        EXPECT_EQ(dev->BindPeerIP(), m.sIp);
        EXPECT_EQ(dev->BindPeerPort(), m.iPeerPort);
        EXPECT_EQ(dev->BindIP(), m.sLocal);
        ASSERT_GE(dev->BindIndex(), 0);
        ASSERT_LT(dev->BindIndex(), 2);
        EXPECT_EQ(svr->Binding(dev->BindIndex()).sIP, m.sLocal);
    }

    // A second search with nothing changed keeps the sockets: no new address hint.
    SearchAndWait(int(DefaultWordModules.size()));
    EXPECT_EQ(Box.With(QStringLiteral("[Hint]")).size(), 1u);
    EXPECT_EQ(Trx->Devices().Count(), int(DefaultWordModules.size()));
}

TEST_F(NetnsUdp, QueryAndSaveRoundTrips)
{
    SearchAndWait(int(DefaultWordModules.size()));
    for (const char *mac : {"0A0000000A01", "0A0000000A02", "0A0000000B01"}) {
        SCOPED_TRACE(mac);
        TDevice *dev = Dev(QString::fromLatin1(mac));
        ASSERT_NE(dev, nullptr);
        TQueryOrder *wann = Query(dev, "WANN", 4);
        TQueryOrder *netp = Query(dev, "NETP", 4);
        TQueryOrder *mid = Query(dev, "MID", 1);
        ASSERT_TRUE(Read(dev));
        ASSERT_TRUE(WaitUntil([&] { return Settled(dev); }));
        EXPECT_EQ(wann->OrderStatus(), osSuccess);
        EXPECT_EQ(Queried(wann), QStringLiteral("STATIC,192.168.1.200,255.255.255.0,192.168.1.1").split(QLatin1Char(',')));
        EXPECT_EQ(Queried(netp), QStringLiteral("TCP,SERVER,8899,192.168.1.100").split(QLatin1Char(',')));
        EXPECT_EQ(Queried(mid), QStringList{QStringLiteral("SENode-100")});

        TSaveOrder *save = dev->Orders().AddSave(QStringLiteral("MID"), QStringLiteral("Renamed"));
        Trx->SendOrderToDev(dev, save);
        ASSERT_TRUE(WaitUntil([&] { return save->OrderStatus() == osSuccess; }));

        dev->Orders().Clear();
        TQueryOrder *again = Query(dev, "MID", 1);
        ASSERT_TRUE(Read(dev));
        ASSERT_TRUE(WaitUntil([&] { return Settled(dev); }));
        EXPECT_EQ(Queried(again), QStringList{QStringLiteral("Renamed")});
    }
    EXPECT_EQ(iQueryReplies, 12);
    EXPECT_EQ(iSaveReplies, 3);
    // Module A2 answers from port 5000: the tool sent its commands there.
    EXPECT_FALSE(Box.With(QStringLiteral("[10.201.1.1:48899 -> 10.201.1.3:5000]")).empty());
    EXPECT_TRUE(Box.With(QStringLiteral("-> 10.201.1.3:48899]")).empty());
}

TEST_F(NetnsUdp, ReplyCutIntoTwoDatagramsAtTheEchoIsMatched)
{
    SearchAndWait(int(DefaultWordModules.size()));
    // Module A3 cuts every reply into 12-byte datagrams: "AT+UARTFT\r\r\n" then "+UARTFT:50\r\n".
    TDevice *dev = Dev(QStringLiteral("0A0000000A03"));
    ASSERT_NE(dev, nullptr);
    TQueryOrder *q = Query(dev, "UARTFT", 1);
    ASSERT_TRUE(QueryCmds(dev, {QStringLiteral("UARTFT")}));
    ASSERT_TRUE(WaitUntil([&] { return Settled(dev); }));
    EXPECT_EQ(q->OrderStatus(), osSuccess);
    EXPECT_EQ(Queried(q), QStringList{QStringLiteral("50")});
    EXPECT_EQ(Box.With(QStringLiteral("<- 10.201.1.4:48899]")).size(), 3u); // search reply + 2 pieces
}

TEST_F(NetnsUdp, RepliesWithoutEchoLeaveOrdersWaiting)
{
    SearchAndWait(int(DefaultWordModules.size()));
    TDevice *dev = Dev(QStringLiteral("0A0000000B02"));
    ASSERT_NE(dev, nullptr);
    TQueryOrder *q = Query(dev, "WANN", 4);
    ASSERT_TRUE(QueryCmds(dev, {QStringLiteral("WANN")}));
    // The module has answered (its reply is in the log), yet nothing could be matched.
    ASSERT_TRUE(WaitUntil([&] { return Box.With(QStringLiteral("<- 10.201.2.3:48899]")).size() == 2; }));
    EXPECT_EQ(Box.With(QStringLiteral("<- 10.201.2.3:48899]")).back().Text(),
              QStringLiteral("+WANN:STATIC,192.168.1.200,255.255.255.0,192.168.1.1\n"));
    EXPECT_EQ(q->OrderStatus(), osWaitResult);
    EXPECT_EQ(iQueryReplies, 0);
}

TEST_F(NetnsUdp, ChangedSearchWordFindsOnlyModulesOfThatWord)
{
    TrUdpTrxParam param;
    param._sSearchWord = QStringLiteral("OTHERWORD1");
    param._iSearchPort = DefSearchPort;
    param._iBindPort = DefSearchPort;
    Trx->SetTrxParam(&param);
    SearchAndWait(1);
    ASSERT_EQ(Trx->Devices().Count(), 1);
    TDevice *dev = Trx->Devices().GetItem(0);
    // Its reply began with the word, which the parser took off.
    EXPECT_EQ(dev->DsIp(), QStringLiteral("10.201.2.4"));
    EXPECT_EQ(dev->DsName(), QStringLiteral("ModB3"));
    EXPECT_EQ(dev->BindIP(), LinkB);
    EXPECT_EQ(Box.With(QStringLiteral("-> 255.255.255.255:48899]")).front().Text(), QStringLiteral("OTHERWORD1"));
}

TEST_F(NetnsUdp, PortHeldByAnotherProcessIsReportedAndNothingIsSent)
{
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-port"), QString::number(DefSearchPort)});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return holder.canReadLine() || holder.state() != QProcess::Running; }));
    ASSERT_EQ(holder.readLine().trimmed(), "READY");

    Trx->Search();
    WaitMs(SearchWaitMs);
    const auto warns = Box.With(QStringLiteral("[Warn]"));
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0].Msg, (QStringList{QStringLiteral("Port is occupied"), QStringLiteral("Port: 48899"),
                                         QStringLiteral("Process ID: %1").arg(holder.processId()),
                                         QStringLiteral("Path: %1").arg(QCoreApplication::applicationFilePath())}));
    EXPECT_TRUE(Box.With(QStringLiteral("[Tx ->]")).empty());
    EXPECT_EQ(Trx->Devices().Count(), 0);
    EXPECT_FALSE(Trx->GetIsActive());

    holder.kill();
    holder.waitForFinished(10000);
    // With the port free again the next search works.
    SearchAndWait(int(DefaultWordModules.size()));
    EXPECT_EQ(Trx->Devices().Count(), int(DefaultWordModules.size()));
}

namespace {
// A module that hears the search on 0.0.0.0 and answers AsReply by broadcast to AsDest from its
// own address, as modules outside the searcher's subnet do. Runs until killed.
int AnswerByBroadcast(QCoreApplication &AApp, const QString &AsIp, const QString &AsDest, const QByteArray &AsReply)
{
    if (!InNamedNetns()) {
        std::fprintf(stderr, "--answer-by-broadcast runs only inside a namespace made with ip netns add\n");
        return 2;
    }
    const auto shared = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
    QUdpSocket listen, send;
    if (!listen.bind(QHostAddress::AnyIPv4, DefSearchPort, shared) || !send.bind(QHostAddress(AsIp), DefSearchPort, shared))
        return 1;
    QObject::connect(&listen, &QUdpSocket::readyRead, &listen, [&] {
        while (listen.hasPendingDatagrams()) {
            const QNetworkDatagram d = listen.receiveDatagram();
            if (d.data() == DefSearchWord.toLatin1())
                send.writeDatagram(AsReply, QHostAddress(AsDest), quint16(d.senderPort()));
        }
    });
    std::printf("READY\n");
    std::fflush(stdout);
    return AApp.exec();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--answer-by-broadcast")
        return AnswerByBroadcast(app, QString::fromLatin1(argv[2]), QString::fromLatin1(argv[3]), QByteArray(argv[4]));
    // The helper process of the occupied-port case: holds the port on every address until killed.
    if (argc == 3 && QByteArray(argv[1]) == "--hold-port") {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::AnyIPv4, quint16(QByteArray(argv[2]).toUInt())))
            return 1;
        std::printf("READY\n");
        std::fflush(stdout);
        return app.exec();
    }
    QString why;
    if (!InOwnTestNetns(QStringLiteral("10.201."), why)) {
        std::fprintf(stderr, "netns_udp_driver refuses to run: this process %s\n", qPrintable(why));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
