/*
 * Checks the helper functions for text, hex, addresses, splitting, pauses and files, each called
 * directly with literal inputs and expected results. SplitByComma and SplitValues differ: the
 * first drops empty pieces and breaks at line ends, while the second keeps every position. The
 * WaitMs tests run Qt timers and, in one case, the application's event loop, and measure wall time
 * and thread CPU time around the pause. The last two tests touch the host: its network interfaces
 * and a temporary directory.
 */
#include "support/uProFun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>

TEST(ProFun, TextTestsAndRemovals)
{
    EXPECT_TRUE(StrContains(QStringLiteral("AT+VER"), QStringLiteral("VER")));
    EXPECT_FALSE(StrContains(QStringLiteral("AT+VER"), QStringLiteral("ver")));
    // An empty needle counts as not contained.
    EXPECT_FALSE(StrContains(QStringLiteral("anything"), QString()));

    // Left to right without looking back at what was already examined.
    EXPECT_EQ(StrRemoveAll(QStringLiteral("aabb"), QStringLiteral("ab")), QStringLiteral("ab"));
    // Removing the reply prefix from a repeated reply leaves only the values, so "+A:1,+A:2"
    // becomes "1,2".
    EXPECT_EQ(StrRemoveAll(QStringLiteral("+A:1,+A:2"), QStringLiteral("+A:")), QStringLiteral("1,2"));
    EXPECT_EQ(StrRemoveAll(QStringLiteral("text"), QString()), QStringLiteral("text"));
    // Each listed string is removed in turn, so both CR and LF go and "a\r\nb\r" becomes "ab".
    EXPECT_EQ(StrRemoveEach(QStringLiteral("a\r\nb\r"), {QStringLiteral("\r"), QStringLiteral("\n")}),
              QStringLiteral("ab"));
    EXPECT_EQ(StrRemoveEach(QStringLiteral("abc"), {}), QStringLiteral("abc"));

    EXPECT_TRUE(AnsiStartsWith("OK=1", "OK"));
    // An empty prefix or suffix always matches, and matching is case-sensitive.
    EXPECT_TRUE(AnsiStartsWith("x", ""));
    EXPECT_FALSE(AnsiStartsWith("ok", "OK"));
    EXPECT_TRUE(AnsiEndsWith("abc", ""));
    EXPECT_FALSE(AnsiEndsWith("bc", "abc"));
}

TEST(ProFun, HexConversions)
{
    const char bytes[] = {0x41, 0x0D};
    // The separator follows every byte, the last one included, hence the trailing space; digits
    // are upper-case.
    EXPECT_EQ(BufToHex(bytes, 2, QStringLiteral(" ")), QStringLiteral("41 0D "));
    EXPECT_EQ(BytesToHex(QByteArray("\xff\x00", 2), QString()), QStringLiteral("FF00"));
    // Each byte is read as one character, so 0xE9 becomes é, written here in its UTF-8 spelling.
    EXPECT_EQ(BytesToChars("A\xe9", 2), QString::fromUtf8("A\xc3\xa9"));
    EXPECT_EQ(BytesToChars("abc", 0), QString());

    EXPECT_EQ(HexToBytes(QStringLiteral("0A 1B")), QByteArray("\x0a\x1b"));
    // Spaces between pairs are skipped, and an odd trailing digit is dropped: "ABC" gives the
    // single byte 0xAB.
    EXPECT_EQ(HexToBytes(QStringLiteral("ABC")), QByteArray("\xab"));
    EXPECT_EQ(HexToBytes(QString()), QByteArray());
    // A character that is not a hex digit throws instead of giving a partial result.
    EXPECT_THROW(HexToBytes(QStringLiteral("0G")), EConvertError);
}

TEST(ProFun, AddressChecks)
{
    struct Case { const char *text; bool mac; };
    // A MAC is exactly 12 hex digits in either case, with no separators.
    for (const Case &c : {Case{"0a1b2c3d4e5f", true}, Case{"0A1B2C3D4E5F", true}, Case{"0A1B2C3D4E5", false},
                          Case{"0A1B2C3D4E5F0", false}, Case{"0A:1B2C3D4E5", false}, Case{"0A1B2C3D4E5G", false}})
        EXPECT_EQ(IsMacText(QString::fromLatin1(c.text)), c.mac) << c.text;

    struct Ip { const char *text; bool valid; };
    for (const Ip &c : {Ip{"10.0.0.7", true}, Ip{"0.0.0.0", true}, Ip{"255.255.255.255", true},
                        Ip{"10.0.0.256", false}, Ip{"10.0.0", false}, Ip{"10..0.0.1", true}, Ip{"a.b.c.d", false},
                        Ip{"1.2.3.4.5", false}, Ip{"-1.2.3.4", false}, Ip{"99999999999.1.1.1", false}, Ip{"", false}})
        EXPECT_EQ(IsIPv4Text(QString::fromLatin1(c.text)), c.valid) << c.text;
}

TEST(ProFun, SplitByCharRules)
{
    struct Case { QString text; QStringList pieces; };
    // Empty pieces vanish and CR or LF split like commas, but a piece quoted in single or double
    // quotes stays whole with its quotes, commas and line breaks. A double quote that is never
    // closed keeps the rest as one piece, and a double quote inside single quotes opens nothing.
    const Case cases[] = {
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral(",a,b,"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QString(), {}},
        {QStringLiteral("\r\na,b\r\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\rb\nc"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("'x,y',z"), {QStringLiteral("'x,y'"), QStringLiteral("z")}},
        {QStringLiteral("\"a,\r\nb\",c"), {QStringLiteral("\"a,\r\nb\""), QStringLiteral("c")}},
        {QStringLiteral("\"open,end"), {QStringLiteral("\"open,end")}},
        {QStringLiteral("'a\"b',c"), {QStringLiteral("'a\"b'"), QStringLiteral("c")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitByComma(c.text), c.pieces) << c.text.toStdString();
    EXPECT_EQ(SplitByChar(QStringLiteral("1.2..3"), QLatin1Char('.')),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

// A command's values by position: nothing is dropped, so joining them gives the text back.
TEST(ProFun, SplitValuesKeepsEveryPosition)
{
    struct Case { QString text; QStringList values; };
    // Empty pieces keep their place, CR outside quotes does not split, and empty text gives one
    // empty value; the join check below shows that no character is lost.
    const Case cases[] = {
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral(",5"), {QString(), QStringLiteral("5")}},
        {QStringLiteral("a,"), {QStringLiteral("a"), QString()}},
        {QString(), {QString()}},
        {QStringLiteral("'x,y',z"), {QStringLiteral("'x,y'"), QStringLiteral("z")}},
        {QStringLiteral("\"a,\r\nb\",c"), {QStringLiteral("\"a,\r\nb\""), QStringLiteral("c")}},
        {QStringLiteral("\"open,end"), {QStringLiteral("\"open,end")}},
        {QStringLiteral("a\rb,c"), {QStringLiteral("a\rb"), QStringLiteral("c")}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SplitValues(c.text), c.values) << c.text.toStdString();
        EXPECT_EQ(SplitValues(c.text).join(QLatin1Char(',')), c.text) << c.text.toStdString();
    }
}

TEST(ProFun, WaitMsKeepsHandlingEvents)
{
    // Zero and negative pauses must return without hanging or throwing.
    WaitMs(0);
    WaitMs(-5);

    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    QElapsedTimer t;
    t.start();
    WaitMs(60);
    EXPECT_TRUE(fired);
    // 59 rather than 60 leaves room for the millisecond rounding of the elapsed time.
    EXPECT_GE(t.elapsed(), 59);
}

namespace {
// Only CPU time of the calling thread counts, in milliseconds, so time spent sleeping adds nothing
// while a busy loop would.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}
} // namespace

TEST(ProFun, WaitMsWhileTheApplicationQuits)
{
    // A quit asked for before or during a pause (the window closed while a batch is sending):
    // the pause still lasts its time, handles events, and does not busy the processor.
    for (const int quitAtMs : {-1, 30}) {
        SCOPED_TRACE(quitAtMs);
        qint64 waited = -1;
        double cpuMs = -1;
        bool handled = false;
        // The work runs inside a zero-delay timer so that it happens in the event loop started
        // below; -1 asks to quit before the pause, 30 during it.
        QTimer::singleShot(0, [&] {
            if (quitAtMs < 0)
                QCoreApplication::exit(0);
            else
                QTimer::singleShot(quitAtMs, [] { QCoreApplication::exit(0); });
            // This 150 ms timer fires only if WaitMs keeps dispatching events while a quit is
            // pending.
            QTimer::singleShot(150, [&] { handled = true; });
            const double cpuBefore = ThreadCpuMs();
            QElapsedTimer t;
            t.start();
            WaitMs(400);
            waited = t.elapsed();
            cpuMs = ThreadCpuMs() - cpuBefore;
        });
        QCoreApplication::exec(); // ends with the quit, once the pause is over
        EXPECT_GE(waited, 399);
        EXPECT_TRUE(handled);
        // Under 100 ms of CPU over a 400 ms pause rules out spinning.
        EXPECT_LT(cpuMs, 100.0);
    }
}

TEST(ProFun, LocalAddressesExcludeLoopback)
{
    // The seed is not IPv4 text, so the loop below passes only if the call replaces the list's
    // contents.
    QStringList list{QStringLiteral("kept on failure")};
    const int n = GetLocalIPv4List(list);
    EXPECT_EQ(n, list.size());
    EXPECT_FALSE(list.contains(QStringLiteral("127.0.0.1")));
    for (const QString &ip : list)
        EXPECT_TRUE(IsIPv4Text(ip)) << ip.toStdString();
}

TEST(ProFun, ListFilesByMask)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"a.txt", "b.txt", "c.bin"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A directory whose name matches the mask must not be listed; only files are.
    QDir(dir.path()).mkdir(QStringLiteral("sub.txt"));

    QStringList list;
    ListFilesByMask(list, dir.path() + QStringLiteral("/*.txt"));
    list.sort();
    EXPECT_EQ(list, (QStringList{dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("b.txt"))}));

    // For a missing directory, or a mask with no directory part, the list ends empty rather than
    // keeping its old entry.
    list = QStringList{QStringLiteral("stale")};
    ListFilesByMask(list, dir.path() + QStringLiteral("/missing/*.txt"));
    EXPECT_TRUE(list.isEmpty());
    list = QStringList{QStringLiteral("stale")};
    ListFilesByMask(list, QStringLiteral("*.txt"));
    EXPECT_TRUE(list.isEmpty());
}
