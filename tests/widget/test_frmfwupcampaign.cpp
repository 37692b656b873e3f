// The campaign window against a subject that records what it is asked to do; the test plays the
// modules. No network.

#include "app/uFrmFwUpCampaign.h"
#include "app/uRichEditBox.h"
#include "event_wait.h"
#include "recording_subject.h"

#include "settings/uIniFwUp.h"
#include "settings/uLanguageRes.h"
#include "settings/uSettingsUnits.h"
#include "support/uRichEditCtrl.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Addresses of a documentation range, on no subnet of the machines the tests run on.
const QList<TrCampaignModule> Ticked = {
    {QStringLiteral("0A0000000001"), QStringLiteral("203.0.113.11"), QStringLiteral("<b>Line A</b>"),
     QStringLiteral("V1.0"), QStringLiteral("203.0.113.1")},
    {QStringLiteral("0A0000000002"), QStringLiteral("203.0.113.12"), QStringLiteral("Line B"), QStringLiteral("V1.1"),
     QStringLiteral("203.0.113.1")},
};

// form is a QPointer, so it becomes null when the window deletes itself. TearDown's delete of a
// null pointer then does nothing.
struct CampaignWindow : ::testing::Test
{
    QTemporaryDir dir;
    std::unique_ptr<TSettingsUnits> settings;
    std::shared_ptr<TRecordingSubject> subject = std::make_shared<TRecordingSubject>();
    TRichEditBox logBox;
    // Log lines the window writes land in logBox, and LogLines reads them back from there.
    TRichEditCtrl log{&logBox, QString()};
    QPointer<TFrmFwUpCampaign> form;
    QString firmware;

    void SetUp() override
    {
        settings = std::make_unique<TSettingsUnits>(dir.filePath(QStringLiteral("Cfg.ini")));
        // The image is the tag "ORV1" followed by 3000 bytes, so each module's transfer counts
        // 3000 bytes.
        firmware = WriteFile(QStringLiteral("fw.bin"), QByteArray("ORV1") + QByteArray(3000, 'x'));
        form = new TFrmFwUpCampaign(nullptr, subject, Ticked, &log, &logBox);
        form->cxButtonEditFile->setText(firmware);
    }

    void TearDown() override
    {
        delete form.data();
        subject->Observers.clear();
    }

    // Uses EXPECT rather than ASSERT, so the path is still returned when the file cannot be
    // opened.
    QString WriteFile(const QString &AsName, const QByteArray &AData)
    {
        QFile f(dir.filePath(AsName));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
        return f.fileName();
    }

    // Module AiRow (0-based) takes the image.
    void Upgrade(int AiRow)
    {
        const TrCampaignModule &module = Ticked[AiRow];
        // The module's MAC bytes come from the row's hex MAC string, and the request carries the
        // matching tag.
        subject->NotifyBootpPkt(Request(QByteArray::fromHex(module.sMac.toLatin1()), "ORV1"), FromModule());
        bool grant = false;
        std::unique_ptr<QIODevice> stream;
        const TrTftpPeer peer{module.sIp, 3001};
        subject->NotifyReadFile(peer, grant, stream);
        ASSERT_TRUE(grant);
        // Iterates over a copy of the observers, so an observer that leaves the list during its
        // call cannot disturb the loop.
        for (const auto &observer : std::vector(subject->Observers))
            observer->HandleTftpProgress(peer, 3000, 3000);
        subject->NotifyTftpTransferComplete(true, peer);
    }

    QStringList LogLines() const { return logBox.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// Checks the table against the ticked list: markup in a name is shown as literal text. Start is
// enabled, Stop is not, and the window does not block others.
TEST_F(CampaignWindow, RowsShowTheTickedModulesAsPlainTextWithTheirLocalAddress)
{
    ASSERT_EQ(form->FTable->rowCount(), 2);
    EXPECT_EQ(form->CellText(0, TFrmFwUpCampaign::colIp), QStringLiteral("203.0.113.11"));
    EXPECT_EQ(form->CellText(0, TFrmFwUpCampaign::colMac), QStringLiteral("0A0000000001"));
    EXPECT_EQ(form->CellText(0, TFrmFwUpCampaign::colName), QStringLiteral("<b>Line A</b>"));
    EXPECT_EQ(form->CellText(1, TFrmFwUpCampaign::colVer), QStringLiteral("V1.1"));
    // No local address is on their subnet: the one their search reply came to.
    EXPECT_EQ(form->CellText(1, TFrmFwUpCampaign::colLocal), QStringLiteral("203.0.113.1"));
    EXPECT_TRUE(form->FStart->isEnabled());
    EXPECT_FALSE(form->FStop->isEnabled());
    EXPECT_FALSE(form->isModal());
}

// Three files fail the checks: a missing one, a 2-byte one too short for the tag, and one a byte
// over the largest image plus its tag. Each must start nothing, leave no campaign behind and keep
// Start enabled.
TEST_F(CampaignWindow, AFileTheSingleDialogWouldRefuseStartsNothing)
{
    const struct
    {
        QString sFile;
        const TResString *Refusal;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.bin")), &resFwUpFileMissing},
        {WriteFile(QStringLiteral("short.bin"), "OR"), &resFwUpFileNoTag},
        {WriteFile(QStringLiteral("large.bin"), QByteArray(TDevFwUp::MaxImageBytes + TDevFwUp::FwTagBytes + 1, 'x')),
         &resFwUpFileTooLarge},
    };
    for (const auto &c : cases) {
        form->cxButtonEditFile->setText(c.sFile);
        form->FStart->click();
        // Compares only the text before the first % placeholder, so the arguments filled into the
        // message do not matter.
        EXPECT_TRUE(form->FSummary->text().startsWith(GetResStr(*c.Refusal).section(QLatin1Char('%'), 0, 0)))
            << form->FSummary->text().toStdString();
        EXPECT_EQ(form->Campaign(), nullptr);
        EXPECT_TRUE(form->FStart->isEnabled());
    }
    EXPECT_TRUE(subject->UpModeRequests.isEmpty());
}

TEST_F(CampaignWindow, BothModulesSucceedWithTheirBytesAndOneLogLineEach)
{
    // One module at a time: the first request is for row 0 only, while row 1 shows the waiting
    // text.
    form->FParallel->setValue(1);
    form->FStart->click();
    form->FStart->click(); // a double click starts one campaign
    ASSERT_TRUE(form->bRunning());
    EXPECT_FALSE(form->FStart->isEnabled());
    EXPECT_TRUE(form->FStop->isEnabled());
    EXPECT_FALSE(form->cxButtonEditFile->isEnabled());
    EXPECT_EQ(subject->UpModeRequests, QStringList{QStringLiteral("0A0000000001 203.0.113.11 -1")});
    EXPECT_EQ(form->CellText(1, TFrmFwUpCampaign::colStep), GetResStr(resFwCampaignWaiting));

    Upgrade(0);
    // The second module's request appears only after the first module is done, so the test waits
    // for it before playing module 1.
    ASSERT_TRUE(WaitFor([&] { return subject->UpModeRequests.size() == 2; }));
    Upgrade(1);
    ASSERT_TRUE(WaitFor([&] { return !form->bRunning(); }));

    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colStep),
                  GetResStr(resSuccess) + QStringLiteral(": ") + TDevFwUp::StepTitle(TDevFwUp::fsTransferFile));
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colAttempts), QStringLiteral("1"));
        EXPECT_EQ(form->RowProgress(row)->value(), 3000);
        EXPECT_EQ(form->RowProgress(row)->maximum(), 3000);
    }
    // The summary's four numbers are 2, 0, 0, 0, with both modules counted as succeeded in the
    // first one.
    EXPECT_EQ(form->FSummary->text(), GetResStr(resFwCampaignSummary).arg(2).arg(0).arg(0).arg(0));
    EXPECT_TRUE(form->FStart->isEnabled());
    EXPECT_FALSE(form->FStop->isEnabled());
    // Filtering on "3000" picks the per-module result lines, which carry the byte count; there
    // must be one per module.
    const QStringList lines = LogLines().filter(QStringLiteral("3000"));
    ASSERT_EQ(lines.size(), 2) << logBox.toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0A0000000001 203.0.113.11: ") + GetResStr(resSuccess)));
    EXPECT_TRUE(subject->Observers.empty());
    EXPECT_EQ(IniFwUp->FwUpPath(), firmware);
}

// Escape while module 0 is being upgraded must stop the campaign. Its observer is removed at once,
// and the window deletes itself once deferred deletes are delivered. The log then holds one
// interrupted line and one line for the module never started, with still only one request sent.
TEST_F(CampaignWindow, EscapeMidRunStopsTheCampaignAndFreesTheWindow)
{
    form->FParallel->setValue(1);
    form->FStart->click();
    ASSERT_TRUE(form->bRunning());
    ASSERT_EQ(subject->Observers.size(), 1u);

    QTest::keyClick(form.data(), Qt::Key_Escape);
    // The procedure left the server at once, and the window goes.
    EXPECT_TRUE(subject->Observers.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.filter(GetResStr(resFwCampaignInterrupted)).size(), 1) << logBox.toPlainText().toStdString();
    EXPECT_EQ(lines.filter(GetResStr(resFwCampaignNotStarted)).size(), 1);
    EXPECT_EQ(subject->UpModeRequests.size(), 1);
}

} // namespace
