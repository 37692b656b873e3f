// The main window driven by real mouse and key input on an X display, against a simulated module
// on a pseudo-terminal: the events take the platform's own way into the window (the X server's
// test extension), and the module's trace shows what reached the line.

#include "pty_window_fixture.h"
#include "input_log.h"
#include "x_input.h"

#include "app/uDevList.h"
#include "recording_trx.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

class RealInputTest : public PtyWindowTest
{
protected:
    void SetUp() override
    {
        PtyWindowTest::SetUp();
        ASSERT_TRUE(FInput.bValid()) << "needs an X display (run through with_xvfb.sh)";
    }

    // The port open, the window active at its design size, the module's parameters read.
    void StartAndRead()
    {
        Start();
        FWindow->setWindowState(Qt::WindowNoState);
        FWindow->setGeometry(0, 0, 1327, 644);
        FWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
        Action("ActionUartQuery")->trigger();
        ASSERT_TRUE(WaitVisibleRowsAnswered()) << LogText().toStdString();
        Grid()->verticalScrollBar()->setValue(0);
    }

    void MoveTo(const QWidget *AWidget, const QPoint &AAt)
    {
        const QPoint p = AWidget->mapToGlobal(AAt);
        FInput.MoveTo(p.x(), p.y());
    }
    void ClickAt(const QWidget *AWidget, const QPoint &AAt)
    {
        MoveTo(AWidget, AAt);
        FInput.Click();
    }
    void Click(const QWidget *AWidget) { ClickAt(AWidget, AWidget->rect().center()); }
    // Clicks into a widget and waits until it (or the widget it hands the focus to) has it.
    bool Focus(QWidget *AWidget)
    {
        Click(AWidget);
        return WaitFor([&] {
            const QWidget *focus = QApplication::focusWidget();
            return focus && (focus == AWidget || AWidget->isAncestorOf(focus) || focus->isAncestorOf(AWidget));
        });
    }
    // Opens a combo box's list with a click on its arrow and picks the item AsText with a click.
    bool PickFromList(QComboBox *ACombo, const QString &AsText)
    {
        ClickAt(ACombo, QPoint(ACombo->width() - 6, ACombo->height() / 2));
        QAbstractItemView *view = ACombo->view();
        if (!WaitFor([&] { return view->isVisible(); }))
            return false;
        const QModelIndex item = view->model()->index(ACombo->findText(AsText), 0);
        ClickAt(view->viewport(), view->visualRect(item).center());
        return WaitFor([&] { return !view->isVisible(); });
    }
    // The editor's widget, its row scrolled into view first.
    template <class T> T *EditorWidget(const char *AsWord, int AiEditor) const
    {
        TGridRow *row = CmdRow(AsWord);
        Grid()->scrollToItem(row);
        WaitFor([&] { return row->Editor(AiEditor)->EditWidget() && row->Editor(AiEditor)->EditWidget()->isVisible(); });
        return qobject_cast<T *>(row->Editor(AiEditor)->EditWidget());
    }
    QComboBox *Combo(const char *AsWord, int AiEditor) const
    {
        return qobject_cast<QComboBox *>(CmdRow(AsWord)->Editor(AiEditor)->EditWidget());
    }
    int CountRxStarting(const QString &AsStart) const
    {
        int n = 0;
        for (const QString &line : FSim->Lines())
            n += line.startsWith(QLatin1String("RX ")) && line.contains(TSimulator::Rx(AsStart));
        return n;
    }

    TXInput FInput;
};

// The wheel over a combo box scrolls the grid, with the box focused or not; arrow keys in a
// focused combo box open its list, in a radio group they move the focus: none of them sends
// anything. The one save that reaches the module is the item picked from the open list.
TEST_F(RealInputTest, WheelAndArrowKeysNeverWriteAnItemPickedFromTheListDoes)
{
    StartAndRead();
    QComboBox *baud = Combo("UART", 0);
    ASSERT_NE(baud, nullptr);
    EXPECT_EQ(baud->itemText(baud->currentIndex()), QStringLiteral("115200"));
    QScrollBar *scroll = Grid()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);

    MoveTo(baud, baud->rect().center());
    FInput.Click(5);
    ASSERT_TRUE(WaitFor([&] { return scroll->value() > 0; }));
    scroll->setValue(0);

    ASSERT_TRUE(Focus(baud));
    FInput.Click(5);
    ASSERT_TRUE(WaitFor([&] { return scroll->value() > 0; })) << "the wheel did not scroll the grid";
    EXPECT_EQ(baud->currentText(), QStringLiteral("115200"));
    scroll->setValue(0);

    ASSERT_TRUE(Focus(baud));
    FInput.Key("Down");
    ASSERT_TRUE(WaitFor([&] { return baud->view()->isVisible(); }));
    FInput.Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return !baud->view()->isVisible(); }));
    EXPECT_EQ(baud->currentText(), QStringLiteral("115200"));

    const QList<QRadioButton *> modes = CmdRow("WMODE")->Editor(0)->EditWidget()->findChildren<QRadioButton *>();
    ASSERT_EQ(modes.size(), 2);
    ASSERT_TRUE(modes.at(0)->isChecked());
    ASSERT_TRUE(Focus(modes.at(0)));
    FInput.Key("Right");
    ASSERT_TRUE(WaitFor([&] { return modes.at(1)->hasFocus(); }));
    FInput.Key("Left");
    ASSERT_TRUE(WaitFor([&] { return modes.at(0)->hasFocus(); }));
    EXPECT_TRUE(modes.at(0)->isChecked());

    ASSERT_TRUE(PickFromList(Combo("UART", 1), QStringLiteral("7")));
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+UART=115200,7,NONE,1,NFC\r"))));
    EXPECT_EQ(CountRxStarting(QStringLiteral("AT+UART=")), 1) << FSim->Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(CountRxStarting(QStringLiteral("AT+WMODE=")), 0);
}

// A value the module refuses does not stay in the row: the editors return to the values read,
// the row shows the failure, and the next edit of the row carries good values.
TEST_F(RealInputTest, RefusedValueGoesBackToTheValueRead)
{
    StartAndRead();
    QComboBox *baud = Combo("UART", 0);
    ASSERT_TRUE(Focus(baud));
    FInput.Key("a", "Control_L");
    for (const char *key : {"a", "b", "c", "Return"})
        FInput.Key(key);
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+UART=abc,8,NONE,1,NFC\r"))));
    ASSERT_TRUE(WaitFor([&] { return LogText().contains(QStringLiteral("Set fail--[UART]")); }));
    EXPECT_TRUE(WaitFor([&] { return CmdRow("UART")->Editor(0)->sValue() == QLatin1String("115200"); }));
    EXPECT_EQ(baud->currentText(), QStringLiteral("115200"));
    EXPECT_TRUE(HasStyle("UART", Grid()->cxStyleQueryResultFailure()));

    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(PickFromList(Combo("UART", 4), QStringLiteral("FC")));
    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+UART=115200,8,NONE,1,FC\r"))))
        << FSim->Lines().join(QLatin1Char('\n')).toStdString();
}

// Escape gives an edit up: the text editor shows the value read again, and leaving it for
// another row sends nothing. Only the save picked afterwards reaches the module.
TEST_F(RealInputTest, EscapeGivesAnEditUpAndLeavingTheFieldSendsNothing)
{
    StartAndRead();
    const TGridEditor *frameTime = CmdRow("UARTFT")->Editor(0);
    auto *edit = EditorWidget<QLineEdit>("UARTFT", 0);
    ASSERT_NE(edit, nullptr);
    const QString read = frameTime->sValue();
    ASSERT_FALSE(read.isEmpty());
    ASSERT_TRUE(Focus(edit));
    FInput.Key("a", "Control_L");
    for (const char *key : {"5", "0", "7", "7"})
        FInput.Key(key);
    ASSERT_TRUE(WaitFor([&] { return edit->text() == QLatin1String("5077"); }));
    FInput.Key("Escape");
    EXPECT_TRUE(WaitFor([&] { return edit->text() == read; })) << edit->text().toStdString();

    ASSERT_TRUE(PickFromList(EditorWidget<QComboBox>("UART", 1), QStringLiteral("7")));
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+UART=115200,7,NONE,1,NFC\r"))));
    EXPECT_EQ(CountRxStarting(QStringLiteral("AT+UARTFT=")), 0) << FSim->Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(frameTime->sValue(), read);
    EXPECT_EQ(edit->text(), read);
}

// A double click on a radio item chooses it once: one save reaches the module.
TEST_F(RealInputTest, DoubleClickOnARadioItemSendsOneSave)
{
    StartAndRead();
    auto *modes = EditorWidget<QWidget>("WMODE", 0);
    ASSERT_NE(modes, nullptr);
    const QList<QRadioButton *> items = modes->findChildren<QRadioButton *>();
    ASSERT_EQ(items.size(), 2);
    ASSERT_TRUE(items.at(0)->isChecked());
    MoveTo(items.at(1), QPoint(8, items.at(1)->height() / 2));
    FInput.Click();
    FInput.Click();
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+WMODE="))));
    // Whatever the clicks sent is on the line before the save picked next.
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(PickFromList(EditorWidget<QComboBox>("UART", 1), QStringLiteral("7")));
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+UART=115200,7,NONE,1,NFC\r"))));
    EXPECT_EQ(CountRxStarting(QStringLiteral("AT+WMODE=")), 1) << FSim->Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(items.at(1)->isChecked());
}

// A typed value longer than the one read shows whole while it is typed, and is sent as typed.
TEST_F(RealInputTest, EditorGrowsWithTheTypedValue)
{
    StartAndRead();
    auto *ip = EditorWidget<QLineEdit>("WANN", 1);
    ASSERT_NE(ip, nullptr);
    const QString typed = QStringLiteral("192.168.200.200");
    ASSERT_LT(ip->fontMetrics().horizontalAdvance(CmdRow("WANN")->Editor(1)->sValue()),
              ip->fontMetrics().horizontalAdvance(typed));
    ASSERT_TRUE(Focus(ip));
    FInput.Key("a", "Control_L");
    for (const QChar c : typed)
        FInput.Key(c == QLatin1Char('.') ? "period" : QString(c).toLatin1().constData());
    const auto shownWhole = [&] {
        const int frame = ip->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, ip);
        return ip->text() == typed && ip->width() - 2 * frame - 4 >= ip->fontMetrics().horizontalAdvance(typed);
    };
    EXPECT_TRUE(WaitFor(shownWhole)) << ip->text().toStdString() << " in " << ip->width() << " pixels";
    FInput.Key("Return");
    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+WANN=STATIC,192.168.200.200,"))))
        << FSim->Lines().join(QLatin1Char('\n')).toStdString();
}

// A double click on "进入配置状态": the second click lands in the first one's pause and must not
// send the sequence again into it.
TEST_F(RealInputTest, DoubleClickOnEnterConfigurationSendsTheSequenceOnce)
{
    Start({QStringLiteral("--data-mode")});
    FWindow->setWindowState(Qt::WindowNoState);
    FWindow->setGeometry(0, 0, 1327, 644);
    FWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    auto *bar = FWindow->findChild<QToolBar *>(QStringLiteral("dxBarManager1BarMain"));
    QWidget *button = bar->widgetForAction(Action("ActionEnCfg"));
    ASSERT_NE(button, nullptr);
    MoveTo(button, button->rect().center());
    FInput.Click();
    FInput.Click();
    ASSERT_TRUE(FSim->WaitForState(QStringLiteral("config")));
    // Whatever the clicks sent is on the line before the sequence that leaves the state.
    ASSERT_TRUE(WaitFor([&] { return Action("ActionEntm")->isEnabled(); }));
    Action("ActionEntm")->trigger();
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+ENTM\r"))));
    EXPECT_EQ(FSim->CountRx(QStringLiteral("+++")), 1) << FSim->Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FSim->CountRx(QStringLiteral("a")), 1);
}

// A double click on "执行导入": the second click lands in the import's pause between two lines and
// does nothing; every line reaches the module once, in order.
TEST_F(RealInputTest, DoubleClickOnExecuteImportSendsTheFileOnce)
{
    Start();
    FWindow->setWindowState(Qt::WindowNoState);
    FWindow->setGeometry(0, 0, 1327, 644);
    FWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    QFile file(FDir.filePath(QStringLiteral("set.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("AT+UART\nAT+MAC\nAT+WANN\n").toUtf8()); // as a text editor writes it
    file.close();
    Action("ActionImport")->trigger();
    FWindow->findChild<QComboBox *>(QStringLiteral("cxComboBoxImport"))->setEditText(QStringLiteral("./set.txt"));
    auto *box = FWindow->findChild<QPlainTextEdit *>(QStringLiteral("cxRichEditImport"));
    ASSERT_EQ(box->toPlainText(), QStringLiteral("AT+UART\nAT+MAC\nAT+WANN"));
    auto *button = FWindow->findChild<QToolButton *>(QStringLiteral("cxButtonLoadFile"));
    ASSERT_TRUE(WaitFor([&] { return button->isVisible() && button->isEnabled() && box->isVisible(); }));
    // The click lands where the button is once the import box has taken the parameter area.
    ASSERT_TRUE(Focus(box));
    MoveTo(button, button->rect().center());
    FInput.Click();
    FInput.Click();
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+WANN\r\n"))));
    // Whatever the clicks sent is on the line before the text that follows the import.
    ASSERT_TRUE(WaitFor([&] { return Action("ActionEntm")->isEnabled(); }));
    Action("ActionEntm")->trigger();
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+ENTM\r"))));
    int last = -1;
    for (const char *line : {"AT+UART\r\n", "AT+MAC\r\n", "AT+WANN\r\n"}) {
        EXPECT_EQ(FSim->CountRx(QString::fromLatin1(line)), 1) << line << "\n"
                                                               << FSim->Lines().join(QLatin1Char('\n')).toStdString();
        const int at = FSim->Find(TSimulator::Rx(QString::fromLatin1(line)));
        EXPECT_GT(at, last) << line;
        last = at;
    }
}

// At each of three window sizes every editor in view shows its whole value, the grid keeps a
// usable share of the width, and the serial bar shows the port's whole path.
TEST_F(RealInputTest, ValuesAreShownWholeAtEachWindowSize)
{
    StartAndRead();
    const auto wholeValuesShown = [&](QString &AsCut) {
        for (const TGridRow *row : Grid()->Rows()) {
            for (int i = 0; i < row->EditorCount(); ++i) {
                const TGridEditor *ed = row->Editor(i);
                QWidget *w = ed->EditWidget();
                if (!w || !w->isVisible())
                    continue;
                const int text = w->fontMetrics().horizontalAdvance(ed->sValue());
                int shown = 0;
                if (auto *combo = qobject_cast<QComboBox *>(w))
                    shown = combo->lineEdit()->width() - 4;
                else if (auto *edit = qobject_cast<QLineEdit *>(w))
                    shown = edit->width() - 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) - 4;
                else
                    continue;
                if (shown < text) {
                    AsCut = QStringLiteral("%1 of %2: %3 < %4").arg(ed->sValue(), row->sName()).arg(shown).arg(text);
                    return false;
                }
            }
        }
        return true;
    };
    for (const QSize size : {QSize(1327, 644), QSize(1600, 900), QSize(800, 500)}) {
        FWindow->resize(size);
        QString cut;
        EXPECT_TRUE(WaitFor([&] { return FWindow->size() == size && wholeValuesShown(cut); }, 10000))
            << size.width() << "x" << size.height() << ": " << cut.toStdString();
        EXPECT_GE(Grid()->width(), size.width() / 3) << size.width() << "x" << size.height();
    }

    auto *menu = FWindow->findChild<QMenu *>(QStringLiteral("SerialBarMenu"));
    auto *port = FWindow->findChild<QComboBox *>(QStringLiteral("dxBarComboCommName"));
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(WaitFor([&] { return port->isVisible(); }));
    EXPECT_EQ(port->currentText(), FsLink);
    EXPECT_GE(port->lineEdit()->width() - 4, port->fontMetrics().horizontalAdvance(FsLink));
    EXPECT_EQ(port->toolTip(), FsLink);
    menu->hide();
}

// The device card stays while the pointer goes from its row onto it, and hides when the pointer
// leaves it for anywhere but its row.
TEST(RealInputCard, CardHidesWhenThePointerLeavesItForElsewhere)
{
    TXInput input;
    ASSERT_TRUE(input.bValid());
    TRecordingTrx trx;
    TDevList list;
    list.SetSend(&trx);
    list.setGeometry(100, 100, 600, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const TrSocketBinding binding{QStringLiteral("10.1.0.1"), 48899, QStringLiteral("10.1.0.7"), 48899, 0};
    list.DoNewDev(trx.Devices().AddEx(QStringLiteral("10.1.0.7"), QStringLiteral("Hall"), QStringLiteral("0A1B2C3D4E5F"),
                                      QStringLiteral("V1.0"), binding));
    QTreeWidget *lv = list.ListView();
    ASSERT_TRUE(WaitFor([&] { return lv->visualItemRect(lv->topLevelItem(0)).height() > 0; }));
    const QPoint row = lv->viewport()->mapToGlobal(lv->visualItemRect(lv->topLevelItem(0)).center());
    TDevCard *card = list.Card();

    input.MoveTo(row.x() - 1, row.y());
    input.MoveTo(row.x(), row.y());
    ASSERT_TRUE(WaitFor([&] { return card->isVisible(); }, 20000));
    const QPoint onCard = card->geometry().center();
    input.MoveTo(onCard.x(), onCard.y());
    ASSERT_TRUE(WaitFor([&] { return card->underMouse(); }, 20000));
    EXPECT_TRUE(card->isVisible());

    // Off the card, below the list's window: the card goes.
    input.MoveTo(onCard.x(), list.geometry().bottom() + 150);
    EXPECT_TRUE(WaitFor([&] { return !card->isVisible(); }, 20000));
}


// The exchanges a user can start in serial operation, and the view they are started from: the
// grid (with its management bar and a category to open) or the import box.
enum TClickedSeq : uint8_t { csRead, csImport, csCfgEntry };
struct TrClickTwiceCase
{
    const char *sName;
    TClickedSeq Seq;
    bool bImportView;
};
void PrintTo(const TrClickTwiceCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.sName;
}

// Every control that starts an exchange, clicked twice quickly while an exchange runs: the
// module receives that exchange once, whole, and nothing else. The exchange itself is started by
// the first of these clicks; the pauses are made long enough for the clicks to land inside.
class ClickTwiceTest : public RealInputTest, public ::testing::WithParamInterface<TrClickTwiceCase>
{
protected:
    // A control to click: a widget and the point in it.
    struct TrTarget
    {
        QString sName;
        QWidget *Widget;
        QPoint At;
    };

    void SetUp() override
    {
        RealInputTest::SetUp();
        // Slow packets, so that a read and an import last well beyond a few clicks.
        WriteFile(QStringLiteral("Cfg.ini"), "[System]\nLocale=0\n[AT]\nSendOrdersDelayMs=300\n");
    }

    bool Idle() const { return Action("ActionEntm")->isEnabled(); }

    // Every visible control that would start an exchange, in the order they are clicked: the
    // one that starts AStart first.
    QVector<TrTarget> Targets(const QString &AsStart)
    {
        // A box just shown or hidden moves the controls once its parent's layout has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QVector<TrTarget> targets;
        const auto add = [&](const QString &AsName, QWidget *AWidget, const QPoint &AAt) {
            if (AWidget && AWidget->isVisible())
                targets.append({AsName, AWidget, AAt});
        };
        const auto addWidget = [&](const QString &AsName, QWidget *AWidget) {
            add(AsName, AWidget, AWidget ? AWidget->rect().center() : QPoint());
        };
        auto *bar = Find<QToolBar>("dxBarManager1BarMain");
        for (const char *action : {"ActionUartQuery", "ActionEnCfg", "ActionEntm", "ActionSearch"})
            addWidget(QString::fromLatin1(action), bar->widgetForAction(Action(action)));
        for (const char *button : {"cxButtonS", "cxButtonZ", "cxButtonRELD", "cxButtonMAC", "cxButtonVER",
                                   "cxButtonWriteVerify"})
            addWidget(QString::fromLatin1(button), Find<QPushButton>(button));
        addWidget(QStringLiteral("cxButtonLoadFile"), Find<QToolButton>("cxButtonLoadFile"));
        addWidget(QStringLiteral("cxButtonSend"), Find<QToolButton>("cxButtonSend"));
        // The expand button of a closed category: opening it reads its commands.
        TParamGrid *grid = Grid();
        if (TGridRow *catg = grid->GridRowByName(QStringLiteral("cxGrid_Catg_NetSockB")); catg && grid->isVisible()) {
            grid->scrollToItem(catg);
            int depth = 0;
            for (const QTreeWidgetItem *p = catg->parent(); p; p = p->parent())
                ++depth;
            add(QStringLiteral("cxGrid_Catg_NetSockB"), grid->viewport(),
                QPoint(depth * grid->indentation() + grid->indentation() / 2, grid->visualItemRect(catg).center().y()));
        }
        // The layout has settled: each point shows the control it is meant for.
        for (const TrTarget &target : std::as_const(targets)) {
            const bool there = WaitFor([&] {
                QWidget *at = QApplication::widgetAt(target.Widget->mapToGlobal(target.At));
                return at && (at == target.Widget || target.Widget->isAncestorOf(at));
            });
            EXPECT_TRUE(there) << target.sName.toStdString() << " is not where it is shown";
        }
        const auto start = std::find_if(targets.begin(), targets.end(), [&](const TrTarget &ATarget) {
            return ATarget.sName == AsStart;
        });
        if (start != targets.end())
            std::rotate(targets.begin(), start, start + 1);
        return targets;
    }
};

TEST_P(ClickTwiceTest, EveryActionClickedTwiceDuringTheExchangeStartsNoOther)
{
    const TrClickTwiceCase &sequence = GetParam();
    StartAndRead();
    ASSERT_FALSE(CmdRow("SOCKB")->parent()->isExpanded());
    Find<QPlainTextEdit>("cxRichEditSend")->setPlainText(QStringLiteral("AT+VER"));
    const QStringList lines{QStringLiteral("AT+UART"), QStringLiteral("AT+MAC"), QStringLiteral("AT+WANN"),
                            QStringLiteral("AT+UARTFT")};
    WriteFile(QStringLiteral("set.txt"), lines.join(QLatin1Char('\n')).toUtf8());
    Find<QComboBox>("cxComboBoxImport")->setEditText(QStringLiteral("./set.txt"));
    ASSERT_EQ(Find<QPlainTextEdit>("cxRichEditImport")->toPlainText(), lines.join(QLatin1Char('\n')));
    if (sequence.bImportView) {
        Action("ActionImport")->trigger();
        ASSERT_TRUE(WaitFor([&] { return Find<QToolButton>("cxButtonLoadFile")->isVisible() && !Grid()->isVisible(); }));
    }
    // A value typed but not entered yet: the Return that enters it comes inside the exchange.
    const bool typing = sequence.Seq != csRead && !sequence.bImportView;
    if (typing) {
        auto *edit = EditorWidget<QLineEdit>("UARTFT", 0);
        ASSERT_TRUE(Focus(edit));
        FInput.Key("a", "Control_L");
        for (const char *key : {"5", "0", "7", "7"})
            FInput.Key(key);
        ASSERT_TRUE(WaitFor([&] { return edit->text() == QLatin1String("5077"); }));
    }

    const char *start = sequence.Seq == csRead     ? "ActionUartQuery"
                        : sequence.Seq == csImport ? "cxButtonLoadFile"
                                                   : "ActionEnCfg";
    const QVector<TrTarget> targets = Targets(QString::fromLatin1(start));
    ASSERT_FALSE(targets.isEmpty());
    ASSERT_EQ(targets.first().sName, QLatin1String(start));
    TInputLog log([this] { return !Idle(); });
    QStringList clicked;
    for (const TrTarget &target : targets) {
        log.Watch(target.Widget, target.sName);
        clicked << target.sName;
    }
    const int from = int(FSim->Lines().size());
    qsizetype inputs = 0;
    for (const TrTarget &target : targets) {
        MoveTo(target.Widget, target.At);
        FInput.Click();
        FInput.Click();
        inputs += 2;
        if (typing && &target == &targets.first()) {
            FInput.Key("Return");
            FInput.Key("Return");
            inputs += 2;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return log.Inputs().size() == inputs; }))
        << log.Inputs().size() << " of " << inputs << " inputs arrived: " << log.Names().toStdString();
    // Only the first click found the window idle; every other one came while the exchange ran.
    EXPECT_EQ(log.Idle(), QStringList()) << "came after the exchange had ended";

    // Whatever the clicks started is on the line before the text that follows the exchange.
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    Action("ActionEntm")->trigger();
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+ENTM\r")), from));
    const QStringList received = ReceivedFrom(from);
    QStringList expected;
    switch (sequence.Seq) {
    case csRead:
        for (const QString &text : QStringList{QStringLiteral("AT+E=ON\r")} + QueryTexts(*FWindow->Send()->GetCurrentDev()))
            expected << Escaped(text);
        break;
    case csImport:
        for (const QString &line : lines)
            expected << Escaped(line + QStringLiteral("\r\n"));
        break;
    case csCfgEntry:
        expected << QStringLiteral("+++") << QStringLiteral("a");
        break;
    }
    // The category opened during the exchange is read once it has ended. During a read the grid
    // takes no input (its rows wait for their replies): the category stays closed.
    const bool clickedOpen = std::any_of(targets.cbegin(), targets.cend(), [](const TrTarget &ATarget) {
        return ATarget.sName == QLatin1String("cxGrid_Catg_NetSockB");
    });
    if (clickedOpen) {
        const TGridRow *catg = Grid()->GridRowByName(QStringLiteral("cxGrid_Catg_NetSockB"));
        const bool opened = catg && catg->isExpanded();
        EXPECT_EQ(opened, sequence.Seq != csRead);
        if (opened)
            expected << Escaped(QStringLiteral("AT+SOCKB\r")) << Escaped(QStringLiteral("AT+SOCKBTO\r"));
    }
    expected << Escaped(QStringLiteral("AT+ENTM\r"));
    EXPECT_EQ(received, expected) << "clicked twice: " << clicked.join(QLatin1String(", ")).toStdString() << "\n"
                                  << FSim->Lines().mid(from).join(QLatin1Char('\n')).toStdString();
    // The value entered during the exchange was refused, not kept for later.
    if (typing) {
        EXPECT_TRUE(LogText().contains(QStringLiteral("[UARTFT]:5077 not sent"))) << LogText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    DuringEachExchange, ClickTwiceTest,
    ::testing::Values(TrClickTwiceCase{"ReadFromTheGrid", csRead, false},
                      TrClickTwiceCase{"ReadFromTheImportBox", csRead, true},
                      TrClickTwiceCase{"Import", csImport, true},
                      TrClickTwiceCase{"ConfigurationStateFromTheGrid", csCfgEntry, false},
                      TrClickTwiceCase{"ConfigurationStateFromTheImportBox", csCfgEntry, true}),
    [](const ::testing::TestParamInfo<TrClickTwiceCase> &AInfo) { return std::string(AInfo.param.sName); });

} // namespace
