// The parameter session: the texts each sequence sends and in which order, the busy rule, a newer
// read taking over from an older one, writes to the ticked devices only, and sequences that stop
// when what they walk is freed during one of their pauses.

#include "catalogue_file.h"
#include "event_wait.h"
#include "model/uDmSql.h"
#include "recording_trx.h"
#include "session/uParamSession.h"
#include "session/uWriteVerify.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

namespace {
// Query orders in catalogue order: UART, MID, VER (no parameters), WANN, PING.
constexpr const char *CatalogueRows = R"sql(
    INSERT INTO category VALUES ('Base', 'Dev', 'Base', 1, NULL, 1), ('Net', 'Dev', 'Net', 0, NULL, 2);
    INSERT INTO cmd VALUES ('UART', 'Base', 1), ('MID', 'Base', 2), ('VER', 'Base', 3),
                           ('WANN', 'Net', 4), ('PING', 'Net', 5);
    INSERT INTO param VALUES
      ('baud', '', '', '', '', '115200', 'UART', 1), ('parity', '', '', '', '', 'NONE', 'UART', 2),
      ('name', '', '', '', '', '', 'MID', 1),
      ('mode', '', '', '', '', 'TCP', 'WANN', 1), ('ip', '', '', '', '', '', 'WANN', 2),
      ('host', '', '', '', '', '', 'PING', 1);
)sql";

const QString A = QStringLiteral("0A0000000001");
const QString B = QStringLiteral("0A0000000002");
const QString C = QStringLiteral("0A0000000003");

QString Sent(const QString &AsMac, const char *AsText)
{
    return AsMac + QStringLiteral(": ") + QString::fromLatin1(AsText);
}

// The transceiver with devices A (ticked), B and C (ticked), the catalogue and the session.
class ParamSessionTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        const QString path = FDir.filePath(QStringLiteral("cat.db"));
        ASSERT_EQ(WriteCatalogue(path, std::string(CatalogueSchema) + CatalogueRows), "");
        Catalogue = std::make_unique<TDataModuleSql>(path);
        Reset();
    }

    // A new transceiver with its devices and a new session, for each case of a table.
    void Reset()
    {
        Session.reset();
        Trx = std::make_unique<TRecordingTrx>(nullptr);
        for (const QString &mac : {A, B, C})
            Trx->AddDevice(mac, mac != B);
        MakeSession(TrSessionCfg{1, 0});
    }

    void MakeSession(const TrSessionCfg &ACfg)
    {
        Session.reset();
        Session = std::make_unique<TParamSession>(*Trx, Catalogue.get(), ACfg);
    }

    TDevice *Dev(const QString &AsMac) const { return Trx->Devices().GetDevByMac(AsMac); }
    // The device's orders from the catalogue, as a read left them, and the device current.
    void Load(const QString &AsMac)
    {
        Catalogue->DefQueryOrders(Dev(AsMac)->Orders());
        Trx->SetCurrentDev(Dev(AsMac));
    }

    // Starts a sequence and keeps the event loop running until it has ended: true when it took
    // every step; false when it did not start, was stopped, or its session was freed.
    bool RunToEnd(const std::function<bool(TParamSession::TSeqEnd AOnEnd)> &AStart)
    {
        std::optional<bool> done;
        if (!AStart([&](bool AbDone) { done = AbDone; }))
            return false;
        EXPECT_TRUE(WaitFor([&] { return done.has_value() || !Session; }));
        return done.value_or(false);
    }

    // Runs AAction once during the pause after the first send that AWhen matches.
    void DuringPauseAfter(const QString &AWhen, std::function<void()> AAction)
    {
        Trx->AfterSend = [this, AWhen, AAction](TDevice *ADev, const QString &AsStr) {
            if (TRecordingTrx::Line(ADev, AsStr) != AWhen)
                return;
            Trx->AfterSend = nullptr;
            QTimer::singleShot(0, AAction);
        };
    }

    const QStringList ImportLines{QStringLiteral("AT+A=1"), QStringLiteral("AT+B=2"), QStringLiteral("AT+C=3")};
    QTemporaryDir FDir;
    std::unique_ptr<TDataModuleSql> Catalogue;
    std::unique_ptr<TRecordingTrx> Trx;
    std::unique_ptr<TParamSession> Session;
};

// A visibility that selects the named commands.
TParamSession::TCmdVisible Shown(const QStringList &AWords)
{
    return [AWords](const TQueryOrder &AOrder) { return AWords.contains(AOrder.sCmdWord()); };
}
} // namespace

TEST_F(ParamSessionTest, EachSequenceSendsItsTextsInOrder)
{
    const struct
    {
        const char *sName;
        TrSessionCfg Cfg;
        std::function<bool(ParamSessionTest &T)> Run;
        QStringList Expected;
    } cases[] = {
        {"read: echo, then the visible commands one per packet",
         {1, 0},
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) {
                 return T.Session->QueryDevParams(T.Dev(A), {}, Shown({QStringLiteral("WANN"), QStringLiteral("UART")}), AEnd);
             });
         },
         {Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\r"), Sent(A, "AT+WANN\r")}},
        {"read: every command, two per packet",
         {2, 0},
         [](ParamSessionTest &T) { return T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(B), {}, {}, AEnd); }); },
         {Sent(B, "AT+E=ON\r"), Sent(B, "AT+UART\rAT+MID\r"), Sent(B, "AT+VER\rAT+WANN\r"), Sent(B, "AT+PING\r")}},
        {"read: the low 16 bits of the packet size, 65536 meaning all in one packet",
         {65536, 0},
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) {
                 return T.Session->QueryDevParams(T.Dev(A), {}, Shown({QStringLiteral("UART"), QStringLiteral("PING")}), AEnd);
             });
         },
         {Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\rAT+PING\r")}},
        {"further commands of the current device, each alone, unknown and hidden ones left out",
         {1, 0},
         [](ParamSessionTest &T) {
             T.Load(C);
             return T.RunToEnd([&](auto AEnd) {
                 return T.Session->QueryCmds({QStringLiteral("PING"), QStringLiteral("NOSUCH"), QStringLiteral("MID"),
                                              QStringLiteral("UART")},
                                             Shown({QStringLiteral("PING"), QStringLiteral("UART")}), AEnd);
             });
         },
         {Sent(C, "AT+PING\r"), Sent(C, "AT+UART\r")}},
        {"write: one save per ticked device, in list order",
         {1, 0},
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) {
                 return T.Session->WriteCmd(QStringLiteral("WANN"), QStringLiteral("TCP,1.2.3.4"), AEnd).size() == 2;
             });
         },
         {Sent(A, "AT+WANN=TCP,1.2.3.4\r"), Sent(C, "AT+WANN=TCP,1.2.3.4\r")}},
        {"management texts to the ticked devices",
         {1, 0},
         [](ParamSessionTest &T) {
             bool ok = true;
             for (TManageCmd cmd : {mcSave, mcRestart, mcClear, mcMac, mcVersion})
                 ok = T.RunToEnd([&](auto AEnd) { return T.Session->ManageDevs(cmd, AEnd); }) && ok;
             return ok;
         },
         {Sent(A, "AT+S\r"), Sent(C, "AT+S\r"), Sent(A, "AT+Z\r"), Sent(C, "AT+Z\r"), Sent(A, "AT+CLEAR\r"),
          Sent(C, "AT+CLEAR\r"), Sent(A, "AT+MAC\r"), Sent(C, "AT+MAC\r"), Sent(A, "AT+VER\r"), Sent(C, "AT+VER\r")}},
        {"factory settings of one device, ticked or not",
         {1, 0},
         [](ParamSessionTest &T) { return T.Session->RestoreFactory(T.Dev(B)); },
         {Sent(B, "AT+RELD\r")}},
        {"echo on by itself",
         {1, 0},
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->EchoOn(T.Dev(B), AEnd); }) &&
                    T.Trx->GetCurrentDev() == T.Dev(B);
         },
         {Sent(B, "AT+E=ON\r")}},
        {"import: the lines in packets of the limit, each to the ticked devices",
         {1, 0, 16},
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->Import(T.ImportLines, AEnd); });
         },
         {Sent(A, "AT+A=1\r\nAT+B=2\r\n"), Sent(C, "AT+A=1\r\nAT+B=2\r\n"), Sent(A, "AT+C=3\r\n"),
          Sent(C, "AT+C=3\r\n")}},
        {"configuration state: entry and exit, to no device",
         {1, 0},
         [](ParamSessionTest &T) {
             QElapsedTimer clock;
             clock.start();
             T.Trx->AfterSend = [&](TDevice *ADev, const QString &AsStr) {
                 if (!ADev && AsStr == QLatin1String("a")) {
                     EXPECT_GE(clock.elapsed(), TParamSession::EnterCfgPauseMs);
                 }
             };
             const bool done = T.RunToEnd([&](auto AEnd) { return T.Session->EnterCfgState(AEnd); }) &&
                               T.Session->ExitCfgState();
             T.Trx->AfterSend = nullptr;
             return done;
         },
         {QStringLiteral("-: +++"), QStringLiteral("-: a"), QStringLiteral("-: AT+ENTM\r")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        Reset();
        MakeSession(c.Cfg);
        EXPECT_TRUE(c.Run(*this));
        EXPECT_EQ(Trx->Sent, c.Expected);
        EXPECT_FALSE(Session->IsBusy());
    }
}

// The search's wait looks at its condition after the broadcast went out: a condition the
// broadcast makes true ends the search at once, not at its deadline.
TEST_F(ParamSessionTest, SearchWaitLooksAtItsConditionAfterTheBroadcast)
{
    std::optional<bool> done;
    ASSERT_TRUE(Session->Search(
        60000, [&] { return Trx->Devices().Count() == 0; }, [&](bool AbDone) { done = AbDone; }));
    EXPECT_EQ(done, std::optional<bool>(true));
    EXPECT_FALSE(Session->IsBusy());
    // Without a condition the wait lasts its time, and the session is busy meanwhile.
    ASSERT_TRUE(Session->Search(30, {}, [&](bool AbDone) { done = !AbDone; }));
    EXPECT_TRUE(Session->IsBusy());
    EXPECT_TRUE(WaitFor([&] { return !Session->IsBusy(); }));
    EXPECT_EQ(done, std::optional<bool>(false));
}

TEST_F(ParamSessionTest, ReadRebuildsTheOrdersBeforeItSendsAndMarksTheVisibleOnes)
{
    TDevice *a = Dev(A);
    a->Orders().AddSave(QStringLiteral("MID"), QStringLiteral("old")); // an earlier write's leftover
    QStringList builtWords;
    const bool done = Session->QueryDevParams(
        a,
        [&](TDevice *ADev) {
            EXPECT_TRUE(Trx->Sent.isEmpty());
            for (int i = 0; i < ADev->Orders().Count(); ++i)
                if (const auto *q = OrderAs<TQueryOrder>(ADev->Orders().GetItem(i)))
                    builtWords << q->sCmdWord();
            return true;
        },
        Shown({QStringLiteral("MID")}));
    EXPECT_TRUE(done);
    EXPECT_EQ(builtWords, (QStringList{QStringLiteral("UART"), QStringLiteral("MID"), QStringLiteral("VER"),
                                       QStringLiteral("WANN"), QStringLiteral("PING")}));
    EXPECT_EQ(a->Orders().Count(), 5);
    EXPECT_TRUE(a->Orders().FindQueryCmd(QStringLiteral("MID"))->bExpand());
    EXPECT_FALSE(a->Orders().FindQueryCmd(QStringLiteral("UART"))->bExpand());
    EXPECT_EQ(Trx->GetCurrentDev(), a);

    // A hook that says no ends the read before anything is sent; so does a missing catalogue.
    Trx->Sent.clear();
    EXPECT_FALSE(Session->QueryDevParams(a, [](TDevice *) { return false; }, {}));
    TParamSession closed(*Trx, nullptr, TrSessionCfg{});
    EXPECT_THROW(closed.QueryDevParams(a, {}, {}), EDatabaseError);
    EXPECT_TRUE(Trx->Sent.isEmpty());
    EXPECT_FALSE(Session->IsBusy());
}

TEST_F(ParamSessionTest, WriteAppendsASaveOrderToTickedDevicesOnly)
{
    TDevice *b = Dev(B);
    const int bOrders = b->Orders().Count();
    const QVector<TrSentSave> sent = Session->WriteCmd(QStringLiteral("UART"), QStringLiteral("9600,NONE"));
    ASSERT_EQ(sent.size(), 2);
    for (const auto &[dev, mac] : {std::pair{sent[0], A}, std::pair{sent[1], C}}) {
        SCOPED_TRACE(mac.toStdString());
        EXPECT_EQ(dev.Dev, Dev(mac));
        ASSERT_GT(dev.Dev->Orders().Count(), 0);
        EXPECT_EQ(dev.Dev->Orders().GetItem(dev.Dev->Orders().Count() - 1), dev.Order);
        EXPECT_EQ(dev.Order->sToSendText(), QStringLiteral("AT+UART=9600,NONE\r"));
        EXPECT_EQ(dev.Order->OrderStatus(), osWaitResult);
    }
    EXPECT_EQ(b->Orders().Count(), bOrders);

    for (int i = 0; i < Trx->Devices().Count(); ++i)
        Trx->Devices().GetItem(i)->SetDbChecked(false);
    Trx->Sent.clear();
    EXPECT_TRUE(Session->WriteCmd(QStringLiteral("UART"), QStringLiteral("1")).isEmpty());
    EXPECT_TRUE(Trx->Sent.isEmpty());
}

TEST_F(ParamSessionTest, RepliesReachTheCallbacksWithTheirDeviceAndOrder)
{
    std::vector<std::tuple<TDevice *, TOrder *, TOrderStatus>> replies;
    TDevice *a = Dev(A);
    // The read gives up its wait for the reply at once, so that the write may go before it comes.
    TrSessionCfg cfg{1, 0};
    cfg.iReplyWaitMs = 0;
    MakeSession(cfg);
    Session->RegisterOnRcvQuery(
        [&](TDevice *ADev, TQueryOrder *AOrder) { replies.emplace_back(ADev, AOrder, AOrder->OrderStatus()); });
    Session->RegisterOnRcvSave(
        [&](TDevice *ADev, TSaveOrder *AOrder) { replies.emplace_back(ADev, AOrder, AOrder->OrderStatus()); });
    ASSERT_TRUE(Session->QueryDevParams(a, {}, Shown({QStringLiteral("UART")})));
    const QVector<TrSentSave> sent = Session->WriteCmd(QStringLiteral("MID"), QStringLiteral("x"));
    ASSERT_FALSE(sent.isEmpty());
    Trx->PerformParseOrder(a, QStringLiteral("AT+UART\r\r\n+UART:9600,NONE\r\nAT+MID=x\r\r\nOK\r\n"));
    TQueryOrder *uart = a->Orders().FindQueryCmd(QStringLiteral("UART"));
    const decltype(replies) expected{{a, uart, osSuccess}, {a, sent[0].Order, osSuccess}};
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(uart->Params().GetItem(0)->GetParamValue(0), QStringLiteral("9600"));
    // The reply's values are the command's values now, those it left out included.
    for (int i = 0; i < uart->Params().Count(); ++i)
        EXPECT_EQ(uart->Params().GetItem(i)->iCurrent(), 0) << i;
    // A save answered with OK is what the module holds now; a refused one changes nothing.
    EXPECT_EQ(a->Orders().FindQueryCmd(QStringLiteral("MID"))->Params().GetItem(0)->GetParamValue(0),
              QStringLiteral("x"));
    const QVector<TrSentSave> refused = Session->WriteCmd(QStringLiteral("UART"), QStringLiteral("1,ODD"));
    ASSERT_FALSE(refused.isEmpty());
    Trx->PerformParseOrder(a, QStringLiteral("AT+UART=1,ODD\r\r\n+ERR=-4\r\n"));
    EXPECT_EQ(refused[0].Order->OrderStatus(), osFailure);
    EXPECT_EQ(uart->Params().GetItem(0)->GetParamValue(0), QStringLiteral("9600"));
    const auto sentUart = Session->WriteCmd(QStringLiteral("UART"), QStringLiteral("\"1 2\",EVEN"));
    ASSERT_FALSE(sentUart.isEmpty());
    Trx->PerformParseOrder(a, QStringLiteral("AT+UART=\"1 2\",EVEN\r\r\nOK\r\n"));
    ASSERT_EQ(sentUart[0].Order->OrderStatus(), osSuccess);
    EXPECT_EQ(uart->Params().GetItem(0)->GetParamValue(0), QStringLiteral("1 2"));
    EXPECT_EQ(uart->Params().GetItem(1)->GetParamValue(0), QStringLiteral("EVEN"));
    replies.clear();

    // A freed session hears nothing more.
    Session.reset();
    Trx->PerformParseOrder(a, QStringLiteral("AT+UART\r\r\n+UART:1,2\r\n"));
    EXPECT_TRUE(replies.empty());
}

// The read's pause after a packet keeps the event loop running: a reply that comes meanwhile is
// matched and reported before the next packet leaves.
TEST_F(ParamSessionTest, AReplyDuringTheReadsPauseIsHandledBeforeTheNextPacket)
{
    MakeSession(TrSessionCfg{1, 50});
    TDevice *a = Dev(A);
    std::vector<TOrderStatus> uartAtSend;
    Trx->AfterSend = [&](TDevice *ADev, const QString &AsStr) {
        if (TQueryOrder *uart = ADev->Orders().FindQueryCmd(QStringLiteral("UART")))
            uartAtSend.push_back(uart->OrderStatus());
        if (!AsStr.startsWith(QLatin1String("AT+UART")))
            return;
        // The module answers a moment later, through the event loop as a datagram would.
        QTimer::singleShot(0, Trx.get(), [this, ADev, AsStr] {
            Trx->PerformParseOrder(ADev, AsStr + QStringLiteral("\r\n+UART:9600,NONE\r\n"));
        });
    };
    int replies = 0;
    Session->RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { ++replies; });
    ASSERT_TRUE(RunToEnd([&](auto AEnd) {
        return Session->QueryDevParams(a, {}, Shown({QStringLiteral("UART"), QStringLiteral("MID")}), AEnd);
    }));
    EXPECT_EQ(Trx->Texts(), (QStringList{QStringLiteral("AT+E=ON\r"), QStringLiteral("AT+UART\r"), QStringLiteral("AT+MID\r")}));
    // Waiting as its packet left, answered by the time the next one did.
    EXPECT_EQ(uartAtSend, (std::vector<TOrderStatus>{osUnExecuted, osWaitResult, osSuccess}));
    EXPECT_EQ(replies, 1);
}

// The write with its read-back is one sequence: the saves, a wait for their replies, then each
// device's echo and query of what it was written, a wait, and the comparison.
TEST_F(ParamSessionTest, WriteAndReadBackTellsWhichDevicesHoldWhatWasWritten)
{
    std::optional<QVector<TrReadBack>> results;
    ASSERT_TRUE(WriteAndReadBack(*Session, {{QStringLiteral("MID"), QStringLiteral("x")}}, 60000,
                                 [&](const QVector<TrReadBack> &AResults, bool) { results = AResults; }));
    EXPECT_EQ(Trx->Sent, (QStringList{Sent(A, "AT+MID=x\r"), Sent(C, "AT+MID=x\r")}));
    EXPECT_TRUE(Session->IsBusy());
    Trx->PerformParseOrder(Dev(A), QStringLiteral("AT+MID=x\r\r\nOK\r\n"));
    EXPECT_EQ(Trx->Sent.size(), 2); // the read-back waits for every save's reply
    Trx->PerformParseOrder(Dev(C), QStringLiteral("AT+MID=x\r\r\nOK\r\n"));
    EXPECT_EQ(Trx->Sent.mid(2), (QStringList{Sent(A, "AT+E=ON\r"), Sent(A, "AT+MID\r"), Sent(C, "AT+E=ON\r"),
                                             Sent(C, "AT+MID\r")}));
    Trx->PerformParseOrder(Dev(A), QStringLiteral("AT+MID\r\r\n+MID:x\r\n"));
    EXPECT_FALSE(results.has_value());
    // C said OK and kept its old name.
    Trx->PerformParseOrder(Dev(C), QStringLiteral("AT+MID\r\r\n+MID:old\r\n"));
    ASSERT_TRUE(results.has_value());
    EXPECT_FALSE(Session->IsBusy());
    ASSERT_EQ(results->size(), 2);
    EXPECT_EQ(results->at(0).Dev, Dev(A));
    EXPECT_TRUE(results->at(0).bTaken());
    EXPECT_EQ(results->at(1).Dev, Dev(C));
    EXPECT_EQ(results->at(1).SaveStatus, osSuccess);
    EXPECT_FALSE(results->at(1).bTaken());
    EXPECT_EQ(results->at(1).Values, QStringList{QStringLiteral("old")});
}

// A write and verify of a value an earlier write already saved: the echo of the save names the
// device's first order of that text, which is the verify's own again. Its reply starts the
// read-back at once, and no save is left waiting for a reply that went elsewhere.
TEST_F(ParamSessionTest, AVerifyOfAnEarlierSaveTextGetsItsOwnReply)
{
    ASSERT_EQ(Session->WriteCmd(QStringLiteral("MID"), QStringLiteral("x")).size(), 2);
    for (const QString &mac : {A, C})
        Trx->PerformParseOrder(Dev(mac), QStringLiteral("AT+MID=x\r\r\nOK\r\n"));
    Trx->Sent.clear();

    std::optional<QVector<TrReadBack>> results;
    ASSERT_TRUE(WriteAndReadBack(*Session, {{QStringLiteral("MID"), QStringLiteral("x")}}, 60000,
                                 [&](const QVector<TrReadBack> &AResults, bool) { results = AResults; }));
    EXPECT_EQ(Trx->Sent, (QStringList{Sent(A, "AT+MID=x\r"), Sent(C, "AT+MID=x\r")}));
    for (const QString &mac : {A, C})
        Trx->PerformParseOrder(Dev(mac), QStringLiteral("AT+MID=x\r\r\nOK\r\n"));
    EXPECT_EQ(Trx->Sent.mid(2), (QStringList{Sent(A, "AT+E=ON\r"), Sent(A, "AT+MID\r"), Sent(C, "AT+E=ON\r"),
                                             Sent(C, "AT+MID\r")}));
    for (const QString &mac : {A, C})
        Trx->PerformParseOrder(Dev(mac), QStringLiteral("AT+MID\r\r\n+MID:x\r\n"));
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 2);
    for (const TrReadBack &result : *results) {
        EXPECT_EQ(result.SaveStatus, osSuccess);
        EXPECT_TRUE(result.bTaken());
    }
    for (const QString &mac : {A, C})
        for (int i = 0; i < Dev(mac)->Orders().Count(); ++i)
            EXPECT_NE(Dev(mac)->Orders().GetItem(i)->OrderStatus(), osWaitResult)
                << Dev(mac)->Orders().GetItem(i)->sToSendText().toStdString();
}

// On the serial line every accepted write owes its pause, also when a reply ends a wait and the
// next two texts have no pause of their own: the reply gives out the first, and the second goes
// only after the line's pause.
TEST_F(ParamSessionTest, TheLinesPauseFollowsATextThatAReplyGaveOut)
{
    Trx->iWriteWaitMs = 200;
    bool answered = false;
    auto seq = std::make_unique<TSequence>();
    seq->Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("AT+MID=x\r")));
    seq->Add(TrSeqStep::Wait([&] { return answered; }, 60000));
    seq->Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("AT+E=ON\r")));
    seq->Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("AT+MID\r")));
    // The reply comes after the write's pause, while the wait runs.
    QTimer::singleShot(400, [&] {
        answered = true;
        Session->Poll();
    });
    ASSERT_TRUE(RunToEnd([&](TParamSession::TSeqEnd AOnEnd) { return Session->Run(std::move(seq), AOnEnd); }));
    ASSERT_EQ(Trx->Texts(), (QStringList{QStringLiteral("AT+MID=x\r"), QStringLiteral("AT+E=ON\r"), QStringLiteral("AT+MID\r")}));
    EXPECT_GE(Trx->SentAtMs.at(1) - Trx->SentAtMs.at(0), 399);
    EXPECT_GE(Trx->SentAtMs.at(2) - Trx->SentAtMs.at(1), 199);
}

TEST_F(ParamSessionTest, BusySessionRefusesEverySequenceButARead)
{
    // Every sequence pauses after each send, as on the serial line; what is tried during the first
    // pause must send nothing, and the running sequence goes on undisturbed. During the
    // configuration-state entry and an import, not even a read starts.
    const struct
    {
        const char *sName;
        QString sFirst;
        std::function<bool(ParamSessionTest &T)> Run;
        QStringList Expected;
        // Not even a read may come between its texts.
        bool bExclusive = false;
    } running[] = {
        {"configuration-state entry", QStringLiteral("-: +++"),
         [](ParamSessionTest &T) { return T.RunToEnd([&](auto AEnd) { return T.Session->EnterCfgState(AEnd); }); },
         {QStringLiteral("-: +++"), QStringLiteral("-: a")},
         true},
        {"read", Sent(A, "AT+E=ON\r"),
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(A), {}, Shown({QStringLiteral("MID")}), AEnd); });
         },
         {Sent(A, "AT+E=ON\r"), Sent(A, "AT+MID\r")}},
        {"further commands", Sent(A, "AT+UART\r"),
         [](ParamSessionTest &T) {
             T.Load(A);
             return T.RunToEnd([&](auto AEnd) { return T.Session->QueryCmds({QStringLiteral("UART"), QStringLiteral("MID")}, {}, AEnd); });
         },
         {Sent(A, "AT+UART\r"), Sent(A, "AT+MID\r")}},
        {"write", Sent(A, "AT+MID=x\r"),
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->WriteCmd(QStringLiteral("MID"), QStringLiteral("x"), AEnd).size() == 2; });
         },
         {Sent(A, "AT+MID=x\r"), Sent(C, "AT+MID=x\r")}},
        {"management text", Sent(A, "AT+S\r"),
         [](ParamSessionTest &T) { return T.RunToEnd([&](auto AEnd) { return T.Session->ManageDevs(mcSave, AEnd); }); },
         {Sent(A, "AT+S\r"), Sent(C, "AT+S\r")}},
        {"import", Sent(A, "AT+A=1\r\n"),
         [](ParamSessionTest &T) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->Import(T.ImportLines.mid(0, 2), AEnd); });
         },
         {Sent(A, "AT+A=1\r\n"), Sent(C, "AT+A=1\r\n"), Sent(A, "AT+B=2\r\n"), Sent(C, "AT+B=2\r\n")},
         true},
    };
    const struct
    {
        const char *sName;
        std::function<bool(TParamSession &S, TDevice *ADev)> Try;
    } attempts[] = {
        {"enter", [](TParamSession &S, TDevice *) { return S.EnterCfgState(); }},
        {"exit", [](TParamSession &S, TDevice *) { return S.ExitCfgState(); }},
        {"further commands", [](TParamSession &S, TDevice *) { return S.QueryCmds({QStringLiteral("UART")}, {}); }},
        {"echo", [](TParamSession &S, TDevice *ADev) { return S.EchoOn(ADev); }},
        {"write", [](TParamSession &S, TDevice *) { return !S.WriteCmd(QStringLiteral("MID"), QStringLiteral("y")).isEmpty(); }},
        {"manage", [](TParamSession &S, TDevice *) { return S.ManageDevs(mcRestart); }},
        {"factory", [](TParamSession &S, TDevice *ADev) { return S.RestoreFactory(ADev); }},
        {"import", [](TParamSession &S, TDevice *) { return S.Import({QStringLiteral("AT+Z")}); }},
    };
    for (const auto &r : running) {
        SCOPED_TRACE(r.sName);
        Reset();
        Trx->iWriteWaitMs = 30;
        bool busyInPause = false;
        int tried = 0;
        // The front end hears the session turn busy once and idle once, not the refused attempts.
        QVector<bool> busyChanges;
        Session->RegisterOnBusyChanged([&] { busyChanges << Session->IsBusy(); });
        DuringPauseAfter(r.sFirst, [&] {
            busyInPause = Session->IsBusy();
            const int sentBefore = int(Trx->Sent.size());
            for (const auto &a : attempts) {
                EXPECT_FALSE(a.Try(*Session, Dev(B))) << a.sName;
                EXPECT_EQ(Trx->Sent.size(), sentBefore) << a.sName;
                ++tried;
            }
            if (r.bExclusive) {
                EXPECT_FALSE(Session->QueryDevParams(Dev(A), {}, {}));
                EXPECT_EQ(Trx->Sent.size(), sentBefore);
            }
        });
        EXPECT_TRUE(r.Run(*this));
        EXPECT_EQ(tried, int(std::size(attempts)));
        EXPECT_TRUE(busyInPause);
        EXPECT_FALSE(Session->IsBusy());
        EXPECT_EQ(busyChanges, (QVector<bool>{true, false}));
        EXPECT_EQ(Trx->Sent, r.Expected);
    }
}

TEST_F(ParamSessionTest, NewerReadTakesOverFromWhatRuns)
{
    const QStringList all = {QStringLiteral("UART"), QStringLiteral("MID"), QStringLiteral("WANN")};
    const QStringList readOfB = {Sent(B, "AT+E=ON\r"), Sent(B, "AT+UART\r"), Sent(B, "AT+MID\r"),
                                 Sent(B, "AT+WANN\r")};
    const QStringList readOfA = {Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\r"), Sent(A, "AT+MID\r"),
                                 Sent(A, "AT+WANN\r")};
    const struct
    {
        const char *sName;
        int iWriteWaitMs;
        QString sWhen;
        QString sNewer; // the device the newer read is of
        std::function<bool(ParamSessionTest &T, const QStringList &AAll)> Older;
        QStringList Expected;
    } cases[] = {
        {"another device, in the batch's pause", 0, Sent(A, "AT+UART\r"), B,
         [](ParamSessionTest &T, const QStringList &AAll) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(A), {}, Shown(AAll), AEnd); });
         },
         QStringList{Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\r")} + readOfB},
        {"another device, in the echo's pause", 30, Sent(A, "AT+E=ON\r"), B,
         [](ParamSessionTest &T, const QStringList &AAll) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(A), {}, Shown(AAll), AEnd); });
         },
         QStringList{Sent(A, "AT+E=ON\r")} + readOfB},
        {"the same device, whose orders it rebuilds", 0, Sent(A, "AT+UART\r"), A,
         [](ParamSessionTest &T, const QStringList &AAll) {
             return T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(A), {}, Shown(AAll), AEnd); });
         },
         QStringList{Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\r")} + readOfA},
        {"further commands of another device", 30, Sent(A, "AT+UART\r"), B,
         [](ParamSessionTest &T, const QStringList &AAll) {
             T.Load(A);
             return T.RunToEnd([&](auto AEnd) { return T.Session->QueryCmds(AAll, {}, AEnd); });
         },
         QStringList{Sent(A, "AT+UART\r")} + readOfB},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        Reset();
        MakeSession(TrSessionCfg{1, 30});
        Trx->iWriteWaitMs = c.iWriteWaitMs;
        std::optional<bool> newerDone;
        DuringPauseAfter(c.sWhen, [&] {
            EXPECT_TRUE(Session->QueryDevParams(Dev(c.sNewer), {}, Shown(all), [&](bool AbDone) { newerDone = AbDone; }));
        });
        // The older one hears that it was stopped, the newer one runs to its end.
        EXPECT_FALSE(c.Older(*this, all));
        EXPECT_TRUE(WaitFor([&] { return newerDone.has_value(); }));
        EXPECT_EQ(newerDone, std::optional<bool>(true));
        EXPECT_EQ(Trx->Sent, c.Expected);
        EXPECT_FALSE(Session->IsBusy());
    }
}

TEST_F(ParamSessionTest, SequencesStopWhenWhatTheyWalkIsFreedDuringAPause)
{
    // Each case frees something during the pause after the first send that matches, as a search,
    // a newer read or the window dropping the session would; Run tells whether the sequence
    // reported its end as expected. Under AddressSanitizer any later use of what was freed would
    // show.
    const struct
    {
        const char *sName;
        QString sWhen;
        std::function<void(ParamSessionTest &T)> Free;
        std::function<bool(ParamSessionTest &T)> Run;
        QStringList Expected;
    } cases[] = {
        {"read, registry cleared in the echo's pause", Sent(A, "AT+E=ON\r"),
         [](ParamSessionTest &T) { T.Trx->Search(); },
         [](ParamSessionTest &T) { return !T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(A), {}, {}, AEnd); }); },
         {Sent(A, "AT+E=ON\r")}},
        {"read, orders cleared in the batch's pause", Sent(A, "AT+UART\r"),
         [](ParamSessionTest &T) { T.Dev(A)->Orders().Clear(); },
         [](ParamSessionTest &T) { return !T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(A), {}, {}, AEnd); }); },
         {Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\r")}},
        {"read, session freed in the batch's pause", Sent(A, "AT+UART\r"),
         [](ParamSessionTest &T) { T.Session.reset(); },
         [](ParamSessionTest &T) { return !T.RunToEnd([&](auto AEnd) { return T.Session->QueryDevParams(T.Dev(A), {}, {}, AEnd); }); },
         {Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\r")}},
        {"further commands, device freed", Sent(A, "AT+UART\r"),
         [](ParamSessionTest &T) { T.Trx->Search(); },
         [](ParamSessionTest &T) {
             T.Load(A);
             return !T.RunToEnd([&](auto AEnd) { return T.Session->QueryCmds({QStringLiteral("UART"), QStringLiteral("MID")}, {}, AEnd); });
         },
         {Sent(A, "AT+UART\r")}},
        {"write, registry cleared after the first device", Sent(A, "AT+MID=x\r"),
         [](ParamSessionTest &T) { T.Trx->Search(); },
         [](ParamSessionTest &T) {
             return !T.RunToEnd([&](auto AEnd) { return !T.Session->WriteCmd(QStringLiteral("MID"), QStringLiteral("x"), AEnd).isEmpty(); });
         },
         {Sent(A, "AT+MID=x\r")}},
        {"write, session freed after the first device", Sent(A, "AT+MID=x\r"),
         [](ParamSessionTest &T) { T.Session.reset(); },
         [](ParamSessionTest &T) {
             return !T.RunToEnd([&](auto AEnd) { return !T.Session->WriteCmd(QStringLiteral("MID"), QStringLiteral("x"), AEnd).isEmpty(); });
         },
         {Sent(A, "AT+MID=x\r")}},
        {"import, session freed between two packets", Sent(C, "AT+A=1\r\n"),
         [](ParamSessionTest &T) { T.Session.reset(); },
         [](ParamSessionTest &T) {
             return !T.RunToEnd([&](auto AEnd) { return T.Session->Import(T.ImportLines, AEnd); });
         },
         {Sent(A, "AT+A=1\r\n"), Sent(C, "AT+A=1\r\n")}},
        {"configuration-state entry, session freed before \"a\"", QStringLiteral("-: +++"),
         [](ParamSessionTest &T) { T.Session.reset(); },
         [](ParamSessionTest &T) {
             return !T.RunToEnd([&](auto AEnd) { return T.Session->EnterCfgState(AEnd); });
         },
         {QStringLiteral("-: +++")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        Reset();
        MakeSession(TrSessionCfg{1, 30});
        Trx->iWriteWaitMs = 30;
        DuringPauseAfter(c.sWhen, [&] { c.Free(*this); });
        EXPECT_TRUE(c.Run(*this));
        EXPECT_EQ(Trx->Sent, c.Expected);
    }
}

// Commands asked for while another sequence runs (a category opened during a read) wait for its
// end and go then, if they still may: a newer read rebuilds the orders they belong to, and the
// visibility is asked when they go (the category may have been closed again meanwhile).
TEST_F(ParamSessionTest, CommandsAskedForDuringASequenceAreReadWhenItEnds)
{
    const QStringList readOfA = {Sent(A, "AT+E=ON\r"), Sent(A, "AT+UART\r")};
    const struct
    {
        const char *sName;
        // Runs in the pause after the read's echo, once the commands were asked for.
        std::function<void(ParamSessionTest &T, bool &AbVisible)> Then;
        QStringList Expected;
    } cases[] = {
        {"read after the running read", [](ParamSessionTest &, bool &) {},
         readOfA + QStringList{Sent(A, "AT+MID\r"), Sent(A, "AT+WANN\r")}},
        {"closed again before they could go", [](ParamSessionTest &, bool &AbVisible) { AbVisible = false; },
         readOfA},
        {"dropped by a newer read", [](ParamSessionTest &T, bool &) {
             EXPECT_TRUE(T.Session->QueryDevParams(T.Dev(A), {}, Shown({QStringLiteral("UART")})));
         },
         QStringList{Sent(A, "AT+E=ON\r")} + readOfA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        Reset();
        MakeSession(TrSessionCfg{1, 30});
        Trx->iWriteWaitMs = 30;
        bool visible = true;
        DuringPauseAfter(Sent(A, "AT+E=ON\r"), [&] {
            const int before = int(Trx->Sent.size());
            EXPECT_TRUE(Session->QueryCmdsWhenIdle({QStringLiteral("MID"), QStringLiteral("WANN")},
                                                   [&](const TQueryOrder &) { return visible; }));
            EXPECT_EQ(Trx->Sent.size(), before);
            c.Then(*this, visible);
        });
        std::optional<bool> done;
        ASSERT_TRUE(Session->QueryDevParams(Dev(A), {}, Shown({QStringLiteral("UART")}), [&](bool AbDone) { done = AbDone; }));
        EXPECT_TRUE(WaitFor([&] { return done.has_value() && !Session->IsBusy(); }));
        EXPECT_EQ(Trx->Sent, c.Expected);
    }
}

// An import goes to the devices ticked when it starts, to its end: ticks changed in one of its
// pauses (a click with "auto single" unticks the others) do not redirect the rest.
TEST_F(ParamSessionTest, ImportGoesToTheDevicesTickedWhenItStarts)
{
    MakeSession(TrSessionCfg{1, 30, 2});
    DuringPauseAfter(Sent(C, "AT+A=1\r\n"), [&] {
        Dev(A)->SetDbChecked(false);
        Dev(B)->SetDbChecked(true);
        Dev(C)->SetDbChecked(false);
    });
    EXPECT_TRUE(RunToEnd([&](auto AEnd) { return Session->Import(ImportLines.mid(0, 2), AEnd); }));
    EXPECT_EQ(Trx->Sent, (QStringList{Sent(A, "AT+A=1\r\n"), Sent(C, "AT+A=1\r\n"), Sent(A, "AT+B=2\r\n"),
                                      Sent(C, "AT+B=2\r\n")}));
}

// A read stopped by a newer one leaves the orders it had not sent as they were: not waiting for a
// reply that cannot come, so that no tally or export takes them for pending.
TEST_F(ParamSessionTest, OrdersARunningReadHadNotSentStayUnexecutedAfterATakeover)
{
    MakeSession(TrSessionCfg{1, 30});
    DuringPauseAfter(Sent(A, "AT+UART\r"), [&] { EXPECT_TRUE(Session->QueryDevParams(Dev(B), {}, Shown({QStringLiteral("UART")}))); });
    EXPECT_FALSE(RunToEnd([&](auto AEnd) {
        return Session->QueryDevParams(Dev(A), {}, Shown({QStringLiteral("UART"), QStringLiteral("MID"), QStringLiteral("WANN")}), AEnd);
    }));
    EXPECT_TRUE(WaitFor([&] { return !Session->IsBusy(); }));
    const TOrders &orders = Dev(A)->Orders();
    EXPECT_EQ(orders.FindQueryCmd(QStringLiteral("UART"))->OrderStatus(), osWaitResult);
    for (const char *word : {"MID", "WANN", "PING"})
        EXPECT_EQ(orders.FindQueryCmd(QLatin1String(word))->OrderStatus(), osUnExecuted) << word;
}

TEST_F(ParamSessionTest, ModulesSequencesRunSideBySideEachWithItsOwnPacing)
{
    // Three packets for each of A and B with a pause of 150 ms after each: side by side, both
    // modules' packets go out interleaved (neither waits for the other's pause), each module's
    // gaps at least the pause. A sequence for a module already held, and one of the whole
    // session, are refused meanwhile; a read takes over from both.
    constexpr int PauseMs = 150;
    const auto packets = [](TDevice *ADev) {
        auto seq = std::make_unique<TSequence>();
        for (const char *text : {"AT+A=1\r", "AT+B=2\r", "AT+C=3\r"})
            seq->Add(TrSeqStep::Send(stDevice, ADev, QString::fromLatin1(text), PauseMs));
        return seq;
    };
    QVector<bool> busyChanges;
    Session->RegisterOnBusyChanged([&] { busyChanges << Session->IsBusy(); });
    std::optional<bool> endA;
    std::optional<bool> endB;
    ASSERT_TRUE(Session->RunOn(Dev(A), packets(Dev(A)), [&](bool AbDone) { endA = AbDone; }));
    ASSERT_TRUE(Session->RunOn(Dev(B), packets(Dev(B)), [&](bool AbDone) { endB = AbDone; }));
    EXPECT_TRUE(Session->IsHeld(Dev(A)) && Session->IsHeld(Dev(B)) && !Session->IsHeld(Dev(C)));
    const qsizetype sentBefore = Trx->Sent.size();
    EXPECT_FALSE(Session->RunOn(Dev(A), packets(Dev(A)), {}));
    EXPECT_FALSE(Session->SendText(QStringLiteral("AT+S\r"), Dev(C)));
    EXPECT_FALSE(Session->BuildReadOrders(Dev(B), {}, {}));
    EXPECT_EQ(Trx->Sent.size(), sentBefore);
    ASSERT_TRUE(WaitFor([&] { return endA && endB; }));
    EXPECT_TRUE(*endA && *endB);
    EXPECT_EQ(busyChanges, (QVector<bool>{true, false}));
    EXPECT_EQ(Trx->Sent, (QStringList{Sent(A, "AT+A=1\r"), Sent(B, "AT+A=1\r"), Sent(A, "AT+B=2\r"), Sent(B, "AT+B=2\r"),
                                      Sent(A, "AT+C=3\r"), Sent(B, "AT+C=3\r")}));
    for (const QString &mac : {A, B}) {
        QList<qint64> at;
        for (qsizetype i = 0; i < Trx->Sent.size(); ++i)
            if (Trx->Sent.at(i).startsWith(mac))
                at << Trx->SentAtMs.at(i);
        for (qsizetype i = 1; i < at.size(); ++i)
            EXPECT_GE(at.at(i) - at.at(i - 1), PauseMs) << mac.toStdString() << " packet " << i;
    }

    // A read of C takes over from both modules' sequences: their ends hear false.
    endA.reset();
    endB.reset();
    ASSERT_TRUE(Session->RunOn(Dev(A), packets(Dev(A)), [&](bool AbDone) { endA = AbDone; }));
    ASSERT_TRUE(Session->RunOn(Dev(B), packets(Dev(B)), [&](bool AbDone) { endB = AbDone; }));
    EXPECT_TRUE(RunToEnd([&](auto AEnd) { return Session->QueryDevParams(Dev(C), {}, Shown({QStringLiteral("MID")}), AEnd); }));
    EXPECT_EQ(endA, std::optional<bool>(false));
    EXPECT_EQ(endB, std::optional<bool>(false));
    EXPECT_EQ(Trx->Sent.mid(Trx->Sent.size() - 2), (QStringList{Sent(C, "AT+E=ON\r"), Sent(C, "AT+MID\r")}));
}

// A read lasts until its replies are in: a module that answers late keeps the session busy (a
// write is refused) after the last packet has gone, and the read ends with the reply. A module
// that never answers ends it when the reply wait is over.
TEST_F(ParamSessionTest, AReadEndsWhenItsRepliesAreInOrTheirWaitIsOver)
{
    TrSessionCfg cfg{1, 0};
    cfg.iReplyWaitMs = 30000;
    MakeSession(cfg);
    TDevice *a = Dev(A);
    bool refusedAfterLastPacket = false;
    Trx->AfterSend = [&](TDevice *ADev, const QString &AsStr) {
        if (AsStr != QLatin1String("AT+MID\r"))
            return;
        // After the last packet's pause, the write is refused; then the module answers.
        QTimer::singleShot(50, Trx.get(), [&, ADev] {
            refusedAfterLastPacket = Session->IsBusy() && Session->WriteCmd(QStringLiteral("MID"), QStringLiteral("x")).isEmpty();
            Trx->PerformParseOrder(ADev, QStringLiteral("AT+MID\r\r\n+MID:m\r\n"));
        });
    };
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(RunToEnd([&](auto AEnd) { return Session->QueryDevParams(a, {}, Shown({QStringLiteral("MID")}), AEnd); }));
    EXPECT_TRUE(refusedAfterLastPacket);
    EXPECT_EQ(a->Orders().FindQueryCmd(QStringLiteral("MID"))->OrderStatus(), osSuccess);
    EXPECT_LT(took.elapsed(), 20000);
    EXPECT_EQ(Trx->Texts(), (QStringList{QStringLiteral("AT+E=ON\r"), QStringLiteral("AT+MID\r")}));

    cfg.iReplyWaitMs = 200;
    MakeSession(cfg);
    Trx->AfterSend = nullptr;
    took.restart();
    ASSERT_TRUE(RunToEnd([&](auto AEnd) { return Session->QueryDevParams(a, {}, Shown({QStringLiteral("MID")}), AEnd); }));
    EXPECT_GE(took.elapsed(), 200);
    EXPECT_EQ(a->Orders().FindQueryCmd(QStringLiteral("MID"))->OrderStatus(), osWaitResult);
}

// A query's reply that comes after a write of the command tells what the module held before the
// write: the value entered stays the command's value and is not confirmed (write and verify reads
// it back; an export leaves it out). A query sent after the entry confirms as always.
TEST_F(ParamSessionTest, AReplyToAQuerySentBeforeAWriteNeitherReplacesNorConfirmsTheValueEntered)
{
    TrSessionCfg cfg{1, 0};
    cfg.iReplyWaitMs = 0;
    MakeSession(cfg);
    TDevice *a = Dev(A);
    ASSERT_TRUE(RunToEnd([&](auto AEnd) { return Session->QueryDevParams(a, {}, Shown({QStringLiteral("MID")}), AEnd); }));
    TQueryOrder *mid = a->Orders().FindQueryCmd(QStringLiteral("MID"));
    ASSERT_EQ(mid->OrderStatus(), osWaitResult);
    const auto enter = [&](const QString &AsValue) {
        SetCmdValues(*mid, 1, AsValue);
        mid->Params().SetCurrent(1);
        ASSERT_FALSE(Session->WriteCmd(QStringLiteral("MID"), AsValue).isEmpty());
    };
    enter(QStringLiteral("555"));
    Trx->PerformParseOrder(a, QStringLiteral("AT+MID\r\r\n+MID:300\r\n"));
    EXPECT_EQ(mid->Params().GetItem(0)->iCurrent(), 1);
    EXPECT_EQ(mid->Params().GetItem(0)->sParamValue(), QStringLiteral("555"));
    EXPECT_NE(mid->OrderStatus(), osSuccess);
    Trx->PerformParseOrder(a, QStringLiteral("AT+MID=555\r\r\nOK\r\n"));
    EXPECT_EQ(mid->Params().GetItem(0)->iCurrent(), 1);
    EXPECT_NE(mid->OrderStatus(), osSuccess);

    // Read again after the entry: the reply is the module's answer to it.
    ASSERT_TRUE(RunToEnd([&](auto AEnd) { return Session->QueryCmds({QStringLiteral("MID")}, {}, AEnd); }));
    Trx->PerformParseOrder(a, QStringLiteral("AT+MID\r\r\n+MID:555\r\n"));
    EXPECT_EQ(mid->OrderStatus(), osSuccess);
    EXPECT_EQ(mid->Params().GetItem(0)->iCurrent(), 0);
}

// A write or an import to ticked modules of which several share an address is refused with a
// line for every module refused, not only the first.
TEST_F(ParamSessionTest, ARefusalForSharedAddressesNamesEveryModuleRefused)
{
    Session.reset();
    Trx = std::make_unique<TRecordingTrx>(nullptr);
    // A and B share one address, C and D another; E has its own.
    const std::pair<const char *, const char *> modules[] = {{"0A0000000001", "10.0.0.7"}, {"0A0000000002", "10.0.0.7"},
                                                             {"0A0000000003", "10.0.0.8"}, {"0A0000000004", "10.0.0.8"},
                                                             {"0A0000000005", "10.0.0.9"}};
    for (const auto &[mac, ip] : modules) {
        const QString addr = QString::fromLatin1(ip);
        Trx->Devices().AddEx(addr, QStringLiteral("M"), QString::fromLatin1(mac), QStringLiteral("V1"),
                             TrSocketBinding{QStringLiteral("10.0.0.1"), 48899, addr, 48899, 0})->SetDbChecked(true);
    }
    MakeSession(TrSessionCfg{1, 0});
    QStringList told;
    Session->RegisterOnRefused([&](const QString &AsWhy) { told << AsWhy; });
    ASSERT_FALSE(Session->Import(ImportLines));
    EXPECT_TRUE(Trx->Sent.isEmpty());
    ASSERT_EQ(told.size(), 4) << told.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(told.at(i).startsWith(QStringLiteral("MAC %1 ").arg(QString::fromLatin1(modules[i].first)))) << told.at(i).toStdString();
    EXPECT_EQ(Session->SharedAddressRefusal(Session->TickedDevs()), told.join(QLatin1Char('\n')));
}
