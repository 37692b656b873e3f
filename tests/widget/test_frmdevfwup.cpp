// The upgrade dialog and its procedure against a subject that records what it is asked to do:
// no network. Time is the test's own clock, so the 30 s waits need no waiting.

#include "app/uFrmDevFwUp.h"
#include "app/uRefillComboBox.h"

#include "fwup/uDevFwUp.h"
#include "settings/uIniFwUp.h"
#include "settings/uSettingsUnits.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QCloseEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class TRecordingSubject : public ISubject_FwUp
{
public:
    std::vector<PObserver_FwUp> Observers;
    QStringList UpModeRequests; // "MAC IP binding"
    std::vector<std::pair<TBootpPacket, int>> Replies;

    void RegisterObserver(const PObserver_FwUp &AIObserver) override
    {
        if (std::find(Observers.begin(), Observers.end(), AIObserver) == Observers.end())
            Observers.push_back(AIObserver);
    }
    void UnregisterObserver(const PObserver_FwUp &AIObserver) override
    {
        Observers.erase(std::remove(Observers.begin(), Observers.end(), AIObserver), Observers.end());
    }
    bool ObserverDevIpExists(const QString &AsIp) override
    {
        return std::any_of(Observers.begin(), Observers.end(), [&](const PObserver_FwUp &o) { return o->GetDevIp() == AsIp; });
    }
    bool ObserverDevMacExists(const QString &AsMac, const IObserver_FwUp *AExcept) override
    {
        return std::any_of(Observers.begin(), Observers.end(),
                           [&](const PObserver_FwUp &o) { return o.get() != AExcept && o->GetDevMac() == AsMac; });
    }
    void NotifyBootpPkt(const TBootpPacket &APkt, const TrSocketBinding &ABinding) override
    {
        for (const auto &o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleBootpPkt(APkt, ABinding);
    }
    void NotifyReadFile(const TrTftpPeer &APeer, bool &AbGrant, std::unique_ptr<QIODevice> &AStream) override
    {
        for (const auto &o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleReadFile(APeer, AbGrant, AStream);
    }
    void NotifyTftpTransferComplete(bool AbSuccess, const TrTftpPeer &APeer) override
    {
        for (const auto &o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleTftpTransferComplete(AbSuccess, APeer);
    }
    void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int32_t AiBindingIndex) override
    {
        UpModeRequests << QStringLiteral("%1 %2 %3").arg(AsMac, AsDevIp).arg(AiBindingIndex);
    }
    void RespondBootp(const void *APBuf, int32_t AiLen, int32_t AiBindingIndex) override
    {
        EXPECT_EQ(AiLen, TBootpPacket::Size);
        TBootpPacket raw;
        std::memcpy(raw.ArrByte.data(), APBuf, size_t(AiLen));
        Replies.emplace_back(raw, AiBindingIndex);
    }
    bool GetbServerActive() override { return bActive; }
    void StopServer() override { bActive = false; }
    bool StartServer() override { return bActive = bStartable; }
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *) override { return nullptr; }

    bool bActive = false;
    bool bStartable = true;
};

// A BOOTP request of a module in upgrade mode.
TBootpPacket Request(const QByteArray &AMac, const QByteArray &ATag)
{
    TBootpPacket p;
    p.SetucOp(1);
    p.SetucHType(1);
    p.SetucHLen(6);
    p.SetulXID(0x12345678);
    std::memcpy(p.pucCHAddr(), AMac.constData(), 6);
    std::memcpy(p.pcSName(), ATag.constData(), size_t(ATag.size()));
    return p;
}

TrSocketBinding FromModule(int AiIndex = 1)
{
    TrSocketBinding b;
    b.sIP = QStringLiteral("10.0.0.1");
    b.iPort = 67;
    b.sPeerIP = QStringLiteral("0.0.0.0");
    b.iPeerPort = 68;
    b.iIndex = AiIndex;
    return b;
}

const QByteArray ModuleMac = QByteArray::fromHex("0A1B2C3D4E5F");

struct Fixture : ::testing::Test
{
    QTemporaryDir dir;
    std::unique_ptr<TSettingsUnits> settings;
    std::shared_ptr<TRecordingSubject> subject = std::make_shared<TRecordingSubject>();
    qint64 nowMs = 1000;
    QString firmware;

    void SetUp() override
    {
        settings = std::make_unique<TSettingsUnits>(dir.filePath(QStringLiteral("Cfg.ini")));
        firmware = WriteFile(QStringLiteral("fw.bin"), QByteArray("ORV1") + QByteArray(5000, 'x'));
    }

    // A registered procedure and its subject hold each other, as the server and its dialogs do
    // until a dialog closes.
    void TearDown() override { subject->Observers.clear(); }

    QString WriteFile(const QString &AsName, const QByteArray &AData)
    {
        QFile f(dir.filePath(AsName));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
        return f.fileName();
    }

    std::shared_ptr<TDevFwUp> Procedure()
    {
        return std::make_shared<TDevFwUp>(subject, [this] { return nowMs; });
    }

    bool Start(TDevFwUp &AUp, const QString &AsMac = QStringLiteral("0A1B2C3D4E5F"),
               const QString &AsIp = QStringLiteral("10.0.0.9"), const QString &AsFile = QString())
    {
        return AUp.Start(AsFile.isEmpty() ? firmware : AsFile, AsMac, AsIp, QStringLiteral("10.0.0.1"), 1);
    }
};

TEST_F(Fixture, DialogTakesTheMacInAnyCaseWithOrWithoutSeparators)
{
    for (const char *typed : {"0a 1b 2c 3d 4e 5f", "0A-1B-2C-3D-4E-5F", "0a:1b:2c:3d:4e:5f"}) {
        subject->UpModeRequests.clear();
        TFrmDevFwUp form(nullptr, subject);
        form.ParamInit(firmware, QString(), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
        form.cxTextEditDevMac->setFocus();
        QTest::keyClicks(form.cxTextEditDevMac, QString::fromLatin1(typed));
        form.cxButtonStartUp->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.bEnable()) << typed;
        EXPECT_FALSE(form.cxButtonStartUp->isEnabled()) << typed;
        EXPECT_EQ(subject->UpModeRequests, QStringList{QStringLiteral("0A1B2C3D4E5F 10.0.0.9 1")}) << typed;
        EXPECT_EQ(IniFwUp->FwUpDevIp(), QStringLiteral("10.0.0.9"));
        form.close();
    }
}

TEST_F(Fixture, AFileOfFourBytesPassesStartButTimesOut)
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

TEST_F(Fixture, CountdownThenTimeOutOfTheBootpWait)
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

TEST_F(Fixture, BootpChecks)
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

TEST_F(Fixture, MacMismatchKeepsTheCountdownAndTheRightModuleIsAnsweredLater)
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

TEST_F(Fixture, AllThreeStepsSucceedAndTheStreamStartsAfterTheTag)
{
    TFrmDevFwUp form(nullptr, subject);
    form.ParamInit(firmware, QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
    form.cxButtonStartUp->click();
    ASSERT_TRUE(form.bEnable());
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    bool grant = false;
    std::unique_ptr<QIODevice> stream;
    subject->NotifyReadFile({QStringLiteral("10.0.0.77"), 2000}, grant, stream);
    EXPECT_FALSE(grant) << "another peer";
    subject->NotifyReadFile({QStringLiteral("10.0.0.9"), 2000}, grant, stream);
    ASSERT_TRUE(grant);
    EXPECT_EQ(stream->readAll(), QByteArray(5000, 'x'));
    subject->NotifyTftpTransferComplete(true, {QStringLiteral("10.0.0.9"), 2000});
    QCoreApplication::processEvents(); // the procedure's events reach the dialog through the event loop
    EXPECT_FALSE(form.bEnable());
    EXPECT_TRUE(form.cxButtonStartUp->isEnabled());
    EXPECT_EQ(form.StepCaption(0), QStringLiteral("1. Enter upgrade state(success)"));
    EXPECT_EQ(form.StepCaption(1), QStringLiteral("2. Verify upgrade info(success)"));
    EXPECT_EQ(form.StepCaption(2), QStringLiteral("3. Transfer the file(success)"));
    EXPECT_FALSE(form.StepFailedIconShown(2));
}

TEST_F(Fixture, TagMismatchShowsTheFailureIconOnStepTwo)
{
    TFrmDevFwUp form(nullptr, subject);
    form.ParamInit(firmware, QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
    form.cxButtonStartUp->click();
    subject->NotifyBootpPkt(Request(ModuleMac, "XXXX"), FromModule());
    QCoreApplication::processEvents();
    EXPECT_EQ(form.StepCaption(1), QStringLiteral("2. Verify upgrade info(Firmware does not match)"));
    EXPECT_TRUE(form.StepFailedIconShown(1));
    EXPECT_TRUE(form.cxButtonStartUp->isEnabled());
}

TEST_F(Fixture, SecondDialogForTheSameAddressCannotStartWhileTheFirstIsOpen)
{
    TFrmDevFwUp first(nullptr, subject);
    first.ParamInit(firmware, QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
    first.cxButtonStartUp->click();
    TFrmDevFwUp second(nullptr, subject);
    second.ParamInit(firmware, QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
    second.cxButtonStartUp->click();
    EXPECT_FALSE(second.bEnable());
    first.close();
    second.cxButtonStartUp->click();
    EXPECT_TRUE(second.bEnable()) << "closing the first unregisters it";
}

TEST_F(Fixture, LocalAddressChangedAfterParamInitGoesIntoTheReplyNotIntoTheBinding)
{
    TFrmDevFwUp form(nullptr, subject);
    form.ParamInit(firmware, QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
    form.cxComboBoxLoIp->setCurrentText(QStringLiteral("10.0.0.2"));
    form.cxButtonStartUp->click();
    EXPECT_EQ(subject->UpModeRequests, QStringList{QStringLiteral("0A1B2C3D4E5F 10.0.0.9 1")});
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    ASSERT_EQ(subject->Replies.size(), 1u);
    EXPECT_EQ(subject->Replies.front().first.ulSIAddr(), TBootpPacket::IpToSunB(QStringLiteral("10.0.0.2")));
    EXPECT_EQ(IniFwUp->FwUpLoIp(), QStringLiteral("10.0.0.2"));
}

// The dialog, started through its button, with the module's BOOTP request answered: it waits for
// the module's read request.
struct DialogFixture : Fixture
{
    std::unique_ptr<TFrmDevFwUp> Open(QWidget *AOwner = nullptr, const QString &AsIp = QStringLiteral("10.0.0.9"))
    {
        auto form = std::make_unique<TFrmDevFwUp>(AOwner, subject);
        form->ParamInit(firmware, QStringLiteral("0A1B2C3D4E5F"), AsIp, QStringLiteral("10.0.0.1"), 1);
        return form;
    }
    static void GrantRead(ISubject_FwUp &ASubject)
    {
        bool grant = false;
        std::unique_ptr<QIODevice> stream;
        ASubject.NotifyReadFile({QStringLiteral("10.0.0.9"), 2000}, grant, stream);
        ASSERT_TRUE(grant);
    }
};

TEST_F(DialogFixture, EveryWayOfLeavingUnregistersSoTheModuleCanBeUpgradedAgain)
{
    const struct
    {
        const char *what;
        std::function<void(TFrmDevFwUp &)> leave;
    } ways[] = {
        {"Escape", [](TFrmDevFwUp &AForm) { QTest::keyClick(&AForm, Qt::Key_Escape); }},
        {"the window manager's close",
         [](TFrmDevFwUp &AForm) {
             QCloseEvent event;
             QApplication::sendEvent(&AForm, &event);
         }},
        {"close()", [](TFrmDevFwUp &AForm) { AForm.close(); }},
    };
    for (const auto &way : ways) {
        auto first = Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get())) << way.what;
        first->cxButtonStartUp->click();
        ASSERT_TRUE(first->bEnable()) << way.what;
        way.leave(*first);
        EXPECT_FALSE(first->isVisible()) << way.what;
        EXPECT_TRUE(subject->Observers.empty()) << way.what << ": the hidden dialog still answers the module";
        EXPECT_FALSE(first->bEnable()) << way.what;

        auto again = Open();
        again->cxButtonStartUp->click();
        EXPECT_TRUE(again->bEnable()) << way.what;
        EXPECT_EQ(subject->UpModeRequests.size(), 2) << way.what;
        again->close();
        subject->UpModeRequests.clear();
    }
}

TEST_F(DialogFixture, ATransferUnderWayKeepsTheDialogInViewUntilItEnds)
{
    auto form = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->cxButtonStartUp->click();
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible()) << "before the read request nothing is being sent yet";

    form = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->cxButtonStartUp->click();
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    GrantRead(*subject);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    form->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(subject->Observers.size(), 1u) << "the transfer is still followed";

    subject->NotifyTftpTransferComplete(true, {QStringLiteral("10.0.0.9"), 2000});
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(subject->Observers.empty());
}

TEST_F(DialogFixture, AStartThatIsRefusedSaysWhyOnThePathBar)
{
    auto busy = Open(nullptr, QStringLiteral("10.0.0.7"));
    busy->cxButtonStartUp->click();
    ASSERT_TRUE(busy->bEnable());
    const struct
    {
        const char *what;
        QString mac, ip, file;
    } refusals[] = {
        {"MAC of 11 digits", QStringLiteral("0A1B2C3D4E5"), QStringLiteral("10.0.0.9"), firmware},
        {"address out of range", QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.256"), firmware},
        {"no such file", QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), dir.filePath(QStringLiteral("none.bin"))},
        {"another dialog upgrades that address", QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.7"), firmware},
    };
    auto form = Open();
    for (const auto &refusal : refusals) {
        form->cxTextEditDevMac->setText(refusal.mac);
        form->cxTextEditDevIp->setText(refusal.ip);
        form->cxButtonEditFile->setText(refusal.file);
        form->cxButtonStartUp->click();
        EXPECT_FALSE(form->bEnable()) << refusal.what;
        EXPECT_FALSE(form->RefusalText().isEmpty()) << refusal.what;
        EXPECT_EQ(form->RefusalText(), form->FwUp()->sStartRefusal()) << refusal.what;
        EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("RzPathBar1Refusal"))->isVisibleTo(form.get()))
            << refusal.what;
    }
    form->cxTextEditDevMac->setText(QStringLiteral("0A1B2C3D4E5F"));
    form->cxTextEditDevIp->setText(QStringLiteral("10.0.0.9"));
    form->cxButtonEditFile->setText(firmware);
    form->cxButtonStartUp->click();
    EXPECT_TRUE(form->bEnable());
    EXPECT_TRUE(form->RefusalText().isEmpty()) << "a start that starts clears the reason";
}

TEST_F(DialogFixture, ADoubleClickOnStartSendsOneUpgradeModeRequest)
{
    auto form = Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Both clicks arrive before the event loop hands over the procedure's queued updates.
    QTest::mouseClick(form->cxButtonStartUp, Qt::LeftButton);
    QTest::mouseClick(form->cxButtonStartUp, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(subject->UpModeRequests.size(), 1);
    EXPECT_FALSE(form->cxButtonStartUp->isEnabled());
}

TEST_F(DialogFixture, FurtherDialogsOpenOffsetAndStayOnTheScreen)
{
    QWidget owner;
    owner.resize(700, 500);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QRect screen = owner.screen()->availableGeometry();
    std::vector<std::unique_ptr<TFrmDevFwUp>> forms;
    // More dialogs than fit in one cascade across the screen.
    for (int i = 0; i < 30; ++i) {
        auto form = std::make_unique<TFrmDevFwUp>(&owner, subject);
        EXPECT_EQ(form->size(), QSize(580, 203)) << i;
        EXPECT_TRUE(screen.contains(form->frameGeometry()))
            << i << ": " << form->x() << "," << form->y() << " on " << screen.width() << "x" << screen.height();
        for (const auto &earlier : forms)
            EXPECT_FALSE((earlier->pos() - form->pos()).manhattanLength() < 10) << "dialog " << i << " hides one";
        forms.push_back(std::move(form));
    }
    forms.front()->hide();
    auto reuse = std::make_unique<TFrmDevFwUp>(&owner, subject);
    EXPECT_EQ(reuse->pos(), forms.front()->pos()) << "a dialog that was left frees its place";
}

TEST_F(DialogFixture, AStepShowsTheProcedureAsItIsNotAsAStaleUpdateHadIt)
{
    // The countdown of the TFTP wait (the timer, user-interface thread) and the module's read
    // request (the server's thread) change step 2 at the same time; whichever update arrives
    // last, the caption is the procedure's note.
    for (int round = 0; round < 200; ++round) {
        auto form = Open();
        form->cxButtonStartUp->click();
        subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
        std::atomic<bool> granted{false};
        std::thread server([&] {
            GrantRead(*subject);
            granted = true;
        });
        while (!granted)
            form->FwUp()->Tick();
        server.join();
        QCoreApplication::processEvents();
        ASSERT_EQ(form->StepCaption(TDevFwUp::fsVerifyInfo), QStringLiteral("2. Verify upgrade info(success)"))
            << "round " << round;
        subject->NotifyTftpTransferComplete(true, {QStringLiteral("10.0.0.9"), 2000});
        form.reset();
        subject->Observers.clear();
    }
}

TEST_F(DialogFixture, ADialogFreedWhileTheServerThreadReportsATransferIsSafe)
{
    // As when the main window closes during a transfer: the TFTP thread keeps reporting to the
    // procedure (its notification holds it) while the dialog goes away.
    for (int round = 0; round < 100; ++round) {
        auto form = Open();
        form->cxButtonStartUp->click();
        subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
        GrantRead(*subject);
        const std::shared_ptr<TDevFwUp> held = form->FwUp();
        std::atomic<bool> stop{false};
        std::thread server([&] {
            for (qint64 sent = 0; !stop; sent += 512)
                held->HandleTftpProgress({QStringLiteral("10.0.0.9"), 2000}, sent, 1 << 20);
            held->HandleTftpTransferComplete(false, {QStringLiteral("10.0.0.9"), 2000});
        });
        QCoreApplication::processEvents();
        form.reset();
        EXPECT_TRUE(subject->Observers.empty()) << "round " << round;
        stop = true;
        server.join();
        QCoreApplication::processEvents();
    }
}

} // namespace
