// The log controller against a box that records what it is asked to do.

#include "support/uRichEditCtrl.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// One call the controller made on the box; only okLine entries fill sText, Line and iPointSize,
// the other kinds keep their defaults.
struct TBoxOp
{
    enum TKind { okBegin, okEnd, okClear, okLine, okScroll } Kind;
    QString sText{};
    TLogLineKind Line{};
    int iPointSize = 0;
};

// Records every call in Ops in call order, so tests can check the exact sequence of begin, clear,
// lines, scroll and end. iLines counts appended lines and Clear resets it, so LineCount answers as
// a real box would. Tests may set iLines directly to make the box look full.
class TRecordingBox : public IRichEditBox
{
public:
    int LineCount() const override { return iLines; }
    void Clear() override
    {
        iLines = 0;
        Ops.push_back({TBoxOp::okClear});
    }
    void BeginUpdate() override { Ops.push_back({TBoxOp::okBegin}); }
    void EndUpdate() override { Ops.push_back({TBoxOp::okEnd}); }
    void AppendLine(const QString &AsText, TLogLineKind AKind, int AiPointSize) override
    {
        // Throws before counting or recording, so a refused line leaves no trace in Ops or iLines.
        if (bFailAppend)
            throw std::runtime_error("box refuses");
        ++iLines;
        Ops.push_back({TBoxOp::okLine, AsText, AKind, AiPointSize});
    }
    void ScrollToEnd() override { Ops.push_back({TBoxOp::okScroll}); }

    // Keeps only the appended lines, in order, so head and message lines come back interleaved as
    // they were written.
    std::vector<TBoxOp> Lines() const
    {
        std::vector<TBoxOp> lines;
        for (const TBoxOp &op : Ops)
            if (op.Kind == TBoxOp::okLine)
                lines.push_back(op);
        return lines;
    }

    std::vector<TBoxOp> Ops;
    int iLines = 0;
    bool bFailAppend = false;
};

// TimeRx matches a bracketed clock time with colon-separated hours, minutes, seconds and
// three-digit milliseconds, such as [09:05:07:042]; DateRx matches a bracketed yyyy-MM-dd date.
const QString TimeRx = QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\]");
const QString DateRx = QStringLiteral("\\[\\d\\d\\d\\d-\\d\\d-\\d\\d\\]");

class RichEditCtrlTest : public ::testing::Test
{
protected:
    TRecordingBox Box;
    // Built after Box because members initialise in declaration order; the controller keeps Box's
    // address and starts with an empty whois.
    TRichEditCtrl Ctrl{&Box, QString()};
};

TEST_F(RichEditCtrlTest, DefaultsAsCreated)
{
    TRichEditCtrl ctrl(&Box, QStringLiteral("ttyS0"));
    // The filter a new controller starts with differs from HexHeadFilter, which the other tests
    // set explicitly.
    EXPECT_EQ(ctrl.HeadFilter(), 42);
    EXPECT_EQ(HexHeadFilter, 46);
    EXPECT_EQ(ctrl.HeadFontSize(), 8);
    EXPECT_EQ(ctrl.MsgFontSize(), 24);
    EXPECT_EQ(ctrl.Whois(), QStringLiteral("ttyS0"));
    EXPECT_EQ(ctrl.DataHexAscType(), haHex);
}

struct THeadCase
{
    const char *sName;
    TsetHeadType Filter;
    TeLineType LineType;
    const char *sWhois;
    THexAscType Hat;
    // sHeadRx is a regular expression for the whole head line, joined from TimeRx and DateRx where
    // a case has a clock part.
    QString sHeadRx; // empty: no head line
};

TEST_F(RichEditCtrlTest, HeadPartsFollowTheFilterInTheirFixedOrder)
{
    // The cases fix the order of the parts: line type, whois, date, time, then the data-form tag.
    // An empty whois drops its bracket, haUnknow drops the tag, and a filter holding only htWhois
    // with no source yields no head at all. htNull suppresses the head even when other parts are
    // set, and filter 0 does the same.
    const std::vector<THeadCase> cases = {
        {"default filter", DefHeadFilter, ltTx, "ttyS0", haAsc, QStringLiteral(">\\[Tx ->\\]\\[ttyS0\\]") + TimeRx},
        {"window filter", HexHeadFilter, ltRxOk, "10.0.0.1:48899<-10.0.0.7:48899", haAsc,
         QStringLiteral(">\\[Rx <-\\]\\[10.0.0.1:48899<-10.0.0.7:48899\\]") + TimeRx + QStringLiteral("\\[Asc\\]")},
        {"hex tag", HexHeadFilter, ltRxErr, "", haHex, QStringLiteral(">\\[Rx <-\\]") + TimeRx + QStringLiteral("\\[Hex\\]")},
        {"unknown form has no tag", HexHeadFilter, ltOk, "", haUnknow, QStringLiteral(">\\[Success\\]") + TimeRx},
        {"all parts", HeadSet({htLineType, htHexAscType, htWhois, htDate, htTime}), ltCustom, "w", haHex,
         QStringLiteral(">\\[Custom\\]\\[w\\]") + DateRx + TimeRx + QStringLiteral("\\[Hex\\]")},
        {"whois alone without a source", HeadSet({htWhois}), ltTx, "", haHex, QString()},
        {"empty filter", 0, ltWarn, "ttyS0", haHex, QString()},
        {"null wins", HeadSet({htNull, htLineType, htTime}), ltWarn, "ttyS0", haHex, QString()},
    };
    for (const THeadCase &c : cases) {
        SCOPED_TRACE(c.sName);
        // Ctrl persists across cases, so the recorded calls are cleared and the filter is set
        // again each time to keep a case from seeing another case's lines.
        Box.Ops.clear();
        Ctrl.SetHeadFilter(c.Filter);
        Ctrl.AddLine(QStringLiteral("msg"), c.LineType, QString::fromUtf8(c.sWhois), c.Hat);
        const auto lines = Box.Lines();
        if (c.sHeadRx.isEmpty()) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].sText, QStringLiteral("msg"));
        } else {
            ASSERT_EQ(lines.size(), 2u);
            // anchoredPattern makes the whole head line match, so an extra or misplaced part fails
            // the case.
            const QRegularExpression rx(QRegularExpression::anchoredPattern(c.sHeadRx));
            EXPECT_TRUE(rx.match(lines[0].sText).hasMatch()) << lines[0].sText.toStdString();
        }
    }
}

TEST_F(RichEditCtrlTest, TheHeadsDateAndTimeAreTheClockAtTheEntry)
{
    Ctrl.SetHeadFilter(HeadSet({htDate, htTime}));
    // Whole milliseconds: the head shows no finer time.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    Ctrl.AddOk(QStringLiteral("m"));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    const QString head = Box.Lines().at(0).sText;
    // The filter holds only date and time, so the head is exactly ">[date][time]"; parsing it with
    // that format fails if any other part appears.
    const QDateTime stamp = QDateTime::fromString(head, QStringLiteral(">[yyyy-MM-dd][HH:mm:ss:zzz]"));
    ASSERT_TRUE(stamp.isValid()) << head.toStdString();
    // The stamp must lie between clock readings taken around AddOk, each widened by 1 ms because
    // the head keeps only whole milliseconds.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

TEST_F(RichEditCtrlTest, EachLineCarriesItsEntrysKindAndTheHeadIsSmall)
{
    struct TKindCase
    {
        TeLineType LineType;
        const char *sHead;
    };
    const std::vector<TKindCase> cases = {
        {ltTx, "Tx ->"},   {ltRxOk, "Rx <-"}, {ltRxErr, "Rx <-"}, {ltRxOther, "Rx <-"},
        {ltHint, "Hint"}, {ltWarn, "Warn"},   {ltOk, "Success"}, {ltCustom, "Custom"},
    };
    // Only the line type is in the filter, so each head is just ">[label]". ltRxErr and ltRxOther
    // share the "Rx <-" label with ltRxOk and differ only in the TLogLineKind passed to the box.
    Ctrl.SetHeadFilter(HeadSet({htLineType}));
    Ctrl.SetHeadFontSize(7);
    Ctrl.SetMsgFontSize(12);
    for (const TKindCase &c : cases) {
        SCOPED_TRACE(c.sHead);
        Box.Ops.clear();
        Ctrl.AddLine(QStringLiteral("m"), c.LineType, QString(), haUnknow);
        const auto lines = Box.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].sText, QStringLiteral(">[%1]").arg(QString::fromUtf8(c.sHead)));
        // The kind passed with each line carries the entry's type, the part (head or message) and
        // the data form. The head takes HeadFontSize (7 here) and the message MsgFontSize (12).
        EXPECT_EQ(lines[0].Line, (TLogLineKind{c.LineType, lpHead, haUnknow}));
        EXPECT_EQ(lines[0].iPointSize, 7);
        EXPECT_EQ(lines[1].Line, (TLogLineKind{c.LineType, lpMsg, haUnknow}));
        EXPECT_EQ(lines[1].iPointSize, 12);
    }
}

TEST_F(RichEditCtrlTest, AnEntryIsOneUpdateThatEndsWithAScroll)
{
    Ctrl.AddTx(QStringLiteral("AT+VER\r"), haAsc);
    ASSERT_EQ(Box.Ops.size(), 6u); // begin, head, message, empty piece after the CR, scroll, end
    EXPECT_EQ(Box.Ops.front().Kind, TBoxOp::okBegin);
    // The scroll sits inside the update, just before EndUpdate.
    EXPECT_EQ(Box.Ops[Box.Ops.size() - 2].Kind, TBoxOp::okScroll);
    EXPECT_EQ(Box.Ops.back().Kind, TBoxOp::okEnd);
}

TEST_F(RichEditCtrlTest, LineBreaksOfAnyKindSplitTheMessageIntoLinesAlike)
{
    // Filter 0 writes no head, so every appended line is a piece of the message.
    Ctrl.SetHeadFilter(0);
    // "\r\n" counts as one break, so the text splits into four pieces rather than five; the "md:"
    // prefix is joined to the first piece only.
    Ctrl.AddLine(QStringLiteral("a\r\nb\rc\nd"), ltRxErr, QString(), haAsc, QStringLiteral("md:"));
    const auto lines = Box.Lines();
    ASSERT_EQ(lines.size(), 4u);
    const char *expected[] = {"md:a", "b", "c", "d"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].sText, QString::fromUtf8(expected[i]));
        EXPECT_EQ(lines[i].Line, (TLogLineKind{ltRxErr, lpMsg, haAsc}));
        // Every piece keeps the message's default size of 24 and the entry's kind.
        EXPECT_EQ(lines[i].iPointSize, 24);
    }
}

TEST_F(RichEditCtrlTest, ShortcutsPickTheirKindSourceAndDataForm)
{
    Ctrl.SetHeadFilter(HexHeadFilter);
    // SetWhois gives the default source; AddHint's second argument replaces it for that entry
    // only.
    Ctrl.SetWhois(QStringLiteral("ttyUSB0"));
    const QRegularExpression warnOwn(QStringLiteral("^>\\[Warn\\]\\[ttyUSB0\\]") + TimeRx + QStringLiteral("$"));
    const QRegularExpression hintTmp(QStringLiteral("^>\\[Hint\\]\\[other\\]") + TimeRx + QStringLiteral("$"));
    const QRegularExpression rxOk(QStringLiteral("^>\\[Rx <-\\]\\[ttyUSB0\\]") + TimeRx + QStringLiteral("\\[Hex\\]$"));

    Ctrl.AddWarn(QStringLiteral("w"));
    Ctrl.AddHint(QStringLiteral("h"), QStringLiteral("other"));
    Ctrl.AddRxOk(QStringLiteral("31 32"), haHex, QStringLiteral("pre "));
    Ctrl.AddOk(QStringLiteral("ok"));
    const auto lines = Box.Lines();
    // Four entries, each a head and a one-line message, give 8 lines; the heads are at 0, 2, 4 and
    // 6.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_TRUE(warnOwn.match(lines[0].sText).hasMatch()) << lines[0].sText.toStdString();
    EXPECT_TRUE(hintTmp.match(lines[2].sText).hasMatch()) << lines[2].sText.toStdString();
    EXPECT_TRUE(rxOk.match(lines[4].sText).hasMatch()) << lines[4].sText.toStdString();
    // AddRxOk's prefix is joined to the message.
    EXPECT_EQ(lines[5].sText, QStringLiteral("pre 31 32"));
    EXPECT_EQ(lines[5].Line, (TLogLineKind{ltRxOk, lpMsg, haHex}));
    const QRegularExpression okNoTag(QStringLiteral("^>\\[Success\\]\\[ttyUSB0\\]") + TimeRx + QStringLiteral("$"));
    // Under HexHeadFilter the heads of AddWarn and AddOk carry no data-form tag, while AddRxOk's
    // carries [Hex].
    EXPECT_TRUE(okNoTag.match(lines[6].sText).hasMatch()) << lines[6].sText.toStdString();
}

TEST_F(RichEditCtrlTest, ABoxPastTheLineLimitIsClearedBeforeTheNextEntry)
{
    // A box holding exactly MaxLineCount lines is not over the limit, so no clear happens.
    Box.iLines = TRichEditCtrl::MaxLineCount;
    Ctrl.AddOk(QStringLiteral("still room"));
    for (const TBoxOp &op : Box.Ops)
        EXPECT_NE(op.Kind, TBoxOp::okClear);

    Box.Ops.clear();
    Box.iLines = TRichEditCtrl::MaxLineCount + 1;
    Ctrl.AddOk(QStringLiteral("after clear"));
    // At MaxLineCount + 1 the clear comes first inside the update, before the head. Afterwards
    // iLines is 2: the new entry's head and message.
    ASSERT_GE(Box.Ops.size(), 3u);
    EXPECT_EQ(Box.Ops[0].Kind, TBoxOp::okBegin);
    EXPECT_EQ(Box.Ops[1].Kind, TBoxOp::okClear);
    EXPECT_EQ(Box.iLines, 2);
}

TEST_F(RichEditCtrlTest, AFailingBoxIsIgnoredAndRepaintingResumes)
{
    Box.bFailAppend = true;
    // The head's append throws; the controller swallows the exception, makes no further appends
    // and no scroll, and still ends the update, so begin and end stay paired.
    EXPECT_NO_THROW(Ctrl.AddWarn(QStringLiteral("lost")));
    ASSERT_EQ(Box.Ops.size(), 2u);
    EXPECT_EQ(Box.Ops[0].Kind, TBoxOp::okBegin);
    EXPECT_EQ(Box.Ops[1].Kind, TBoxOp::okEnd);

    Box.bFailAppend = false;
    // The next entry is written normally, so the failure left the box in no held update.
    Ctrl.AddWarn(QStringLiteral("kept"));
    EXPECT_EQ(Box.Lines().back().sText, QStringLiteral("kept"));
}

TEST(RichEditCtrlLife, AControllerOutlivingItsBoxWritesNothing)
{
    auto box = std::make_unique<TRecordingBox>();
    TRichEditCtrl ctrl(box.get(), QString());
    ctrl.AddHint(QStringLiteral("before"));
    // One hint gives a head and a message line.
    EXPECT_EQ(box->Lines().size(), 2u);
    // The box is destroyed while the controller still holds its address; the next entry must not
    // reach it.
    box.reset();
    EXPECT_NO_THROW(ctrl.AddHint(QStringLiteral("after"))); // AddressSanitizer reports any write
}

TEST_F(RichEditCtrlTest, EntriesFromSeveralThreadsStayWhole)
{
    // Each entry here is exactly five calls: begin, head, one message line (the text holds no
    // break), scroll and end. 4 × 200 entries give 4000 calls.
    constexpr int threads = 4, entries = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < entries; ++i)
                Ctrl.AddLine(QStringLiteral("%1:%2").arg(t).arg(i), ltTx, QString::number(t), haAsc);
        });
    for (std::thread &w : workers)
        w.join();

    // Any interleaving between threads would break the fixed stride of five checked below.
    ASSERT_EQ(Box.Ops.size(), size_t(threads * entries * 5));
    for (size_t i = 0; i < Box.Ops.size(); i += 5) {
        ASSERT_EQ(Box.Ops[i].Kind, TBoxOp::okBegin);
        ASSERT_EQ(Box.Ops[i + 1].Kind, TBoxOp::okLine);
        ASSERT_EQ(Box.Ops[i + 2].Kind, TBoxOp::okLine);
        // The head's source and the message belong to the same entry.
        const QString source = Box.Ops[i + 2].sText.section(QLatin1Char(':'), 0, 0);
        EXPECT_TRUE(Box.Ops[i + 1].sText.startsWith(QStringLiteral(">[Tx ->][%1]").arg(source)));
        ASSERT_EQ(Box.Ops[i + 3].Kind, TBoxOp::okScroll);
        ASSERT_EQ(Box.Ops[i + 4].Kind, TBoxOp::okEnd);
    }
}

} // namespace
