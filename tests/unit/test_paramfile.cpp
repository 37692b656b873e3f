// Parameter set files and their import: the bytes an export writes, the encodings a file is read
// in and the ones refused, what an export takes from a device's orders, failures that name the
// file, and the packets of an import.

#include "model/uCommaText.h"
#include "model/uOrder.h"
#include "session/uImportBatch.h"
#include "session/uParamFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

// gtest calls this to show QStrings in failure messages. CR and LF are written as \r and \n so
// that differing line ends can be seen.
void PrintTo(const QString &AsText, std::ostream *AOut)
{
    QString shown = AsText;
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    *AOut << '"' << shown.toStdString() << '"';
}

namespace {

// Encodes to UTF-16 little-endian, low byte first, with no mark. It stops at the first zero unit,
// so u"A" gives 'A', 0.
QByteArray Utf16(const char16_t *AsText)
{
    QByteArray out;
    for (const char16_t *p = AsText; *p; ++p) {
        out.append(char(*p & 0xFF));
        out.append(char(*p >> 8));
    }
    return out;
}

TEST(ParamFile, ExportBytesHaveTheMarkQuotedValuesAndCrLfAfterEveryLine)
{
    const QStringList lines{
        ParamFileLine(QStringLiteral("E"), JoinCommaText({QStringLiteral("ON")})),
        ParamFileLine(QStringLiteral("WSSSID"), JoinCommaText({QStringLiteral("my net"), QStringLiteral("a\"b"),
                                                                QStringLiteral("x,y"), QStringLiteral("plain")})),
        ParamFileLine(QStringLiteral("WEBU"), JoinCommaText({QString()})),
    };
    // The expected bytes are the FF FE mark, then each line with CR LF, in UTF-16 LE.
    // JoinCommaText quotes a value that holds a space, quote or comma, and doubles its quotes: a"b
    // becomes "a""b". "plain" stays bare, and an empty value becomes "".
    EXPECT_EQ(ParamFileBytes(lines),
              QByteArray("\xFF\xFE", 2) + Utf16(u"AT+E=ON\r\nAT+WSSSID=\"my net\",\"a\"\"b\",\"x,y\",plain\r\n"
                                                u"AT+WEBU=\"\"\r\n"));
    // Text beyond Latin-1 keeps its UTF-16 code units.
    EXPECT_EQ(ParamFileBytes({QStringLiteral("AT+NAME=模块")}), QByteArray("\xFF\xFE", 2) + Utf16(u"AT+NAME=模块\r\n"));
    // Nothing ticked: the mark alone.
    EXPECT_EQ(ParamFileBytes({}), QByteArray("\xFF\xFE", 2));
}

// CR, LF and CR LF each end a line, and one break at the very end adds no line. "\n" alone is one
// empty line, and "A\n\r\n" is A followed by an empty line (LF, then CR LF).
TEST(ParamFile, TextLinesEndAtAnyLineBreakAndATrailingOneAddsNoLine)
{
    const struct
    {
        QString sText;
        QStringList Lines;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("\n"), {QString()}},
        {QStringLiteral("A"), {QStringLiteral("A")}},
        {QStringLiteral("A\r\nB\rC\nD\r\n"),
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}},
        {QStringLiteral("A\n\nB"), {QStringLiteral("A"), QString(), QStringLiteral("B")}},
        {QStringLiteral("A\n\r\n"), {QStringLiteral("A"), QString()}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextLines(c.sText), c.Lines) << testing::PrintToString(c.sText);
}

TEST(ParamFile, WrittenFileReadsBackWithOrWithoutTheMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("set.txt"));
    const QStringList lines{QStringLiteral("AT+E=ON"), QString(), QStringLiteral("AT+NAME=\"模块 1\"")};
    WriteParamFile(path, lines);
    // The written file reads back to the same list, including the empty line and the text beyond
    // Latin-1.
    EXPECT_EQ(TextLines(ReadParamFile(path)), lines);

    QFile bare(dir.filePath(QStringLiteral("bare.txt")));
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    // No mark, mixed line ends and no final break: ReadParamFile returns the text as it was, with
    // its line ends untouched.
    bare.write(Utf16(u"AT+A=1\nAT+B=2\rAT+C=3"));
    bare.close();
    EXPECT_EQ(ReadParamFile(bare.fileName()), QStringLiteral("AT+A=1\nAT+B=2\rAT+C=3"));
}

// What text editors write is read as they meant it; bytes that are no such text are refused
// rather than sent garbled.
TEST(ParamFile, ReadsUtf16AndUtf8AndRefusesAnythingElse)
{
    const QString sample = QStringLiteral("AT+NAME=模块\r\nAT+E=ON\r\n");
    const QByteArray utf8 = sample.toUtf8();
    // Builds big-endian UTF-16 by hand, high byte first after the FE FF mark, so it can be told
    // apart from the LE cases.
    QByteArray utf16be("\xFE\xFF", 2);
    for (const QChar c : sample)
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    const struct
    {
        const char *sName;
        QByteArray Bytes;
        bool bOk;
        QString sText;
    } cases[] = {
        {"UTF-16 LE with its mark", QByteArray("\xFF\xFE", 2) + Utf16(u"AT+NAME=模块\r\nAT+E=ON\r\n"), true, sample},
        {"UTF-16 LE without a mark", Utf16(u"AT+E=ON\r\n"), true, QStringLiteral("AT+E=ON\r\n")},
        {"UTF-16 BE with its mark", utf16be, true, sample},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + utf8, true, sample},
        {"UTF-8 without a mark", utf8, true, sample},
        {"plain ASCII", QByteArray("AT+E=ON\n"), true, QStringLiteral("AT+E=ON\n")},
        {"empty", QByteArray(), true, QString()},
        {"the mark alone", QByteArray("\xFF\xFE", 2), true, QString()},
        {"Latin-1", QByteArray("AT+NAME=caf\xE9\r\n"), false, QString()},
        {"UTF-8 mark, broken sequence", QByteArray("\xEF\xBB\xBF" "AT+\xC3"), false, QString()},
        {"UTF-16 mark, odd byte over", QByteArray("\xFF\xFE" "A\0T", 5), false, QString()},
        {"UTF-16 mark, unpaired surrogate", QByteArray("\xFF\xFE" "A\0\x00\xD8" "B\0", 8), false, QString()},
        {"NULs that are no UTF-16", QByteArray("A\0T", 3), false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        // The output starts filled, so each case shows that ParamFileText replaces it, and empties
        // it on a refusal.
        QString text = QStringLiteral("left over");
        EXPECT_EQ(ParamFileText(c.Bytes, text), c.bOk);
        EXPECT_EQ(text, c.sText);
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile latin1(dir.filePath(QStringLiteral("latin1.txt")));
    ASSERT_TRUE(latin1.open(QIODevice::WriteOnly));
    latin1.write("AT+NAME=caf\xE9\r\n");
    latin1.close();
    // The error must name both the path and UTF-8, so that the user knows which file to convert
    // and what to convert it to.
    try {
        ReadParamFile(latin1.fileName());
        ADD_FAILURE() << "no error";
    } catch (const EParamFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(latin1.fileName())) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("UTF-8"))) << e.what();
    }
}

// An export takes each command's values as the module reported them, and only then.
TEST(ParamFile, ExportTakesOnlyTheValuesTheModuleReported)
{
    TOrders orders;
    const struct
    {
        const char *sWord;
        int iParams;
        TOrderStatus Status;
        QString sQueried;
    } queries[] = {
        {"UART", 5, osSuccess, QStringLiteral("9600,8,NONE,1,NFC")},
        {"NAME", 1, osSuccess, QStringLiteral("my net")},
        {"WANN", 2, osWaitResult, QString()}, // no reply: its defaults must not go out
        {"PING", 1, osFailure, QString()},
        {"MID", 1, osUnExecuted, QString()},
    };
    for (const auto &q : queries) {
        TQueryOrder *order = orders.AddQuery(QString::fromLatin1(q.sWord));
        for (int i = 0; i < q.iParams; ++i)
            order->Params().Add()->SetParamValue(-1, QStringLiteral("def"));
        order->Params().SetsParamsQueried(q.sQueried);
        order->SetOrderStatus(q.Status);
    }

    // Lines follow the order asked for (NAME before UART), and "my net" is quoted because of its
    // space. Unread lists in the same order every word not exported: WANN waiting, PING failed,
    // MID never sent and NOSUCH unknown.
    const TrParamExport all = ParamExport(orders, {QStringLiteral("NAME"), QStringLiteral("WANN"), QStringLiteral("UART"),
                                                   QStringLiteral("PING"), QStringLiteral("MID"), QStringLiteral("NOSUCH")});
    EXPECT_EQ(all.Lines, (QStringList{QStringLiteral("AT+NAME=\"my net\""),
                                      QStringLiteral("AT+UART=9600,8,NONE,1,NFC")}));
    EXPECT_EQ(all.Unread, (QStringList{QStringLiteral("WANN"), QStringLiteral("PING"), QStringLiteral("MID"),
                                       QStringLiteral("NOSUCH")}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("set.txt"));
    try {
        // One unread command makes the whole export fail. The error names the path and the
        // command, and no file is created (checked below).
        WriteExportFile(path, orders, {QStringLiteral("UART"), QStringLiteral("WANN")});
        ADD_FAILURE() << "no error";
    } catch (const EParamFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("WANN"))) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
    WriteExportFile(path, orders, {QStringLiteral("UART")});
    EXPECT_EQ(TextLines(ReadParamFile(path)), QStringList{QStringLiteral("AT+UART=9600,8,NONE,1,NFC")});
}

// A failed write leaves the old file whole; both failures name the file and the cause.
TEST(ParamFile, FailuresNameTheFileAndLeaveAnExistingFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("no/such/dir/set.txt"));
    try {
        WriteParamFile(missing, {QStringLiteral("AT+E=ON")});
        ADD_FAILURE() << "no error";
    } catch (const EParamFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(missing)) << e.what();
    }
    try {
        ReadParamFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const EParamFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(missing)) << e.what();
        // Besides the path, the message carries the system's own cause.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("No such file"))) << e.what();
    }

    // A write cut short (here by a file size limit, which holds for root too): the old file
    // stays as it was.
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    WriteParamFile(path, {QStringLiteral("AT+OLD=1")});
    // The soft limit on file size drops to 1024 bytes. SIGXFSZ is ignored so that going past it
    // fails the write instead of ending the process. 100 lines of 100 'x' take 100 × 102 units × 2
    // bytes + 2 = 20402 bytes, well over 1024.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool thrown = false;
    try {
        WriteParamFile(path, QStringList(100, QString(100, QLatin1Char('x'))));
    } catch (const EParamFileError &e) {
        thrown = QString::fromUtf8(e.what()).contains(path);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(TextLines(ReadParamFile(path)), QStringList{QStringLiteral("AT+OLD=1")});
}

TEST(ImportBatch, PacketsAreBoundedByTheLimit)
{
    // A packet is lines each followed by CR LF, taken while the total stays within the limit. Each
    // line here is 8 characters, so a limit of 16 holds two. A line longer than the limit goes
    // alone rather than being dropped. A line over ImportLineMaxLen is cut to that length first,
    // so 5000 characters become 4096 plus CR LF.
    const QStringList three{QStringLiteral("AT+A=1"), QStringLiteral("AT+B=2"), QStringLiteral("AT+C=3")};
    const QString longLine(5000, QLatin1Char('x'));
    const struct
    {
        const char *sName;
        QStringList Lines;
        int iLimit;
        QStringList Packets;
    } cases[] = {
        {"limit 1000: one packet", three, 1000, {QStringLiteral("AT+A=1\r\nAT+B=2\r\nAT+C=3\r\n")}},
        {"default limit 2: a packet per line",
         three,
         2,
         {QStringLiteral("AT+A=1\r\n"), QStringLiteral("AT+B=2\r\n"), QStringLiteral("AT+C=3\r\n")}},
        {"limit 16: two lines fit exactly, the third starts the next packet",
         three,
         16,
         {QStringLiteral("AT+A=1\r\nAT+B=2\r\n"), QStringLiteral("AT+C=3\r\n")}},
        {"an empty line is a bare CR LF", {QString(), QStringLiteral("AT+Z")}, 1000, {QStringLiteral("\r\nAT+Z\r\n")}},
        {"a long line is cut to 4096 characters and goes alone",
         {QStringLiteral("AT+A=1"), longLine},
         1000,
         {QStringLiteral("AT+A=1\r\n"), longLine.left(ImportLineMaxLen) + QStringLiteral("\r\n")}},
        {"no lines: nothing", {}, 1000, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        EXPECT_EQ(ImportPackets(c.Lines, c.iLimit), c.Packets);
    }
}

} // namespace
