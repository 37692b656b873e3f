// The serial port control: setting names, the read interval, opening, closing, writing and
// receiving, against a pseudo-terminal that plays the line.

#include "fake_log_box.h"
#include "pty_module.h"
#include "transport/uCommCtrl.h"

#include <gtest/gtest.h>

using namespace SerialLine;

// Readable failure messages for texts and text lists.
void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

namespace {
// Collects the text of each log entry in the order it was logged.
QStringList MessagesOf(const TFakeLogBox &ABox)
{
    QStringList texts;
    for (const TLogEntry &e : ABox.Entries)
        texts << e.Text();
    return texts;
}
} // namespace

// Each Fill function replaces the list with the enum's names in enum order and returns the given
// value's position, so Mark gives 3; the values outside the enums give the positions checked
// below.
TEST(SerialSettingNames, ListsAndPositions)
{
    QStringList list;
    EXPECT_EQ(FillParityNames(list, Mark), 3);
    EXPECT_EQ(list, (QStringList{QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                                 QStringLiteral("Mark"), QStringLiteral("Space")}));
    EXPECT_EQ(FillParityNames(list, TParity(9)), 0);
    EXPECT_EQ(FillByteSizeNames(list, _5), 0);
    EXPECT_EQ(list, (QStringList{QStringLiteral("_5"), QStringLiteral("_6"), QStringLiteral("_7"), QStringLiteral("_8")}));
    EXPECT_EQ(FillByteSizeNames(list, TByteSize(4)), 3);
    EXPECT_EQ(FillStopBitsNames(list, _2), 2);
    EXPECT_EQ(list, (QStringList{QStringLiteral("_1"), QStringLiteral("_1_5"), QStringLiteral("_2")}));
    EXPECT_EQ(FillStopBitsNames(list, TStopBits(200)), 0);
}

// Parity names match in any letter case but must be exact otherwise ("Mark " gives -1); byte sizes
// and stop bits take only the enum names, so "8" and "1.5" give -1.
TEST(SerialSettingNames, TextToValue)
{
    struct Case
    {
        int (*Fn)(const QString &);
        const char *sText;
        int iExpected;
    };
    const Case cases[] = {
        {StrToParity, "Space", Space}, {StrToParity, "mark", Mark},  {StrToParity, "NONE", None},
        {StrToParity, "", -1},         {StrToParity, "Mark ", -1},   {StrToByteSize, "_7", _7},
        {StrToByteSize, "8", -1},      {StrToStopBits, "_1_5", _1_5}, {StrToStopBits, "_2", _2},
        {StrToStopBits, "1.5", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Fn(QLatin1String(c.sText)), c.iExpected) << c.sText;

    // Flow control names are case-sensitive: only "FC" and "FCR" are known, and anything else is
    // no flow control.
    EXPECT_EQ(StrToFcType(QStringLiteral("FC")), ftRtcCts);
    EXPECT_EQ(StrToFcType(QStringLiteral("FCR")), ftXonXoff);
    for (const char *text : {"NFC", "fc", "fcr", ""})
        EXPECT_EQ(StrToFcType(QLatin1String(text)), ftNone) << text;
}

// The list is replaced by the system's port names; an empty or unknown name gives -1, and a name
// is found in any letter case, checked only when a port exists.
TEST(SerialSettingNames, PortList)
{
    QStringList list{QStringLiteral("stale")};
    EXPECT_EQ(FillCommNames(list, QString()), -1);
    EXPECT_EQ(list, GetCommNameList());
    EXPECT_EQ(FillCommNames(list, QStringLiteral("no-such-port")), -1);
    if (!list.isEmpty()) {
        EXPECT_EQ(FillCommNames(list, list.last().toUpper()), list.size() - 1);
    }
}

// Rates of 1200 or less, and 0, give 250, rates above 20000 give 20, and rates in between follow
// the table, 1201 giving 251.
TEST(SerialReadInterval, FollowsTheBaudRate)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{2400, 236}, {4800, 207},  {9600, 148},   {19200, 31},
                                                   {1201, 251}, {1200, 250},  {300, 250},    {20000, 21},
                                                   {20001, 20}, {115200, 20}, {0, 250}};
    for (const auto &[baud, interval] : cases)
        EXPECT_EQ(TCommCtrl::GetReadInterval(baud), interval) << baud;
}

// Each test gets a port control without a parent whose log goes to a fake box.
class CommCtrlTest : public ::testing::Test
{
protected:
    // The log control must be made before the port is used, since every test reads what was
    // logged.
    CommCtrlTest() { FComm.CreatLogCtrl(&FBox); }

    // Declared before FComm, so the box is built first and destroyed last and outlives the port
    // that writes to it.
    TFakeLogBox FBox;
    TCommCtrl FComm{nullptr};
};

TEST_F(CommCtrlTest, CreatLogCtrlSettings)
{
    TRichEditCtrl *ctrl = FComm.LogCtrl();
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->HeadFilter(), 42);
    EXPECT_EQ(ctrl->MsgFontSize(), 12);
    EXPECT_EQ(ctrl->DataHexAscType(), haAsc);
    EXPECT_TRUE(ctrl->Whois().isEmpty());
}

// " Open Failure (" and ")" make 16 characters, so a longer warning has a non-empty cause; the
// same text is kept as LastError, and Whois stays empty.
TEST_F(CommCtrlTest, OpenOfAMissingPortFailsWithItsCause)
{
    const QString name = QStringLiteral("/dev/orv-no-such-port");
    FComm.SetCommName(name);
    EXPECT_FALSE(FComm.Open());
    EXPECT_FALSE(FComm.OpenStatus());
    ASSERT_EQ(FBox.With(QStringLiteral("[Warn]")).size(), 1u);
    const QString warning = FBox.With(QStringLiteral("[Warn]")).front().Text();
    EXPECT_TRUE(warning.startsWith(name + QStringLiteral(" Open Failure ("))) << warning.toStdString();
    EXPECT_TRUE(warning.endsWith(QLatin1Char(')')));
    EXPECT_GT(warning.size(), name.size() + 16);
    EXPECT_EQ(FComm.LastError(), warning);
    EXPECT_TRUE(FComm.LogCtrl()->Whois().isEmpty());
}

TEST_F(CommCtrlTest, CloseOfANeverOpenedPort)
{
    // Closing a port that was never opened succeeds and logs the default name COM1.
    EXPECT_TRUE(FComm.Close());
    EXPECT_EQ(MessagesOf(FBox), QStringList{QStringLiteral("Serial port COM1 closed")});
}

TEST_F(CommCtrlTest, WritingToAClosedPortFails)
{
    // Sending on a closed port fails with one message and logs no Tx line.
    EXPECT_FALSE(FComm.SendStr(QByteArrayLiteral("AT\r")));
    EXPECT_EQ(MessagesOf(FBox), QStringList{QStringLiteral("Send failure ! the port is not open")});
    EXPECT_TRUE(FBox.With(QStringLiteral("[Tx")).empty());
}

// Points the port at the pseudo-terminal's slave side and keeps each received chunk, checking that
// the port itself is the sender.
class CommCtrlPtyTest : public CommCtrlTest
{
protected:
    CommCtrlPtyTest()
    {
        FComm.SetCommName(FModule.SlavePath());
        FComm.SetOnMyRcvData([this](QObject *ASender, const char *ABuf, uint16_t AiLen) {
            EXPECT_EQ(ASender, &FComm);
            FChunks << QByteArray(ABuf, AiLen);
        });
    }

    TPtyModule FModule;
    QVector<QByteArray> FChunks;
};

TEST_F(CommCtrlPtyTest, OpenWriteCloseAndTheirLog)
{
    const QString path = FModule.SlavePath();
    ASSERT_TRUE(FComm.Open());
    EXPECT_EQ(FComm.LogCtrl()->Whois(), path);
    // The default 9600 baud gives the interval 148, as in the table.
    EXPECT_EQ(FComm.iReadIntervalTimeout(), 148u);

    // A zero-length send fails and is logged as nothing to send.
    EXPECT_FALSE(FComm.SendPbuf("AT\r", 0));
    EXPECT_TRUE(FComm.SendStr(QByteArrayLiteral("AT+VER\r")));
    // Polls until the master side has read the bytes written to the slave.
    EXPECT_TRUE(WaitUntil([&] { return FModule.Received() == "AT+VER\r"; }));

    // Open again applies the settings anew without a close line.
    FComm.SetBaudRate(115200);
    ASSERT_TRUE(FComm.Open());
    EXPECT_TRUE(FComm.Close());
    EXPECT_FALSE(FComm.OpenStatus());
    EXPECT_TRUE(FComm.LogCtrl()->Whois().isEmpty());

    // The open line shows baud, parity, byte size, stop bits and interval; in text mode the sent
    // CR appears as a newline.
    EXPECT_EQ(MessagesOf(FBox), (QStringList{path + QStringLiteral(" (9600,None,_8,_1,148) Opend "),
                                             QStringLiteral("Send failure ! nothing to send"), QStringLiteral("AT+VER\n"),
                                             path + QStringLiteral(" (115200,None,_8,_1,20) Opend "),
                                             QStringLiteral("Serial port ") + path + QStringLiteral(" closed")}));
    // The lines of an open port carry its name as their source.
    EXPECT_EQ(FBox.With(QLatin1Char('[') + path + QLatin1Char(']')).size(), 5u);
}

TEST_F(CommCtrlPtyTest, RefusedSettingsFailTheOpen)
{
    // Both failures below start with the port name and this prefix.
    const QString failure = FModule.SlavePath() + QStringLiteral(" Open Failure (");
    // The port itself would take 1.5 stop bits as one without a word.
    FComm.SetStopBits(_1_5);
    EXPECT_FALSE(FComm.Open());
    EXPECT_EQ(FBox.Entries.back().Text(), failure + QStringLiteral("1.5 stop bits not supported)"));
    // A value the port refuses, with the port's own cause.
    FComm.SetStopBits(_1);
    // A baud rate of 0 is refused by the port, which gives its own cause before the closing
    // bracket.
    FComm.SetBaudRate(0);
    EXPECT_FALSE(FComm.Open());
    EXPECT_TRUE(FBox.Entries.back().Text().startsWith(failure));
    EXPECT_GT(FBox.Entries.back().Text().size(), failure.size() + 1);

    // On an open port a refused setting is logged and the line keeps the one it had.
    // The last failure is kept for callers that report it themselves, until the next Open.
    EXPECT_EQ(FComm.LastError(), FBox.Entries.back().Text());
    FComm.SetBaudRate(9600);
    ASSERT_TRUE(FComm.Open());
    // A successful Open clears the last failure.
    EXPECT_TRUE(FComm.LastError().isEmpty());
    FComm.SetStopBits(_1_5);
    EXPECT_EQ(FBox.Entries.back().Text(), FModule.SlavePath() + QStringLiteral(" Setting Failure (1.5 stop bits not supported)"));
    EXPECT_EQ(FComm.LastError(), FBox.Entries.back().Text());
    // The refused 1.5 stop bits left the line at one stop bit.
    EXPECT_FALSE(FModule.LineSettings().c_cflag & CSTOPB);
    FComm.SetStopBits(_2);
    EXPECT_TRUE(FModule.LineSettings().c_cflag & CSTOPB);
    FComm.SetParity(Odd);
    // Odd parity sets PARODD without the stick bit CMSPAR.
    EXPECT_EQ(FModule.LineSettings().c_cflag & (CMSPAR | PARODD), tcflag_t(PARODD));
    FComm.SetParity(TParity(9));
    EXPECT_EQ(FBox.Entries.back().Text(), FModule.SlavePath() + QStringLiteral(" Setting Failure (Parity not supported)"));
    // The refused parity left the line at odd.
    EXPECT_EQ(FModule.LineSettings().c_cflag & (CMSPAR | PARODD), tcflag_t(PARODD));
    EXPECT_TRUE(FComm.OpenStatus());
}

TEST_F(CommCtrlPtyTest, EvenParityClearsAStickParityLeftOnTheLine)
{
    // Another program left the line with space parity.
    {
        // Opens the slave directly to set stick parity (PARENB with CMSPAR), closing it before the
        // port is opened.
        const int fd = ::open(FModule.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        tio.c_cflag |= PARENB | CMSPAR;
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
        ::close(fd);
    }
    FComm.SetParity(Even);
    ASSERT_TRUE(FComm.Open());
    // Even parity clears both CMSPAR and PARODD, not only PARODD.
    EXPECT_EQ(FModule.LineSettings().c_cflag & (CMSPAR | PARODD), 0u);
    // Any warning logged while opening fails the test.
    for (const TLogEntry &e : FBox.With(QStringLiteral("[Warn]")))
        ADD_FAILURE() << e.Text().toStdString();
}

TEST_F(CommCtrlPtyTest, HexAndTextLoggingOfBothDirections)
{
    // This setting logs each direction twice, as a hex line and as a text line.
    FComm.LogCtrl()->SetDataHexAscType(haUnknow);
    ASSERT_TRUE(FComm.Open());
    // Drops the open line, so only the four data entries remain.
    FBox.Clear();

    ASSERT_TRUE(FComm.SendStr(QByteArrayLiteral("AT\r")));
    FModule.Write(QByteArrayLiteral("OK"));
    ASSERT_TRUE(WaitUntil([&] { return FChunks.size() == 1; }));
    EXPECT_EQ(FChunks[0], "OK");

    ASSERT_EQ(FBox.Entries.size(), 4u);
    // Each byte is two hex digits and a space, so "AT\r" gives "41 54 0D ".
    EXPECT_EQ(FBox.Entries[0].Text(), QStringLiteral("41 54 0D "));
    EXPECT_TRUE(FBox.Entries[0].sHead.startsWith(QStringLiteral(">[Tx ->]")));
    // The CR ends the text line, leaving an empty second line.
    EXPECT_EQ(FBox.Entries[1].Msg, (QStringList{QStringLiteral("AT"), QString()}));
    EXPECT_EQ(FBox.Entries[2].Text(), QStringLiteral("4F 4B "));
    EXPECT_TRUE(FBox.Entries[2].sHead.startsWith(QStringLiteral(">[Rx <-]")));
    EXPECT_EQ(FBox.Entries[3].Text(), QStringLiteral("OK"));
}

TEST_F(CommCtrlPtyTest, ReceivedBytesAreCutAtTheChunkSize)
{
    // 1200 baud: a quarter-second read interval, so the line never looks quiet mid-burst.
    FComm.SetBaudRate(1200);
    ASSERT_TRUE(FComm.Open());
    QByteArray burst;
    // Digits cycle 0 to 9, so any reordering or loss shows in the joined chunks.
    for (int i = 0; i < 3000; ++i)
        burst += char('0' + i % 10);
    FModule.Write(burst);

    ASSERT_TRUE(WaitUntil([&] { return FChunks.size() == 3; }));
    // 3000 bytes arrive as 1024, 1024 and 952.
    EXPECT_EQ(FChunks[0].size(), 1024);
    EXPECT_EQ(FChunks[1].size(), 1024);
    EXPECT_EQ(FChunks[0] + FChunks[1] + FChunks[2], burst);
    // Each chunk is logged as its own Rx entry.
    EXPECT_EQ(FBox.With(QStringLiteral("[Rx <-]")).size(), 3u);
}

// Waiting for the first chunk lets the line go quiet, so the second write arrives as a separate
// chunk.
TEST_F(CommCtrlPtyTest, AQuietLineEndsAChunk)
{
    ASSERT_TRUE(FComm.Open());
    FModule.Write(QByteArrayLiteral("AT+A\r"));
    ASSERT_TRUE(WaitUntil([&] { return FChunks.size() == 1; }));
    FModule.Write(QByteArrayLiteral("\r\n+A:1\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return FChunks.size() == 2; }));
    EXPECT_EQ(FChunks, (QVector<QByteArray>{"AT+A\r", "\r\n+A:1\r\n"}));
}

TEST_F(CommCtrlPtyTest, ALostLineClosesThePort)
{
    ASSERT_TRUE(FComm.Open());
    // Closing the master side takes the line away from under the open port.
    FModule.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return !FComm.OpenStatus(); }));
    const QStringList messages = MessagesOf(FBox);
    // The log holds the open line, "Device Lost" with its cause, then the usual close line.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[1].startsWith(FModule.SlavePath() + QStringLiteral(" Device Lost ("))) << messages[1].toStdString();
    EXPECT_EQ(messages[2], QStringLiteral("Serial port ") + FModule.SlavePath() + QStringLiteral(" closed"));
}
