// The main window end to end: a simulated module on a pseudo-terminal answers what the window
// sends; the simulator's trace shows what reached the line and when.

#include "model/uDmSql.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uRichEditBox.h"
#include "settings/uSettingsUnits.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <memory>

void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

namespace {

constexpr int ReadTimeoutMs = 60000;

bool WaitUntil(const std::function<bool()> &ACondition, int AiTimeoutMs = ReadTimeoutMs)
{
    QDeadlineTimer deadline(AiTimeoutMs);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// orvsim playing one module on a pseudo-terminal, with its trace read line by line.
class TSimulator
{
public:
    TSimulator(const QString &AsLink, const QStringList &AExtraArgs)
    {
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] {
            while (FProcess.canReadLine())
                FLines << QString::fromLatin1(FProcess.readLine()).trimmed();
        });
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that dies must not leave the simulator behind.
        FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        FProcess.start(QStringLiteral(ORVSIM_EXE),
                       QStringList{QStringLiteral("--serial"), QStringLiteral("--catalogue"),
                                   QStringLiteral(ORV_CATALOGUE_DB), QStringLiteral("--pty-link"), AsLink,
                                   QStringLiteral("--trace")} +
                           AExtraArgs);
    }
    ~TSimulator()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
    }

    bool WaitReady() { return WaitUntil([this] { return FLines.contains(QStringLiteral("READY")); }, 20000); }

    // The first trace line at or after AiFrom that contains AsText; -1 when there is none yet.
    int Find(const QString &AsText, int AiFrom = 0) const
    {
        for (int i = AiFrom; i < FLines.size(); ++i)
            if (FLines.at(i).contains(AsText))
                return i;
        return -1;
    }
    bool WaitFor(const QString &AsText, int AiFrom = 0)
    {
        return WaitUntil([&] { return Find(AsText, AiFrom) >= 0; });
    }
    // A change of the line's state: "STATE <mac> config" or "STATE <mac> data".
    bool WaitForState(const QString &AsState)
    {
        return WaitUntil([&] {
            return std::any_of(FLines.cbegin(), FLines.cend(), [&](const QString &ALine) {
                return ALine.startsWith(QLatin1String("STATE ")) && ALine.endsWith(QLatin1Char(' ') + AsState);
            });
        });
    }
    // A command the module received: "RX <mac> pty <text with \r written out>".
    static QString Rx(const QString &AsCommand)
    {
        return QStringLiteral(" pty ") +
               QString(AsCommand).replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    }
    int CountRx(const QString &AsCommand) const
    {
        int n = 0;
        for (const QString &line : FLines)
            n += line.startsWith(QLatin1String("RX ")) && line.endsWith(Rx(AsCommand));
        return n;
    }
    const QStringList &Lines() const { return FLines; }

private:
    QProcess FProcess;
    QStringList FLines;
};

// Adds a command the simulated module does not know to the tool's copy of the catalogue: its
// query is answered with an error.
void AddUnknownCommand(const QString &AsDbFile)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(AsDbFile).constData(), &db), SQLITE_OK);
    const char *sql = "INSERT INTO cmd VALUES ('BOGUS', 'Serial', 35);"
                      "INSERT INTO param VALUES ('BogusValue', 'Bogus', 'Unknown to the module', "
                      "'TcxTextEditProperties', '', '1', 'BOGUS', 1);";
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class PtyWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FsOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FDir.path()));
        FsLink = FDir.filePath(QStringLiteral("ttyORVSIM"));
        const QString db = FDir.filePath(QStringLiteral("VozIzed.db"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_CATALOGUE_DB), db));
        AddUnknownCommand(db);

        QFile softCfg(FDir.filePath(QStringLiteral("SoftCfg.ini")));
        ASSERT_TRUE(softCfg.open(QIODevice::WriteOnly));
        softCfg.write("[frmMain]\ndxBarComboCommName=" + FsLink.toUtf8() + "\n");
    }

    void TearDown() override
    {
        FWindow.reset();
        DataModuleSql = nullptr;
        FCatalogue.reset();
        FSettings.reset();
        FSim.reset();
        QDir::setCurrent(FsOldDir);
    }

    // The simulator, then the window with the port open.
    void Start(const QStringList &ASimArgs = {})
    {
        FSim = std::make_unique<TSimulator>(FsLink, ASimArgs);
        ASSERT_TRUE(FSim->WaitReady());
        FSettings = std::make_unique<TSettingsUnits>(FDir.filePath(QStringLiteral("Cfg.ini")));
        FWindow = std::make_unique<TfrmMain>(FDir.path());
        FCatalogue = std::make_unique<TDataModuleSql>();
        DataModuleSql = FCatalogue.get();
        FWindow->show();
        ASSERT_TRUE(WaitUntil([&] { return FWindow->Send() != nullptr; }));
        Action("ActionUartOpen")->trigger();
        ASSERT_TRUE(FWindow->Send()->GetIsActive()) << LogText().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return Action("ActionUartQuery")->isEnabled(); }));
    }

    QAction *Action(const char *AsName) const
    {
        return FWindow->findChild<QAction *>(QString::fromLatin1(AsName));
    }
    TParamGrid *Grid() const { return FWindow->findChild<TParamGrid *>(QStringLiteral("cxVerticalGridParams")); }
    QString LogText() const
    {
        return FWindow->findChild<TRichEditBox *>(QStringLiteral("cxRichEditLog"))->toPlainText();
    }
    TGridRow *CmdRow(const char *AsWord) const
    {
        return Grid()->GridRowByName(QStringLiteral("cxGrid_Cmd_") + QLatin1String(AsWord));
    }
    bool HasStyle(const char *AsWord, const TrGridStyle &AStyle) const
    {
        const TGridRow *row = CmdRow(AsWord);
        return row && row->ContentStyle() == &AStyle;
    }
    // Commands whose rows are visible and carry a command word, or hidden ones.
    QStringList CmdWords(bool AbVisible) const
    {
        QStringList words;
        for (const TGridRow *row : Grid()->Rows()) {
            const QString word = Grid()->GetsCmdWordByGridRow(row);
            if (row->Kind() == rkCommand && !word.isEmpty() && Grid()->GetCmdRowVisiable(row) == AbVisible)
                words << word;
        }
        return words;
    }
    // Waits until every visible row has its reply: success, and failure for the unknown command.
    bool WaitVisibleRowsAnswered() const
    {
        return WaitUntil([&] {
            for (const QString &word : CmdWords(true)) {
                const TGridRow *row = Grid()->GridRowByName(QStringLiteral("cxGrid_Cmd_") + word);
                const TrGridStyle &expected = word == QLatin1String("BOGUS") ? Grid()->cxStyleQueryResultFailure()
                                                                             : Grid()->cxStyleQueryResultSuccess();
                if (row->ContentStyle() != &expected)
                    return false;
            }
            return true;
        });
    }

    QTemporaryDir FDir;
    QString FsOldDir;
    QString FsLink;
    std::unique_ptr<TSimulator> FSim;
    std::unique_ptr<TSettingsUnits> FSettings;
    std::unique_ptr<TDataModuleSql> FCatalogue;
    std::unique_ptr<TfrmMain> FWindow;
};

TEST_F(PtyWindowTest, ReadShowsVisibleRowsRepliesHiddenRowsWaitUntilTheirCategoryOpens)
{
    Start();
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+E=ON\r"))));
    ASSERT_TRUE(WaitVisibleRowsAnswered()) << LogText().toStdString();

    TParamGrid *grid = Grid();
    EXPECT_EQ(CmdWords(true).size(), 14);
    // Values of the module's reply in the editors.
    const TGridRow *uart = CmdRow("UART");
    ASSERT_EQ(uart->EditorCount(), 5);
    EXPECT_EQ(uart->Editor(0)->sValue(), QStringLiteral("115200"));
    EXPECT_EQ(uart->Editor(2)->sValue(), QStringLiteral("NONE"));
    EXPECT_EQ(CmdRow("MAC")->Editor(0)->sValue(), QStringLiteral("0A1B2C3D4E5F"));
    // The failed reply: red, and the warning line with the (empty) MAC and the command word.
    EXPECT_TRUE(HasStyle("BOGUS", grid->cxStyleQueryResultFailure()));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Query fail--[BOGUS]")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Query success--[UART]")));
    // A command without parameters is never sent.
    EXPECT_TRUE(HasStyle("VER", grid->cxStyleWaitQueryResult()));
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+VER\r")), 0);

    // Hidden rows were not read and keep the waiting colour.
    const QStringList hidden = CmdWords(false);
    EXPECT_EQ(hidden, (QStringList{QStringLiteral("SOCKB"), QStringLiteral("SOCKBTO"), QStringLiteral("WEBU"),
                                   QStringLiteral("WEBPORT")}));
    for (const QString &word : hidden) {
        EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+%1\r").arg(word)), 0) << word.toStdString();
        EXPECT_TRUE(HasStyle(word.toLatin1().constData(), grid->cxStyleWaitQueryResult()));
    }

    // Opening a collapsed category reads its commands.
    grid->GridRowByName(QStringLiteral("cxGrid_Catg_NetSockB"))->setExpanded(true);
    EXPECT_TRUE(WaitUntil([&] {
        return HasStyle("SOCKB", grid->cxStyleQueryResultSuccess()) &&
               HasStyle("SOCKBTO", grid->cxStyleQueryResultSuccess());
    }));
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+SOCKB\r")), 1);
    EXPECT_EQ(CmdRow("SOCKB")->Editor(0)->sValue(), QStringLiteral("OFF"));
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+WEBU\r")), 0);
}

TEST_F(PtyWindowTest, EditSendsEveryValueOfTheRowAsASaveCommand)
{
    Start();
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitVisibleRowsAnswered());

    auto *ip = qobject_cast<QLineEdit *>(CmdRow("WANN")->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    ip->setText(QStringLiteral("10.0.0.7"));
    emit ip->editingFinished();

    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+WANN=STATIC,10.0.0.7,255.255.255.0,192.168.1.1\r"))));
    EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Set success--[WANN]")); }));
    EXPECT_TRUE(LogText().contains(QStringLiteral("IP 地址[WANN]:192.168.1.200 -> 10.0.0.7")));

    // A choice the module does not offer: the warning line of a failed save.
    auto *mode = qobject_cast<QComboBox *>(CmdRow("WANN")->Editor(0)->EditWidget());
    ASSERT_NE(mode, nullptr);
    mode->setEditText(QStringLiteral("AUTO"));
    emit mode->lineEdit()->editingFinished();
    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+WANN=AUTO,10.0.0.7,255.255.255.0,192.168.1.1\r"))));
    EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Set fail--[WANN]")); }));
}

TEST_F(PtyWindowTest, ManagementBarSendsItsTexts)
{
    Start();
    Action("ActionUartQuery")->trigger();
    auto *bar = FWindow->findChild<QWidget *>(QStringLiteral("RzToolbar5"));
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); })); // the implicit device is ticked
    for (const auto &[button, text] : {std::pair{"cxButtonS", "AT+S\r"}, {"cxButtonZ", "AT+Z\r"},
                                       {"cxButtonRELD", "AT+CLEAR\r"}, {"cxButtonVER", "AT+VER\r"}}) {
        bar->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QString::fromLatin1(text)))) << button;
    }
    EXPECT_TRUE(FSim->WaitFor(QStringLiteral("+VER:")));
}

TEST_F(PtyWindowTest, ConfigurationStateIsEnteredWithAPauseAndLeft)
{
    Start({QStringLiteral("--data-mode")});
    Action("ActionEnCfg")->trigger();
    ASSERT_TRUE(FSim->WaitForState(QStringLiteral("config"))) << FSim->Lines().join(QLatin1Char('\n')).toStdString();
    const int plus = FSim->Find(TSimulator::Rx(QStringLiteral("+++")));
    const int a = FSim->Find(TSimulator::Rx(QStringLiteral("a")));
    ASSERT_GE(plus, 0);
    EXPECT_GT(a, plus);
    const int gap = FSim->Find(QStringLiteral("GAP "));
    ASSERT_GE(gap, 0);
    EXPECT_GE(FSim->Lines().at(gap).section(QLatin1Char(' '), -1).toInt(), 300) << FSim->Lines().at(gap).toStdString();

    Action("ActionEntm")->trigger();
    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+ENTM\r"))));
    EXPECT_TRUE(FSim->WaitForState(QStringLiteral("data")));
}

// The console's text and an imported file reach the module as the user gave them: an AT text
// with CR LF added, raw text as typed, and the file's lines one packet each in order.
TEST_F(PtyWindowTest, ConsoleAndImportReachTheModule)
{
    Start();
    QApplication::setActiveWindow(FWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    auto *box = FWindow->findChild<QPlainTextEdit *>(QStringLiteral("cxRichEditSend"));
    box->setFocus();
    box->setPlainText(QStringLiteral("at+ver"));
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("at+ver\r\n"))));
    EXPECT_TRUE(FSim->WaitFor(QStringLiteral("+VER:")));

    QFile file(FDir.filePath(QStringLiteral("set.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString lines = QStringLiteral("AT+UART\r\nAT+MAC\r\nAT+WANN\r\n");
    file.write("\xFF\xFE");
    file.write(reinterpret_cast<const char *>(lines.utf16()), lines.size() * 2);
    file.close();
    Action("ActionImport")->trigger();
    FWindow->findChild<QComboBox *>(QStringLiteral("cxComboBoxImport"))->setEditText(QStringLiteral("./set.txt"));
    Action("ActionLoadFile")->trigger();
    int last = -1;
    for (const char *line : {"AT+UART\r\n", "AT+MAC\r\n", "AT+WANN\r\n"}) {
        ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QString::fromLatin1(line)))) << line;
        const int at = FSim->Find(TSimulator::Rx(QString::fromLatin1(line)));
        EXPECT_GT(at, last) << line;
        last = at;
    }
    EXPECT_TRUE(FSim->WaitFor(QStringLiteral("+WANN:")));
}

// A read started while another is still sending takes over: the first stops over its freed
// orders, and the grid ends up showing the second read's results.
TEST_F(PtyWindowTest, SecondReadDuringAReadTakesOver)
{
    Start();
    bool started = false;
    auto *log = FWindow->findChild<TRichEditBox *>(QStringLiteral("cxRichEditLog"));
    const QMetaObject::Connection watch = QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] {
        if (!started && LogText().contains(QStringLiteral("Query success--[UARTFT]"))) {
            started = true;
            QTimer::singleShot(0, log, [&] { Action("ActionUartQuery")->trigger(); });
        }
    });
    const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return started; }));
    ASSERT_TRUE(WaitVisibleRowsAnswered());
    EXPECT_TRUE(Grid()->isEnabled());
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+E=ON\r")), 2);
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+WEBPORT\r")), 0);
    // Every visible command was read by the second read; the first stopped early.
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+MAC\r")), 1);
}

// SIGTERM during a read ends the program as closing the window does: the read stops, the port
// closes, SoftCfg.ini is written and the exit status is 0.
TEST(PtyProgramTest, SigtermDuringAReadEndsInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyORVSIM"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_CATALOGUE_DB), dir.filePath(QStringLiteral("VozIzed.db"))));
    TSimulator sim(link, {});
    ASSERT_TRUE(sim.WaitReady());

    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVCFG_PORT"), link);
    env.insert(QStringLiteral("ORVCFG_AUTOREAD"), QStringLiteral("1"));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral(ORVCFG_EXE), {});
    ASSERT_TRUE(tool.waitForStarted(20000));
    ASSERT_TRUE(sim.WaitFor(TSimulator::Rx(QStringLiteral("AT+UART\r"))));

    ::kill(pid_t(tool.processId()), SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return tool.state() == QProcess::NotRunning; }));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(sim.CountRx(QStringLiteral("AT+MAC\r")), 0); // the read stopped
    QFile softCfg(dir.filePath(QStringLiteral("SoftCfg.ini")));
    ASSERT_TRUE(softCfg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(softCfg.readAll().contains("dxBarComboCommName=" + link.toUtf8()));
}

} // namespace
