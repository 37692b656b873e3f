// The campaign engine against a subject that records what it is asked to do; the test plays the
// modules (their BOOTP requests, read requests and transfer ends). The engine runs on its own
// timers: the test waits for what it expects, never for a time.

#include "event_wait.h"
#include "recording_subject.h"

#include "fwup/uFwUpCampaign.h"
#include "settings/uLanguageRes.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TrModule
{
    QString sMac;
    QString sIp;
};

const TrModule Modules[] = {
    {QStringLiteral("0A0000000001"), QStringLiteral("10.0.0.11")},
    {QStringLiteral("0A0000000002"), QStringLiteral("10.0.0.12")},
    {QStringLiteral("0A0000000003"), QStringLiteral("10.0.0.13")},
    {QStringLiteral("0A0000000004"), QStringLiteral("10.0.0.14")},
};

struct Campaign : ::testing::Test
{
    QTemporaryDir dir;
    std::shared_ptr<TRecordingSubject> subject = std::make_shared<TRecordingSubject>();
    std::unique_ptr<TFwUpCampaign> campaign;
    int iEnded = 0;
    int iMaxRunning = 0;

    void TearDown() override
    {
        campaign.reset();
        subject->Observers.clear();
    }

    void Make(int AiModules, int AiParallel, int AiRetries)
    {
        QFile file(dir.filePath(QStringLiteral("fw.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("ORV1") + QByteArray(3000, 'x'));
        file.close();
        TrFwUpCampaignCfg cfg;
        cfg.sFile = file.fileName();
        cfg.iParallel = AiParallel;
        cfg.iRetries = AiRetries;
        std::vector<TrFwUpRow> rows;
        for (int i = 0; i < AiModules; ++i) {
            TrFwUpRow row;
            row.sMac = Modules[i].sMac;
            row.sIp = Modules[i].sIp;
            row.sLocal = QStringLiteral("10.0.0.1");
            row.iBinding = 1;
            rows.push_back(row);
        }
        campaign = std::make_unique<TFwUpCampaign>(subject, cfg, std::move(rows), nullptr);
        QObject::connect(campaign.get(), &TFwUpCampaign::Ended, campaign.get(), [this] { ++iEnded; });
        QObject::connect(campaign.get(), &TFwUpCampaign::RowChanged, campaign.get(), [this] {
            iMaxRunning = std::max(iMaxRunning, campaign->Count(TrFwUpRow::rsRunning));
        });
    }

    // The upgrade-mode requests so far, as the modules' numbers (1-based) in the order sent.
    QList<int> Requested() const
    {
        QList<int> order;
        for (const QString &request : subject->UpModeRequests) {
            for (int i = 0; i < 4; ++i)
                if (request.startsWith(Modules[i].sMac))
                    order << i + 1;
        }
        return order;
    }

    bool WaitRequested(const QList<int> &AOrder)
    {
        return WaitFor([&] { return Requested() == AOrder; });
    }

    // Module AiModule (1-based) in upgrade mode: its BOOTP request and its read request; the
    // peer of the transfer granted.
    TrTftpPeer Grant(int AiModule)
    {
        const TrModule &module = Modules[AiModule - 1];
        subject->NotifyBootpPkt(Request(QByteArray::fromHex(module.sMac.toLatin1()), "ORV1"), FromModule());
        bool grant = false;
        std::unique_ptr<QIODevice> stream;
        const TrTftpPeer peer{module.sIp, uint16_t(3000 + AiModule)};
        subject->NotifyReadFile(peer, grant, stream);
        EXPECT_TRUE(grant) << AiModule;
        return peer;
    }

    // Module AiModule in upgrade mode: its BOOTP request with ATag and, when the tag is the
    // file's, its read request and the end of its transfer.
    void Answer(int AiModule, const QByteArray &ATag = "ORV1", bool AbTransferred = true)
    {
        if (ATag != "ORV1") {
            const TrModule &module = Modules[AiModule - 1];
            subject->NotifyBootpPkt(Request(QByteArray::fromHex(module.sMac.toLatin1()), ATag), FromModule());
            return;
        }
        subject->NotifyTftpTransferComplete(AbTransferred, Grant(AiModule));
    }

    const TrFwUpRow &Row(int AiModule) const { return campaign->Rows()[size_t(AiModule - 1)]; }
};

TEST_F(Campaign, AtMostParallelModulesRunAndTheOthersFollowInListOrder)
{
    Make(4, 2, 0);
    ASSERT_TRUE(campaign->Start());
    EXPECT_EQ(Requested(), (QList<int>{1, 2}));
    EXPECT_EQ(campaign->WaitingCount(), 2);

    // The second ends first: the third takes its place, not a later one.
    Answer(2);
    ASSERT_TRUE(WaitRequested({1, 2, 3}));
    EXPECT_EQ(Row(2).State, TrFwUpRow::rsSucceeded);
    Answer(1);
    ASSERT_TRUE(WaitRequested({1, 2, 3, 4}));
    Answer(3);
    Answer(4);
    ASSERT_TRUE(WaitFor([&] { return campaign->bEnded(); }));
    EXPECT_EQ(iEnded, 1);
    EXPECT_EQ(iMaxRunning, 2);
    EXPECT_EQ(campaign->Count(TrFwUpRow::rsSucceeded), 4);
    for (int module = 1; module <= 4; ++module) {
        EXPECT_EQ(Row(module).iAttempts, 1);
        EXPECT_EQ(Row(module).iStep, TDevFwUp::fsTransferFile);
        EXPECT_EQ(Row(module).sNote, GetResStr(resSuccess));
    }
    // Every procedure has left the server.
    EXPECT_TRUE(subject->Observers.empty());
}

TEST_F(Campaign, AFailedModuleStartsAgainAfterTheOthersOfItsRoundAndFailsWhenItsRetriesAreUsed)
{
    Make(3, 1, 1);
    ASSERT_TRUE(campaign->Start());
    Answer(1, "ORV1", false); // the transfer failed
    ASSERT_TRUE(WaitRequested({1, 2}));
    EXPECT_EQ(Row(1).State, TrFwUpRow::rsWaiting);
    Answer(2);
    ASSERT_TRUE(WaitRequested({1, 2, 3}));
    Answer(3);
    ASSERT_TRUE(WaitRequested({1, 2, 3, 1}));
    Answer(1, "ORV1", false);
    ASSERT_TRUE(WaitFor([&] { return campaign->bEnded(); }));

    EXPECT_EQ(Row(1).State, TrFwUpRow::rsFailed);
    EXPECT_EQ(Row(1).Result(), QStringLiteral("failure"));
    EXPECT_EQ(Row(1).iAttempts, 2);
    EXPECT_EQ(Row(1).iStep, TDevFwUp::fsTransferFile);
    EXPECT_EQ(Row(1).sNote, GetResStr(resFailure));
    EXPECT_EQ(Row(2).State, TrFwUpRow::rsSucceeded);
    EXPECT_EQ(Row(3).State, TrFwUpRow::rsSucceeded);
    EXPECT_EQ(iMaxRunning, 1);
    // What became of each: the one refused for its tag asked by BOOTP and is left in upgrade mode.
    EXPECT_EQ(Row(1).OutcomeText(), QStringLiteral("left in upgrade mode"));
    EXPECT_EQ(Row(2).OutcomeText(), QStringLiteral("took the image"));
    for (const int module : {1, 2, 3})
        EXPECT_TRUE(Row(module).StartTime.isValid() && Row(module).StartTime <= Row(module).EndTime) << module;
}

TEST_F(Campaign, StopInterruptsTheRunningModuleAndStartsNoOther)
{
    Make(3, 1, 1);
    QList<int> ended;
    ASSERT_TRUE(campaign->Start());
    QObject::connect(campaign.get(), &TFwUpCampaign::RowEnded, campaign.get(), [&](int AiRow) { ended << AiRow + 1; });
    Answer(1, "ORV1", false); // waits for its retry
    ASSERT_TRUE(WaitRequested({1, 2}));
    ASSERT_EQ(Row(2).State, TrFwUpRow::rsRunning);
    // Module 2 is taking the image: Stop ends its transfer at once, and its row says where the
    // module was stopped, not what the window showed meanwhile.
    const TrTftpPeer transfer = Grant(2);

    campaign->Stop();
    EXPECT_EQ(subject->EndedTransfers, QStringList{QStringLiteral("%1:%2").arg(transfer.sIp).arg(transfer.iPort)});
    EXPECT_EQ(Row(2).iStep, TDevFwUp::fsTransferFile);
    EXPECT_EQ(Row(2).sNote, GetResStr(resFwCampaignInterrupted));
    EXPECT_TRUE(campaign->bEnded());
    EXPECT_TRUE(campaign->bInterrupted());
    EXPECT_EQ(iEnded, 1);
    // The retry keeps its failure, the running module is interrupted, the last never started.
    EXPECT_EQ(Row(1).Result(), QStringLiteral("failure"));
    EXPECT_EQ(Row(2).Result(), QStringLiteral("interrupted"));
    EXPECT_EQ(Row(3).Result(), QStringLiteral("not started"));
    EXPECT_EQ(Row(3).iAttempts, 0);
    EXPECT_EQ(ended.size(), 3);
    // The interrupted one was taking the image: what it does after its transfer was cut cannot be
    // known; the last was never sent anything.
    EXPECT_EQ(Row(1).OutcomeText(), QStringLiteral("left in upgrade mode"));
    EXPECT_EQ(Row(2).OutcomeText(), QStringLiteral("interrupted during the transfer: state unknown"));
    EXPECT_EQ(Row(3).OutcomeText(), QStringLiteral("not started"));
    // The interrupted procedure no longer answers its module and has left the server.
    EXPECT_TRUE(subject->Observers.empty());
    EXPECT_FALSE(Row(2).FwUp->GetbEnable());
    EXPECT_EQ(Requested(), (QList<int>{1, 2}));
    campaign->Stop(); // a second Stop changes nothing
    EXPECT_EQ(iEnded, 1);
}

// The module itself asks for another firmware: another attempt with the same file would fail the
// same way, so its retries are not spent, and its note says what to do.
TEST_F(Campaign, AModuleAskingForAnotherTagIsNotRetried)
{
    Make(2, 1, 2);
    ASSERT_TRUE(campaign->Start());
    Answer(1, "XYZ9");
    ASSERT_TRUE(WaitRequested({1, 2}));
    Answer(2);
    ASSERT_TRUE(WaitFor([&] { return campaign->bEnded(); }));
    EXPECT_EQ(Requested(), (QList<int>{1, 2}));
    EXPECT_EQ(Row(1).State, TrFwUpRow::rsFailed);
    EXPECT_EQ(Row(1).iAttempts, 1);
    EXPECT_EQ(Row(1).iStep, TDevFwUp::fsVerifyInfo);
    EXPECT_EQ(Row(1).sNote, GetResStr(resFwUpTagMismatch).arg(QStringLiteral("\"XYZ9\""), QStringLiteral("\"ORV1\"")));
    EXPECT_EQ(Row(1).FwUp->Outcome(), TDevFwUp::foInUpgradeMode);
}

// A module that took the image before Stop could end its transfer keeps its success.
TEST_F(Campaign, StopKeepsTheSuccessOfAModuleThatTookTheImage)
{
    Make(1, 1, 0);
    ASSERT_TRUE(campaign->Start());
    const TrTftpPeer transfer = Grant(1);
    // The server reports the transfer's end as it ended: completed, before it could be ended.
    subject->NotifyTftpTransferComplete(true, transfer);
    campaign->Stop();
    EXPECT_TRUE(subject->EndedTransfers.isEmpty());
    EXPECT_EQ(Row(1).State, TrFwUpRow::rsSucceeded);
    EXPECT_EQ(Row(1).sNote, GetResStr(resSuccess));
}

TEST_F(Campaign, AServerThatCannotStartStartsNoModule)
{
    subject->bStartable = false;
    Make(2, 8, 3);
    EXPECT_FALSE(campaign->Start());
    EXPECT_TRUE(campaign->bEnded());
    EXPECT_EQ(iEnded, 1);
    EXPECT_EQ(campaign->Count(TrFwUpRow::rsNotStarted), 2);
    EXPECT_EQ(Row(1).Result(), QStringLiteral("not started"));
    EXPECT_EQ(Row(1).sNote, QStringLiteral("the upgrade server could not start"));
    EXPECT_TRUE(subject->UpModeRequests.isEmpty());
}

} // namespace
