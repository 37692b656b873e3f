// The upgrade procedure's steps against a subject that records what it is asked to do: the
// BOOTP checks, the replies and the 30 s waits. Time is the test's own clock, so the waits need
// no waiting.

#include "fwup/uDevFwUp.h"
#include "fwup_fixture.h"

#include <gtest/gtest.h>

namespace {

class DevFwUpSteps : public FwUpFixture
{
protected:
    std::shared_ptr<TDevFwUp> Procedure()
    {
        return std::make_shared<TDevFwUp>(subject, [this] { return nowMs; });
    }

    bool Start(TDevFwUp &AUp, const QString &AsMac = QStringLiteral("0A1B2C3D4E5F"),
               const QString &AsIp = QStringLiteral("10.0.0.9"), const QString &AsFile = QString())
    {
        return AUp.Start(AsFile.isEmpty() ? firmware : AsFile, AsMac, AsIp, QStringLiteral("10.0.0.1"), 1);
    }

    // The procedure's state after a Stop or its end, as a row reports it.
    static QString Steps(const TDevFwUp &AUp)
    {
        QStringList notes;
        for (int step = 0; step < TDevFwUp::fsStepCount; ++step)
            notes << AUp.StepNote(step) + (AUp.StepFailed(step) ? QStringLiteral("!") : QString());
        return QStringLiteral("%1 [%2]").arg(AUp.CurrentStep()).arg(notes.join(QLatin1Char('|')));
    }
    bool Read(quint16 AiPort = 2000, const QString &AsIp = QStringLiteral("10.0.0.9"))
    {
        bool grant = false;
        std::unique_ptr<QIODevice> stream;
        subject->NotifyReadFile({AsIp, AiPort}, grant, stream);
        return grant;
    }

    qint64 nowMs = 1000;
};

// What the module asked for, what the file holds, and how to recover: the module stays in its
// upgrade mode until it is given an image of its own tag.
const QString OwnTagMismatch = QStringLiteral(
    "Firmware does not match: the module asks for tag \"XYZ1\", the file's tag is \"ORV1\". The module was left in "
    "upgrade mode; upgrade it again with a file of tag \"XYZ1\"");

const QByteArray OtherMac = QByteArray::fromHex("0A0000000001");

} // namespace

TEST_F(DevFwUpSteps, AFileOfFourBytesPassesStartButTimesOut)
{
    const QString tagOnly = WriteFile(QStringLiteral("tag.bin"), "ORV1");
    auto up = Procedure();
    ASSERT_TRUE(Start(*up, QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), tagOnly));
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    ASSERT_EQ(subject->Replies.size(), 1u);
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    subject->NotifyReadFile({QStringLiteral("10.0.0.9"), 2000}, grant, stream);
    EXPECT_FALSE(grant) << "a file of four bytes holds no image";
    nowMs += 31000;
    up->Tick();
    EXPECT_TRUE(up->StepFailed(TDevFwUp::fsVerifyInfo));
    EXPECT_EQ(up->StepNote(TDevFwUp::fsVerifyInfo), QStringLiteral("Timeout30s,failure"));
    EXPECT_FALSE(up->GetbEnable());
}


TEST_F(DevFwUpSteps, CountdownThenTimeOutOfTheBootpWait)
{
    auto up = Procedure();
    ASSERT_TRUE(Start(*up));
    up->Tick();
    EXPECT_EQ(TDevFwUp::StepCaption(0, up->StepNote(0)), QStringLiteral("1. Enter upgrade state(30s,Please wait a moment)"));
    nowMs += 30999;
    up->Tick();
    EXPECT_EQ(up->StepNote(0), QStringLiteral("0s,Please wait a moment"));
    EXPECT_TRUE(up->GetbEnable());
    nowMs += 1;
    up->Tick();
    EXPECT_EQ(TDevFwUp::StepCaption(0, up->StepNote(0)), QStringLiteral("1. Enter upgrade state(Timeout30s,failure)"));
    EXPECT_TRUE(up->StepFailed(0));
    EXPECT_FALSE(up->GetbEnable());
}


// A campaign's own wait: counted down in real seconds and named by the time-out. A wait of 59 s
// or more must not start over when the seconds part of the elapsed time does.
TEST_F(DevFwUpSteps, ASetWaitCountsItsOwnSecondsAndTimesOutAfterThem)
{
    for (const int waitS : {5, 59, 60, 90, 600}) {
        nowMs = 1000;
        auto up = Procedure();
        up->SetWaitSeconds(waitS);
        ASSERT_TRUE(Start(*up)) << waitS << ": " << up->sStartRefusal().toStdString();
        nowMs += 1000;
        up->Tick();
        EXPECT_EQ(up->StepNote(0), QStringLiteral("%1s,Please wait a moment").arg(waitS - 1)) << waitS;
        nowMs = 1000 + qint64(waitS) * 1000 + 999;
        up->Tick();
        EXPECT_EQ(up->StepNote(0), QStringLiteral("0s,Please wait a moment")) << waitS;
        EXPECT_TRUE(up->GetbEnable()) << waitS;
        nowMs += 1;
        up->Tick();
        EXPECT_EQ(up->StepNote(0), QStringLiteral("Timeout%1s,failure").arg(waitS)) << waitS;
        EXPECT_FALSE(up->GetbEnable()) << waitS;
        up->Close(); // frees the module's address for the next round
    }
}

TEST_F(DevFwUpSteps, BootpChecks)
{
    struct Case
    {
        const char *what;
        QByteArray mac;
        QByteArray tag;
        TrSocketBinding from;
        bool noChkMac;
        bool replied;
        bool stillWaiting;
        QString verifyNote;
    } cases[] = {
        {"matching", ModuleMac, "ORV1rest", FromModule(), false, true, true, QString()},
        {"another MAC", QByteArray::fromHex("0A0000000001"), "ORV1", FromModule(), false, false, true, QString()},
        {"another MAC, check off", QByteArray::fromHex("0A0000000001"), "ORV1", FromModule(), true, true, true,
         QString()},
        {"another tag", ModuleMac, "XYZ1", FromModule(), false, false, false, OwnTagMismatch},
        {"another tag, check off", ModuleMac, "XYZ1", FromModule(), true, false, false, OwnTagMismatch},
        {"another MAC and tag, check off", QByteArray::fromHex("0A0000000001"), "XYZ1", FromModule(), true, false, true,
         QString()},
        {"source port not 68", ModuleMac, "ORV1",
         [] {
             auto b = FromModule();
             b.iPeerPort = 1068;
             return b;
         }(),
         false, false, true, QString()},
        {"module with an address", ModuleMac, "ORV1",
         [] {
             auto b = FromModule();
             b.sPeerIP = QStringLiteral("10.0.0.9");
             return b;
         }(),
         false, false, true, QString()},
    };
    for (const Case &c : cases) {
        subject->Observers.clear();
        subject = std::make_shared<TRecordingSubject>();
        auto up = Procedure();
        up->SetbNoChkMac(c.noChkMac);
        ASSERT_TRUE(Start(*up)) << c.what;
        subject->NotifyBootpPkt(Request(c.mac, c.tag), c.from);
        EXPECT_EQ(subject->Replies.size(), c.replied ? 1u : 0u) << c.what;
        EXPECT_EQ(up->GetbEnable(), c.stillWaiting) << c.what;
        EXPECT_EQ(up->StepNote(TDevFwUp::fsVerifyInfo), c.verifyNote) << c.what;
        EXPECT_EQ(up->StepFailed(TDevFwUp::fsVerifyInfo), !c.stillWaiting) << c.what;
        if (c.replied) {
            const auto &[reply, binding] = subject->Replies.front();
            EXPECT_EQ(binding, 1) << c.what;
            TBootpPacket expected = Request(c.mac, c.tag);
            expected = expected.Reply(QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"));
            EXPECT_EQ(reply.ArrByte, expected.ArrByte) << c.what;
            EXPECT_EQ(up->StepNote(TDevFwUp::fsEnterState), QStringLiteral("success")) << c.what;
        }
    }
}


// A module that restarts at once asks by BOOTP before the send of its upgrade-mode request has
// returned: that first request is answered (or fails the upgrade) like any later one, and what it
// did stands once Start returns.
TEST_F(DevFwUpSteps, ARequestBeforeTheModeRequestReturnedCounts)
{
    for (const char *tag : {"ORV1", "XYZ1"}) {
        SCOPED_TRACE(tag);
        subject->Observers.clear();
        subject = std::make_shared<TRecordingSubject>();
        subject->OnUpMode = [this, tag] { subject->NotifyBootpPkt(Request(ModuleMac, tag), FromModule()); };
        auto up = Procedure();
        ASSERT_TRUE(Start(*up));
        const bool matching = QByteArray(tag) == "ORV1";
        EXPECT_EQ(subject->Replies.size(), matching ? 1u : 0u);
        EXPECT_EQ(up->GetbEnable(), matching);
        EXPECT_EQ(up->StepNote(TDevFwUp::fsEnterState), matching ? QStringLiteral("success") : QString());
        EXPECT_EQ(up->StepFailed(TDevFwUp::fsVerifyInfo), !matching);
        // The BOOTP wait ended with the answer: what runs out later is the wait for the read request.
        nowMs += 31000;
        up->Tick();
        EXPECT_FALSE(up->StepFailed(TDevFwUp::fsEnterState));
        EXPECT_EQ(up->StepNote(TDevFwUp::fsVerifyInfo), matching ? QStringLiteral("Timeout30s,failure") : OwnTagMismatch);
    }
}


TEST_F(DevFwUpSteps, MacMismatchKeepsTheCountdownAndTheRightModuleIsAnsweredLater)
{
    auto up = Procedure();
    ASSERT_TRUE(Start(*up));
    nowMs += 10000;
    subject->NotifyBootpPkt(Request(QByteArray::fromHex("0A0000000001"), "ORV1"), FromModule());
    up->Tick();
    EXPECT_EQ(up->StepNote(0), QStringLiteral("20s,Please wait a moment")) << "the wait is not restarted";
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    EXPECT_EQ(subject->Replies.size(), 1u);
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    EXPECT_EQ(subject->Replies.size(), 2u) << "a repeated request is answered again";
}


// A stranger's request (another module's, a DHCP client's) neither moves the step nor writes a
// note: the step is where the procedure got to, and the requests left alone are counted in the
// log, each MAC named once. Stop notes the step reached as interrupted, never a note the window
// showed meanwhile, and ends the upgrade's transfers at once.
TEST_F(DevFwUpSteps, StrangersMoveNoStepAndStopNotesTheStepReached)
{
    struct TCase
    {
        const char *sName;
        int iReach; // 0: nothing, 1: answered, 2: transfer granted
        QString sSteps;
        QStringList Ended;
        TDevFwUp::TeFwUpOutcome Outcome;
    } const cases[] = {
        {"waiting for BOOTP", 0, QStringLiteral("0 [interrupted!||]"), {}, TDevFwUp::foNotReached},
        {"waiting for the read request", 1, QStringLiteral("1 [success|interrupted!|]"), {}, TDevFwUp::foInUpgradeMode},
        // A cut transfer may leave the module anywhere: in upgrade mode, on its old or a broken image.
        {"sending the image", 2, QStringLiteral("2 [success|success|interrupted!]"), {QStringLiteral("10.0.0.9:2000")},
         TDevFwUp::foTransferCut},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sName);
        subject->Observers.clear();
        subject = std::make_shared<TRecordingSubject>();
        auto up = Procedure();
        ASSERT_TRUE(Start(*up));
        if (c.iReach >= 1)
            subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
        if (c.iReach >= 2) {
            ASSERT_TRUE(Read());
        }
        for (int i = 0; i < 3; ++i)
            subject->NotifyBootpPkt(Request(OtherMac, "ORV1"), FromModule());
        EXPECT_EQ(up->CurrentStep(), c.iReach);
        EXPECT_EQ(up->StepNote(TDevFwUp::fsVerifyInfo), c.iReach >= 2 ? QStringLiteral("success") : QString());
        EXPECT_EQ(up->iForeignRequests(), 3);
        EXPECT_EQ(subject->Log, QStringList{QStringLiteral("0A1B2C3D4E5F 10.0.0.9: BOOTP request from MAC 0A0000000001 "
                                                           "(firmware tag \"ORV1\") left alone: MAC does not match")});
        up->Stop();
        EXPECT_EQ(Steps(*up), c.sSteps);
        EXPECT_EQ(subject->EndedTransfers, c.Ended);
        EXPECT_EQ(up->Outcome(), c.Outcome);
        EXPECT_FALSE(up->GetbEnable());
        EXPECT_TRUE(subject->Observers.empty());
        EXPECT_EQ(subject->Log.value(1),
                  QStringLiteral("0A1B2C3D4E5F 10.0.0.9: 3 BOOTP requests of other modules or hosts were left alone"));
    }
}

// Without the MAC check a DHCP client's discover (300 bytes, flags 0, no firmware tag) is only a
// request for another tag: left alone while the wait goes on, and named when the wait ends.
TEST_F(DevFwUpSteps, WithoutTheMacCheckARequestForAnotherTagIsLeftAloneUntilTheDeadline)
{
    const QByteArray dhclient = QByteArray::fromHex("52540012ab01");
    for (const bool moduleComes : {false, true}) {
        SCOPED_TRACE(moduleComes);
        subject->Observers.clear();
        subject = std::make_shared<TRecordingSubject>();
        nowMs = 1000;
        auto up = Procedure();
        up->SetbNoChkMac(true);
        ASSERT_TRUE(Start(*up));
        subject->NotifyBootpPkt(Request(dhclient, QByteArray(4, '\0')), FromModule());
        nowMs += 2600;
        up->Tick();
        EXPECT_TRUE(up->GetbEnable());
        EXPECT_TRUE(subject->Replies.empty());
        EXPECT_EQ(Steps(*up), QStringLiteral("0 [28s,Please wait a moment||]"));
        subject->NotifyBootpPkt(Request(OtherMac, "XYZ1"), FromModule());
        if (moduleComes) {
            subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
            ASSERT_EQ(subject->Replies.size(), 1u);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(subject->Replies[0].first.pucCHAddr()), 6), ModuleMac);
            continue;
        }
        nowMs = 1000 + 31000;
        up->Tick();
        EXPECT_EQ(Steps(*up), QStringLiteral("0 [Timeout30s,failure; requests for other firmware tags were left alone: "
                                             "0x00000000, \"XYZ1\"!||]"));
        EXPECT_EQ(up->Outcome(), TDevFwUp::foNotReached);
    }
}

// Without the MAC check: no MAC that the tool knows as another module is answered; the first MAC
// answered takes the upgrade and no other MAC is answered after it; the result names the MAC that
// took the image when it is not the module's own. A repeated request while the image is sent is
// answered again, but leaves no countdown behind on a step already passed.
TEST_F(DevFwUpSteps, WithoutTheMacCheckTheFirstMacAnsweredTakesTheUpgradeAndIsNamed)
{
    const QByteArray known = QByteArray::fromHex("0A0000000002");
    const QByteArray stranger = QByteArray::fromHex("0A0000000003");
    auto up = Procedure();
    up->SetbNoChkMac(true);
    up->SetOtherModuleMacs({QStringLiteral("0a:00:00:00:00:02"), QStringLiteral("0A1B2C3D4E5F")});
    ASSERT_TRUE(Start(*up));
    subject->NotifyBootpPkt(Request(known, "ORV1"), FromModule());
    EXPECT_TRUE(subject->Replies.empty()) << "a module of the device list";
    subject->NotifyBootpPkt(Request(stranger, "ORV1"), FromModule());
    ASSERT_EQ(subject->Replies.size(), 1u);
    EXPECT_EQ(up->sTakenMac(), QStringLiteral("0A0000000003"));
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    EXPECT_EQ(subject->Replies.size(), 1u) << "the upgrade answers the MAC it answered first only";
    ASSERT_TRUE(Read());
    subject->NotifyBootpPkt(Request(stranger, "ORV1"), FromModule());
    EXPECT_EQ(subject->Replies.size(), 2u);
    nowMs += 1000;
    up->Tick();
    subject->NotifyTftpTransferComplete(true, {QStringLiteral("10.0.0.9"), 2000});
    // Another MAC took the module's address and image: no success of the module, and not retried.
    EXPECT_EQ(Steps(*up), QStringLiteral("2 [success|success|failure: MAC 0A0000000003 took the image, not the "
                                         "module's own MAC 0A1B2C3D4E5F!]"));
    EXPECT_EQ(up->Outcome(), TDevFwUp::foTakenByOther);
    EXPECT_FALSE(up->bSucceeded());
    EXPECT_FALSE(up->bWorthRetrying());
    EXPECT_EQ(subject->Log, (QStringList{
                                QStringLiteral("0A1B2C3D4E5F 10.0.0.9: BOOTP request from MAC 0A0000000002 (firmware tag "
                                               "\"ORV1\") left alone: MAC 0A0000000002 belongs to another module"),
                                QStringLiteral("0A1B2C3D4E5F 10.0.0.9: BOOTP request from MAC 0A1B2C3D4E5F (firmware tag "
                                               "\"ORV1\") left alone: this upgrade answers MAC 0A0000000003 only"),
                                QStringLiteral("0A1B2C3D4E5F 10.0.0.9: the image was taken by MAC 0A0000000003"),
                                QStringLiteral("0A1B2C3D4E5F 10.0.0.9: 2 BOOTP requests of other modules or hosts were left alone"),
                            }));
}
