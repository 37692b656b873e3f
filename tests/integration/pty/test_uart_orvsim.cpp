// The serial transceiver against the module simulator on a pseudo-terminal: a whole read of the
// catalogue through the session's read sequence, a save, replies cut across chunks, and the
// configuration-state entry the main window sends.

#include "../../unit/fake_log_box.h"
#include "model/uDmSql.h"
#include "session/uParamSession.h"
#include "session/uWriteVerify.h"
#include "support/uPublic.h"
#include "transport/uUartTrx.h"

#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {
class UartOrvsim : public ::testing::Test
{
protected:
    ~UartOrvsim() override
    {
        FTrx->SetIsActive(false);
        FSim.terminate();
        if (!FSim.waitForFinished(10000))
            FSim.kill();
        FSim.waitForFinished(10000);
    }

    // Starts the simulator with AArgs and opens its line; false when either fails.
    bool StartSim(const QStringList &AArgs)
    {
        FSim.setProgram(QStringLiteral(ORVSIM_EXE));
        FSim.setArguments(QStringList{QStringLiteral("--serial"), QStringLiteral("--catalogue"),
                                      QStringLiteral(ORV_CATALOGUE_DB)} +
                          AArgs);
        QObject::connect(&FSim, &QProcess::readyReadStandardOutput, &FSim,
                         [this] { FsSimOut += FSim.readAllStandardOutput(); });
        FSim.start();
        if (!WaitUntil([&] { return FsSimOut.contains("READY\n") || FSim.state() == QProcess::NotRunning; }, 30000) ||
            FSim.state() == QProcess::NotRunning) {
            ADD_FAILURE() << "orvsim did not start: " << FSim.readAllStandardError().toStdString();
            return false;
        }
        const qsizetype at = FsSimOut.indexOf("PTY ");
        const QByteArray path = FsSimOut.mid(at + 4, FsSimOut.indexOf('\n', at) - at - 4);

        FTrx->CreatLogCtrl(&FBox);
        FSession.RegisterOnRcvQuery([this](TDevice *, TQueryOrder *AOrder) {
            FQueried[AOrder->sCmdWord()] = AOrder->OrderStatus() == osSuccess ? ValuesOf(AOrder) : QStringLiteral("failed");
        });
        FSession.RegisterOnRcvSave([this](TDevice *, TSaveOrder *AOrder) { FSaved << AOrder->OrderStatus(); });
        TrOpenCom param;
        param.sComName = path;
        param.BaudRate = 115200;
        FTrx->SetTrxParam(&param);
        return FTrx->SetIsActive(true);
    }

    static QString ValuesOf(TQueryOrder *AOrder)
    {
        QStringList values;
        for (int i = 0; i < AOrder->Params().Count(); ++i)
            values << AOrder->Params().GetItem(i)->sParamQueried();
        return values.join(QLatin1Char(','));
    }

    TDevice *Dev() { return FTrx->GetCurrentDev(); }

    // Reads the listed commands, or every command of the catalogue, through the session's read
    // sequence as the main window does; returns once the sequence has ended.
    void Read(const QStringList &AWords = {})
    {
        FQueried.clear();
        const auto done = std::make_shared<std::optional<bool>>();
        ASSERT_TRUE(FSession.QueryDevParams(
            Dev(), {},
            [AWords](const TQueryOrder &AOrder) { return AWords.isEmpty() || AWords.contains(AOrder.sCmdWord()); },
            [done](bool AbDone) { *done = AbDone; }));
        ASSERT_TRUE(WaitUntil([&] { return done->has_value(); }, 60000));
        ASSERT_TRUE(**done);
    }

    QProcess FSim;
    QByteArray FsSimOut;
    QObject FOwner;
    TUartTrx *FTrx = new TUartTrx(&FOwner);
    // The [AT] defaults: one command per packet, 80 ms after each.
    TDataModuleSql FCatalogue{QStringLiteral(ORV_CATALOGUE_DB)};
    TParamSession FSession{*FTrx, &FCatalogue, TrSessionCfg{}};
    TFakeLogBox FBox;
    QMap<QString, QString> FQueried;
    QVector<TOrderStatus> FSaved;
};
} // namespace

TEST_F(UartOrvsim, ReadsEveryCommandOfTheCatalogue)
{
    ASSERT_TRUE(StartSim({}));
    Read();
    const int count = Dev()->Orders().Count();
    ASSERT_GT(count, 10);
    ASSERT_TRUE(WaitUntil([&] { return FQueried.size() == count; }, 60000)) << FQueried.size() << " of " << count;
    for (int i = 0; i < count; ++i) {
        TOrder *order = Dev()->Orders().GetItem(i);
        EXPECT_EQ(order->OrderStatus(), osSuccess) << order->sToSendText().toStdString();
    }
    EXPECT_EQ(FQueried.value(QStringLiteral("UART")), QStringLiteral("115200,8,NONE,1,NFC"));
    EXPECT_EQ(FQueried.value(QStringLiteral("MAC")), QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_TRUE(FBox.With(QStringLiteral("[Warn]")).empty());
}

TEST_F(UartOrvsim, SaveThenReadBack)
{
    ASSERT_TRUE(StartSim({}));
    TSaveOrder *save = Dev()->Orders().AddSave(QStringLiteral("UART"), QStringLiteral("9600,7,EVEN,2,FC"));
    FTrx->SendStrToDev(Dev(), QStringLiteral("AT+E=ON\r"));
    FTrx->SendOrderToDev(Dev(), save);
    ASSERT_TRUE(WaitUntil([&] { return !FSaved.isEmpty(); }));
    EXPECT_EQ(FSaved, QVector<TOrderStatus>{osSuccess});

    // A value the module refuses: the reply is an error, so the setting fails.
    TSaveOrder *bad = Dev()->Orders().AddSave(QStringLiteral("UART"), QStringLiteral("9600,9"));
    FTrx->SendOrderToDev(Dev(), bad);
    ASSERT_TRUE(WaitUntil([&] { return FSaved.size() == 2; }));
    EXPECT_EQ(FSaved[1], osFailure);

    Read({QStringLiteral("UART")});
    ASSERT_TRUE(WaitUntil([&] { return FQueried.contains(QStringLiteral("UART")); }));
    EXPECT_EQ(FQueried.value(QStringLiteral("UART")), QStringLiteral("9600,7,EVEN,2,FC"));
}

TEST_F(UartOrvsim, RepliesCutAcrossChunks)
{
    // Pieces of 7 bytes, far apart: the echo "AT+E\r\r\n" ends one piece and "+E:ON\r\n" is the
    // next, so the echo ends one chunk and the reply comes in the next.
    ASSERT_TRUE(StartSim({QStringLiteral("--split"), QStringLiteral("7"), QStringLiteral("--split-gap-ms"),
                          QStringLiteral("300")}));
    Read({QStringLiteral("E")});
    ASSERT_TRUE(WaitUntil([&] { return FQueried.contains(QStringLiteral("E")); }));
    EXPECT_EQ(FQueried.value(QStringLiteral("E")), QStringLiteral("ON"));
    const auto rx = FBox.With(QStringLiteral("[Rx <-]"));
    ASSERT_GE(rx.size(), 2u);
    EXPECT_TRUE(rx[rx.size() - 2].Text().endsWith(QStringLiteral("AT+E\n\n")));
    EXPECT_EQ(rx.back().Text(), QStringLiteral("+E:ON\n"));

}

TEST_F(UartOrvsim, AReplyLineCutInTwoKeepsItsFirstPart)
{
    // Pieces of 9 bytes: "AT+MID\r\r\n", then "+MID:SENo", then "de-100\r\n". The line in the
    // second chunk is taken as the whole reply; the rest only becomes the previous line.
    ASSERT_TRUE(StartSim({QStringLiteral("--split"), QStringLiteral("9"), QStringLiteral("--split-gap-ms"),
                          QStringLiteral("300")}));
    Read({QStringLiteral("MID")});
    ASSERT_TRUE(WaitUntil([&] { return FQueried.contains(QStringLiteral("MID")); }));
    EXPECT_EQ(FQueried.value(QStringLiteral("MID")), QStringLiteral("SENo"));
    EXPECT_TRUE(WaitUntil([&] { return Dev()->Orders().sPriorRcv() == QStringLiteral("de-100"); }));
    EXPECT_EQ(FQueried.value(QStringLiteral("MID")), QStringLiteral("SENo"));
}

TEST_F(UartOrvsim, ConfigStateEntryFromDataTransmission)
{
    ASSERT_TRUE(StartSim({QStringLiteral("--data-mode"), QStringLiteral("--trace")}));
    const auto entered = std::make_shared<std::optional<bool>>();
    ASSERT_TRUE(FSession.EnterCfgState([entered](bool AbDone) { *entered = AbDone; }));
    ASSERT_TRUE(WaitUntil([&] { return entered->has_value(); }));
    ASSERT_TRUE(**entered);
    ASSERT_TRUE(WaitUntil([&] { return FsSimOut.contains("STATE 0A1B2C3D4E5F config"); }));
    ASSERT_TRUE(WaitUntil([&] { return FBox.With(QStringLiteral("[Rx <-]")).size() >= 2; }));
    const auto rx = FBox.With(QStringLiteral("[Rx <-]"));
    EXPECT_EQ(rx[0].Text(), QStringLiteral("a"));
    EXPECT_EQ(rx[1].Text(), QStringLiteral("+ok"));

    // The module saw the line quiet for the pattern's pause between "+++" and "a", less the
    // milliseconds the measuring itself loses: the simulator stamps "+++" when its reader gets to
    // it, on a loaded machine a little after it arrived. A pause left out still fails.
    constexpr int measuringSlackMs = 10;
    const QByteArray gapTag = "GAP 0A1B2C3D4E5F ";
    const qsizetype at = FsSimOut.indexOf(gapTag);
    ASSERT_GE(at, 0);
    const qsizetype from = at + gapTag.size();
    EXPECT_GE(FsSimOut.mid(from, FsSimOut.indexOf('\n', from) - from).toInt(), TParamSession::EnterCfgPauseMs - measuringSlackMs);

    Read({QStringLiteral("WMODE")});
    ASSERT_TRUE(WaitUntil([&] { return FQueried.contains(QStringLiteral("WMODE")); }));
    EXPECT_NE(FQueried.value(QStringLiteral("WMODE")), QStringLiteral("failed"));

    // Leaving the configuration state: the module is back in data transmission.
    ASSERT_TRUE(FSession.ExitCfgState());
    EXPECT_TRUE(WaitUntil([&] { return FsSimOut.contains("STATE 0A1B2C3D4E5F data"); }));
}

// Write and verify on the line with a module that answers after the write's pause: the save's
// reply ends the wait for it, and still every text goes in a write of its own, the line's pause
// after each, so the module gets them one by one as the simulator's trace shows.
TEST_F(UartOrvsim, WriteAndVerifyKeepsTheLinesPauseAfterAReply)
{
    ASSERT_TRUE(StartSim({QStringLiteral("--delay-ms"), QStringLiteral("300"), QStringLiteral("--trace")}));
    std::optional<QVector<TrReadBack>> results;
    ASSERT_TRUE(WriteAndReadBack(FSession, {{QStringLiteral("MID"), QStringLiteral("Gap-7")}}, 20000,
                                 [&](const QVector<TrReadBack> &AResults, bool) { results = AResults; }));
    ASSERT_TRUE(WaitUntil([&] { return results.has_value(); }, 60000));
    ASSERT_EQ(results->size(), 1);
    EXPECT_TRUE(results->first().bTaken()) << results->first().Values.join(QLatin1Char(',')).toStdString();

    const QByteArray rx = "RX 0A1B2C3D4E5F pty ";
    QStringList chunks;
    for (const QByteArray &line : FsSimOut.split('\n'))
        if (line.startsWith(rx))
            chunks << QString::fromLatin1(line.mid(rx.size()));
    EXPECT_EQ(chunks, (QStringList{QStringLiteral("AT+MID=Gap-7\\r"), QStringLiteral("AT+E=ON\\r"), QStringLiteral("AT+MID\\r")}))
        << chunks.join(QLatin1Char('|')).toStdString();
}
