// Comma text: how a command row's values are written and how a combo box's choices are read.

#include "model/uCommaText.h"

#include <gtest/gtest.h>

namespace {
// Turns UTF-8 literals into a QStringList, keeping empty strings as items.
QStringList L(std::initializer_list<const char *> AItems)
{
    QStringList out;
    for (const char *s : AItems)
        out << QString::fromUtf8(s);
    return out;
}
} // namespace

// Items are joined by commas; an item is quoted when it holds a space, comma, quote, tab, CR or
// other control character, with inner quotes doubled; quotes, semicolons and non-ASCII letters
// alone leave it bare.
TEST(CommaText, WriteRule)
{
    struct Case
    {
        QStringList texts;
        const char *joined;
    };
    // An empty item is quoted only when it is the sole item: {""} gives "\"\"", while {"", ""}
    // gives "," and an empty list gives empty text.
    const Case cases[] = {
        {L({"10.0.0.7", "Hello World", "5"}), "10.0.0.7,\"Hello World\",5"},
        {L({"1", "", "x"}), "1,,x"},
        {L({""}), "\"\""},
        {L({"", ""}), ","},
        {{}, ""},
        {L({"a,b"}), "\"a,b\""},
        {L({"say \"hi\""}), "\"say \"\"hi\"\"\""},
        {L({"\"", "q"}), "\"\"\"\",q"},
        {L({"tab\there", "cr\r", "nul"}), "\"tab\there\",\"cr\r\",nul"},
        {L({"'single'", "a;b", "\xc3\xa9t\xc3\xa9"}), "'single',a;b,\xc3\xa9t\xc3\xa9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JoinCommaText(c.texts), QString::fromUtf8(c.joined)) << c.joined;
    // A control character that is no line break counts as well.
    EXPECT_EQ(JoinCommaText({QStringLiteral("a") + QChar(0x01)}), QStringLiteral("\"a") + QChar(0x01) + QStringLiteral("\""));
}

// Unquoted blanks (space, tab, newline) split items like commas, blanks around items and at the
// ends are dropped, and blank text gives no items at all.
TEST(CommaText, ReadRule)
{
    struct Case
    {
        const char *text;
        QStringList items;
    };
    // A trailing comma adds an empty item ("a," gives a and ""), and text after a closing quote
    // starts a new item ("\"ab\"cd" gives ab and cd).
    const Case cases[] = {
        {"a,b c", L({"a", "b", "c"})}, // an unquoted space splits an item in two
        {"a,,b", L({"a", "", "b"})},
        {"a,", L({"a", ""})},
        {",", L({"", ""})},
        {"", {}},
        {"   ", {}},
        {"  a , b  ", L({"a", "b"})},
        {"\"Hello World\",x", L({"Hello World", "x"})},
        {"\"say \"\"hi\"\"\"", L({"say \"hi\""})},
        {"\"\"", L({""})},
        {"\"a,b\",\"\",c", L({"a,b", "", "c"})},
        {"\"open", L({"open"})}, // an unclosed quote runs to the end
        {"\"ab\"cd", L({"ab", "cd"})},
        {"x\ty\nz", L({"x", "y", "z"})},
        {"9600,115200", L({"9600", "115200"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCommaText(QString::fromUtf8(c.text)), c.items) << c.text;
}

// Joining then splitting gives back each sample; {""} survives only because a lone empty item is
// written quoted.
TEST(CommaText, WrittenTextReadsBack)
{
    const QStringList samples[] = {
        L({"10.0.0.7", "Hello World", "5"}), L({"a,b", "say \"hi\"", "", "x y"}), L({""}), L({"1", "", "x"})};
    for (const QStringList &texts : samples)
        EXPECT_EQ(SplitCommaText(JoinCommaText(texts)), texts) << JoinCommaText(texts).toStdString();
}
