// The main window without a module: its start-up state, the serial bar and SoftCfg.ini, the
// layout rule of the two ways of operation, and opening and closing the serial port.

#include "catalogue_file.h"
#include "window_fixture.h"

#include "settings/uLanguageRes.h"

#include "settings/uIniSearch.h"
#include "app/uFrmDevFwUp.h"
#include "app/uMain.h"
#include "app/uRichEditBox.h"
#include "settings/uSettingsUnits.h"
#include "app/uSoftCfg.h"
#include "transport/uUartTrx.h"
#include "transport/uUdpTrx.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// The captions checked here are the Chinese ones, whatever the system's language.
class MainWindowTest : public WindowTest
{
protected:
    TfrmMain &OpenWindow() { return WindowTest::OpenWindow(LocaleChinese); }

    QComboBox *Combo(const char *AsName) const { return Find<QComboBox>(AsName); }
    QToolButton *UartButton() const { return Find<QToolButton>("dxBarLargeButtonUart"); }
    TUartTrx *UartTrx() const { return dynamic_cast<TUartTrx *>(FWindow->Send()); }
};

TEST_F(MainWindowTest, StartsMaximisedInSerialOperationWithThePortClosed)
{
    TfrmMain &w = OpenWindow();
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Orv-QX V%1 (Beta)").arg(QStringLiteral(ORV_VERSION)));
    EXPECT_EQ(TfrmMain::FormatCaption(QStringLiteral("1.0.0.133")), QStringLiteral("Orv-QX V1.0.0.133 (Beta)"));

    EXPECT_TRUE(Action("ActionUseUart")->isChecked());
    EXPECT_FALSE(Action("ActionUseUdp")->isChecked());
    ASSERT_NE(UartTrx(), nullptr);
    EXPECT_FALSE(w.Send()->GetIsActive());
    EXPECT_FALSE(Find<QGroupBox>("cxGroupBoxDevs")->isVisible());
    EXPECT_EQ(UartButton()->defaultAction(), Action("ActionUartOpen"));
    EXPECT_EQ(UartButton()->text(), QStringLiteral("打开串口"));
    for (const char *name : {"ActionEnCfg", "ActionUartQuery", "ActionEntm"})
        EXPECT_FALSE(Action(name)->isEnabled()) << name;
}

// What the serial bar shows at start for what SoftCfg.ini holds, and what the transceiver gets.
TEST_F(MainWindowTest, SerialBarTakesSoftCfgTextsOrDefaults)
{
    struct Case
    {
        const char *sFile; // null: no SoftCfg.ini
        const char *sPort, *sBaud, *sParity, *sByteSize, *sStopBits, *sFC;
        TParity Parity;
    };
    const Case cases[] = {
        {nullptr, "", "115200", "None", "_8", "_1", "NFC", SerialLine::None},
        {"[frmMain]\ndxBarComboParity=Even\n", "", "115200", "Even", "_8", "_1", "NFC", SerialLine::Even},
        {"[frmMain]\ndxBarComboParity=space\ndxBarComboByteSize=_7\n", "", "115200", "Space", "_7", "_1", "NFC",
         SerialLine::Space},
        {"[frmMain]\ndxBarComboParity=Parity\ndxBarComboByteSize=9\ndxBarComboStopBits=x\ndxBarComboFC=XX\n", "",
         "115200", "None", "_8", "_1", "NFC", SerialLine::None},
        {"[frmMain]\ndxBarComboCommName=/dev/ttyS3\ndxBarComboBaud=9600\ndxBarComboStopBits=_2\ndxBarComboFC=FC\n",
         "/dev/ttyS3", "9600", "None", "_8", "_2", "FC", SerialLine::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sFile ? c.sFile : "no SoftCfg.ini");
        QFile::remove(FDir.filePath(QStringLiteral("SoftCfg.ini")));
        if (c.sFile)
            WriteSoftCfg(c.sFile);
        OpenWindow();
        EXPECT_EQ(Combo("dxBarComboCommName")->currentText(), QString::fromUtf8(c.sPort));
        EXPECT_EQ(Combo("dxBarComboBaud")->currentText(), QString::fromUtf8(c.sBaud));
        EXPECT_EQ(Combo("dxBarComboParity")->currentText(), QString::fromUtf8(c.sParity));
        EXPECT_EQ(Combo("dxBarComboByteSize")->currentText(), QString::fromUtf8(c.sByteSize));
        EXPECT_EQ(Combo("dxBarComboStopBits")->currentText(), QString::fromUtf8(c.sStopBits));
        EXPECT_EQ(Combo("dxBarComboFC")->currentText(), QString::fromUtf8(c.sFC));
        EXPECT_EQ(Combo("dxBarComboParity")->count(), 5);
        ASSERT_NE(UartTrx(), nullptr);
        EXPECT_EQ(UartTrx()->Comm()->Parity(), c.Parity);
        EXPECT_EQ(UartTrx()->Comm()->CommName(), QString::fromUtf8(c.sPort));
        CloseWindow();
    }
}

TEST_F(MainWindowTest, SerialBarTextsAreWrittenToSoftCfgAtTheEnd)
{
    OpenWindow();
    Combo("dxBarComboCommName")->setEditText(QStringLiteral("/dev/ttyUSB7"));
    Combo("dxBarComboBaud")->setEditText(QStringLiteral("230400"));
    Combo("dxBarComboParity")->setCurrentText(QStringLiteral("Odd"));
    Combo("dxBarComboFC")->setCurrentText(QStringLiteral("FC"));
    CloseWindow();

    const QHash<QString, QString> texts = ReadSoftCfgTexts(FDir.filePath(QStringLiteral("SoftCfg.ini")));
    EXPECT_EQ(texts.value(QStringLiteral("dxBarComboCommName")), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(texts.value(QStringLiteral("dxBarComboBaud")), QStringLiteral("230400"));
    EXPECT_EQ(texts.value(QStringLiteral("dxBarComboParity")), QStringLiteral("Odd"));
    EXPECT_EQ(texts.value(QStringLiteral("dxBarComboFC")), QStringLiteral("FC"));
    EXPECT_TRUE(texts.contains(QStringLiteral("dxBarComboLocalIP")));
    EXPECT_TRUE(QFile::exists(FDir.filePath(QStringLiteral("Language.ini"))));
    EXPECT_TRUE(QFile::exists(FDir.filePath(QStringLiteral("Cfg.ini"))));

    // The next run starts with them.
    OpenWindow();
    EXPECT_EQ(Combo("dxBarComboParity")->currentText(), QStringLiteral("Odd"));
    EXPECT_EQ(UartTrx()->Comm()->BaudRate(), 230400u);
}

// The port list is refilled with the ports present each time it drops down; the text stays.
TEST_F(MainWindowTest, PortListIsRefilledOnDropDownKeepingTheText)
{
    OpenWindow();
    QComboBox *port = Combo("dxBarComboCommName");
    port->addItem(QStringLiteral("stale"));
    port->setEditText(QStringLiteral("/dev/ttyNOTHERE"));
    port->showPopup();
    port->hidePopup();
    QStringList items;
    for (int i = 0; i < port->count(); ++i)
        items << port->itemText(i);
    EXPECT_EQ(items, GetCommNameList());
    EXPECT_EQ(port->currentText(), QStringLiteral("/dev/ttyNOTHERE"));
}

// A typed baud rate reaches the transceiver when the typing is complete.
TEST_F(MainWindowTest, TypedBaudRateIsAppliedWhenComplete)
{
    OpenWindow();
    QComboBox *baud = Combo("dxBarComboBaud");
    baud->setEditText(QStringLiteral("460800"));
    EXPECT_EQ(UartTrx()->Comm()->BaudRate(), 115200u);
    emit baud->lineEdit()->editingFinished();
    EXPECT_EQ(UartTrx()->Comm()->BaudRate(), 460800u);
    Combo("dxBarComboParity")->setCurrentText(QStringLiteral("Mark"));
    EXPECT_EQ(UartTrx()->Comm()->Parity(), SerialLine::Mark);
}

// A baud rate is passed as typed, any number; a text that is none gives 115200.
TEST_F(MainWindowTest, ApplyUartParamReadsTheBaudRate)
{
    TfrmMain &w = OpenWindow();
    for (const auto &[text, baud] : {std::pair{"230400", 230400u}, {"43000", 43000u}, {"fast", 115200u}, {"", 115200u}}) {
        Combo("dxBarComboBaud")->setEditText(QString::fromLatin1(text));
        w.ApplyUartParam();
        EXPECT_EQ(UartTrx()->Comm()->BaudRate(), baud) << text;
    }
}

// The search bar's port takes only 1 to 65535 where it is typed: a keystroke that would leave the
// range, type a letter or a leading zero is refused, and what the box holds is the port used; an
// empty box gives 48899. The word is kept as typed. Both reach the settings and the network transceiver.
TEST_F(MainWindowTest, SearchBarEditsReachSettingsAndTheNetworkTransceiver)
{
    TfrmMain &w = OpenWindow();
    Action("ActionUseUdp")->trigger();
    auto *udp = dynamic_cast<TUdpTrx *>(w.Send());
    ASSERT_NE(udp, nullptr);
    EXPECT_FALSE(udp->GetIsActive());
    // No serial port was open: none is said to be closed.
    EXPECT_FALSE(LogText().contains(QStringLiteral("closed"))) << LogText().toStdString();

    auto *word = Find<QLineEdit>("dxBarEditSearchWord");
    auto *port = Find<QLineEdit>("dxBarEditSearchPort");
    EXPECT_EQ(word->text(), DefSearchWord);
    EXPECT_EQ(port->text(), QStringLiteral("48899"));
    struct TrCase
    {
        const char *sTyped;
        const char *sShown;
        int iPort;
    };
    for (const TrCase &c : {TrCase{"99999", "9999", 9999}, {"70000", "7000", 7000}, {"65535", "65535", 65535},
                            {"65536", "6553", 6553}, {"1a2", "12", 12}, {"abc", "", 48899}, {"0", "", 48899},
                            {"080", "80", 80}, {"-5", "5", 5}}) {
        port->clear();
        QTest::keyClicks(port, QString::fromLatin1(c.sTyped));
        EXPECT_EQ(port->text(), QString::fromLatin1(c.sShown)) << c.sTyped;
        EXPECT_EQ(IniSearch->SearchPort(), c.iPort) << c.sTyped;
        EXPECT_EQ(udp->iSearchPort(), c.iPort) << c.sTyped;
    }
    // A keystroke refused says why, where it was typed and in the log: a 0 over the port shown
    // as a sixth digit does.
    for (const char *typed : {"0", "99999"}) {
        port->setText(QStringLiteral("48899"));
        port->selectAll();
        const auto said = [&] { return LogText().count(GetResStr(resSearchPortRange).arg(65535).arg(48899)); };
        const qsizetype before = said();
        QTest::keyClicks(port, QString::fromLatin1(typed));
        // The log shows its lines from the event loop.
        EXPECT_TRUE(WaitFor([&] { return said() == before + 1; })) << typed << ": " << LogText().toStdString();
    }
    EXPECT_EQ(port->text(), QStringLiteral("9999"));
    // A port set around the box's check (Cfg.ini edited by hand) is not used either.
    port->setText(QStringLiteral("70000"));
    EXPECT_EQ(udp->iSearchPort(), 48899);
    word->setText(QStringLiteral(" MixedCase "));
    EXPECT_EQ(IniSearch->SearchWord(), QStringLiteral(" MixedCase "));
    EXPECT_EQ(udp->sSearchWord(), QStringLiteral(" MixedCase "));
}

// Which tool bar items each way of operation shows, in order; the hidden ones stay hidden.
TEST_F(MainWindowTest, LayoutRuleShowsTheItemsOfTheChosenWay)
{
    TfrmMain &w = OpenWindow();
    auto *bar = Find<QToolBar>("dxBarManager1BarMain");
    const auto shownCaptions = [&] {
        QStringList captions;
        for (QAction *action : bar->actions()) {
            QWidget *item = bar->widgetForAction(action);
            if (!action->isSeparator() && item && item->isVisible())
                captions << qobject_cast<QToolButton *>(item)->text();
        }
        return captions;
    };
    // A separator shows only with the item whose group it starts.
    const auto shownSeparators = [&] {
        return std::count_if(bar->actions().cbegin(), bar->actions().cend(),
                             [](const QAction *AAction) { return AAction->isSeparator() && AAction->isVisible(); });
    };
    auto *splitter = Find<QSplitter>("MainSplitter");

    // The tool bar lays its buttons out when it next handles events.
    const QStringList serialItems{QStringLiteral("打开串口"), QStringLiteral("进入配置状态"), QStringLiteral("读取参数"),
                                  QStringLiteral("退出配置状态"), QStringLiteral("导出"), QStringLiteral("导入"),
                                  QStringLiteral("语言")};
    EXPECT_TRUE(WaitFor([&] { return shownCaptions() == serialItems; }));
    EXPECT_EQ(shownCaptions(), serialItems);
    EXPECT_EQ(shownSeparators(), 0);
    EXPECT_FALSE(Find<QGroupBox>("cxGroupBoxDevs")->isVisible());
    EXPECT_FALSE(Find<QSplitterHandle>("cxSplitter1")->isVisible());

    w.SetUiByTrxMode(true);
    // The firmware campaign for the ticked modules is a network item of its own group.
    const QStringList networkItems{QStringLiteral("刷新设备列表"), QStringLiteral("升级勾选的模块"), QStringLiteral("导出"),
                                   QStringLiteral("导入"), QStringLiteral("语言")};
    EXPECT_TRUE(WaitFor([&] { return shownCaptions() == networkItems; }));
    EXPECT_EQ(shownCaptions(), networkItems);
    EXPECT_EQ(shownSeparators(), 2);
    EXPECT_TRUE(Find<QGroupBox>("cxGroupBoxDevs")->isVisible());
    EXPECT_TRUE(Find<QSplitterHandle>("cxSplitter1")->isVisible());
    // The list, hidden while the window was laid out, gets its room back: a third of the width,
    // or its width at the start on a wide window.
    const QList<int> widths = splitter->sizes();
    EXPECT_GE(widths.at(0), std::min(408, (widths.at(0) + widths.at(1) + widths.at(2)) / 3 - 1)) << widths.at(0);
    for (const char *hidden : {"ActionSetAll", "ActionSetCare", "dxBarLargeButtonUIDebug", "ActionUseUdp",
                               "ActionUseUart", "ActionFwUp", "ActionParamsIE", "ActionSoftCfg"})
        EXPECT_FALSE(Action(hidden)->isVisible()) << hidden;
    EXPECT_FALSE(Find<QWidget>("cxButtonMAC")->isVisibleTo(&w));

    // The side regions can be resized down to 80 pixels but never collapsed.
    for (int i = 0; i < splitter->count(); ++i) {
        EXPECT_FALSE(splitter->isCollapsible(i));
        EXPECT_EQ(splitter->widget(i)->minimumWidth(), 80);
    }
    EXPECT_EQ(splitter->handle(2)->objectName(), QStringLiteral("cxSplitter3"));
    splitter->setSizes({0, 2000, 0});
    EXPECT_GE(splitter->sizes().at(0), 80);
    EXPECT_GE(splitter->sizes().at(2), 80);
}

// Choosing the other way drops the old transceiver's port and hands the new one its settings.
TEST_F(MainWindowTest, SwitchingTheWayReplacesTheTransceiver)
{
    TfrmMain &w = OpenWindow();
    ISend *serial = w.Send();
    Find<QLineEdit>("dxBarEditSearchPort")->setText(QStringLiteral("40000"));
    Action("ActionUseUdp")->trigger();
    ASSERT_NE(w.Send(), serial);
    EXPECT_EQ(dynamic_cast<TUdpTrx *>(w.Send())->iSearchPort(), 40000);
    EXPECT_TRUE(Action("ActionUseUdp")->isChecked());
    EXPECT_FALSE(Action("ActionUseUart")->isChecked());
    Combo("dxBarComboCommName")->setEditText(QStringLiteral("/dev/ttyS9"));
    Action("ActionUseUart")->trigger();
    ASSERT_NE(UartTrx(), nullptr);
    EXPECT_EQ(UartTrx()->Comm()->CommName(), QStringLiteral("/dev/ttyS9"));
}

// A port that will not open, or none chosen at all: the log says which, the button stays on
// "打开串口" and the serial bar drops down.
TEST_F(MainWindowTest, PortThatWillNotOpenKeepsOpenAndDropsTheSerialBar)
{
    const QString missing = FDir.filePath(QStringLiteral("no-such-tty"));
    for (const auto &[port, said] : {std::pair{missing, missing + QStringLiteral(" Open Failure (")},
                                     {QString(), QStringLiteral("Open Failure (no serial port is chosen)")}}) {
        WriteSoftCfg("[frmMain]\ndxBarComboCommName=" + port.toUtf8() + "\n");
        TfrmMain &w = OpenWindow();
        auto *serialBar = Find<QMenu>("SerialBarMenu");
        Action("ActionUartOpen")->trigger();
        EXPECT_FALSE(w.Send()->GetIsActive());
        EXPECT_EQ(UartButton()->defaultAction(), Action("ActionUartOpen"));
        EXPECT_TRUE(WaitFor([&] { return serialBar->isVisible(); }));
        EXPECT_TRUE(LogText().contains(said)) << LogText().toStdString();
        EXPECT_FALSE(LogText().contains(QStringLiteral("Is a directory"))) << LogText().toStdString();
        for (const char *name : {"ActionEnCfg", "ActionUartQuery", "ActionEntm"})
            EXPECT_FALSE(Action(name)->isEnabled()) << name;
        serialBar->hide();
        CloseWindow();
    }
}

// A pseudo-terminal stands in for a serial port that opens.
class PtyMainWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        char name[256] = {};
        ASSERT_EQ(::openpty(&FiMaster, &FiSlave, name, nullptr, nullptr), 0);
        FsPty = QString::fromLocal8Bit(name);
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ::close(FiSlave);
        ::close(FiMaster);
    }

    int FiMaster = -1;
    int FiSlave = -1;
    QString FsPty;
};

TEST_F(PtyMainWindowTest, OpenSwapsTheButtonAndEnablesTheSerialActionsCloseSwapsBack)
{
    WriteSoftCfg("[frmMain]\ndxBarComboCommName=" + FsPty.toUtf8() + "\n");
    TfrmMain &w = OpenWindow();
    auto *serialBar = Find<QMenu>("SerialBarMenu");

    Action("ActionUartOpen")->trigger();
    ASSERT_TRUE(w.Send()->GetIsActive());
    EXPECT_EQ(UartButton()->defaultAction(), Action("ActionUartClose"));
    EXPECT_EQ(UartButton()->text(), QStringLiteral("关闭串口"));
    for (const char *name : {"ActionEnCfg", "ActionUartQuery", "ActionEntm"})
        EXPECT_TRUE(WaitFor([&] { return Action(name)->isEnabled(); })) << name;
    EXPECT_FALSE(serialBar->isVisible());

    // The update handlers follow the port, however it was closed.
    w.Send()->SetIsActive(false);
    EXPECT_TRUE(WaitFor([&] { return UartButton()->defaultAction() == Action("ActionUartOpen"); }));
    EXPECT_TRUE(WaitFor([&] { return !Action("ActionUartQuery")->isEnabled(); }));

    Action("ActionUartOpen")->trigger();
    ASSERT_TRUE(w.Send()->GetIsActive());
    Action("ActionUartClose")->trigger();
    EXPECT_FALSE(w.Send()->GetIsActive());
    EXPECT_EQ(UartButton()->text(), QStringLiteral("打开串口"));
    EXPECT_TRUE(WaitFor([&] { return serialBar->isVisible(); }));
}

// The status bar in serial operation: "closed", or the open port with its line settings.
TEST_F(PtyMainWindowTest, StatusBarShowsThePortAndItsLineSettings)
{
    WriteSoftCfg("[frmMain]\ndxBarComboCommName=" + FsPty.toUtf8() +
                 "\ndxBarComboBaud=19200\ndxBarComboParity=Even\ndxBarComboByteSize=_7\ndxBarComboStopBits=_2\n");
    TfrmMain &w = OpenWindow();
    auto *link = Find<QLabel>("StatusLink");
    // In the window's language ("已关闭" in Chinese).
    const QString closed = GetResStr(resStatusClosed);
    EXPECT_TRUE(WaitFor([&] { return link->text() == closed; })) << link->text().toStdString();
    Action("ActionUartOpen")->trigger();
    ASSERT_TRUE(w.Send()->GetIsActive());
    const QString open = FsPty + QStringLiteral(" 19200 7E2");
    EXPECT_TRUE(WaitFor([&] { return link->text() == open; })) << link->text().toStdString();
    Action("ActionUartClose")->trigger();
    EXPECT_TRUE(WaitFor([&] { return link->text() == closed; })) << link->text().toStdString();
}

// An error raised inside a handler (here the catalogue's) is reported in the log; the grid is
// enabled again and the window goes on working. The catalogue fails before the orders are rebuilt
// (there is none), or after (its categories cannot be read): then the rows of the freed orders go.
TEST_F(PtyMainWindowTest, CatalogueErrorDuringAReadIsReportedAndTheWindowGoesOn)
{
    WriteSoftCfg("[frmMain]\ndxBarComboCommName=" + FsPty.toUtf8() + "\n");
    const QString noHints = FDir.filePath(QStringLiteral("nohints.db"));
    ASSERT_EQ(WriteCatalogue(noHints, "CREATE TABLE category (catg_name TEXT, catg_own_category TEXT,"
                                      " catg_caption TEXT, catg_expand INTEGER, catg_order INTEGER);"
                                      "CREATE TABLE cmd (cmd_name TEXT, cmd_own_category TEXT, cmd_order INTEGER);"
                                      "CREATE TABLE param (param_name TEXT, param_caption TEXT, param_hint TEXT,"
                                      " param_type TEXT, param_optional TEXT, param_def TEXT, param_own_cmd TEXT,"
                                      " param_order INTEGER);"
                                      "INSERT INTO category VALUES ('C', 'Dev', 'C', 1, 1);"
                                      "INSERT INTO cmd VALUES ('MID', 'C', 1);"
                                      "INSERT INTO param VALUES ('n', 'Name', '', 'TcxTextEditProperties', '', 'x', 'MID', 1);"),
              "");
    const struct
    {
        const char *sName;
        QString sCatalogue;
        const char *sReported;
    } cases[] = {
        {"no catalogue", QString(), "The command catalogue is not open"},
        {"categories unreadable after the orders were rebuilt", noHints, "Field 'catg_hint' not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        TfrmMain &w = WindowTest::OpenWindow(LocaleChinese, c.sCatalogue);
        Action("ActionUartOpen")->trigger();
        ASSERT_TRUE(w.Send()->GetIsActive());
        Action("ActionUartQuery")->trigger();
        EXPECT_TRUE(LogText().contains(QLatin1String(c.sReported))) << LogText().toStdString();
        EXPECT_TRUE(Find<QWidget>("cxVerticalGridParams")->isEnabled());
        EXPECT_TRUE(Grid()->Rows().isEmpty());
        Action("ActionUartClose")->trigger();
        EXPECT_FALSE(w.Send()->GetIsActive());
        CloseWindow();
    }
}

TEST_F(MainWindowTest, CtrlDelClearsTheLog)
{
    TfrmMain &w = OpenWindow();
    auto *log = Find<TRichEditBox>("cxRichEditLog");
    w.Send()->SendStrToDev(nullptr, QStringLiteral("AT\r")); // the port is closed: a warning
    ASSERT_FALSE(log->toPlainText().isEmpty());
    QApplication::setActiveWindow(FWindow.get());
    log->setFocus();
    ASSERT_TRUE(WaitFor([&] { return log->hasFocus(); }));
    QTest::keyClick(log, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(log->toPlainText().isEmpty());
}

// An upgrade dialog left with Escape is freed, not kept hidden until the end of the run (where
// the inspection window would list it among the live ones).
TEST_F(MainWindowTest, AnUpgradeDialogLeftWithEscapeIsFreed)
{
    TfrmMain &w = OpenWindow();
    auto *action = Find<QAction>("ActionFwUp");
    for (int i = 0; i < 2; ++i)
        action->trigger();
    const QList<TFrmDevFwUp *> dialogs = w.findChildren<TFrmDevFwUp *>();
    ASSERT_EQ(dialogs.size(), 2);
    const QPointer<TFrmDevFwUp> left(dialogs[0]);
    QTest::keyClick(left.data(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(left.isNull());
    EXPECT_EQ(w.findChildren<TFrmDevFwUp *>().size(), 1);
}

} // namespace
