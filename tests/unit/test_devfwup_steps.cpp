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

    qint64 nowMs = 1000;
};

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
        {"another MAC", QByteArray::fromHex("0A0000000001"), "ORV1", FromModule(), false, false, true,
         QStringLiteral("MAC does not match")},
        {"another MAC, check off", QByteArray::fromHex("0A0000000001"), "ORV1", FromModule(), true, true, true,
         QString()},
        {"another tag", ModuleMac, "XYZ1", FromModule(), false, false, false, QStringLiteral("Firmware does not match")},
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
        EXPECT_EQ(up->StepNote(TDevFwUp::fsVerifyInfo),
                  matching ? QStringLiteral("Timeout30s,failure") : QStringLiteral("Firmware does not match"));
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
