// The parameter sheet: CSV as spreadsheets write it, and the checks that refuse a bad sheet whole,
// by line and column, before anything reaches a module.

#include "session/uParamSheet.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

QStringList L(std::initializer_list<const char *> AItems)
{
    QStringList out;
    for (const char *s : AItems)
        out << S(s);
    return out;
}

// A catalogue of three commands, looked up without regard to letter case as orvctl does.
int Lookup(const QString &AsWord, QString &AsCanonical)
{
    static const QMap<QString, int> counts{{QStringLiteral("UART"), 5}, {QStringLiteral("MID"), 1}, {QStringLiteral("HEART"), 3}};
    const QString upper = AsWord.toUpper();
    if (!counts.contains(upper))
        return -1;
    AsCanonical = upper;
    return counts.value(upper);
}

TrParamSheet Parse(const char *AText)
{
    return ParseParamSheet(QString::fromUtf8(AText), Lookup);
}

} // namespace

TEST(ParamSheet, CsvRecordsWithQuotesAndLineEnds)
{
    // Quoted cells hold commas, doubled quotes and line breaks; CR LF, LF and CR end lines; blank
    // lines give no record but count for the line numbers.
    const QVector<TrCsvRecord> records =
        ParseCsv(QStringLiteral("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\r\n\"two\nlines\",x\ry,,\n"));
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].iLine, 1);
    EXPECT_EQ(records[0].Fields, L({"a", "b,c", "say \"hi\""}));
    EXPECT_EQ(records[1].iLine, 3);
    EXPECT_EQ(records[1].Fields, L({"two\nlines", "x"}));
    EXPECT_EQ(records[2].iLine, 5);
    EXPECT_EQ(records[2].Fields, L({"y", "", ""}));
}

TEST(ParamSheet, RowsByMacAndByIp)
{
    const TrParamSheet byMac = Parse("mac,UART,mid,HEART\r\n"
                                     "0a0000000801,\"9600,8,NONE,1,NFC\",Hall,\r\n"
                                     "0A0000000802,,\"\"\"Lab, B\"\"\",\"ON,30,PING\"\r\n"
                                     "0A0000000803,,,\r\n");
    EXPECT_EQ(byMac.Key, skMac);
    ASSERT_EQ(byMac.Rows.size(), 3);
    EXPECT_EQ(byMac.Rows[0].sKey, S("0A0000000801"));
    EXPECT_EQ(byMac.Rows[0].iLine, 2);
    ASSERT_EQ(byMac.Rows[0].Cells.size(), 2); // the empty HEART cell leaves HEART alone
    EXPECT_EQ(byMac.Rows[0].Cells[0].sWord, S("UART"));
    EXPECT_EQ(byMac.Rows[0].Cells[0].sValues, S("9600,8,NONE,1,NFC"));
    EXPECT_EQ(byMac.Rows[0].Cells[1].sWord, S("MID")); // as the catalogue spells it
    ASSERT_EQ(byMac.Rows[1].Cells.size(), 2);
    // A value in quotes for the module: one value, its comma inside.
    EXPECT_EQ(byMac.Rows[1].Cells[0].sValues, S("\"Lab, B\""));
    EXPECT_TRUE(byMac.Rows[2].Cells.isEmpty());

    const TrParamSheet byIp = Parse("IP,MID\n10.1.2.3,A\n10.1.2.4,B\n");
    EXPECT_EQ(byIp.Key, skIp);
    ASSERT_EQ(byIp.Rows.size(), 2);
    EXPECT_EQ(byIp.Rows[1].sKey, S("10.1.2.4"));
}

TEST(ParamSheet, BadSheetsNamedByLineAndColumn)
{
    struct Case
    {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"", "the sheet is empty"},
        {"name,MID\n", "line 1, column 1: the first column is \"mac\" or \"ip\", not \"name\""},
        // A first line that is a module, not a header, is refused: it is no title to pass over.
        {"0A0000000801,x\n", "line 1, column 1: the first column is \"mac\" or \"ip\", not \"0A0000000801\""},
        {"mac\n", "line 1: no command column after \"mac\""},
        {"mac,MID,NOSUCH\n", "line 1, column 3: \"NOSUCH\" is not a command of the catalogue"},
        {"mac,MID,mid\n", "line 1, column 3: MID has a second column"},
        {"mac,MID\n0A00000008,x\n", "line 2, column 1: \"0A00000008\" is no MAC (12 hexadecimal digits)"},
        {"mac,MID\n0A000000080G,x\n", "line 2, column 1: \"0A000000080G\" is no MAC"},
        {"ip,MID\n10.1.2.3,x\n010.1.2.4,y\n", "line 3, column 1: \"010.1.2.4\" is no IPv4 address"},
        {"mac,MID\n0A0000000801,x\n0a0000000801,y\n", "line 3, column 1: 0A0000000801 has a second line"},
        {"mac,MID,UART\n0A0000000801,x\n", "line 2: 2 cells, the header has 3"},
        {"mac,MID\n0A0000000801,x,y\n", "line 2: 3 cells, the header has 2"},
        {"mac,MID,UART\n0A0000000801,x,\"9600,8,NONE,1\"\n",
         "line 2, column 3: UART takes 5 value(s), the cell \"9600,8,NONE,1\" holds 4"},
        {"mac,HEART\n\n\n0A0000000801,\"ON,30,PING,X\"\n", "line 4, column 2: HEART takes 3 value(s)"},
        {"mac,MID\n0A0000000801,\"open\n", "line 2, column 2: a quote that is not closed"},
        {"mac,MID\n0A0000000801,\"a\"b\n", "line 2, column 2: text after the closing quote of a cell"},
    };
    for (const Case &c : cases) {
        try {
            Parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ESheetError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << " for " << c.text;
        }
    }
}

TEST(ParamSheet, SameValuesIgnoresEnclosingQuotes)
{
    struct Case
    {
        QStringList a;
        QStringList b;
        bool same;
    };
    const Case cases[] = {
        {L({"9600", "8"}), L({"9600", "8"}), true},
        {L({"Lab 7"}), L({"\"Lab 7\""}), true},
        {L({"\"say \"\"hi\"\"\""}), L({"say \"hi\""}), true},
        {L({"9600", "8"}), L({"9600"}), false},
        {L({"ON"}), L({"on"}), false},
        {L({"'x'"}), L({"x"}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SameValues(c.a, c.b), c.same) << c.a.join(QLatin1Char('|')).toStdString() << " vs " << c.b.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ValueFields(QStringLiteral("\"a,b\",c")), L({"\"a,b\"", "c"}));
}
