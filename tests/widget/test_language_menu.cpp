// The language menu of the main window: the choice at the first start follows the system's
// language (run in a child process with the locale environment of a Chinese or an English
// system), the choice is remembered, English can be chosen without a section of its own, and an
// edit of Language.ini takes effect at the next choice.

#include "app/uLangMenu.h"
#include "app/uMain.h"
#include "event_wait.h"
#include "settings/uIniSys.h"
#include "settings/uLanguageRes.h"
#include "settings/uSettingsUnits.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// Prints a QString in quotes, converted to UTF-8, so failed comparisons of QString values show
// readable text.
void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

namespace {

// The window is not opened in SetUp, so a test can first write Cfg.ini or check that no settings
// file exists yet, and can open and close the window more than once in the same directory.
class LanguageMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A child run is handed the directory to work in; the parent makes its own.
        FsDir = qEnvironmentVariable("ORV_LANG_TEST_DIR");
        if (FsDir.isEmpty()) {
            ASSERT_TRUE(FTempDir.isValid());
            FsDir = FTempDir.path();
        }
        // The old working directory is kept so TearDown can switch back to it, whatever the test
        // did.
        FsOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FsDir));
    }
    void TearDown() override
    {
        CloseWindow();
        QDir::setCurrent(FsOldDir);
    }

    // The settings object is made before the window. Reaching a non-null Send() is taken as the
    // window having finished starting. EXPECT rather than ASSERT records a timeout and still
    // returns the window.
    TfrmMain &OpenWindow()
    {
        FSettings = std::make_unique<TSettingsUnits>(FilePath("Cfg.ini"));
        FWindow = std::make_unique<TfrmMain>(FsDir);
        FWindow->show();
        EXPECT_TRUE(WaitFor([&] { return FWindow->Send() != nullptr; }));
        return *FWindow;
    }
    // The window is freed before the settings, the reverse of their creation. Tests call this
    // before reading Cfg.ini, because the chosen Locale is checked only after the window has
    // closed.
    void CloseWindow()
    {
        FWindow.reset();
        FSettings.reset();
    }
    QString FilePath(const char *AsName) const { return QDir(FsDir).filePath(QString::fromLatin1(AsName)); }
    // Gives an empty string when Cfg.ini cannot be opened, so a following contains() check fails
    // and prints the empty text.
    QString CfgText() const
    {
        QFile file(FilePath("Cfg.ini"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QMenu *Menu() const { return FWindow->findChild<QMenu *>(QStringLiteral("LanguageMenu")); }
    // QList::value gives nullptr for an index out of range instead of failing an assertion.
    QAction *Item(int AiIndex) const { return Menu()->actions().value(AiIndex); }
    // Tries the name as an action, then a group box, then any button, and takes the first match's
    // caption. The "<no …>" text makes a missing object fail the comparison with a readable value.
    QString Text(const char *AsName) const
    {
        const QString name = QString::fromLatin1(AsName);
        if (auto *action = FWindow->findChild<QAction *>(name))
            return action->text();
        if (auto *group = FWindow->findChild<QGroupBox *>(name))
            return group->title();
        if (auto *button = FWindow->findChild<QAbstractButton *>(name))
            return button->text();
        return QStringLiteral("<no %1>").arg(name);
    }
    // The listed captions, checked in one go for either language.
    void ExpectCaptions(bool AbChinese) const
    {
        // Each row carries both captions, so one table serves either language. The literals are
        // UTF-8 source text, read with fromUtf8.
        const struct
        {
            const char *sName, *sChinese, *sEnglish;
        } captions[] = {
            {"ActionUartOpen", "打开串口", "Open Serial"},  {"ActionUartQuery", "读取参数", "Query Params"},
            {"ActionExport", "导出", "Export"},             {"ActionSaveFile", "执行导出", "Execute export"},
            {"ActionSend", "发送（Ctrl+Enter）", "Send(Ctrl+Enter)"}, {"dxBarLargeButtonLang", "语言", "Language"},
            {"cxGroupBoxDevs", "设备列表", "Device List"},   {"cxGroupBoxParams", "参数区", "Params"},
            {"cxButtonClear", "清空", "Clear"},
        };
        for (const auto &c : captions)
            EXPECT_EQ(Text(c.sName), QString::fromUtf8(AbChinese ? c.sChinese : c.sEnglish)) << c.sName;
        // The form's other captions follow as well.
        EXPECT_EQ(Text("cxGroupBoxImport"), AbChinese ? QStringLiteral("导入") : QStringLiteral("Import"));
        EXPECT_EQ(Text("cxButtonRELD"), AbChinese ? QStringLiteral("恢复出厂设置") : QStringLiteral("Factory settings"));
    }
    // Only item AiItem may be both bold and checked; every other item must be neither.
    void ExpectActiveItem(int AiItem) const
    {
        for (int i = 0; i < Menu()->actions().size(); ++i) {
            EXPECT_EQ(Item(i)->font().bold(), i == AiItem) << "item " << i;
            EXPECT_EQ(Item(i)->isChecked(), i == AiItem) << "item " << i;
        }
    }

    QTemporaryDir FTempDir;
    QString FsDir;
    QString FsOldDir;
    std::unique_ptr<TSettingsUnits> FSettings;
    std::unique_ptr<TfrmMain> FWindow;
};

// Runs in a child process whose locale environment is the system's; ORV_LANG_EXPECT names the
// language the first start must choose.
TEST_F(LanguageMenuTest, DISABLED_FirstStartFollowsTheSystemLanguage)
{
    ASSERT_FALSE(QFile::exists(FilePath("Language.ini")));
    ASSERT_FALSE(QFile::exists(FilePath("Cfg.ini")));
    // The parent run sets ORV_LANG_EXPECT to "2052" for the Chinese system and "0" for the English
    // one.
    const bool chinese = qEnvironmentVariable("ORV_LANG_EXPECT") == QLatin1String("2052");
    OpenWindow();
    EXPECT_TRUE(QFile::exists(FilePath("Language.ini")));
    // English comes first and the 2052 entry second; the index checks below rely on this order.
    ASSERT_EQ(Menu()->actions().size(), 2);
    EXPECT_EQ(Item(0)->text(), QStringLiteral("English (Original translation)"));
    EXPECT_EQ(Item(1)->text(), LangIdDisplayName(2052));
    ExpectActiveItem(chinese ? 1 : 0);
    ExpectCaptions(chinese);
    EXPECT_EQ(Text("dxBarLargeButtonLang").isEmpty(), false);
    EXPECT_EQ(FWindow->findChild<QAction *>(QStringLiteral("dxBarLargeButtonLang"))->toolTip(),
              chinese ? LangIdDisplayName(2052) : QStringLiteral("English (Original translation)"));
    CloseWindow();
    // The choice is stored as Locale=2052 for Chinese or Locale=0 for English.
    EXPECT_TRUE(CfgText().contains(chinese ? QStringLiteral("Locale=2052") : QStringLiteral("Locale=0")))
        << CfgText().toStdString();

    // The next start keeps the choice, whatever the system says.
    OpenWindow();
    ExpectActiveItem(chinese ? 1 : 0);
    ExpectCaptions(chinese);
}

// The disabled test runs in a child process of this same binary, once per locale, because the
// first-start choice is read from the process environment. The child's result is judged by its
// exit code and its summary line.
TEST_F(LanguageMenuTest, FirstStartOnAChineseAndOnAnEnglishSystem)
{
    const struct
    {
        const char *sLang, *sExpect;
    } systems[] = {{"zh_CN.UTF-8", "2052"}, {"en_US.UTF-8", "0"}};
    for (const auto &s : systems) {
        SCOPED_TRACE(s.sLang);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables are removed so that only LANG sets the child's locale. The offscreen
        // platform lets the child build windows without a display.
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "LC_NUMERIC"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(s.sLang));
        env.insert(QStringLiteral("ORV_LANG_EXPECT"), QString::fromLatin1(s.sExpect));
        env.insert(QStringLiteral("ORV_LANG_TEST_DIR"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=LanguageMenuTest.DISABLED_FirstStartFollowsTheSystemLanguage")});
        // Waits up to 240000 ms, four minutes; if the child has not finished by then, the
        // assertion ends this case.
        ASSERT_TRUE(child.waitForFinished(240000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // A child that exits with 0 but ran no test, for example after a filter mismatch, still
        // fails this check.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

TEST_F(LanguageMenuTest, EnglishWithoutASectionOfItsOwnShowsTheDefaults)
{
    QFile cfg(FilePath("Cfg.ini"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    // A Locale of 2052 is stored before the first start, so the window opens on the Chinese item.
    cfg.write("[System]\nLocale=2052\n");
    cfg.close();
    OpenWindow();
    ExpectActiveItem(1);
    ExpectCaptions(true);

    // Item 0 is English, which has no section in Language.ini. Its captions and resource strings
    // must come from the built-in English texts.
    Item(0)->trigger();
    ExpectActiveItem(0);
    ExpectCaptions(false);
    EXPECT_EQ(FWindow->findChild<QAction *>(QStringLiteral("dxBarLargeButtonLang"))->toolTip(),
              QStringLiteral("English (Original translation)"));
    // GetResStr is read through global state, so the switch changes it outside the window as well.
    EXPECT_EQ(GetResStr(resQueryFail), QStringLiteral("Query fail"));
    CloseWindow();
    EXPECT_TRUE(CfgText().contains(QStringLiteral("Locale=0"))) << CfgText().toStdString();
}

TEST_F(LanguageMenuTest, AnEditOfTheFileTakesEffectAtTheNextChoice)
{
    OpenWindow();
    const QString path = FilePath("Language.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // The file starts with a two-byte mark. The rest is read as UTF-16 code units, and the
    // division by 2 drops an odd trailing byte.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QString before = QStringLiteral("resCptClear=\"清空\"");
    ASSERT_TRUE(text.contains(before));
    text.replace(before, QStringLiteral("resCptClear=\"Leeren\""));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is written back with the same mark followed by the text's raw UTF-16, two bytes per
    // QChar.
    file.write(QByteArray("\xFF\xFE", 2) +
               QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    file.close();

    // The edit shows only once a language is chosen, when the file is read again.
    EXPECT_NE(Text("cxButtonClear"), QStringLiteral("Leeren")); // not before the choice
    // Item 1 is the 2052 entry. Choosing it loads that section afresh from the edited file.
    Item(1)->trigger();
    EXPECT_EQ(Text("cxButtonClear"), QStringLiteral("Leeren"));
    // Keys that were not edited keep their Chinese text, so only the changed key differs.
    EXPECT_EQ(Text("cxGroupBoxDevs"), QStringLiteral("设备列表"));
}

} // namespace
