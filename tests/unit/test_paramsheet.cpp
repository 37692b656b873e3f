// The parameter sheet: CSV as spreadsheets write it, and the checks that refuse a bad sheet whole,
// by line and column, before anything reaches a module.

#include "session/uParamSheet.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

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
                                     "0a:00:00:00:08:03,,,\r\n");
    EXPECT_EQ(byMac.Key, skMac);
    ASSERT_EQ(byMac.Rows.size(), 3);
    EXPECT_EQ(byMac.Rows[0].sKey, S("0A0000000801"));
    // The forms --mac takes.
    EXPECT_EQ(byMac.Rows[2].sKey, S("0A0000000803"));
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
        // A value goes to the module as written, inside its AT line: printable ASCII only. A
        // line break in a quoted cell would end the command and send the rest as one of its own.
        {"mac,MID\n0A0000000801,Caf\xC3\xA9 7\n", "line 2, column 2: the MID value holds U+00E9, which cannot be sent"},
        {"mac,UART,MID\n0A0000000801,,\xE8\xBD\xA6\xE9\x97\xB4X\n", "line 2, column 3: the MID value holds U+8F66"},
        {"mac,MID\n0A0000000801,x\xF0\x9F\x98\x80\n", "line 2, column 2: the MID value holds U+1F600"},
        {"mac,MID\n0A0000000801,\"A\nAT+Z\"\n", "line 2, column 2: the MID value holds U+000A"},
        {"mac,MID\n0A0000000801,\"A\rAT+Z\"\n", "line 2, column 2: the MID value holds U+000D"},
        {"mac,MID\n0A0000000801,a\tb\n", "line 2, column 2: the MID value holds U+0009"},
        {"mac,MID\n0A0000000801,a\x7F\n", "line 2, column 2: the MID value holds U+007F"},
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

// A spreadsheet may save a sheet in its system's 8-bit code page: its bytes are no UTF-8, and the
// sheet is refused naming the first line that holds such a byte, never read with replacement
// characters. UTF-8 with or without its mark is read as it stands.
TEST(ParamSheet, SheetFileThatIsNotUtf8IsRefusedByLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        QByteArray bytes;
        const char *message; // null: read
    };
    const Case cases[] = {
        {"mac,MID\r\n0A0000000801,Hall 7\r\n0A0000000802,Hall \xE9\xE8 7\r\n", "line 3: "},
        {"\xEF\xBB\xBFmac,MID\n0A0000000801,Caf\xE9\n", "line 2: "},
        {"mac,MID\r0A0000000801,\"a\r\xFF\"\r", "line 3: "},
        {"\xEF\xBB\xBFmac,MID\n0A0000000801,Caf\xC3\xA9\n", nullptr},
    };
    for (const Case &c : cases) {
        const QString name = dir.filePath(QStringLiteral("sheet.csv"));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        try {
            const QString text = ReadSheetFile(name);
            EXPECT_EQ(c.message, nullptr) << "read: " << c.bytes.toStdString();
            EXPECT_EQ(text, QStringLiteral("mac,MID\n0A0000000801,Caf\u00E9\n"));
        } catch (const ESheetError &e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            const std::string what = e.what();
            EXPECT_NE(what.find((name + QStringLiteral(": ") + QLatin1String(c.message) + QStringLiteral("not UTF-8 text")).toStdString()),
                      std::string::npos)
                << what;
        }
    }
}
