#pragma once
// The tool side of the main window's network tests. The drivers run inside the tool namespace
// that net_window.sh builds (10.203.1.1 and 10.203.2.1, three simulated modules behind them) and
// read the modules' traces to see what reached each of them.

#include "window_fixture.h"
#include "netns_guard.h"
#include "app/uDevList.h"
#include "app/uFrmDevFwUp.h"
#include "app/uRefillComboBox.h"
#include "model/uDmSql.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uRichEditBox.h"
#include "settings/uIniSearch.h"
#include "settings/uSettingsUnits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTimer>

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

inline const QString Mac1 = QStringLiteral("0A0000000C01");
inline const QString Mac2 = QStringLiteral("0A0000000C02");
inline const QString Mac3 = QStringLiteral("0A0000000C03");

// The simulators' trace files: "RX <mac> <source> <text>" for every datagram a module received.
class TTraces
{
public:
    TTraces() : FFiles(qEnvironmentVariable("NET_WINDOW_TRACES").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {}

    bool bValid() const { return FFiles.size() == 2; }
    // The texts module AsMac received, with CR written "\r", in order.
    QStringList Received(const QString &AsMac) const
    {
        QStringList texts;
        const QString head = QStringLiteral("RX %1 ").arg(AsMac);
        for (const QString &path : FFiles) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            while (!file.atEnd()) {
                const QString line = QString::fromLatin1(file.readLine()).trimmed();
                if (line.startsWith(head))
                    texts << line.section(QLatin1Char(' '), 3);
            }
        }
        return texts;
    }
    static QString Escaped(const QString &AsText)
    {
        return QString(AsText).replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    }
    int Count(const QString &AsMac, const QString &AsText) const { return Received(AsMac).count(Escaped(AsText)); }
    int CountStarting(const QString &AsMac, const QString &AsStart) const
    {
        int n = 0;
        for (const QString &text : Received(AsMac))
            n += text.startsWith(Escaped(AsStart));
        return n;
    }
    bool WaitCount(const QString &AsMac, const QString &AsText, int AiCount) const
    {
        return WaitFor([&] { return Count(AsMac, AsText) >= AiCount; });
    }

private:
    QStringList FFiles;
};

class NetWindow : public WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTraces.bValid()) << "NET_WINDOW_TRACES names the two trace files";
        WindowTest::SetUp();
        // The log lines checked here are the English ones.
        OpenWindow(LocaleEnglish, QStringLiteral(ORV_CATALOGUE_DB));
        Action("ActionUseUdp")->trigger();
        FList = FWindow->findChild<TDevList *>();
        FGrid = Grid();
        ASSERT_NE(FList, nullptr);
        ASSERT_NE(FGrid, nullptr);
    }

    QTreeWidget *ListView() const { return FList->ListView(); }
    int RowOf(const QString &AsMac) const
    {
        for (int i = 0; i < ListView()->topLevelItemCount(); ++i)
            if (ListView()->topLevelItem(i)->text(TDevList::colMac) == AsMac)
                return i;
        return -1;
    }
    void Click(const QString &AsMac, int AiColumn)
    {
        const int row = RowOf(AsMac);
        ASSERT_GE(row, 0) << AsMac.toStdString();
        QTreeWidgetItem *item = ListView()->topLevelItem(row);
        ASSERT_TRUE(WaitFor([&] { return ListView()->visualItemRect(item).height() > 0; }));
        int left = 0;
        for (int c = 0; c < AiColumn; ++c)
            left += ListView()->header()->sectionSize(c);
        const QPoint at(left + ListView()->header()->sectionSize(AiColumn) / 2, ListView()->visualItemRect(item).center().y());
        QTest::mouseClick(ListView()->viewport(), Qt::LeftButton, {}, at);
    }
    // Whether no exchange runs (the search is enabled then), and a wait for that.
    bool Idle() const { return Action("ActionSearch")->isEnabled(); }
    bool WaitIdle() const
    {
        return WaitFor([&] { return Idle(); });
    }
    TGridRow *CmdRow(const char *AsWord) const
    {
        return FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_") + QLatin1String(AsWord));
    }

    TTraces FTraces;
    TDevList *FList = nullptr;
    TParamGrid *FGrid = nullptr;
};

// Runs the tests of a driver, AsDriver, when this process is inside such a namespace; refuses
// (2) anywhere else, where a search would reach a network that is not ours.
inline int RunNetWindowTests(int argc, char **argv, const char *AsDriver)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString why;
    if (!InOwnTestNetns(QStringLiteral("10.203."), why)) {
        std::fprintf(stderr, "%s refuses to run: this process %s\n", AsDriver, qPrintable(why));
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
