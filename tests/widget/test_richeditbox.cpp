// The Qt log box: per-line attributes, plain text, the deferred scroll, writes from other threads.

#include "event_wait.h"
#include "app/uRichEditBox.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QTextCharFormat LineFormat(const TRichEditBox &ABox, int AiLine)
{
    const QTextBlock block = ABox.document()->findBlockByNumber(AiLine);
    // An empty line has no fragment; its block's format carries the attributes.
    return block.text().isEmpty() ? block.charFormat() : block.begin().fragment().charFormat();
}

class RichEditBoxTest : public ::testing::Test
{
protected:
    RichEditBoxTest()
    {
        Box.resize(400, 200);
        Box.show();
    }
    QStringList Texts() const
    {
        QStringList lines;
        for (QTextBlock b = Box.document()->begin(); b.isValid(); b = b.next())
            lines << b.text();
        return lines;
    }
    TRichEditBox Box;
};

TEST_F(RichEditBoxTest, EveryLineKeepsItsOwnColourSizeAndWeight)
{
    Box.AppendLine(QStringLiteral("head"), TLogColor::WindowText(), 8, false);
    Box.AppendLine(QStringLiteral("sent"), TLogColor::Rgb(0, 0, 255), 12, false);
    Box.AppendLine(QString(), TLogColor::Rgb(255, 0, 0), 14, true);
    Box.AppendLine(QStringLiteral("warn"), TLogColor::Rgb(255, 0, 0), 12, true);

    EXPECT_EQ(Texts(), (QStringList{QStringLiteral("head"), QStringLiteral("sent"), QString(), QStringLiteral("warn")}));
    EXPECT_EQ(Box.LineCount(), 4);

    const QTextCharFormat head = LineFormat(Box, 0);
    EXPECT_FALSE(head.hasProperty(QTextFormat::ForegroundBrush)); // follows the palette's text colour
    EXPECT_EQ(head.fontPointSize(), 8);
    EXPECT_EQ(head.fontWeight(), QFont::Normal);

    const QTextCharFormat sent = LineFormat(Box, 1);
    EXPECT_EQ(sent.foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(sent.fontPointSize(), 12);
    EXPECT_EQ(sent.fontWeight(), QFont::Normal);

    const QTextCharFormat empty = LineFormat(Box, 2);
    EXPECT_EQ(empty.fontPointSize(), 14);
    EXPECT_EQ(empty.fontWeight(), QFont::Bold);

    const QTextCharFormat warn = LineFormat(Box, 3);
    EXPECT_EQ(warn.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(warn.fontWeight(), QFont::Bold);
}

TEST_F(RichEditBoxTest, MarkupIsShownAsItStands)
{
    const QString name = QStringLiteral("<b>x</b> &amp; <img src=a>");
    Box.AppendLine(name, TLogColor::WindowText(), 12, false);
    EXPECT_EQ(Texts(), QStringList{name});
    EXPECT_EQ(LineFormat(Box, 0).fontWeight(), QFont::Normal);
}

TEST_F(RichEditBoxTest, ScrollingToTheEndWaitsUntilTheCallerReturns)
{
    for (int i = 0; i < 200; ++i)
        Box.AppendLine(QStringLiteral("line %1").arg(i), TLogColor::WindowText(), 12, false);
    QScrollBar *bar = Box.verticalScrollBar();
    bar->setValue(0);
    Box.ScrollToEnd();
    EXPECT_EQ(bar->value(), 0);
    ASSERT_TRUE(WaitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
}

TEST_F(RichEditBoxTest, ClearEmptiesTheBoxAndAppendingStartsAgainAtTheTop)
{
    Box.AppendLine(QStringLiteral("a"), TLogColor::Rgb(0, 128, 0), 12, true);
    Box.BeginUpdate();
    Box.Clear();
    Box.AppendLine(QStringLiteral("b"), TLogColor::Rgb(0, 0, 255), 10, false);
    Box.EndUpdate();
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("b")});
    EXPECT_EQ(Box.LineCount(), 1);
    EXPECT_EQ(LineFormat(Box, 0).foreground().color(), QColor(0, 0, 255));
}

TEST_F(RichEditBoxTest, ControllersOnOtherThreadsWriteWholeEntriesThroughTheBoxThread)
{
    TRichEditCtrl main(&Box, QString());
    main.SetMsgFontSize(12);
    constexpr int threads = 3, entries = 100;
    std::vector<std::thread> workers;
    std::vector<std::unique_ptr<TRichEditCtrl>> ctrls;
    for (int t = 0; t < threads; ++t) {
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

    constexpr int total = (threads + 1) * entries * 2;
    ASSERT_TRUE(WaitFor([this] { return Box.LineCount() == total; })) << Box.LineCount();
    const QStringList lines = Texts();
    ASSERT_EQ(lines.size(), total);
    for (int i = 0; i < total; i += 2) {
        const QString source = lines[i + 1].section(QLatin1Char(':'), 0, 0);
        EXPECT_TRUE(lines[i].contains(QStringLiteral("][%1][").arg(source))) << lines[i].toStdString();
        EXPECT_EQ(LineFormat(Box, i + 1).fontPointSize(), 12);
    }
}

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
