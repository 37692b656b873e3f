// The command console's line-end rule and the recall of sent texts.

#include "session/uConsoleText.h"

#include <gtest/gtest.h>

// Checks two console rules: when the command console adds a line end to the text it sends, and how
// the send history recalls earlier texts. PrintTo makes GoogleTest print QString values with CR
// and LF escaped, so a missing or extra line end is visible in a failure message.
void PrintTo(const QString &AsText, std::ostream *AOut)
{
    QString shown = AsText;
    // Each CR becomes \r and each LF becomes \n, so a raw line end cannot break up the printed
    // value.
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    *AOut << '"' << shown.toStdString() << '"';
}

namespace {

TEST(ConsoleText, LineEndIsAddedOnlyToAnAtTextWithoutOne)
{
    const struct
    {
        QString sBox, sSent;
    } cases[] = {
        {QStringLiteral("at+entm"), QStringLiteral("at+entm\r\n")},
        {QStringLiteral("AT+ENTM"), QStringLiteral("AT+ENTM\r\n")},
        {QStringLiteral("aT"), QStringLiteral("aT\r\n")},
        {QStringLiteral("AT+ENTM\r"), QStringLiteral("AT+ENTM\r")},
        {QStringLiteral("AT+ENTM\r\n"), QStringLiteral("AT+ENTM\r\n")},
        {QStringLiteral("AT+ENTM\n"), QStringLiteral("AT+ENTM\r\n")},
        {QStringLiteral("+++"), QStringLiteral("+++")},
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral(" AT+E"), QStringLiteral(" AT+E")},
        {QString(), QString()},
        // Two lines: one text, the box's line break as CR LF, only the end tested.
        {QStringLiteral("AT+E=ON\nAT+VER"), QStringLiteral("AT+E=ON\r\nAT+VER\r\n")},
        {QStringLiteral("trace=up\nAT+E"), QStringLiteral("trace=up\r\nAT+E")},
    };
    // Streaming the box text names the failing case, because EXPECT_EQ alone prints only the sent
    // result and the expected one.
    for (const auto &c : cases)
        EXPECT_EQ(ConsoleSendText(c.sBox), c.sSent) << testing::PrintToString(c.sBox);
}

TEST(SendHistory, RecallsNewestFirstAndReturnsToTheDraft)
{
    TSendHistory history;
    QString text;
    EXPECT_FALSE(history.Older(QStringLiteral("draft"), text));
    EXPECT_FALSE(history.Newer(text));

    // Four adds with "AT+B" twice leave three items, as the next check expects.
    for (const char *sent : {"AT+A", "AT+B", "AT+B", "AT+C"})
        history.Add(QString::fromLatin1(sent));
    EXPECT_EQ(history.Items(), (QStringList{QStringLiteral("AT+A"), QStringLiteral("AT+B"), QStringLiteral("AT+C")}));

    QStringList seen;
    // Older is given the box's current text and stops after the oldest item. Later, Newer steps
    // back past the newest item to that draft.
    while (history.Older(QStringLiteral("typing"), text))
        seen << text;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("AT+C"), QStringLiteral("AT+B"), QStringLiteral("AT+A")}));
    seen.clear();
    while (history.Newer(text))
        seen << text;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("AT+B"), QStringLiteral("AT+C"), QStringLiteral("typing")}));

    // Only the last 50 are kept.
    for (int i = 0; i < 60; ++i)
        history.Add(QStringLiteral("AT+N%1").arg(i));
    // 3 items plus 60 adds make 63. Keeping the last MaxCount (50) drops 13 of them (AT+A, AT+B,
    // AT+C and AT+N0 to AT+N9), so the first item kept is AT+N10.
    ASSERT_EQ(history.Items().size(), TSendHistory::MaxCount);
    EXPECT_EQ(history.Items().first(), QStringLiteral("AT+N10"));
    // Even with an empty draft, Older recalls the newest sent text.
    ASSERT_TRUE(history.Older(QString(), text));
    EXPECT_EQ(text, QStringLiteral("AT+N59"));
}

} // namespace
