/*
 * Tests the device list widget through a fixture that wires it to a recording transceiver and a
 * parameter session, and records each read request, opened URL and selection change in its own
 * fields. Fixture::Add registers a device in the transceiver's registry and then hands it to the
 * list with DoNewDev, so each row has a device behind it. Click turns a row and column into a
 * viewport point by summing header section widths. The tests then check ticks, reads, the find
 * box, the hint card's placement and buttons, and that rows stop reaching devices once the
 * registry is cleared.
 */
#include "app/uDevList.h"

#include "session/uParamSession.h"
#include "recording_trx.h"

#include "support/uPublic.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Members are constructed in declaration order, so trx must stay above params, which takes it by
// reference in its initializer.
struct Fixture
{
    TRecordingTrx trx;
    TParamSession params{trx, nullptr, TrSessionCfg()};
    TDevList list;
    // Every device passed to OnQueryDevParams, in call order; tests compare whole vectors, so a
    // duplicate read shows up as a second entry.
    QVector<TDevice *> read;
    QVector<QUrl> opened;
    // Counts OnSelectionChanged calls; adding one device to the empty list must raise it to
    // exactly 1.
    int selectionChanges = 0;

    // The fixed 600x400 size and show() give the tree real geometry, which visualItemRect and the
    // simulated mouse clicks depend on.
    Fixture()
    {
        list.resize(600, 400);
        list.SetSend(&trx);
        list.OnQueryDevParams = [this](TDevice *d) { read << d; };
        list.OnOpenUrl = [this](const QUrl &u) { opened << u; };
        // The factory reset goes through the parameter session, so a click on that card button
        // ends as a command string in trx.Sent.
        list.OnRestoreFactory = [this](TDevice *d) { params.RestoreFactory(d); };
        list.OnSelectionChanged = [this] { ++selectionChanges; };
        list.show();
    }
    TDevice *Add(const char *ip, const char *name, const char *mac, int index = 0)
    {
        const TrSocketBinding b{QStringLiteral("10.1.0.1"), 48899, QString::fromLatin1(ip), 48899, index};
        TDevice *d = trx.Devices().AddEx(QString::fromLatin1(ip), QString::fromUtf8(name), QString::fromLatin1(mac),
                                         QStringLiteral("V1.0"), b);
        list.DoNewDev(d);
        return d;
    }
    // Builds x from the widths of the logical sections left of the column plus half its own width,
    // and y from the row's rectangle. With a 38-pixel selection column first, a click on it lands
    // at x = 19.
    QPoint CellCenter(int row, int column)
    {
        QTreeWidgetItem *item = list.ListView()->topLevelItem(row);
        const QRect r = list.ListView()->visualItemRect(item);
        int left = 0;
        for (int c = 0; c < column; ++c)
            left += list.ListView()->header()->sectionSize(c);
        return QPoint(left + list.ListView()->header()->sectionSize(column) / 2, r.center().y());
    }
    // Item views take mouse input on their viewport, not on the tree widget itself; the click has
    // no keyboard modifiers.
    void Click(int row, int column)
    {
        QTest::mouseClick(list.ListView()->viewport(), Qt::LeftButton, {}, CellCenter(row, column));
    }
};
} // namespace

// Markup in a device name is kept as literal text. A new row is unticked both in the view and on
// the device, and exactly one selection change is reported.
TEST(DevList, NewDeviceAddsAnUntickedRowShownAsPlainText)
{
    Fixture f;
    TDevice *d = f.Add("10.1.0.7", "<b>Hall</b>", "0A1B2C3D4E5F");
    QTreeWidgetItem *item = f.list.ListView()->topLevelItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(TDevList::colIp), QStringLiteral("10.1.0.7"));
    EXPECT_EQ(item->text(TDevList::colName), QStringLiteral("<b>Hall</b>"));
    EXPECT_EQ(item->text(TDevList::colMac), QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_EQ(item->text(TDevList::colVer), QStringLiteral("V1.0"));
    EXPECT_FALSE(f.list.RowTicked(0));
    EXPECT_FALSE(d->DbChecked());
    EXPECT_EQ(f.selectionChanges, 1);
}

// The hidden operation column is 0 pixels wide, yet ColumnAtX maps any x past the summed widths to
// it. The boundary is exact: pixel 37 is still the 38-pixel selection column, and pixel 38 is the
// IP column.
TEST(DevList, ColumnAtXCountsTheHiddenColumn)
{
    Fixture f;
    const QHeaderView *h = f.list.ListView()->header();
    EXPECT_EQ(h->sectionSize(TDevList::colSel), 38);
    EXPECT_EQ(h->sectionSize(TDevList::colOp), 0);
    EXPECT_EQ(f.list.ColumnAtX(0), TDevList::colSel);
    EXPECT_EQ(f.list.ColumnAtX(37), TDevList::colSel);
    EXPECT_EQ(f.list.ColumnAtX(38), TDevList::colIp);
    int right = 0;
    for (int c = 0; c < TDevList::colCount; ++c)
        right += h->sectionSize(c);
    EXPECT_EQ(f.list.ColumnAtX(right - 1), TDevList::colVer);
    EXPECT_EQ(f.list.ColumnAtX(right + 50), TDevList::colOp);
}

// A click in the selection column ticks the row and marks the device checked without reading it. A
// click in the IP column reads that device once.
TEST(DevList, ClickRulesByColumn)
{
    Fixture f;
    TDevice *a = f.Add("10.1.0.7", "A", "AAAAAAAAAAAA");
    f.Add("10.1.0.8", "B", "BBBBBBBBBBBB");

    f.Click(0, TDevList::colSel);
    EXPECT_TRUE(f.list.RowTicked(0));
    EXPECT_TRUE(a->DbChecked());
    EXPECT_TRUE(f.read.isEmpty());

    f.Click(0, TDevList::colIp);
    EXPECT_EQ(f.read, QVector<TDevice *>{a});
    EXPECT_TRUE(f.list.RowTicked(0)); // reading does not change the tick
}

// The second click of a double click reads nothing: a read started by it would take over the
// one the first click started and send every command again. A later click reads again.
TEST(DevList, DoubleClickOnARowReadsOnce)
{
    Fixture f;
    TDevice *a = f.Add("10.1.0.7", "A", "AAAAAAAAAAAA");
    // Runs the same gesture with auto single off and on. The read log is cleared first, so each
    // round counts its reads from zero.
    for (const bool autoSingle : {false, true}) {
        f.read.clear();
        f.list.AutoSingle()->setChecked(autoSingle);
        // A double click as the window system delivers it: a click, then the second press
        // reported as a double click, and its release.
        QWidget *viewport = f.list.ListView()->viewport();
        const QPoint at = f.CellCenter(0, TDevList::colIp);
        f.Click(0, TDevList::colIp);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        EXPECT_EQ(f.read, QVector<TDevice *>{a}) << "auto single " << autoSingle;
        f.Click(0, TDevList::colIp);
        EXPECT_EQ(f.read, (QVector<TDevice *>{a, a})) << "auto single " << autoSingle;
    }
}

// Starting from CheckAllDevs(1), a click on row 1's name with auto single on leaves that row as
// the only tick, both in the view and in the registry's count, and reads that device.
TEST(DevList, AutoSingleSelection)
{
    Fixture f;
    f.Add("10.1.0.7", "A", "AAAAAAAAAAAA");
    TDevice *b = f.Add("10.1.0.8", "B", "BBBBBBBBBBBB");
    f.list.CheckAllDevs(1);
    f.list.AutoSingle()->setChecked(true);
    f.Click(1, TDevList::colName);
    EXPECT_FALSE(f.list.RowTicked(0));
    EXPECT_TRUE(f.list.RowTicked(1));
    EXPECT_EQ(f.trx.Devices().SelectedCount(), 1);
    EXPECT_EQ(f.read, QVector<TDevice *>{b});
}

// Invert flips each row, so a tick on the middle of three rows becomes ticks on the outer two. The
// caption then shows the count and the first and last selected MAC. Select all then counts all
// three.
TEST(DevList, InvertAndSummary)
{
    Fixture f;
    f.Add("10.1.0.7", "A", "AAAAAAAAAAAA");
    f.Add("10.1.0.8", "B", "BBBBBBBBBBBB");
    f.Add("10.1.0.9", "C", "CCCCCCCCCCCC");
    f.list.SetRowTicked(1, true);
    QTest::mouseClick(f.list.InvertButton(), Qt::LeftButton);
    EXPECT_TRUE(f.list.RowTicked(0));
    EXPECT_FALSE(f.list.RowTicked(1));
    EXPECT_TRUE(f.list.RowTicked(2));
    EXPECT_EQ(f.trx.Devices().SelectedCount(), 2);
    EXPECT_TRUE(f.trx.GetDevsCaption().contains(QStringLiteral(": 2  [ AAAAAAAAAAAA .. CCCCCCCCCCCC ]")));
    QTest::mouseClick(f.list.SelectAllButton(), Qt::LeftButton);
    EXPECT_EQ(f.trx.Devices().SelectedCount(), 3);
}

// "beef" matches the uppercase MACs, so matching ignores case. Typing moves to the first match,
// row 0. Return steps to the next match, row 2, and a further Return stays on row 2 rather than
// wrapping. The texts "trace=up" and "trace=out" followed by Return switch the global DebugMode on
// and off.
TEST(DevList, FindBoxAndEnterWithoutWrapAround)
{
    Fixture f;
    f.Add("10.1.0.7", "A", "AAAA0000BEEF");
    f.Add("10.1.0.8", "B", "BBBBBBBBBBBB");
    f.Add("10.1.0.9", "C", "CCCC1111BEEF");
    QLineEdit *find = f.list.FindBox();
    find->setText(QStringLiteral("beef"));
    EXPECT_EQ(f.list.ListView()->indexOfTopLevelItem(f.list.ListView()->currentItem()), 0);
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(f.list.ListView()->indexOfTopLevelItem(f.list.ListView()->currentItem()), 2);
    QTest::keyClick(find, Qt::Key_Return); // the last match stays
    EXPECT_EQ(f.list.ListView()->indexOfTopLevelItem(f.list.ListView()->currentItem()), 2);

    find->setText(QStringLiteral("trace=up"));
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_TRUE(DebugMode);
    find->setText(QStringLiteral("trace=out"));
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_FALSE(DebugMode);
}

// DoHintAt shows the card for the row under the point, with the MAC as caption and the name and IP
// as text. The card is compared in global coordinates, got through the viewport's mapToGlobal.
TEST(DevList, CardPlacementAndButtons)
{
    Fixture f;
    f.Add("10.1.0.7", "Hall", "0A1B2C3D4E5F");
    TDevCard *card = f.list.Card();
    QTreeWidget *lv = f.list.ListView();
    const QRect r = lv->visualItemRect(lv->topLevelItem(0));
    const QPoint s = lv->viewport()->mapToGlobal(QPoint(0, 0));

    f.list.DoHintAt(r.center());
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->Caption(), QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_EQ(card->Text(), QStringLiteral("\r\n  Hall  [ 10.1.0.7 ]"));
    // The card overlaps the row by a sixth of its height. With a 24-pixel row, sixth is 4, so a
    // card below starts 20 pixels under the row's top, and a card above ends 4 pixels under it.
    const int sixth = r.height() / 6;
    EXPECT_EQ(card->geometry().top(), s.y() + r.top() + r.height() - sixth); // below, overlapping
    EXPECT_EQ(card->geometry().left() + card->geometry().width(), s.x() + r.left() + r.width());
    EXPECT_EQ(f.list.CardRow(), 0);

    card->hide();
    f.list.DoHintAt(r.center()); // the same row again: no second card
    EXPECT_FALSE(card->isVisible());

    // After HideDevCards(true) and another hint, each card button reaches its own callback exactly
    // once: one read, one opened URL, one command sent.
    f.list.HideDevCards(true);
    f.list.DoHintAt(r.center());
    card->Button(TDevCard::btnRead)->click();
    card->Button(TDevCard::btnWeb)->click();
    card->Button(TDevCard::btnFactory)->click();
    EXPECT_EQ(f.read.size(), 1);
    EXPECT_EQ(f.opened, QVector<QUrl>{QUrl(QStringLiteral("http://10.1.0.7"))});
    EXPECT_EQ(f.trx.Sent, QStringList{QStringLiteral("0A1B2C3D4E5F: AT+RELD\r")});

    // The close button flips later cards above the row.
    card->CloseButton()->click();
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(f.list.bHintUp());
    f.list.DoHintAt(r.center());
    EXPECT_EQ(card->geometry().top() + card->geometry().height(), s.y() + r.top() + sixth);
}

// After the list and the registry are both cleared, the buttons of the card still on screen must
// neither read a device nor send a command.
TEST(DevList, StaleCardAfterANewSearchDoesNothing)
{
    Fixture f;
    f.Add("10.1.0.7", "Hall", "0A1B2C3D4E5F");
    QTreeWidget *lv = f.list.ListView();
    f.list.DoHintAt(lv->visualItemRect(lv->topLevelItem(0)).center());
    TDevCard *card = f.list.Card();
    // A new search: the list is emptied, the registry freed; the card's buttons stay reachable.
    f.list.Clear();
    f.trx.Devices().Clear();
    card->Button(TDevCard::btnRead)->click();
    card->Button(TDevCard::btnFactory)->click();
    EXPECT_TRUE(f.read.isEmpty());
    EXPECT_TRUE(f.trx.Sent.isEmpty());
}

// Here the registry is freed while the row still exists. RowDevice then yields nullptr, and
// neither a click nor ticking all rows may reach the freed device.
TEST(DevList, RowsNeverReachAFreedDevice)
{
    Fixture f;
    f.Add("10.1.0.7", "Hall", "0A1B2C3D4E5F");
    f.trx.Devices().Clear(); // freed before the list was emptied
    EXPECT_EQ(f.list.RowDevice(0), nullptr);
    f.Click(0, TDevList::colIp);
    f.list.CheckAllDevs(1);
    EXPECT_TRUE(f.read.isEmpty());
}

// The address columns show their whole texts in the font in use and keep a width the user set.
TEST(DevList, AddressColumnsFitTheirTextsAndCanBeWidened)
{
    Fixture f;
    f.Add("192.168.100.254", "Hall", "0A1B2C3D4E5F");
    QTreeWidget *lv = f.list.ListView();
    QHeaderView *h = lv->header();
    // The text has to fit inside the focus frame margins on both sides. If the style reports a
    // 1-pixel margin, margins is 2 * (1 + 1) = 4.
    const int margins = 2 * (lv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lv) + 1);
    for (const int column : {int(TDevList::colIp), int(TDevList::colMac)}) {
        const QString text = lv->topLevelItem(0)->text(column);
        EXPECT_GE(h->sectionSize(column) - margins, lv->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        EXPECT_EQ(h->sectionResizeMode(column), QHeaderView::Interactive) << column;
    }

    // A width the user set survives rows added later; a new device must not shrink the column back
    // to fit its text.
    h->resizeSection(TDevList::colIp, 300);
    f.Add("10.1.0.8", "B", "BBBBBBBBBBBB");
    EXPECT_EQ(h->sectionSize(TDevList::colIp), 300);
}
