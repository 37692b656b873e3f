// The main window in network operation driven by real mouse input on an X display of its own:
// the search and a module's read are started with a double click, and every other control that
// starts an exchange is clicked twice while they run. The modules' traces show each exchange once.

#include "net_window_fixture.h"

#include "input_log.h"
#include "x_input.h"

#include <QToolBar>

namespace {

class NetRealInput : public NetWindow
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FInput.bValid()) << "needs an X display (run through with_xvfb.sh)";
        // Slow packets, so that a read lasts well beyond a few clicks.
        WriteFile(QStringLiteral("Cfg.ini"), "[System]\nLocale=0\n[AT]\nSendOrdersDelayMs=300\n");
        NetWindow::SetUp();
        FWindow->setWindowState(Qt::WindowNoState);
        FWindow->setGeometry(0, 0, 1327, 644);
        FWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
        Find<QPlainTextEdit>("cxRichEditSend")->setPlainText(QStringLiteral("AT+VER"));
    }

    bool Search()
    {
        Action("ActionSearch")->trigger();
        return WaitFor([&] { return Idle() && ListView()->topLevelItemCount() == 3; });
    }
    // Search datagrams the modules' search listeners received.
    int Searches() const { return int(FTraces.Received(QStringLiteral("-")).size()); }
    // A point inside module AsMac's row of the device list, in its address column.
    QPoint RowPoint(const QString &AsMac) const
    {
        const QRect row = ListView()->visualItemRect(ListView()->topLevelItem(RowOf(AsMac)));
        return QPoint(ListView()->header()->sectionPosition(TDevList::colIp) + 20, row.center().y());
    }

    // Double clicks on each control in turn, the first one starting the exchange; returns when
    // the window has received them all, each one logged with whether an exchange ran.
    void DoubleClickEach(TInputLog &ALog, const QVector<QPair<QWidget *, QPoint>> &ATargets)
    {
        // A box just shown or hidden moves the controls once its parent's layout has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const auto &[widget, at] : ATargets) {
            ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
            ALog.Watch(widget, widget->objectName());
        }
        for (const auto &[widget, at] : ATargets) {
            const QPoint p = widget->mapToGlobal(at);
            FInput.MoveTo(p.x(), p.y());
            FInput.Click();
            FInput.Click();
        }
        ASSERT_TRUE(WaitFor([&] { return ALog.Inputs().size() == 2 * ATargets.size(); }))
            << ALog.Inputs().size() << " of " << 2 * ATargets.size() << " clicks arrived: "
            << ALog.Names().toStdString();
        EXPECT_EQ(ALog.Idle(), QStringList()) << "came after the exchange had ended";
    }
    QWidget *SearchButton() const { return Find<QToolBar>("dxBarManager1BarMain")->widgetForAction(Action("ActionSearch")); }

    TXInput FInput;
};

// A double click on "刷新设备列表", and two clicks on the console's send, during the search's wait:
// the modules hear as many searches as from a single one.
TEST_F(NetRealInput, DoubleClickOnSearchSearchesOnce)
{
    const int before = Searches();
    ASSERT_TRUE(Search());
    const int one = Searches() - before;
    ASSERT_GT(one, 0);

    TInputLog log([this] { return !Idle(); });
    QWidget *send = Find<QToolButton>("cxButtonSend");
    DoubleClickEach(log, {{SearchButton(), SearchButton()->rect().center()}, {send, send->rect().center()}});
    // Whatever the clicks started has gone out before the search that follows.
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Search());
    EXPECT_EQ(Searches() - before, 3 * one) << FTraces.Received(QStringLiteral("-")).join(QLatin1Char('\n')).toStdString();
    for (const QString &mac : {Mac1, Mac2, Mac3})
        EXPECT_EQ(FTraces.Count(mac, QStringLiteral("AT+VER\r\n")), 0) << mac.toStdString();
}

// A double click on a module's row reads it once; the search, the management bar and the
// console's send clicked twice during the read add nothing to any module's traffic.
TEST_F(NetRealInput, DoubleClickOnAModuleReadsItOnce)
{
    ASSERT_TRUE(Search());
    // Mod1 ticked and read once, so that the management bar shows and would send to it.
    Click(Mac1, TDevList::colSel);
    Click(Mac1, TDevList::colIp);
    ASSERT_TRUE(WaitFor([&] { return Idle() && Find<QWidget>("RzToolbar5")->isVisible(); }));
    const QStringList before[] = {FTraces.Received(Mac1), FTraces.Received(Mac2), FTraces.Received(Mac3)};

    TInputLog log([this] { return !Idle(); });
    QVector<QPair<QWidget *, QPoint>> targets{{ListView()->viewport(), RowPoint(Mac1)},
                                              {SearchButton(), SearchButton()->rect().center()}};
    for (const char *name : {"cxButtonS", "cxButtonZ", "cxButtonRELD", "cxButtonVER", "cxButtonWriteVerify", "cxButtonSend"}) {
        QWidget *button = Find<QWidget>(name);
        targets.append({button, button->rect().center()});
    }
    DoubleClickEach(log, targets);

    // The read, then the version query sent after it: nothing else, and nothing to the others.
    ASSERT_TRUE(WaitIdle());
    const int versions = FTraces.Count(Mac1, QStringLiteral("AT+VER\r"));
    Find<QPushButton>("cxButtonVER")->click();
    ASSERT_TRUE(FTraces.WaitCount(Mac1, QStringLiteral("AT+VER\r"), versions + 1));
    QStringList expected{QStringLiteral("AT+E=ON\r")};
    expected << QueryTexts(*FWindow->Send()->GetDevices().GetDevByMac(Mac1)) << QStringLiteral("AT+VER\r");
    for (QString &text : expected)
        text = TTraces::Escaped(text);
    EXPECT_EQ(FTraces.Received(Mac1).mid(before[0].size()), expected);
    EXPECT_EQ(FTraces.Received(Mac2), before[1]);
    EXPECT_EQ(FTraces.Received(Mac3), before[2]);
}

} // namespace

int main(int argc, char **argv)
{
    return RunNetWindowTests(argc, argv, "net_window_input_driver");
}
