// The serial transceiver: its implicit device, the line settings it passes to the port, and whole
// exchanges with a module played on a pseudo-terminal.

#include "fake_log_box.h"
#include "pty_module.h"
#include "session/uParamSession.h"
#include "settings/uLanguageRes.h"
#include "support/uPublic.h"
#include "transport/uUartTrx.h"

#include <QMap>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace SerialLine;

void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

TEST(UartTrx, OneImplicitSelectedDevice)
{
    QObject owner;
    TUartTrx trx(&owner);
    ASSERT_EQ(trx.Devices().Count(), 1);
    TDevice *dev = trx.Devices().GetItem(0);
    EXPECT_TRUE(dev->DbChecked());
    EXPECT_EQ(trx.GetCurrentDev(), dev);

    TDevices others;
    trx.SetCurrentDev(others.Add());
    trx.Search();
    EXPECT_EQ(trx.GetCurrentDev(), dev);
    EXPECT_EQ(trx.Devices().Count(), 1);
    EXPECT_EQ(trx.GetDevsCaption(), GetResStr(resUartEffectDevsHint));

    // An emptied registry gets a new implicit device when one is needed.
    trx.Devices().Clear();
    TDevice *again = trx.GetCurrentDev();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->DbChecked());
    EXPECT_EQ(trx.Devices().Count(), 1);
}

TEST(UartTrx, SetTrxParamPassesTheLineSettings)
{
    QObject owner;
    TUartTrx trx(&owner);
    TCommCtrl &comm = *trx.Comm();
    EXPECT_EQ(comm.parent(), &owner);

    TrOpenCom param;
    param.sComName = QByteArrayLiteral("ttyUSB\xe9");
    param.BaudRate = 56000;
    param.Parity = Space;
    param.ByteSize = _7;
    param.StopBits = _2;
    param.iReadIntervalTimeout = 33;
    param.FcType = ftRtcCts;
    trx.SetTrxParam(&param);
    EXPECT_EQ(comm.CommName(), QStringLiteral("ttyUSB\u00e9"));
    EXPECT_EQ(comm.BaudRate(), 56000u);
    EXPECT_EQ(comm.Parity(), Space);
    EXPECT_EQ(comm.ByteSize(), _7);
    EXPECT_EQ(comm.StopBits(), _2);
    EXPECT_EQ(comm.iReadIntervalTimeout(), 33u);

    struct Case
    {
        TFcType FcType;
        bool bCts;
        TRtsControl Rts;
    };
    // Starting from CTS flow on with RTS handshaking, so that "unchanged" shows.
    const Case cases[] = {{ftNone, false, RtsDisable},
                          {ftXonXoff, false, RtsDisable},
                          {ftRtcCts, true, RtsEnable},
                          {TFcType(7), true, RtsHandshake}};
    for (const Case &c : cases) {
        comm.SetbOutxCtsFlow(true);
        comm.SetRtsControl(RtsHandshake);
        param.FcType = c.FcType;
        trx.SetTrxParam(&param);
        EXPECT_EQ(comm.bOutxCtsFlow(), c.bCts) << int(c.FcType);
        EXPECT_EQ(comm.RtsControl(), c.Rts) << int(c.FcType);
    }

    // No record, or another transceiver's record: nothing changes.
    struct TOtherParam : TrTrxParam
    {
    } other;
    trx.SetTrxParam(nullptr);
    trx.SetTrxParam(&other);
    EXPECT_EQ(comm.BaudRate(), 56000u);
    EXPECT_EQ(comm.RtsControl(), RtsHandshake);
}

TEST(UartTrx, APortThatCannotBeOpened)
{
    QObject owner;
    TUartTrx trx(&owner);
    TrOpenCom param;
    param.sComName = QByteArrayLiteral("/dev/orv-no-such-port");
    trx.SetTrxParam(&param);
    EXPECT_FALSE(trx.SetIsActive(true));
    EXPECT_FALSE(trx.GetIsActive());
    EXPECT_TRUE(trx.SetIsActive(false));
}

TEST(UartTrx, DebugModeLogsBothDataForms)
{
    QObject owner;
    TUartTrx trx(&owner);
    TFakeLogBox box;
    DebugMode = true;
    EXPECT_EQ(trx.CreatLogCtrl(&box)->DataHexAscType(), haUnknow);
    DebugMode = false;
    TRichEditCtrl *ctrl = trx.CreatLogCtrl(&box);
    EXPECT_EQ(ctrl->DataHexAscType(), haAsc);
    EXPECT_EQ(ctrl, trx.Comm()->LogCtrl());
}

// A module with its echo on, on the master end of a pseudo-terminal: a query is answered with
// its echo and "+word:values", a save with its echo and "OK".
class UartTrxPtyTest : public ::testing::Test
{
protected:
    UartTrxPtyTest()
    {
        FTrx->CreatLogCtrl(&FBox);
        FParam.sComName = FModule.SlavePath().toLocal8Bit();
        FParam.BaudRate = 115200;
        FTrx->SetTrxParam(&FParam);
        FModule.OnCommand = [this](const QByteArray &ACommand) { Answer(ACommand); };
        FSession.RegisterOnRcvQuery([this](TDevice *ADev, TQueryOrder *AOrder) {
            EXPECT_EQ(ADev, FTrx->GetCurrentDev());
            FQueried << AOrder->sCmdWord() + QLatin1Char('=') +
                            (AOrder->OrderStatus() == osSuccess ? ValuesOf(AOrder->Params()) : QStringLiteral("failed"));
        });
        FSession.RegisterOnRcvSave([this](TDevice *, TSaveOrder *AOrder) {
            FSaved << AOrder->sCmdWord() + (AOrder->OrderStatus() == osSuccess ? QStringLiteral(" saved") : QStringLiteral(" failed"));
        });
        // The second part of a reply cut in two goes out once the tool has handled the first.
        FRestTimer.setInterval(5);
        QObject::connect(&FRestTimer, &QTimer::timeout, &FRestTimer, [this] {
            if (RxChunks() > FiRxBeforeRest) {
                FRestTimer.stop();
                FModule.Write(std::exchange(FRest, QByteArray()));
            }
        });
    }

    static QString ValuesOf(const TOdrParams &AParams)
    {
        QStringList values;
        for (int i = 0; i < AParams.Count(); ++i)
            values << AParams.GetItem(i)->sParamQueried();
        return values.join(QLatin1Char(','));
    }

    // Reads the current device's orders as they stand through the session's read sequence (its
    // echo on, then one order per packet with the pauses after each); true once it has ended.
    bool Read()
    {
        const auto done = std::make_shared<std::optional<bool>>();
        if (!FSession.Run(FSession.ReadSequence(FTrx->GetCurrentDev()), [done](bool AbDone) { *done = AbDone; }))
            return false;
        return WaitUntil([&] { return done->has_value(); }) && **done;
    }

    size_t RxChunks() const { return FBox.With(QStringLiteral("[Rx <-]")).size(); }

    void Answer(const QByteArray &ACommand)
    {
        if (!ACommand.startsWith("AT+"))
            return;
        const QByteArray body = ACommand.mid(3, ACommand.size() - 4);
        const qsizetype eq = body.indexOf('=');
        const QByteArray reply = eq >= 0 ? QByteArrayLiteral("\r\nOK\r\n")
                                         : "\r\n+" + body + ':' + FValues.value(body) + "\r\n";
        if (!FbSplitReplies) {
            FModule.Write(ACommand + reply);
            return;
        }
        FModule.Write(ACommand);
        FRest = reply;
        FiRxBeforeRest = RxChunks();
        FRestTimer.start();
    }

    TQueryOrder *AddQuery(const QString &AsWord, int AiParams, bool AbShown = true)
    {
        TQueryOrder *order = FTrx->GetCurrentDev()->Orders().AddQuery(AsWord);
        for (int i = 0; i < AiParams; ++i)
            order->Params().Add();
        order->SetbExpand(AbShown);
        return order;
    }

    TPtyModule FModule;
    QObject FOwner;
    TUartTrx *FTrx = new TUartTrx(&FOwner);
    TParamSession FSession{*FTrx, nullptr, TrSessionCfg{1, DefSendDelayMs}};
    TFakeLogBox FBox;
    TrOpenCom FParam;
    QMap<QByteArray, QByteArray> FValues{{"UART", "115200,8,1,NONE,NFC"}, {"WANN", "DHCP"}};
    bool FbSplitReplies = false;
    QByteArray FRest;
    size_t FiRxBeforeRest = 0;
    QTimer FRestTimer;
    QStringList FQueried;
    QStringList FSaved;
};

TEST_F(UartTrxPtyTest, OpensWithTheChosenLineSettings)
{
    FParam.BaudRate = 43000;
    FParam.Parity = Mark;
    FParam.FcType = ftRtcCts;
    FTrx->SetTrxParam(&FParam);
    ASSERT_TRUE(FTrx->SetIsActive(true)) << FBox.Entries.back().Text().toStdString();
    EXPECT_TRUE(FTrx->GetIsActive());
    EXPECT_EQ(FBox.Entries.back().Text(), FModule.SlavePath() + QStringLiteral(" (43000,Mark,_8,_1,20) Opend "));

    // A pseudo-terminal keeps the parity kind but clears its enable bit and the data-bit count.
    TKernelTermios2 line = FModule.LineSettings();
    EXPECT_EQ(line.c_cflag & CBAUD, KernelBOTHER);
    EXPECT_EQ(line.c_ospeed, 43000u);
    EXPECT_EQ(line.c_cflag & (CMSPAR | PARODD), tcflag_t(CMSPAR | PARODD));
    EXPECT_TRUE(line.c_cflag & CRTSCTS);

    // New settings reach the open line at once, the parity with the others and by itself.
    FParam.BaudRate = 230400;
    FParam.Parity = Space;
    FParam.FcType = ftXonXoff;
    FTrx->SetTrxParam(&FParam);
    line = FModule.LineSettings();
    EXPECT_EQ(line.c_ospeed, 230400u);
    EXPECT_FALSE(line.c_cflag & CRTSCTS);
    EXPECT_FALSE(line.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(line.c_cflag & (CMSPAR | PARODD), tcflag_t(CMSPAR));
    FParam.Parity = Odd;
    FTrx->SetTrxParam(&FParam);
    EXPECT_EQ(FModule.LineSettings().c_cflag & (CMSPAR | PARODD), tcflag_t(PARODD));
    FParam.Parity = Space;
    FTrx->SetTrxParam(&FParam);
    for (const TLogEntry &e : FBox.With(QStringLiteral("[Warn]")))
        ADD_FAILURE() << e.Text().toStdString();

    ASSERT_TRUE(FTrx->SetIsActive(true)) << FBox.Entries.back().Text().toStdString();
    EXPECT_EQ(FModule.LineSettings().c_cflag & (CMSPAR | PARODD), tcflag_t(CMSPAR));
}

TEST_F(UartTrxPtyTest, TheReadIntervalOfOpenHoldsUntilTheNextOpen)
{
    // The serial bar passes its whole record, with 20 ms, on every change it sees.
    FParam.BaudRate = 2400;
    FTrx->SetTrxParam(&FParam);
    ASSERT_TRUE(FTrx->SetIsActive(true));
    TCommCtrl *comm = FTrx->Comm();
    EXPECT_EQ(comm->iReadIntervalTimeout(), 236u);
    FParam.StopBits = _2;
    FTrx->SetTrxParam(&FParam);
    EXPECT_EQ(comm->iReadIntervalTimeout(), 236u);

    // A reply with a pause inside reaches the parser whole: its values are not cut.
    FModule.OnCommand = [this](const QByteArray &ACommand) {
        if (!ACommand.startsWith("AT+UART"))
            return Answer(ACommand);
        FModule.Write(ACommand + "\r\n+UART:115200,");
        QTimer::singleShot(40, [this] { FModule.Write("8,1,NONE,NFC\r\n"); });
    };
    AddQuery(QStringLiteral("UART"), 5);
    ASSERT_TRUE(Read());
    ASSERT_TRUE(WaitUntil([&] { return !FQueried.isEmpty(); }));
    EXPECT_EQ(FQueried, QStringList{QStringLiteral("UART=115200,8,1,NONE,NFC")});

    // A new rate on the open line brings the interval that suits it; the next open keeps to it.
    FParam.BaudRate = 115200;
    FTrx->SetTrxParam(&FParam);
    EXPECT_EQ(comm->iReadIntervalTimeout(), 20u);
    FParam.BaudRate = 9600;
    FTrx->SetTrxParam(&FParam);
    EXPECT_EQ(comm->iReadIntervalTimeout(), 148u);
    ASSERT_TRUE(FTrx->SetIsActive(true));
    EXPECT_EQ(comm->iReadIntervalTimeout(), 148u);
}

TEST_F(UartTrxPtyTest, QueryAndSaveRoundTrip)
{
    ASSERT_TRUE(FTrx->SetIsActive(true));
    TDevice *dev = FTrx->GetCurrentDev();
    TQueryOrder *uart = AddQuery(QStringLiteral("UART"), 5);
    TQueryOrder *hidden = AddQuery(QStringLiteral("WEBU"), 2, false);
    TQueryOrder *wann = AddQuery(QStringLiteral("WANN"), 1);

    ASSERT_TRUE(Read());
    ASSERT_TRUE(WaitUntil([&] { return FQueried.size() == 2; }));
    EXPECT_EQ(FQueried, (QStringList{QStringLiteral("UART=115200,8,1,NONE,NFC"), QStringLiteral("WANN=DHCP")}));
    EXPECT_EQ(uart->OrderStatus(), osSuccess);
    EXPECT_EQ(wann->OrderStatus(), osSuccess);
    EXPECT_EQ(hidden->OrderStatus(), osUnExecuted);
    EXPECT_EQ(FModule.Received(), "AT+E=ON\rAT+UART\rAT+WANN\r");
    // The line stays quiet for its pause after each packet, and after a query's packet for the
    // read's own too (a few milliseconds can be lost in the measuring, a pause left out loses 80 or 200).
    const auto &arrivals = FModule.Arrivals();
    ASSERT_EQ(arrivals.size(), 3);
    constexpr qint64 measuringSlackMs = 10;
    EXPECT_GE(arrivals[1].iAtMs - arrivals[0].iAtMs, TUartTrx::WriteWaitMs - measuringSlackMs);
    EXPECT_GE(arrivals[2].iAtMs - arrivals[1].iAtMs, TUartTrx::WriteWaitMs + DefSendDelayMs - measuringSlackMs);

    TSaveOrder *save = dev->Orders().AddSave(QStringLiteral("WANN"), QStringLiteral("STATIC,10.0.0.7"));
    FTrx->SendOrderToDev(dev, save);
    ASSERT_TRUE(WaitUntil([&] { return !FSaved.isEmpty(); }));
    EXPECT_EQ(FSaved, QStringList{QStringLiteral("WANN saved")});
    EXPECT_TRUE(FModule.Received().endsWith("AT+WANN=STATIC,10.0.0.7\r"));
}

TEST_F(UartTrxPtyTest, AReplyCutAcrossChunksStillMatches)
{
    FbSplitReplies = true;
    ASSERT_TRUE(FTrx->SetIsActive(true));
    AddQuery(QStringLiteral("UART"), 5);

    ASSERT_TRUE(Read());
    ASSERT_TRUE(WaitUntil([&] { return FQueried.size() == 1; }));
    EXPECT_EQ(FQueried, QStringList{QStringLiteral("UART=115200,8,1,NONE,NFC")});
    // Each echo and its reply came in two chunks: the echo on's, then the query's.
    const auto rx = FBox.With(QStringLiteral("[Rx <-]"));
    ASSERT_EQ(rx.size(), 4u);
    EXPECT_EQ(rx[2].Msg, (QStringList{QStringLiteral("AT+UART"), QString()}));
}

TEST_F(UartTrxPtyTest, PauseIsOwedAfterAcceptedWritesOnly)
{
    // A closed port takes nothing and owes no pause.
    FTrx->SendStrToDev(FTrx->GetCurrentDev(), QStringLiteral("AT+Z\r"));
    EXPECT_EQ(FBox.Entries.back().Text(), QStringLiteral("Send failure ! the port is not open"));
    EXPECT_EQ(FTrx->TakeWritePauseMs(), 0);

    // Each accepted write owes the line's pause once, to whoever paces the sends.
    ASSERT_TRUE(FTrx->SetIsActive(true));
    FTrx->SendStrToDev(FTrx->GetCurrentDev(), QStringLiteral("AT+Z\r"));
    EXPECT_EQ(FTrx->TakeWritePauseMs(), TUartTrx::WriteWaitMs);
    EXPECT_EQ(FTrx->TakeWritePauseMs(), 0);
}

TEST_F(UartTrxPtyTest, ConfigStateEntryKeepsItsGuardTime)
{
    ASSERT_TRUE(FTrx->SetIsActive(true));
    // As the main window enters the configuration state: the line's pause after "+++", then the
    // pattern's own, before "a".
    bool ended = false;
    ASSERT_TRUE(FSession.EnterCfgState([&](bool) { ended = true; }));
    ASSERT_TRUE(WaitUntil([&] { return ended && FModule.Received() == "+++a"; }));

    const auto &arrivals = FModule.Arrivals();
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_EQ(arrivals[0].Bytes, "+++");
    EXPECT_EQ(arrivals[1].Bytes, "a");
    // The line stays silent for both pauses between the two. Both clocks count whole milliseconds
    // and the reader stamps an arrival when it gets to it, so a few milliseconds of the gap can be
    // lost in the measuring (seen: 498 of 500 on a loaded machine); a pause left out loses 200 or 300.
    constexpr qint64 measuringSlackMs = 10;
    EXPECT_GE(arrivals[1].iAtMs - arrivals[0].iAtMs,
              TUartTrx::WriteWaitMs + TParamSession::EnterCfgPauseMs - measuringSlackMs);
}
