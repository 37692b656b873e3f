// The upgrade dialog against a subject that records what it is asked to do: no network.

#include "app/uFrmDevFwUp.h"
#include "app/uRefillComboBox.h"
#include "fwup_fixture.h"

#include "fwup/uDevFwUp.h"
#include "settings/uIniFwUp.h"
#include "settings/uSettingsUnits.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The dialog keeps its last upgrade in the settings: a Cfg.ini of the test's own.
struct Fixture : FwUpFixture
{
    // Owned by the fixture and opened on a Cfg.ini inside the fixture's directory, so the values
    // the dialog saves can be read back through IniFwUp without touching other settings.
    std::unique_ptr<TSettingsUnits> settings;

    void SetUp() override
    {
        // The base SetUp runs first because it provides dir, which the settings file path is built
        // from.
        FwUpFixture::SetUp();
        settings = std::make_unique<TSettingsUnits>(dir.filePath(QStringLiteral("Cfg.ini")));
    }
};

TEST_F(Fixture, DialogTakesTheMacInAnyCaseWithOrWithoutSeparators)
{
    for (const char *typed : {"0a 1b 2c 3d 4e 5f", "0A-1B-2C-3D-4E-5F", "0a:1b:2c:3d:4e:5f"}) {
        subject->UpModeRequests.clear();
        // A new dialog each round starts with an empty MAC, so keyClicks types the whole text. The
        // form is closed at the end of the round so the next dialog may claim the same address.
        TFrmDevFwUp form(nullptr, subject);
        form.ParamInit(firmware, QString(), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
        form.cxTextEditDevMac->setFocus();
        QTest::keyClicks(form.cxTextEditDevMac, QString::fromLatin1(typed));
        form.cxButtonStartUp->click();
        // Lets queued updates reach the dialog before the start button's state is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.bEnable()) << typed;
        EXPECT_FALSE(form.cxButtonStartUp->isEnabled()) << typed;
        EXPECT_EQ(subject->UpModeRequests, QStringList{QStringLiteral("0A1B2C3D4E5F 10.0.0.9 1")}) << typed;
        // Starting saves the module address in the test's settings file.
        EXPECT_EQ(IniFwUp->FwUpDevIp(), QStringLiteral("10.0.0.9"));
        form.close();
    }
}

// Plays the module through a full upgrade. The BOOTP request carries the matching tag "ORV1". A
// read from another address is refused, and the module's own read is granted with a stream that
// holds only the 5000 image bytes that follow the tag. After the transfer completes, the dialog is
// idle again, and each of the three steps reads "(success)" with no failure icon.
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

// A BOOTP request for tag "XXXX" fails step 2. Its caption quotes the tag the module asked for,
// the step shows the failure icon, and the start button can be used again.
TEST_F(Fixture, TagMismatchShowsTheFailureIconOnStepTwo)
{
    TFrmDevFwUp form(nullptr, subject);
    form.ParamInit(firmware, QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.1"), 1);
    form.cxButtonStartUp->click();
    subject->NotifyBootpPkt(Request(ModuleMac, "XXXX"), FromModule());
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.StepCaption(1).startsWith(QStringLiteral("2. Verify upgrade info(Firmware does not match: "
                                                              "the module asks for tag \"XXXX\"")))
        << form.StepCaption(1).toStdString();
    EXPECT_TRUE(form.StepFailedIconShown(1));
    EXPECT_TRUE(form.cxButtonStartUp->isEnabled());
}

// Both dialogs target the same MAC and address, so the second one's start is refused while the
// first is registered. Closing the first one lets the same click on the second one start.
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

// The combo's new local address is not in the upgrade-mode request, which keeps MAC, module
// address and index. It is written as the server address (siaddr) of the one BOOTP reply and saved
// in the settings.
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
    // Builds a dialog with the fixed MAC and local address and the given module address, without
    // starting it; each test clicks start itself.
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

// Runs through three ways of leaving a started dialog: Escape, a close event sent straight to it,
// and close(). Each must hide the dialog, remove its observer from the subject and end its
// procedure, so that a new dialog can start on the same address. The request log must then hold
// two entries, and is cleared for the next way.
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
             // sendEvent delivers the event synchronously, as the window system's close would,
             // without going through close().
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

// Before the read request Escape hides the dialog. Once the read is granted, neither Escape nor
// close() hides it, and its observer stays registered. After the transfer completes, Escape hides
// it and unregisters it.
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

// An upgrade that ended holds nothing while its dialog stays open: the module's address is free
// for another upgrade (a campaign) at once.
TEST_F(DialogFixture, AnEndedUpgradeFreesTheModuleAddressWhileTheDialogStaysOpen)
{
    auto form = Open();
    form->cxButtonStartUp->click();
    subject->NotifyBootpPkt(Request(ModuleMac, "ORV1"), FromModule());
    GrantRead(*subject);
    subject->NotifyTftpTransferComplete(true, {QStringLiteral("10.0.0.9"), 2000});
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->StepCaption(2), QStringLiteral("3. Transfer the file(success)"));
    EXPECT_TRUE(subject->Observers.empty());
    // A second procedure, with a different MAC on the same address, starts while the finished
    // dialog is still open. Its refusal text is printed only if the start fails.
    auto other = std::make_shared<TDevFwUp>(subject);
    EXPECT_TRUE(other->Start(firmware, QStringLiteral("0A1B2C3D4E60"), QStringLiteral("10.0.0.9"),
                             QStringLiteral("10.0.0.1"), 1))
        << other->sStartRefusal().toStdString();
    other->Close();
}

TEST_F(DialogFixture, AStartThatIsRefusedSaysWhyOnThePathBar)
{
    auto busy = Open(nullptr, QStringLiteral("10.0.0.7"));
    busy->cxButtonStartUp->click();
    ASSERT_TRUE(busy->bEnable());
    // Each case breaks one input: an 11-digit MAC, an octet of 256, a missing file, an address
    // another dialog holds.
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
    // One form is reused for all cases, so each refusal must replace the previous text. The final
    // valid start must clear it.
    auto form = Open();
    for (const auto &refusal : refusals) {
        form->cxTextEditDevMac->setText(refusal.mac);
        form->cxTextEditDevIp->setText(refusal.ip);
        form->cxButtonEditFile->setText(refusal.file);
        form->cxButtonStartUp->click();
        EXPECT_FALSE(form->bEnable()) << refusal.what;
        EXPECT_FALSE(form->RefusalText().isEmpty()) << refusal.what;
        // The text in the path bar is the procedure's own refusal reason, not one the dialog words
        // separately.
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
    // One request and a disabled button after the event loop has run mean the dialog itself
    // ignored the second start.
    EXPECT_EQ(subject->UpModeRequests.size(), 1);
    EXPECT_FALSE(form->cxButtonStartUp->isEnabled());
}

TEST_F(DialogFixture, FurtherDialogsOpenOffsetAndStayOnTheScreen)
{
    // The owner is shown and exposed first, so the dialogs place themselves against a real screen.
    QWidget owner;
    owner.resize(700, 500);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QRect screen = owner.screen()->availableGeometry();
    std::vector<std::unique_ptr<TFrmDevFwUp>> forms;
    // More dialogs than fit in one cascade across the screen.
    for (int i = 0; i < 30; ++i) {
        auto form = std::make_unique<TFrmDevFwUp>(&owner, subject);
        // Each dialog keeps the fixed size 580x203, and its whole frame lies within the screen's
        // available area.
        EXPECT_EQ(form->size(), QSize(580, 203)) << i;
        EXPECT_TRUE(screen.contains(form->frameGeometry()))
            << i << ": " << form->x() << "," << form->y() << " on " << screen.width() << "x" << screen.height();
        for (const auto &earlier : forms)
            EXPECT_FALSE((earlier->pos() - form->pos()).manhattanLength() < 10) << "dialog " << i << " hides one";
        forms.push_back(std::move(form));
    }
    // Hiding the first dialog frees its place; the next dialog created takes exactly that
    // position.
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
        // The server thread plays the module's read while the UI thread keeps ticking the
        // procedure. granted is atomic so the busy loop sees the thread's write.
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
        // Completes the transfer, frees the dialog and empties the observer list so the next round
        // starts from no registration.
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
        // A shared owner of the procedure kept outside the dialog, so the server thread can go on
        // calling it after form.reset().
        const std::shared_ptr<TDevFwUp> held = form->FwUp();
        std::atomic<bool> stop{false};
        std::thread server([&] {
            // Reports progress in steps of 512 bytes out of 1 MiB (1 << 20) until stopped, then
            // reports a failed transfer.
            for (qint64 sent = 0; !stop; sent += 512)
                held->HandleTftpProgress({QStringLiteral("10.0.0.9"), 2000}, sent, 1 << 20);
            held->HandleTftpTransferComplete(false, {QStringLiteral("10.0.0.9"), 2000});
        });
        QCoreApplication::processEvents();
        // Destroying the dialog must unregister it even while reports are still arriving.
        form.reset();
        EXPECT_TRUE(subject->Observers.empty()) << "round " << round;
        stop = true;
        server.join();
        // Delivers any updates the thread queued after the dialog was gone.
        QCoreApplication::processEvents();
    }
}

} // namespace
