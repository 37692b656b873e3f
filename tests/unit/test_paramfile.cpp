// Parameter set files and their import: the bytes an export writes, reading back with and without
// the byte-order mark, failures that name the file, and the packets and pauses of an import.

#include "model/uCommaText.h"
#include "session/uImportBatch.h"
#include "session/uParamFile.h"
#include "transport/uSendIntf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

void PrintTo(const QString &AsText, std::ostream *AOut)
{
    QString shown = AsText;
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    *AOut << '"' << shown.toStdString() << '"';
}

namespace {

QByteArray Utf16(const char16_t *AsText)
{
    QByteArray out;
    for (const char16_t *p = AsText; *p; ++p) {
        out.append(char(*p & 0xFF));
        out.append(char(*p >> 8));
    }
    return out;
}

// What reached the transceiver, and the pauses between, in one sequence.
class TRecordingSend : public ISend
{
public:
    QStringList Events;
    TDevices Devices;

    TDevice *GetCurrentDev() override { return nullptr; }
    void SetCurrentDev(TDevice *) override {}
    TDevices &GetDevices() override { return Devices; }
    QString GetDevsCaption() override { return QString(); }
    void SetTrxParam(const TrTrxParam *) override {}
    bool GetIsActive() override { return true; }
    bool SetIsActive(bool) override { return true; }
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *) override { return nullptr; }
    void SendStrToDev(TDevice *, const QString &) override {}
    void SendStrToDevs(const QString &AsStr) override { Events << AsStr; }
    void SendOrderToDev(TDevice *, TOrder *) override {}
    void SendOrdersToDev(TDevice *, TOrders &, uint16_t, int32_t) override {}
    void SendOrderToDevs(TOrder *) override {}
    void SendOrdersToDevs(TOrders &, uint16_t, int32_t) override {}
    void RegisterOnNewDev(TNewDevEvent) override {}
    void RegisterOnRcvQuery(TRcvQueryEvent) override {}
    void RegisterOnRcvSave(TRcvSaveEvent) override {}
};

TEST(ParamFile, ExportBytesHaveTheMarkQuotedValuesAndCrLfAfterEveryLine)
{
    const QStringList lines{
        ParamFileLine(QStringLiteral("E"), JoinCommaText({QStringLiteral("ON")})),
        ParamFileLine(QStringLiteral("WSSSID"), JoinCommaText({QStringLiteral("my net"), QStringLiteral("a\"b"),
                                                                QStringLiteral("x,y"), QStringLiteral("plain")})),
        ParamFileLine(QStringLiteral("WEBU"), JoinCommaText({QString()})),
    };
    EXPECT_EQ(ParamFileBytes(lines),
              QByteArray("\xFF\xFE", 2) + Utf16(u"AT+E=ON\r\nAT+WSSSID=\"my net\",\"a\"\"b\",\"x,y\",plain\r\n"
                                                u"AT+WEBU=\"\"\r\n"));
    // Text beyond Latin-1 keeps its UTF-16 code units.
    EXPECT_EQ(ParamFileBytes({QStringLiteral("AT+NAME=模块")}), QByteArray("\xFF\xFE", 2) + Utf16(u"AT+NAME=模块\r\n"));
    // Nothing ticked: the mark alone.
    EXPECT_EQ(ParamFileBytes({}), QByteArray("\xFF\xFE", 2));
}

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
    EXPECT_EQ(TextLines(ReadParamFile(path)), lines);

    QFile bare(dir.filePath(QStringLiteral("bare.txt")));
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    bare.write(Utf16(u"AT+A=1\nAT+B=2\rAT+C=3"));
    bare.close();
    EXPECT_EQ(ReadParamFile(bare.fileName()), QStringLiteral("AT+A=1\nAT+B=2\rAT+C=3"));
    // Another encoding is taken as UTF-16 all the same; an odd last byte is dropped.
    EXPECT_EQ(ParamFileText(QByteArray("AT+")), QString(QChar(char16_t(0x5441))));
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
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("No such file"))) << e.what();
    }

    // A write cut short (here by a file size limit, which holds for root too): the old file
    // stays as it was.
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    WriteParamFile(path, {QStringLiteral("AT+OLD=1")});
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

TEST(ImportBatch, PacketsAreBoundedByTheLimitWithPausesOnlyBetweenThem)
{
    const QStringList three{QStringLiteral("AT+A=1"), QStringLiteral("AT+B=2"), QStringLiteral("AT+C=3")};
    const QString longLine(5000, QLatin1Char('x'));
    const struct
    {
        const char *sName;
        QStringList Lines;
        int iLimit;
        QStringList Events; // packets, with "wait N" for each pause
    } cases[] = {
        {"limit 1000: one packet, no pause", three, 1000, {QStringLiteral("AT+A=1\r\nAT+B=2\r\nAT+C=3\r\n")}},
        {"default limit 2: a packet per line, a pause between two",
         three,
         2,
         {QStringLiteral("AT+A=1\r\n"), QStringLiteral("wait 80"), QStringLiteral("AT+B=2\r\n"),
          QStringLiteral("wait 80"), QStringLiteral("AT+C=3\r\n")}},
        {"limit 16: two lines fit exactly, the third starts the next packet",
         three,
         16,
         {QStringLiteral("AT+A=1\r\nAT+B=2\r\n"), QStringLiteral("wait 80"), QStringLiteral("AT+C=3\r\n")}},
        {"an empty line is a bare CR LF", {QString(), QStringLiteral("AT+Z")}, 1000, {QStringLiteral("\r\nAT+Z\r\n")}},
        {"a long line is cut to 4096 characters and goes alone",
         {QStringLiteral("AT+A=1"), longLine},
         1000,
         {QStringLiteral("AT+A=1\r\n"), QStringLiteral("wait 80"),
          longLine.left(ImportLineMaxLen) + QStringLiteral("\r\n")}},
        {"no lines: nothing", {}, 1000, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        TRecordingSend send;
        const int sent = SendImportLines(send, c.Lines, c.iLimit, 80, [&](int AiMs) {
            send.Events << QStringLiteral("wait %1").arg(AiMs);
            return true;
        });
        EXPECT_EQ(send.Events, c.Events);
        EXPECT_EQ(sent, int(ImportPackets(c.Lines, c.iLimit).size()));
    }
}

TEST(ImportBatch, AWaitThatSaysStopEndsTheImport)
{
    TRecordingSend send;
    const int sent = SendImportLines(send, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, 2, 80,
                                     [](int) { return false; });
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(send.Events, QStringList{QStringLiteral("A\r\n")});
}

} // namespace
