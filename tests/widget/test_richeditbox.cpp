// The Qt log box: each kind's colour and weight, plain text, the deferred scroll, writes from other
// threads, and what the user does with the log: select and copy, find, save.

#include "event_wait.h"
#include "app/uRichEditBox.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Each test gets a fresh box sized 400x200 and shown, so viewport grabs, clicks and focus act on a
// real widget.
class RichEditBoxTest : public ::testing::Test
{
protected:
    RichEditBoxTest()
    {
        Box.resize(400, 200);
        Box.show();
    }
    // Returns each line's text from top to bottom, so tests compare content line by line rather
    // than through one joined string.
    QStringList Texts() const
    {
        QStringList lines;
        for (int i = 0; i < Box.LineCount(); ++i)
            lines << Box.LineText(i);
        return lines;
    }
    // Appends each string straight to the box as a hint-kind message at 12 pt with haUnknow. No
    // controller is involved, so no head lines appear.
    void AddPlain(const QStringList &ALines)
    {
        for (const QString &line : ALines)
            Box.AppendLine(line, {ltHint, lpMsg, haUnknow}, 12);
    }
    TRichEditBox Box;
};

// For every kind, the controller writes a head line and then the message. With the head filter set
// to htLineType alone, the head reads ">[" plus LineTypeHead plus "]" and is 8 pt, not bold, in
// the palette text colour. The message's colour and weight come from the table.
TEST_F(RichEditBoxTest, EachKindIsDrawnInItsColourAndWeightAndTheHeadInSmallPlainText)
{
    struct TKindCase
    {
        TeLineType LineType;
        QColor Color; // invalid: the palette's text colour
        bool bBold;
    };
    // text is default-constructed and so invalid, which makes the check below expect the palette's
    // text colour for those kinds.
    const QColor blue(0, 0, 255), green(0, 128, 0), red(255, 0, 0), text;
    const std::vector<TKindCase> cases = {
        {ltTx, blue, false},     {ltRxOk, green, false}, {ltRxErr, red, true}, {ltRxOther, text, true},
        {ltHint, text, true},    {ltWarn, red, true},    {ltOk, green, true},  {ltCustom, text, true},
    };
    TRichEditCtrl ctrl(&Box, QString());
    ctrl.SetHeadFilter(HeadSet({htLineType}));
    ctrl.SetMsgFontSize(12);
    const QColor textColor = Box.palette().color(QPalette::Text);
    for (const TKindCase &c : cases) {
        SCOPED_TRACE(int(c.LineType));
        ctrl.AddLine(QStringLiteral("message"), c.LineType, QString(), haAsc);
        // AddLine adds two lines, so the head is the last but one and the message is the last.
        const int head = Box.LineCount() - 2, msg = Box.LineCount() - 1;
        EXPECT_EQ(Box.LineText(head), QStringLiteral(">[%1]").arg(TRichEditCtrl::LineTypeHead(c.LineType)));
        EXPECT_EQ(Box.LineColor(head), textColor);
        EXPECT_EQ(Box.LineFont(head).pointSize(), 8);
        EXPECT_FALSE(Box.LineFont(head).bold());
        EXPECT_EQ(Box.LineText(msg), QStringLiteral("message"));
        EXPECT_EQ(Box.LineColor(msg), c.Color.isValid() ? c.Color : textColor);
        EXPECT_EQ(Box.LineFont(msg).pointSize(), 12);
        EXPECT_EQ(Box.LineFont(msg).bold(), c.bBold);
    }
}

// Checks the pixels on screen: the first line (Tx) must show strong blue and no strong red, and
// the second line (Warn) strong red. Wide "M" letters give enough ink to find.
TEST_F(RichEditBoxTest, TheVisibleLinesArePaintedInTheirColours)
{
    Box.AppendLine(QStringLiteral("MMMMMMMMMMMM"), {ltTx, lpMsg, haAsc}, 12);
    Box.AppendLine(QStringLiteral("MMMMMMMMMMMM"), {ltWarn, lpMsg, haUnknow}, 12);
    const QImage shot = Box.viewport()->grab().toImage();
    // Scans the rows from AiFromY up to but not including AiToY, clipped to the image height, for
    // any pixel that APred accepts.
    const auto hasPixel = [&shot](int AiFromY, int AiToY, auto APred) {
        for (int y = AiFromY; y < AiToY && y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (APred(shot.pixelColor(x, y)))
                    return true;
        return false;
    };
    // The height comes from the first line's font. The band for the second line gets 4 extra
    // pixels of slack.
    const int lineHeight = QFontMetrics(Box.LineFont(0)).height();
    EXPECT_TRUE(hasPixel(0, lineHeight, [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }));
    EXPECT_FALSE(hasPixel(0, lineHeight, [](QColor c) { return c.red() > 200 && c.blue() < 60; }));
    EXPECT_TRUE(hasPixel(lineHeight, 2 * lineHeight + 4,
                         [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }));
}

// Markup, an empty line and non-Latin scripts come back unchanged, both per line and from
// toPlainText joined with '\n', so a line's text is never parsed as HTML.
TEST_F(RichEditBoxTest, MarkupAndEveryScriptAreKeptAsTheyStand)
{
    const QStringList lines = {QStringLiteral("<b>x</b> &amp; <img src=a>"), QString(), QStringLiteral("温度 Größe ✓ 😀")};
    AddPlain(lines);
    EXPECT_EQ(Texts(), lines);
    EXPECT_EQ(Box.toPlainText(), lines.join(QLatin1Char('\n')));
}

// After 200 lines and with the bar moved to the top, ScrollToEnd must not move the bar at once.
// WaitFor lets the deferred scroll run, after which the bar sits at its maximum.
TEST_F(RichEditBoxTest, ScrollingToTheEndWaitsUntilTheCallerReturns)
{
    for (int i = 0; i < 200; ++i)
        AddPlain({QStringLiteral("line %1").arg(i)});
    QScrollBar *bar = Box.verticalScrollBar();
    bar->setValue(0);
    Box.ScrollToEnd();
    EXPECT_EQ(bar->value(), 0);
    ASSERT_TRUE(WaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    // At the end the last line is the one at the box's bottom.
    EXPECT_EQ(Box.TopLine() + bar->pageStep(), 200);
}

TEST_F(RichEditBoxTest, ClearEmptiesTheBoxAndAppendingStartsAgainAtTheTop)
{
    Box.AppendLine(QStringLiteral("a"), {ltOk, lpMsg, haUnknow}, 12);
    Box.SelectAll();
    Box.BeginUpdate();
    Box.Clear();
    Box.AppendLine(QStringLiteral("b"), {ltTx, lpMsg, haAsc}, 10);
    Box.EndUpdate();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(Box.LineCount(), 1);
    EXPECT_EQ(Box.LineColor(0), QColor(0, 0, 255));
    // -1 means nothing is selected.
    EXPECT_EQ(Box.SelectionFirst(), -1);
}

// Lines are added straight to the box until it holds MaxLineCount + 1. The controller's next entry
// then clears the box first, leaving only its own message. Head filter 0 writes no head line.
TEST_F(RichEditBoxTest, AControllerClearsTheBoxPastTheLineLimit)
{
    // Empty lines keep this cheap: 16 bytes each.
    for (int i = 0; i <= TRichEditCtrl::MaxLineCount; ++i)
        Box.AppendLine(QString(), {ltTx, lpMsg, haAsc}, 12);
    ASSERT_EQ(Box.LineCount(), TRichEditCtrl::MaxLineCount + 1);
    TRichEditCtrl ctrl(&Box, QString());
    ctrl.SetHeadFilter(0);
    ctrl.AddOk(QStringLiteral("after the limit"));
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("after the limit")});
}

// Three controllers on worker threads and one on the box's thread each add 100 entries, each a
// head plus a message, while running at the same time. Each entry must arrive whole: every even
// line is a head whose source name matches the prefix of the message below it.
TEST_F(RichEditBoxTest, ControllersOnOtherThreadsWriteWholeEntriesThroughTheBoxThread)
{
    TRichEditCtrl main(&Box, QString());
    main.SetMsgFontSize(12);
    constexpr int threads = 3, entries = 100;
    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<TRichEditCtrl>> ctrls;
    for (int t = 0; t < threads; ++t) {
        // Each controller is named after its thread number, and that name appears in its heads as
        // "][t][".
        ctrls.push_back(std::make_unique<TRichEditCtrl>(&Box, QString::number(t)));
        ctrls.back()->SetMsgFontSize(12);
    }
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&ctrls, t] {
            for (int i = 0; i < entries; ++i)
                ctrls[size_t(t)]->AddWarn(QStringLiteral("%1:%2").arg(t).arg(i));
        });
    for (int i = 0; i < entries; ++i) // the box's own thread writes meanwhile
        main.AddHint(QStringLiteral("m:%1").arg(i), QStringLiteral("m"));
    for (std::thread &w : workers)
        w.join();

    // (3 + 1) * 100 * 2 = 800 lines.
    constexpr int total = (threads + 1) * entries * 2;
    ASSERT_TRUE(WaitFor([this] { return Box.LineCount() == total; })) << Box.LineCount();
    const QStringList lines = Texts();
    ASSERT_EQ(lines.size(), total);
    for (int i = 0; i < total; i += 2) {
        // The source is the text before the first ':'. For example, "2:57" gives "2" and "m:3"
        // gives "m".
        const QString source = lines[i + 1].section(QLatin1Char(':'), 0, 0);
        EXPECT_TRUE(lines[i].contains(QStringLiteral("][%1][").arg(source))) << lines[i].toStdString();
        EXPECT_EQ(Box.LineFont(i + 1).pointSize(), 12);
        // Warn and hint messages are both bold at 12 pt, as in the kind table above.
        EXPECT_TRUE(Box.LineFont(i + 1).bold());
    }
}

// A mouse click and Shift+Down extend a selection over lines, and Ctrl+C copies them joined by
// '\n' with markup kept as text. A selection given bottom-first by SelectLines still copies in
// top-to-bottom order.
TEST_F(RichEditBoxTest, SelectedLinesAreCopiedAsPlainText)
{
    AddPlain({QStringLiteral("one"), QStringLiteral("<two>"), QStringLiteral("three"), QStringLiteral("four")});
    QApplication::clipboard()->clear();
    Box.setFocus();

    // Click the second line, Shift+Down twice, Ctrl+C: lines two to four.
    const int lineHeight = QFontMetrics(Box.LineFont(0)).height();
    QTest::mouseClick(Box.viewport(), Qt::LeftButton, {}, QPoint(10, lineHeight + lineHeight / 2));
    EXPECT_EQ(Box.SelectionFirst(), 1);
    QTest::keyClick(&Box, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&Box, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&Box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<two>\nthree\nfour"));

    // A selection made upwards copies the same way, top to bottom.
    Box.SelectLines(2, 0);
    Box.CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\n<two>\nthree"));
}

TEST_F(RichEditBoxTest, FindSelectsTheNextOrPreviousMatchAndWrapsRound)
{
    AddPlain({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("AT+ALPHA=2"), QStringLiteral("gamma")});
    struct TFindCase
    {
        const char *sText;
        bool bBackward;
        bool bFound;
        int iSelected; // the selected line afterwards
    };
    const std::vector<TFindCase> cases = {
        {"alpha", false, true, 0}, {"alpha", false, true, 2}, {"alpha", false, true, 0}, // case aside, wraps
        {"alpha", true, true, 2},  {"ETA", true, true, 1},    {"delta", false, false, 1}, // a miss keeps it
    };
    for (const TFindCase &c : cases) {
        SCOPED_TRACE(c.sText);
        EXPECT_EQ(Box.Find(QString::fromUtf8(c.sText), c.bBackward), c.bFound);
        EXPECT_EQ(Box.SelectionFirst(), c.iSelected);
        EXPECT_EQ(Box.SelectionLast(), c.iSelected);
    }
}

TEST_F(RichEditBoxTest, CtrlFOpensTheFindBarAndEnterOrF3FindOnScrollingTheMatchIntoView)
{
    for (int i = 0; i < 500; ++i)
        AddPlain({i == 400 || i == 450 ? QStringLiteral("+OK=needle %1").arg(i) : QStringLiteral("line %1").arg(i)});
    // Keyboard focus needs an active window, and WaitFor lets the focus change arrive before keys
    // are sent.
    QApplication::setActiveWindow(&Box);
    Box.setFocus();
    ASSERT_TRUE(WaitFor([this] { return Box.hasFocus(); }));
    QTest::keyClick(&Box, Qt::Key_F, Qt::ControlModifier);
    auto *edit = Box.findChild<QLineEdit *>(QStringLiteral("LogFindEdit"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isVisible());
    ASSERT_TRUE(WaitFor([edit] { return edit->hasFocus(); }));

    QTest::keyClicks(edit, QStringLiteral("needle"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Box.SelectionFirst(), 400);
    EXPECT_LE(Box.TopLine(), 400);
    EXPECT_GT(Box.TopLine() + Box.verticalScrollBar()->pageStep(), 400);
    QTest::keyClick(edit, Qt::Key_F3);
    EXPECT_EQ(Box.SelectionFirst(), 450);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Box.SelectionFirst(), 400);

    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
}

// Every line is written as UTF-8 and ends with '\n', the last one included, regardless of the
// selection. A path inside a missing directory makes SaveToFile return false.
TEST_F(RichEditBoxTest, TheWholeLogIsSavedAsUtf8TextOneLinePerLine)
{
    const QStringList lines = {QStringLiteral(">[Tx ->][12:00:00:000][Asc]"), QStringLiteral("AT+NAME=温度"), QString(),
                               QStringLiteral("<b>&amp;</b>")};
    AddPlain(lines);
    Box.SelectLines(1, 1); // the selection does not limit what is saved
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.log"));
    ASSERT_TRUE(Box.SaveToFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());

    EXPECT_FALSE(Box.SaveToFile(dir.filePath(QStringLiteral("missing/session.log"))));
}

// An entry is queued from another thread, and the box is then destroyed before the event loop
// runs. processEvents must drop the queued entry, and a later AddOk must notice the box is gone.
// The test passes if nothing crashes.
TEST(RichEditBoxLife, EntriesQueuedForADestroyedBoxAreDropped)
{
    auto box = std::make_unique<TRichEditBox>();
    TRichEditCtrl ctrl(box.get(), QString());
    std::thread([&ctrl] { ctrl.AddOk(QStringLiteral("late")); }).join();
    box.reset();
    QCoreApplication::processEvents();
    ctrl.AddOk(QStringLiteral("after")); // the controller sees the box is gone
    SUCCEED();
}

} // namespace
