#pragma once
// The main window end to end against a simulated module on a pseudo-terminal: the simulator with
// its trace read line by line, and a window that has opened the module's port.

#include "visible_texts.h"
#include "window_fixture.h"

#include "model/uDmSql.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uRichEditBox.h"
#include "settings/uLanguageRes.h"
#include "settings/uSettingsUnits.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <memory>

// orvsim playing one module on a pseudo-terminal, with its trace read line by line.
class TSimulator
{
public:
    TSimulator(const QString &AsLink, const QStringList &AExtraArgs)
    {
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &FProcess, [this] {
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

    bool WaitReady() { return ::WaitFor([this] { return FLines.contains(QStringLiteral("READY")); }, 20000); }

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
        return ::WaitFor([&] { return Find(AsText, AiFrom) >= 0; });
    }
    // A change of the line's state: "STATE <mac> config" or "STATE <mac> data".
    bool WaitForState(const QString &AsState)
    {
        return ::WaitFor([&] {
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
inline void AddUnknownCommand(const QString &AsDbFile)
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

class PtyWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        FsLink = FDir.filePath(QStringLiteral("ttyORVSIM"));
        const QString db = FDir.filePath(QStringLiteral("VozIzed.db"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_CATALOGUE_DB), db));
        AddUnknownCommand(db);
        WriteSoftCfg("[frmMain]\ndxBarComboCommName=" + FsLink.toUtf8() + "\n");
    }

    void TearDown() override
    {
        WindowTest::TearDown();
        FSim.reset();
    }

    // The simulator, then the window (its log lines checked in English) with the port open.
    void Start(const QStringList &ASimArgs = {})
    {
        FSim = std::make_unique<TSimulator>(FsLink, ASimArgs);
        ASSERT_TRUE(FSim->WaitReady());
        OpenWindow(LocaleEnglish, FDir.filePath(QStringLiteral("VozIzed.db")));
        Action("ActionUartOpen")->trigger();
        ASSERT_TRUE(FWindow->Send()->GetIsActive()) << LogText().toStdString();
        ASSERT_TRUE(WaitFor([&] { return Action("ActionUartQuery")->isEnabled(); }));
    }

    // With ORV_PICTURES naming a directory: pictures of every open window, the drop-down bars
    // included, with the main window at the usual screen sizes in both ways of operation (the
    // network's layout without its transceiver), named by AsTag, size, way and window. A look at
    // them shows what a text check cannot: a text cut off.
    void SavePictures(const QString &AsTag)
    {
        const QString dir = qEnvironmentVariable("ORV_PICTURES");
        if (dir.isEmpty() || !QDir().mkpath(dir))
            return;
        FWindow->showNormal();
        const QString menus[] = {QStringLiteral("SerialBarMenu"), QStringLiteral("SearchBarMenu")};
        for (const QSize size : {QSize(1327, 644), QSize(1600, 900)}) {
            for (const bool network : {false, true}) {
                FWindow->SetUiByTrxMode(network);
                FWindow->resize(size);
                const QString name = QStringLiteral("%1/%2-%3x%4-%5-").arg(dir, AsTag).arg(size.width()).arg(size.height())
                                         .arg(QLatin1String(network ? "net" : "serial"));
                QTest::qWait(200); // pictures only: nothing is checked on them here
                FWindow->grab().save(name + QStringLiteral("frmMain.png"));
                for (QWidget *window : QApplication::topLevelWidgets())
                    if (window != FWindow.get() && window->isVisible() && !window->objectName().isEmpty())
                        window->grab().save(name + window->objectName() + QStringLiteral(".png"));
                for (const QString &menuName : menus) {
                    auto *menu = FWindow->findChild<QMenu *>(menuName);
                    menu->popup(QPoint(0, 0));
                    QTest::qWait(100);
                    menu->grab().save(name + menuName + QStringLiteral(".png"));
                    menu->hide();
                }
            }
        }
        FWindow->SetUiByTrxMode(false);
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
    // Waits until no exchange runs: the serial line's pause after the last text is over too.
    bool WaitIdle() const
    {
        return WaitFor([&] { return Action("ActionUartQuery")->isEnabled(); });
    }
    // Waits until every visible row has its reply (success, and failure for the unknown command)
    // and the read has ended (the read action comes back).
    bool WaitVisibleRowsAnswered() const
    {
        return WaitFor([&] {
            if (!Action("ActionUartQuery")->isEnabled())
                return false;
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

    // Waits until the read has ended and every visible row but those of AMuted (commands the
    // module never answers) has its reply.
    bool WaitReadAnsweredBut(const QStringList &AMuted) const
    {
        return WaitFor([&] {
            if (!Action("ActionUartQuery")->isEnabled())
                return false;
            for (const QString &word : CmdWords(true)) {
                const TrGridStyle *style = CmdRow(word.toLatin1().constData())->ContentStyle();
                if (!AMuted.contains(word) && style != &Grid()->cxStyleQueryResultSuccess() &&
                    style != &Grid()->cxStyleQueryResultFailure())
                    return false;
            }
            return true;
        });
    }
    // The texts the module received from trace line AiFrom on, as the trace writes them.
    QStringList ReceivedFrom(int AiFrom) const
    {
        QStringList texts;
        for (int i = AiFrom; i < FSim->Lines().size(); ++i)
            if (FSim->Lines().at(i).startsWith(QLatin1String("RX ")))
                texts << FSim->Lines().at(i).section(QLatin1Char(' '), 3);
        return texts;
    }
    static QString Escaped(const QString &AsText) { return TSimulator::Rx(AsText).mid(QStringLiteral(" pty ").size()); }
    // What the module received from trace line AiFrom on, up to a text sent after everything
    // before it (the version query of the management bar): what came before that is all there is.
    QStringList ReceivedUpToMarker(int AiFrom)
    {
        if (!WaitIdle())
            return {QStringLiteral("(never idle)")};
        const int marks = FSim->CountRx(QStringLiteral("AT+VER\r"));
        FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonVER"))->click();
        if (!WaitFor([&] { return FSim->CountRx(QStringLiteral("AT+VER\r")) > marks; }) || !WaitIdle())
            return {QStringLiteral("(no marker)")};
        QStringList texts = ReceivedFrom(AiFrom);
        texts.removeLast();
        return texts;
    }

    QString FsLink;
    std::unique_ptr<TSimulator> FSim;
};
