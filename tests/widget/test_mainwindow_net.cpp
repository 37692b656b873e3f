// The main window in network operation without a network: the endpoint is given no local
// address, so a search sends nothing anywhere, and search replies are handed to the transceiver
// as its endpoint would hand them over. The device list, the selection label, reads, writes to
// the ticked devices, device cards and a search that overtakes a running read.

#include "window_fixture.h"
#include "app/uDevList.h"
#include "app/uFrmFwUpCampaign.h"
#include "model/uDmSql.h"
#include "session/uParamFile.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "support/uPublic.h"
#include "settings/uLanguageRes.h"
#include "settings/uSettingsUnits.h"
#include "transport/uUdpTrx.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString ToolIp = QStringLiteral("10.9.0.1");

class NetWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        OpenWindow(LocaleEnglish, QStringLiteral(ORV_CATALOGUE_DB));
        Action("ActionUseUdp")->trigger();
        FUdp = dynamic_cast<TUdpTrx *>(FWindow->Send());
        ASSERT_NE(FUdp, nullptr);
        // No local address: the search has no binding to broadcast from.
        FUdp->UdpSvr()->SetLocalIPv4Source([](QStringList &AList) {
            AList.clear();
            return 0;
        });
        FList = FWindow->findChild<TDevList *>();
        ASSERT_NE(FList, nullptr);
        FGrid = Grid();
        ASSERT_NE(FGrid, nullptr);
    }

    void TearDown() override
    {
        if (FUdp) {
            EXPECT_EQ(FUdp->UdpSvr()->BindingCount(), 0); // nothing could have been sent
        }
        WindowTest::TearDown();
    }

    QString Hint() const
    {
        return FWindow->findChild<QLabel *>(QStringLiteral("cxLabelISelectedDevsHint"))->text();
    }
    int Rows() const { return FList->ListView()->topLevelItemCount(); }
    TDevices &Devices() const { return FUdp->Devices(); }

    // A search reply from a module at AsIp, handed over as the endpoint would.
    void Reply(const QString &AsIp, const QString &AsName, const QString &AsMac)
    {
        const QString text = QStringLiteral("%1,%2,%3,V1.0").arg(AsIp, AsName, AsMac);
        FUdp->HandleUdpRead(text.toLatin1(), TrSocketBinding{ToolIp, DefSearchPort, AsIp, DefSearchPort, 0});
    }
    // "刷新设备列表"; ADuringWait runs inside the search's wait.
    void Search(const std::function<void()> &ADuringWait = {})
    {
        bool ran = false;
        if (ADuringWait)
            QTimer::singleShot(0, FWindow.get(), [&] {
                ADuringWait();
                ran = true;
            });
        ASSERT_TRUE(Action("ActionSearch")->isEnabled());
        Action("ActionSearch")->trigger();
        // The search waits for the replies without blocking: the action comes back at its end.
        EXPECT_FALSE(Action("ActionSearch")->isEnabled());
        ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
        EXPECT_EQ(ran, bool(ADuringWait));
    }
    QPoint CellCenter(int AiRow, int AiColumn) const
    {
        QTreeWidget *lv = FList->ListView();
        const QRect r = lv->visualItemRect(lv->topLevelItem(AiRow));
        int left = 0;
        for (int c = 0; c < AiColumn; ++c)
            left += lv->header()->sectionSize(c);
        return QPoint(left + lv->header()->sectionSize(AiColumn) / 2, r.center().y());
    }
    void Click(int AiRow, int AiColumn)
    {
        QTreeWidget *lv = FList->ListView();
        ASSERT_TRUE(WaitFor([&] { return lv->visualItemRect(lv->topLevelItem(AiRow)).height() > 0; }));
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, CellCenter(AiRow, AiColumn));
    }
    // Reads the device of a row as a click does, and waits until the read has ended (the search
    // comes back when nothing runs).
    void Read(int AiRow)
    {
        Click(AiRow, TDevList::colIp);
        ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    }
    // The save orders a device holds, as sent.
    static QStringList Saves(TDevice *ADev)
    {
        QStringList texts;
        for (int i = 0; i < ADev->Orders().Count(); ++i)
            if (const auto *save = OrderAs<TSaveOrder>(ADev->Orders().GetItem(i)))
                texts << save->sToSendText();
        return texts;
    }

    TUdpTrx *FUdp = nullptr;
    TDevList *FList = nullptr;
    TParamGrid *FGrid = nullptr;
};

TEST_F(NetWindowTest, NetworkShowsTheListWithTheUpgradeButtonAndTheDebugSwitchWorks)
{
    EXPECT_TRUE(FWindow->findChild<QGroupBox *>(QStringLiteral("cxGroupBoxDevs"))->isVisible());
    // A module found in the list is upgraded from its card.
    EXPECT_TRUE(FList->Card()->Button(TDevCard::btnFwUp)->isVisibleTo(FList->Card()));
    EXPECT_TRUE(FList->Card()->Button(TDevCard::btnRead)->isVisibleTo(FList->Card()));
    EXPECT_EQ(FWindow->findChild<QLabel *>(QStringLiteral("cxLabelISelectedDevsHint"))->textFormat(), Qt::PlainText);

    QAction *uiDebug = Action("dxBarLargeButtonUIDebug");
    QLineEdit *find = FList->FindBox();
    find->setText(QStringLiteral("trace=up"));
    emit find->editingFinished();
    EXPECT_TRUE(uiDebug->isVisible());
    find->setText(QStringLiteral("trace=out"));
    emit find->editingFinished();
    EXPECT_FALSE(uiDebug->isVisible());
    EXPECT_FALSE(DebugMode);
}

// Rows appear while the search waits, with the action disabled meanwhile; a new row is
// unticked and the label counts no selected device. The next search starts from an empty list.
TEST_F(NetWindowTest, SearchListsRepliesDuringItsWaitUnticked)
{
    bool enabledInWait = true;
    int rowsInWait = -1;
    Search([&] {
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("<b>Hall</b>"), QStringLiteral("0A0000000001"));
        enabledInWait = Action("ActionSearch")->isEnabled();
        rowsInWait = Rows();
    });
    EXPECT_FALSE(enabledInWait);
    EXPECT_EQ(rowsInWait, 1);
    ASSERT_EQ(Rows(), 1);
    QTreeWidgetItem *row = FList->ListView()->topLevelItem(0);
    EXPECT_EQ(row->text(TDevList::colIp), QStringLiteral("10.9.0.2"));
    EXPECT_EQ(row->text(TDevList::colName), QStringLiteral("<b>Hall</b>"));
    EXPECT_EQ(row->text(TDevList::colMac), QStringLiteral("0A0000000001"));
    EXPECT_EQ(row->text(TDevList::colVer), QStringLiteral("V1.0"));
    EXPECT_FALSE(FList->RowTicked(0));
    EXPECT_FALSE(Devices().GetItem(0)->DbChecked());
    EXPECT_EQ(Hint(), TDevices::GetDevsRowCaption(Devices()));
    EXPECT_TRUE(Hint().contains(QStringLiteral(" : 0 ,"))) << Hint().toStdString();

    // Ticking shows in the label; a search with no answer empties list, registry and label count.
    Click(0, TDevList::colSel);
    EXPECT_TRUE(Hint().contains(QStringLiteral(" : 1  [ 0A0000000001 ]"))) << Hint().toStdString();
    Search();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Devices().Count(), 0);
    EXPECT_TRUE(Hint().contains(QStringLiteral(" : 0 ,"))) << Hint().toStdString();
}

// Modules fresh from the factory share one address: every MAC that answered is a row, the
// shared address says so in each of them, and nothing is written to (or upgraded on) a ticked
// module whose address is not its own alone: the log names both MACs. The module alone at its
// address is written to once the other is no longer ticked.
TEST_F(NetWindowTest, ModulesThatShareAnAddressAreListedMarkedAndNotWritten)
{
    Search([&] {
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"));
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("B"), QStringLiteral("0A0000000002"));
        Reply(QStringLiteral("10.9.0.3"), QStringLiteral("C"), QStringLiteral("0A0000000003"));
    });
    ASSERT_EQ(Rows(), 3);
    QTreeWidget *lv = FList->ListView();
    const QString shared = GetResStr(resDevSharedAddress).arg(QStringLiteral("10.9.0.2"));
    EXPECT_EQ(lv->topLevelItem(0)->text(TDevList::colIp), shared);
    EXPECT_EQ(lv->topLevelItem(1)->text(TDevList::colIp), shared);
    EXPECT_EQ(lv->topLevelItem(2)->text(TDevList::colIp), QStringLiteral("10.9.0.3"));
    EXPECT_TRUE(lv->topLevelItem(0)->toolTip(TDevList::colIp).contains(QStringLiteral("0A0000000002")));
    EXPECT_TRUE(lv->topLevelItem(1)->toolTip(TDevList::colIp).contains(QStringLiteral("0A0000000001")));
    EXPECT_TRUE(lv->topLevelItem(2)->toolTip(TDevList::colIp).isEmpty());

    TDevice *b = Devices().GetItem(1);
    TDevice *c = Devices().GetItem(2);
    Read(2);
    Click(1, TDevList::colSel);
    Click(2, TDevList::colSel);
    TGridRow *wann = FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"));
    ASSERT_NE(wann, nullptr);
    const QString refusal = QStringLiteral("MAC 0A0000000002 answers from 10.9.0.2:%1 as MAC 0A0000000001 does: not sent")
                                .arg(DefSearchPort);
    emit FGrid->EditValueChanged(wann, 1, QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(WaitFor([&] { return LogText().contains(refusal); })) << LogText().toStdString();
    EXPECT_TRUE(Saves(b).isEmpty());
    EXPECT_TRUE(Saves(c).isEmpty());
    EXPECT_NE(wann->Editor(1)->sValue(), QStringLiteral("10.0.0.7"));

    // The upgrade of the ticked modules is refused the same way: no campaign window opens.
    const int refusals = int(LogText().count(refusal));
    ASSERT_TRUE(WaitFor([&] { return Action("ActionFwUpTicked")->isEnabled(); }));
    Action("ActionFwUpTicked")->trigger();
    ASSERT_TRUE(WaitFor([&] { return LogText().count(refusal) == refusals + 1; })) << LogText().toStdString();
    EXPECT_EQ(FWindow->findChild<TFrmFwUpCampaign *>(), nullptr);

    Click(1, TDevList::colSel);
    emit FGrid->EditValueChanged(wann, 1, QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(WaitFor([&] { return !Saves(c).isEmpty(); }));
    EXPECT_TRUE(Saves(b).isEmpty());
}

// A MAC that answers from two addresses, and an address another sender claims, are marked in
// the list as a shared address is, the tooltip naming the other sender; a module alone is not.
TEST_F(NetWindowTest, ModulesThatAnotherSenderNamesAreMarked)
{
    Search([&] {
        Reply(QStringLiteral("10.9.0.3"), QStringLiteral("Copied"), QStringLiteral("0A0000000003"));
        Reply(QStringLiteral("10.9.0.4"), QStringLiteral("Copy"), QStringLiteral("0A0000000003"));
        Reply(QStringLiteral("10.9.0.5"), QStringLiteral("Alone"), QStringLiteral("0A0000000005"));
    });
    ASSERT_EQ(Rows(), 3);
    QTreeWidget *lv = FList->ListView();
    struct Case { int iRow; const char *sIp; const char *sOther; };
    for (const Case &c : {Case{0, "10.9.0.3", "10.9.0.4"}, Case{1, "10.9.0.4", "10.9.0.3"}}) {
        const QTreeWidgetItem *item = lv->topLevelItem(c.iRow);
        EXPECT_EQ(item->text(TDevList::colIp), GetResStr(resDevOtherSender).arg(QString::fromLatin1(c.sIp)));
        EXPECT_EQ(item->toolTip(TDevList::colIp),
                  GetResStr(resDevOtherSenderTip).arg(QStringLiteral("%1:%2").arg(QString::fromLatin1(c.sOther)).arg(DefSearchPort)));
        EXPECT_EQ(item->foreground(TDevList::colIp).color(), QColor(Qt::red));
    }
    EXPECT_EQ(lv->topLevelItem(2)->text(TDevList::colIp), QStringLiteral("10.9.0.5"));
    EXPECT_TRUE(lv->topLevelItem(2)->toolTip(TDevList::colIp).isEmpty());
}

// A click on a device reads it without ticking it; an edit becomes one save order, with every
// value of the row, for each ticked device only.
TEST_F(NetWindowTest, ReadsTheClickedDeviceAndWritesOnlyToTickedOnes)
{
    Search([&] {
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"));
        Reply(QStringLiteral("10.9.0.3"), QStringLiteral("B"), QStringLiteral("0A0000000002"));
        Reply(QStringLiteral("10.9.0.4"), QStringLiteral("C"), QStringLiteral("0A0000000003"));
    });
    ASSERT_EQ(Rows(), 3);
    TDevice *a = Devices().GetItem(0);
    TDevice *b = Devices().GetItem(1);
    TDevice *c = Devices().GetItem(2);
    Click(0, TDevList::colSel);
    Click(1, TDevList::colSel);
    EXPECT_EQ(Devices().SelectedCount(), 2);
    EXPECT_TRUE(FWindow->findChild<QWidget *>(QStringLiteral("RzToolbar5"))->isVisibleTo(FWindow.get()));

    Read(2);
    EXPECT_EQ(FUdp->GetCurrentDev(), c);
    EXPECT_FALSE(c->DbChecked());
    EXPECT_GT(c->Orders().Count(), 0);
    TGridRow *wann = FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"));
    ASSERT_NE(wann, nullptr);
    ASSERT_GE(wann->EditorCount(), 2);
    EXPECT_TRUE(FGrid->isEnabled());

    emit FGrid->EditValueChanged(wann, 1, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(wann->Editor(1)->sValue(), QStringLiteral("10.0.0.7"));
    const QString sent = QStringLiteral("AT+WANN=%1\r").arg(FGrid->GetsParamsByGridRow(wann));
    EXPECT_TRUE(sent.contains(QStringLiteral(",10.0.0.7,")));
    EXPECT_EQ(Saves(a), QStringList{sent});
    EXPECT_EQ(Saves(b), QStringList{sent});
    EXPECT_TRUE(Saves(c).isEmpty());
}

// An edit while no module is ticked would reach nobody: it is not taken, the editor shows the
// value read again, and the log and the status bar say why. Ticked, the same edit goes.
TEST_F(NetWindowTest, EditWithNoModuleTickedIsRefusedAndPutBack)
{
    Search([&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001")); });
    Read(0);
    TDevice *a = Devices().GetItem(0);
    FUdp->HandleUdpRead("AT+WANN\r\r\n+WANN:DHCP,10.1.1.1,255.0.0.0,10.1.1.254\r\n",
                        TrSocketBinding{ToolIp, DefSearchPort, QStringLiteral("10.9.0.2"), DefSearchPort, 0});
    TGridRow *wann = FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"));
    ASSERT_NE(wann, nullptr);
    FGrid->scrollToItem(wann);
    ASSERT_TRUE(WaitFor([&] { return wann->Editor(1)->EditWidget() != nullptr; }));
    auto *ip = qobject_cast<QLineEdit *>(wann->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    ASSERT_EQ(ip->text(), QStringLiteral("10.1.1.1"));
    auto *note = Find<QLabel>("StatusNote");

    const auto edit = [&] {
        ip->setText(QStringLiteral("10.0.0.7"));
        emit ip->editingFinished();
    };
    edit();
    ASSERT_TRUE(WaitFor([&] { return LogText().contains(QStringLiteral("[WANN]:10.0.0.7 not sent: no module is ticked")); }))
        << LogText().toStdString();
    EXPECT_EQ(ip->text(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(FGrid->GetsParamsByGridRow(wann), QStringLiteral("DHCP,10.1.1.1,255.0.0.0,10.1.1.254"));
    EXPECT_TRUE(wann->Editor(1)->Param()->GetParamValue(1).isEmpty());
    EXPECT_TRUE(note->text().contains(QStringLiteral("not sent"))) << note->text().toStdString();
    EXPECT_FALSE(LogText().contains(QStringLiteral("-> 10.0.0.7")));
    EXPECT_TRUE(Saves(a).isEmpty());

    Click(0, TDevList::colSel);
    // Ticked, a value the module would get as something else (the network keeps 7 bits of a
    // character: "车间X" would be kept as "??X") is refused the same way, naming the character
    // where it was typed as well as in the log.
    const std::pair<QString, QString> unsendable[] = {{QStringLiteral("10.0.0.\u00E9"), QStringLiteral("U+00E9")},
                                                      {QStringLiteral("\u8F66\u95F4X"), QStringLiteral("U+8F66")}};
    for (const auto &[typed, name] : unsendable) {
        ip->setText(typed);
        emit ip->editingFinished();
        const QString line = QStringLiteral("[WANN]:%1 not sent: %2 cannot be sent to a module as written").arg(typed, name);
        ASSERT_TRUE(WaitFor([&] { return LogText().contains(line); })) << LogText().toStdString();
        EXPECT_EQ(ip->text(), QStringLiteral("10.1.1.1"));
        EXPECT_TRUE(note->text().contains(line)) << note->text().toStdString();
        EXPECT_TRUE(QToolTip::text().contains(line)) << QToolTip::text().toStdString();
        EXPECT_TRUE(Saves(a).isEmpty());
    }
    edit();
    ASSERT_TRUE(WaitFor([&] { return !Saves(a).isEmpty(); }));
    EXPECT_EQ(Saves(a), QStringList{QStringLiteral("AT+WANN=DHCP,10.0.0.7,255.0.0.0,10.1.1.254\r")});
    EXPECT_EQ(ip->text(), QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(note->text().isEmpty()) << note->text().toStdString();
}

// The device's orders hold the values the grid shows: a reply makes the values read current, an
// edit enters the new value into the order, and a refused save puts the order back to the values
// read, which the row then shows. The write and the export read the same order.
TEST_F(NetWindowTest, TheOrdersHoldTheValuesTheGridShows)
{
    Search([&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001")); });
    Click(0, TDevList::colSel);
    Read(0);
    TDevice *a = Devices().GetItem(0);
    const TrSocketBinding from{ToolIp, DefSearchPort, QStringLiteral("10.9.0.2"), DefSearchPort, 0};
    TGridRow *wann = FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"));
    ASSERT_NE(wann, nullptr);
    TOdrParams &params = a->Orders().FindQueryCmd(QStringLiteral("WANN"))->Params();
    ASSERT_EQ(params.Count(), 4);
    EXPECT_EQ(FGrid->GetsParamsByGridRow(wann), QStringLiteral("STATIC,192.168.1.200,255.255.255.0,192.168.1.1"));

    FUdp->HandleUdpRead("AT+WANN\r\r\n+WANN:DHCP,10.1.1.1,255.0.0.0,10.1.1.254\r\n", from);
    EXPECT_EQ(params.GetItem(1)->sParamValue(), QStringLiteral("10.1.1.1"));
    FGrid->scrollToItem(wann);
    ASSERT_TRUE(WaitFor([&] { return wann->Editor(1)->EditWidget() != nullptr; }));
    auto *ip = qobject_cast<QLineEdit *>(wann->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->text(), QStringLiteral("10.1.1.1"));

    ip->setText(QStringLiteral("10.0.0.7"));
    emit ip->editingFinished();
    ASSERT_TRUE(WaitFor([&] { return !Saves(a).isEmpty(); }));
    EXPECT_EQ(params.GetItem(1)->sParamChanged(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(params.GetItem(1)->sParamValue(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(params.GetItem(1)->sParamQueried(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(Saves(a), QStringList{QStringLiteral("AT+WANN=DHCP,10.0.0.7,255.0.0.0,10.1.1.254\r")});

    FUdp->HandleUdpRead("AT+WANN=DHCP,10.0.0.7,255.0.0.0,10.1.1.254\r\r\nERR=-4\r\n", from);
    EXPECT_EQ(params.GetItem(1)->sParamValue(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(ip->text(), QStringLiteral("10.1.1.1"));
    EXPECT_EQ(wann->ContentStyle(), &FGrid->cxStyleQueryResultFailure());

    // A value the orders take in any other way shows once the row is shown again.
    params.GetItem(3)->EnterValue(QStringLiteral("10.1.1.9"));
    FGrid->ShowRowValues(wann);
    EXPECT_EQ(qobject_cast<QLineEdit *>(wann->Editor(3)->EditWidget())->text(), QStringLiteral("10.1.1.9"));
    EXPECT_EQ(FGrid->GetsParamsByGridRow(wann), QStringLiteral("DHCP,10.1.1.1,255.0.0.0,10.1.1.9"));
}

// At 1600 by 900 in network operation, with the device list beside the grid, every editor of the
// rows in view lies inside the grid: the captions give way when the editors need the room.
TEST_F(NetWindowTest, EditorsStayInsideTheGridBesideTheDeviceList)
{
    FWindow->setWindowState(Qt::WindowNoState);
    FWindow->resize(1600, 900);
    Search([&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001")); });
    Read(0);
    QString outside;
    const auto inside = [&] {
        bool any = false;
        for (const TGridRow *row : FGrid->Rows())
            for (int i = 0; i < row->EditorCount(); ++i) {
                const QWidget *w = row->Editor(i)->EditWidget();
                if (!w || !w->isVisible())
                    continue;
                any = true;
                const int right = w->mapTo(FGrid->viewport(), QPoint(w->width(), 0)).x();
                if (right > FGrid->viewport()->width()) {
                    outside = QStringLiteral("%1 editor %2 ends at %3 of %4")
                                  .arg(row->sName())
                                  .arg(i)
                                  .arg(right)
                                  .arg(FGrid->viewport()->width());
                    return false;
                }
            }
        return any;
    };
    EXPECT_TRUE(WaitFor([&] { return FWindow->width() == 1600 && inside(); }, 10000)) << outside.toStdString();
    EXPECT_GE(FGrid->columnWidth(0), FGrid->width() / 4);
}

// A card left over from the old list finds nothing after a search and does nothing when clicked;
// leaving the list's group hides a card.
TEST_F(NetWindowTest, CardsAfterANewSearchAndOnLeavingTheGroup)
{
    const auto reply = [&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("Hall"), QStringLiteral("0A0000000001")); };
    Search(reply);
    ASSERT_EQ(Rows(), 1);
    TDevCard *card = FList->Card();
    const auto hintAtRow = [&] {
        QTreeWidget *lv = FList->ListView();
        ASSERT_TRUE(WaitFor([&] { return lv->visualItemRect(lv->topLevelItem(0)).height() > 0; }));
        FList->DoHintAt(lv->visualItemRect(lv->topLevelItem(0)).center());
    };
    hintAtRow();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->Caption(), QStringLiteral("0A0000000001"));

    Search(); // the module does not answer this time
    EXPECT_FALSE(card->isVisible());
    card->Button(TDevCard::btnRead)->click();
    card->Button(TDevCard::btnFactory)->click();
    EXPECT_TRUE(FGrid->Rows().isEmpty());
    EXPECT_EQ(FUdp->GetCurrentDev(), nullptr);

    Search(reply);
    hintAtRow();
    ASSERT_TRUE(card->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(FWindow->findChild<QGroupBox *>(QStringLiteral("cxGroupBoxDevs")), &leave);
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(FList->CardRow(), -1);
}

// A card's factory button asks first, naming the module by its name and MAC and what is lost;
// "No" and Escape leave the session idle. (What reaches a module is shown on a serial line, where
// the management bar's reset asks the same question.)
TEST_F(NetWindowTest, CardsFactoryButtonAsksNamingTheModule)
{
    Search([&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("Hall-7"), QStringLiteral("0A0000000001")); });
    ASSERT_EQ(Rows(), 1);
    TDevCard *card = FList->Card();
    QTreeWidget *lv = FList->ListView();
    ASSERT_TRUE(WaitFor([&] { return lv->visualItemRect(lv->topLevelItem(0)).height() > 0; }));
    const struct
    {
        const char *sHow;
        std::function<void(QMessageBox *)> Answer;
    } refusals[] = {
        {"Escape", [](QMessageBox *ABox) { QTest::keyClick(ABox, Qt::Key_Escape); }},
        {"No", [](QMessageBox *ABox) { QTest::mouseClick(ButtonOf(ABox, resConfirmNo), Qt::LeftButton); }},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.sHow);
        FList->DoHintAt(lv->visualItemRect(lv->topLevelItem(0)).center());
        ASSERT_TRUE(card->isVisible());
        const QString question = AnswerFactoryQuestion(card->Button(TDevCard::btnFactory), refusal.Answer);
        EXPECT_EQ(question, QStringLiteral("Restore the factory settings of module Hall-7 (MAC 0A0000000001)? Every "
                                           "parameter set on it is lost: address, serial line, network connections "
                                           "and name go back to the factory values."));
        EXPECT_TRUE(Action("ActionSearch")->isEnabled()); // nothing was started
    }
}

// A card's factory button pressed while a read runs is refused, and the log says why.
TEST_F(NetWindowTest, CardsFactoryButtonDuringAReadIsRefusedSayingWhy)
{
    Search([&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001")); });
    ASSERT_EQ(Rows(), 1);
    TDevCard *card = FList->Card();
    bool pressed = false;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, FWindow.get(), [&] {
        if (pressed || FGrid->isEnabled() || FGrid->Rows().isEmpty())
            return;
        pressed = true;
        probe.stop();
        QTreeWidget *lv = FList->ListView();
        FList->DoHintAt(lv->visualItemRect(lv->topLevelItem(0)).center());
        card->Button(TDevCard::btnFactory)->click();
    });
    probe.start();
    Read(0);
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("Factory settings of 0A0000000001 not sent: another exchange is running; try again when it has ended")))
        << LogText().toStdString();
}

// A card's factory reset replaces what the module held: the rows read of the device shown are no
// longer confirmed, and an export leaves them out until they are read again.
TEST_F(NetWindowTest, CardsFactoryResetLeavesTheShownRowsNotConfirmed)
{
    Search([&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001")); });
    ASSERT_EQ(Rows(), 1);
    Read(0);
    TDevice *a = Devices().GetItem(0);
    TQueryOrder *wann = a->Orders().FindQueryCmd(QStringLiteral("WANN"));
    ASSERT_NE(wann, nullptr);
    FUdp->PerformParseOrder(a, QStringLiteral("AT+WANN\r\r\n+WANN:STATIC,10.0.0.9,255.255.255.0,10.0.0.1\r\n"));
    ASSERT_EQ(wann->OrderStatus(), osSuccess);
    TGridRow *row = FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"));
    ASSERT_EQ(row->ContentStyle(), &FGrid->cxStyleQueryResultSuccess());
    ASSERT_EQ(ParamExport(a->Orders(), {QStringLiteral("WANN")}).Lines.size(), 1);

    QTreeWidget *lv = FList->ListView();
    FList->DoHintAt(lv->visualItemRect(lv->topLevelItem(0)).center());
    AnswerFactoryQuestion(FList->Card()->Button(TDevCard::btnFactory),
                          [](QMessageBox *ABox) { QTest::mouseClick(ButtonOf(ABox, resConfirmYes), Qt::LeftButton); });
    EXPECT_FALSE(LogText().contains(QStringLiteral("not sent"))) << LogText().toStdString();
    EXPECT_EQ(wann->OrderStatus(), osUnExecuted);
    EXPECT_EQ(row->ContentStyle(), &FGrid->cxStyleWaitQueryResult());
    EXPECT_EQ(ParamExport(a->Orders(), {QStringLiteral("WANN")}).Unread, QStringList{QStringLiteral("WANN")});
}

// A read of another module that takes over while write and verify waits for the read-back stops
// the check: the log says so and names no value as not taken, since no module was heard.
TEST_F(NetWindowTest, ReadTakingOverTheReadBackSaysTheCheckWasStopped)
{
    Search([&] {
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"));
        Reply(QStringLiteral("10.9.0.3"), QStringLiteral("B"), QStringLiteral("0A0000000002"));
    });
    Read(0);
    TDevice *a = Devices().GetItem(0);
    const TrSocketBinding fromA{ToolIp, DefSearchPort, QStringLiteral("10.9.0.2"), DefSearchPort, 0};
    FUdp->HandleUdpRead("AT+WANN\r\r\n+WANN:DHCP,10.1.1.1,255.0.0.0,10.1.1.254\r\n", fromA);
    Click(0, TDevList::colSel);
    TGridRow *wann = FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"));
    ASSERT_NE(wann, nullptr);
    emit FGrid->EditValueChanged(wann, 1, QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));

    FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonWriteVerify"))->click();
    // The saves' wait ends (no module answers here), and the read-back's query waits.
    const TQueryOrder *query = a->Orders().FindQueryCmd(QStringLiteral("WANN"));
    ASSERT_TRUE(WaitFor([&] { return query->OrderStatus() == osWaitResult; }));
    Read(1);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Write and verify was stopped by a newer exchange"))) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(QStringLiteral("Not taken"))) << LogText().toStdString();
    EXPECT_TRUE(FGrid->isEnabled());
}

// A search started inside a pause of a running read frees the device, its orders and the rows the
// read walks: the read stops, and nothing (grid, current device, rows) keeps a freed device.
TEST_F(NetWindowTest, SearchWaitsForARunningReadThenLeavesNothingFreedInUse)
{
    const auto replies = [&] {
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"));
        Reply(QStringLiteral("10.9.0.3"), QStringLiteral("B"), QStringLiteral("0A0000000002"));
    };
    Search(replies);
    ASSERT_EQ(Rows(), 2);
    Click(0, TDevList::colSel);

    // The read disables the grid until it has sent its last packet; a search pressed inside one of
    // its pauses waits: the action is disabled and frees nothing the read walks.
    bool tried = false;
    bool enabledInRead = true;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, FWindow.get(), [&] {
        if (tried || FGrid->isEnabled() || FGrid->Rows().isEmpty())
            return;
        tried = true;
        probe.stop();
        enabledInRead = Action("ActionSearch")->isEnabled();
        // The handler itself refuses too (a disabled action would not even call it), as it must
        // when an update of the action comes late.
        Action("ActionSearch")->setEnabled(true);
        Action("ActionSearch")->trigger();
        // Back as the window had it: the read's end is what enables it again, and what Read()
        // waits for.
        Action("ActionSearch")->setEnabled(enabledInRead);
    });
    probe.start();
    Read(1); // the probe runs during the read
    ASSERT_TRUE(tried);
    EXPECT_FALSE(enabledInRead);
    EXPECT_EQ(FUdp->GetCurrentDev(), Devices().GetItem(1));
    EXPECT_GT(FGrid->Rows().size(), 1);

    // Then the search runs, and the same modules answer again.
    Search(replies);
    EXPECT_TRUE(FGrid->isEnabled());
    // Of the read's grid only the selection summary row, made again by the new rows, is left.
    ASSERT_EQ(FGrid->Rows().size(), 1);
    EXPECT_EQ(FGrid->Rows().at(0)->sName(), TDevices::GetDevsRowName(Devices()));
    EXPECT_EQ(FUdp->GetCurrentDev(), nullptr);
    ASSERT_EQ(Rows(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(FList->RowDevice(i), Devices().GetItem(i));
        EXPECT_FALSE(FList->RowTicked(i)); // ticks went with the old devices
        EXPECT_EQ(Devices().GetItem(i)->Orders().Count(), 0) << i;
    }
    EXPECT_TRUE(Hint().contains(QStringLiteral(" : 0 ,"))) << Hint().toStdString();

    // The window goes on: the new device reads normally.
    Read(1);
    EXPECT_EQ(FUdp->GetCurrentDev(), Devices().GetItem(1));
    EXPECT_NE(FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN")), nullptr);
}

// A reply of a device that is no longer shown changes none of the rows: the grid shows another
// device's orders of the same command by now.
TEST_F(NetWindowTest, ReplyOfADeviceNoLongerShownLeavesTheGridAlone)
{
    Search([&] {
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"));
        Reply(QStringLiteral("10.9.0.3"), QStringLiteral("B"), QStringLiteral("0A0000000002"));
    });
    ASSERT_EQ(Rows(), 2);
    Click(0, TDevList::colIp);
    Read(1); // takes over from the read of the first
    ASSERT_EQ(FUdp->GetCurrentDev(), Devices().GetItem(1));
    TGridRow *wann = FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"));
    ASSERT_NE(wann, nullptr);
    const QString shown = FGrid->GetsParamsByGridRow(wann);

    const QByteArray late = "AT+WANN\r\r\n+WANN:DHCP,10.1.1.1,255.0.0.0,10.1.1.254\r\n";
    FUdp->HandleUdpRead(late, TrSocketBinding{ToolIp, DefSearchPort, QStringLiteral("10.9.0.2"), DefSearchPort, 0});
    const TQueryOrder *order = Devices().GetItem(0)->Orders().FindQueryCmd(QStringLiteral("WANN"));
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->OrderStatus(), osSuccess); // the reply did reach the first device's order
    EXPECT_EQ(FGrid->GetsParamsByGridRow(wann), shown);
    EXPECT_EQ(wann->ContentStyle(), &FGrid->cxStyleWaitQueryResult());
}

// The management bar goes when no device is ticked any more: after a search that finds nothing
// and after a change of the way of operation.
TEST_F(NetWindowTest, ManagementBarHidesWithTheTickedDevices)
{
    const auto reply = [&] { Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001")); };
    auto *bar = FWindow->findChild<QWidget *>(QStringLiteral("RzToolbar5"));
    Search(reply);
    Click(0, TDevList::colSel);
    ASSERT_TRUE(bar->isVisibleTo(FWindow.get()));
    Search();
    EXPECT_FALSE(bar->isVisibleTo(FWindow.get()));

    Search(reply);
    Click(0, TDevList::colSel);
    ASSERT_TRUE(bar->isVisibleTo(FWindow.get()));
    Action("ActionUseUart")->trigger();
    EXPECT_FALSE(bar->isVisibleTo(FWindow.get()));
}

} // namespace

namespace {

// The status bar: the modules listed and ticked; during a read how many of the commands sent have
// their reply, and once replies stop coming the tally of answered, failed and unanswered
// commands with what the rows' colours mean, the tally also as one log line. The rows keep their
// backgrounds.
TEST_F(NetWindowTest, StatusBarShowsTheModulesAndTheTallyOfARead)
{
    auto *link = Find<QLabel>("StatusLink");
    auto *read = Find<QLabel>("StatusRead");
    EXPECT_TRUE(WaitFor([&] { return link->text() == QStringLiteral("0 modules, 0 ticked"); })) << link->text().toStdString();
    Search([&] {
        Reply(QStringLiteral("10.9.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"));
        Reply(QStringLiteral("10.9.0.3"), QStringLiteral("B"), QStringLiteral("0A0000000002"));
    });
    Click(0, TDevList::colSel);
    EXPECT_TRUE(WaitFor([&] { return link->text() == QStringLiteral("2 modules, 1 ticked"); })) << link->text().toStdString();

    // Replies come once the commands have gone.
    Read(1);
    TDevice *b = Devices().GetItem(1);
    QStringList sent;
    for (int i = 0; i < b->Orders().Count(); ++i)
        if (const auto *query = OrderAs<TQueryOrder>(b->Orders().GetItem(i)); query && query->bExpand())
            sent << query->sCmdWord();
    ASSERT_GE(sent.size(), 3);
    ASSERT_TRUE(sent.contains(QStringLiteral("WANN")));
    const QString other = sent.at(sent.at(0) == QLatin1String("WANN") ? 1 : 0);
    const int n = int(sent.size());
    EXPECT_EQ(read->text(), QStringLiteral("0 of %1 answered").arg(n));

    const TrSocketBinding from{ToolIp, DefSearchPort, QStringLiteral("10.9.0.3"), DefSearchPort, 0};
    FUdp->HandleUdpRead("AT+WANN\r\r\n+WANN:DHCP,10.1.1.1,255.0.0.0,10.1.1.254\r\n", from);
    EXPECT_EQ(read->text(), QStringLiteral("1 of %1 answered").arg(n));
    FUdp->HandleUdpRead(QStringLiteral("AT+%1\r\r\nERR=-2\r\n").arg(other).toLatin1(), from);
    EXPECT_EQ(read->text(), QStringLiteral("2 of %1 answered").arg(n));

    const QString tally = QStringLiteral("1 answered, 1 failed, %1 no reply").arg(n - 2);
    // The status bar says what the colours of the rows the read left mean.
    const QString legend = QStringLiteral(" (yellow rows: no reply, red rows: error reply)");
    ASSERT_TRUE(WaitFor([&] { return read->text() == tally + legend; })) << read->text().toStdString();
    EXPECT_EQ(LogText().count(QStringLiteral("Read 0A0000000002: ") + tally), 1);
    EXPECT_EQ(FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_WANN"))->ContentStyle(), &FGrid->cxStyleQueryResultSuccess());
    EXPECT_EQ(FGrid->GridRowByName(QStringLiteral("cxGrid_Cmd_") + other)->ContentStyle(),
              &FGrid->cxStyleQueryResultFailure());

    // A search frees the device: its read has nothing more to tell.
    Read(1);
    Search();
    EXPECT_TRUE(read->text().isEmpty()) << read->text().toStdString();
}

} // namespace
