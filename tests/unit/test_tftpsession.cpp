// The TFTP request parser and the transfer engine, without sockets: packets and time in,
// packets and the outcome out, checked byte by byte.

#include "fwup/uTftpPacket.h"
#include "fwup/uTftpSession.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace {
// Each int is narrowed to one char, so opcodes and block numbers can be written byte by byte; e.g.
// {0, 4, 0xFF, 0xFF} gives the four bytes of ACK 65535.
QByteArray Bytes(std::initializer_list<int> AValues)
{
    QByteArray b;
    for (int v : AValues)
        b.append(char(v));
    return b;
}

// A request: opcode, then every field with its NUL.
QByteArray Request(int AiOpcode, std::initializer_list<const char *> AFields)
{
    // The opcode takes two bytes with a zero high byte, so only opcodes 0 to 255 can be formed
    // here; the cases use 0 to 9.
    QByteArray b = Bytes({0, AiOpcode});
    // Each field gets its own NUL, so an empty file name still leaves its terminator, which the
    // "empty file name" case depends on.
    for (const char *f : AFields)
        b.append(f).append('\0');
    return b;
}

QByteArray Ack(int AiBlock)
{
    // The block is narrowed to uint16_t, so callers pass wire numbers from 0 to 65535.
    return TTftpPacket::Ack(uint16_t(AiBlock));
}

QByteArray Data(int AiBlock, const QByteArray &APayload)
{
    return TTftpPacket::Data(uint16_t(AiBlock), APayload);
}

// The image the engine reads, with a byte pattern that shows misplaced blocks.
struct TImage
{
    // The i / 251 term shifts the pattern away from a period of 256; e.g. byte 0 holds 0 but byte
    // 256 holds (1792 + 1) & 0xFF = 1, so a block read from the wrong offset does not match.
    explicit TImage(qint64 AiSize)
    {
        Bytes.resize(AiSize);
        for (qint64 i = 0; i < AiSize; ++i)
            Bytes[i] = char((i * 7 + i / 251) & 0xFF);
    }
    // The lambda copies at most AiMax bytes from iPos on and advances iPos, returning 0 once the
    // image is used up and -1 once bFail is set; it captures this, so the TImage must outlive any
    // session reading through it.
    TTftpSession::TReader Reader()
    {
        return [this](char *ABuf, qint64 AiMax) -> qint64 {
            if (bFail)
                return -1;
            // At the end Bytes.size() - iPos is 0, so the read returns 0 rather than a negative
            // count.
            const qint64 n = std::min<qint64>(AiMax, Bytes.size() - iPos);
            memcpy(ABuf, Bytes.constData() + iPos, size_t(n));
            iPos += n;
            return n;
        };
    }
    QByteArray Bytes;
    // One position shared by every reader made from this image, advanced by each read.
    qint64 iPos = 0;
    // A test sets this mid-transfer to make every later read fail with -1.
    bool bFail = false;
};

// Other fields keep TrTftpAgreement's defaults, with no OACK, so a session built from this sends
// DATA 1 at once; AiWindow above 1 sends blocks in windows of that size.
TrTftpAgreement Plain(int AiBlkSize = 512, int AiWindow = 1)
{
    TrTftpAgreement a;
    a.iBlkSize = AiBlkSize;
    a.iWindowSize = AiWindow;
    return a;
}

// The tests rely on each call returning only what was queued since the previous one, so it also
// serves to discard output that a step does not check.
std::vector<QByteArray> Out(TTftpSession &ASession)
{
    return ASession.TakeOutput();
}
} // namespace

// Each datagram as it would reach port 69 gets one verdict: raServe, raError with a TFTP error
// code to send back, or raDrop for ERROR packets and anything too short to hold an opcode.
TEST(TftpRequest, VerdictPerDatagram)
{
    struct TCase
    {
        const char *sName;
        QByteArray Data;
        TrTftpRequestVerdict::TAction Action;
        int iError;
    };
    // 600 characters of name push the whole request past 512 bytes, the size the "longer than 512
    // bytes" case must be refused at.
    const QByteArray longName(600, 'a');
    const TCase cases[] = {
        {"plain octet read", Request(1, {"fw.bin", "octet"}), TrTftpRequestVerdict::raServe, 0},
        {"mode in any case", Request(1, {"fw.bin", "OcTeT"}), TrTftpRequestVerdict::raServe, 0},
        {"empty file name", Request(1, {"", "octet"}), TrTftpRequestVerdict::raServe, 0},
        {"write request", Request(2, {"fw.bin", "octet"}), TrTftpRequestVerdict::raError, teAccessViolation},
        {"netascii refused", Request(1, {"fw.bin", "netascii"}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"mail mode", Request(1, {"fw.bin", "mail"}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"no mode", Request(1, {"fw.bin"}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"no NUL at all", Bytes({0, 1, 'f', 'w'}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"mode without NUL", Request(1, {"fw.bin"}) + "octet", TrTftpRequestVerdict::raError, teIllegalOperation},
        {"opcode only", Bytes({0, 1}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"unknown opcode", Request(9, {"fw.bin", "octet"}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"opcode zero", Request(0, {"fw.bin", "octet"}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"DATA on port 69", Data(1, "x"), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"ACK on port 69", Ack(0), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"ERROR is never answered", TTftpPacket::Error(teNotDefined, QStringLiteral("x")), TrTftpRequestVerdict::raDrop, 0},
        {"one byte", Bytes({1}), TrTftpRequestVerdict::raDrop, 0},
        {"empty", QByteArray(), TrTftpRequestVerdict::raDrop, 0},
        {"longer than 512 bytes", Request(1, {longName.constData(), "octet"}), TrTftpRequestVerdict::raError, teIllegalOperation},
        {"unknown option ignored", Request(1, {"f", "octet", "foo", "bar"}), TrTftpRequestVerdict::raServe, 0},
        {"dangling option name ignored", Request(1, {"f", "octet", "blksize"}), TrTftpRequestVerdict::raServe, 0},
        {"blksize 8", Request(1, {"f", "octet", "blksize", "8"}), TrTftpRequestVerdict::raServe, 0},
        {"blksize 65464", Request(1, {"f", "octet", "blksize", "65464"}), TrTftpRequestVerdict::raServe, 0},
        {"option value out of range: served", Request(1, {"f", "octet", "blksize", "7"}), TrTftpRequestVerdict::raServe, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sName);
        const TrTftpRequestVerdict v = TTftpPacket::ParseRequest(c.Data);
        EXPECT_EQ(v.Action, c.Action);
        // The error code is checked only for raError; on a mismatch the parser's reason is printed
        // alongside.
        if (c.Action == TrTftpRequestVerdict::raError) {
            EXPECT_EQ(v.iErrorCode, c.iError) << v.sReason.toStdString();
        }
    }
}

TEST(TftpRequest, FieldsAndNegotiatedOack)
{
    // The mode comes back lower-cased, option names match in any case ("Blksize"), the unknown
    // option is skipped and the second blksize (9) is ignored.
    const TrTftpRequestVerdict v = TTftpPacket::ParseRequest(Request(
        1, {"dir/fw.bin", "OCTET", "tsize", "0", "Blksize", "1468", "x-unknown", "1", "timeout", "3", "windowsize", "8", "blksize", "9"}));
    ASSERT_EQ(v.Action, TrTftpRequestVerdict::raServe);
    EXPECT_EQ(v.Request.sFileName, "dir/fw.bin");
    EXPECT_EQ(v.Request.sMode, "octet");
    EXPECT_EQ(v.Request.iBlkSize, 1468) << "the first of a repeated option counts";

    struct TCase
    {
        const char *sName;
        TrTftpRequest Req;
        qint64 iTSize;
        int iPathMax;
        QByteArray Oack;
        int iBlk, iWin, iTimeout;
    };
    // Builds a parsed request in which 0 or false stands for an option the client did not ask for.
    const auto req = [](int blk, bool tsize, int timeout, int win) {
        TrTftpRequest r;
        r.iBlkSize = blk;
        r.bTSize = tsize;
        r.iTimeoutS = timeout;
        r.iWindowSize = win;
        return r;
    };
    const auto oack = [](std::initializer_list<const char *> AFields) {
        QByteArray b = Bytes({0, 6});
        for (const char *f : AFields)
            b.append(f).append('\0');
        return b;
    };
    // Each row runs Negotiate with an image size and a path maximum; e.g. blksize 65464 against a
    // path maximum of 1468 yields 1468 both in the OACK and in the agreement, and windowsize 65535
    // is brought down to 64.
    const TCase cases[] = {
        {"nothing asked: no OACK, lock-step 512", req(0, false, 0, 0), 100, 1468, QByteArray(), 512, 1, 0},
        {"all four", req(1468, true, 3, 8), 34603008, 65464, oack({"blksize", "1468", "tsize", "34603008", "timeout", "3", "windowsize", "8"}), 1468, 8, 3},
        {"blksize capped by the path", req(65464, false, 0, 0), 0, 1468, oack({"blksize", "1468"}), 1468, 1, 0},
        {"tsize of an empty image: left out (curl refuses 0)", req(0, true, 0, 0), 0, 1468, QByteArray(), 512, 1, 0},
        {"tsize unknown: left out", req(0, true, 0, 0), -1, 1468, QByteArray(), 512, 1, 0},
        {"windowsize capped", req(0, false, 0, 65535), 0, 1468, oack({"windowsize", "64"}), 512, 64, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sName);
        // An empty Oack in the result means no option was acknowledged and data starts with block
        // 1 in 512-byte lock-step.
        const TrTftpAgreement a = TTftpPacket::Negotiate(c.Req, c.iTSize, c.iPathMax);
        EXPECT_EQ(a.Oack, c.Oack);
        EXPECT_EQ(a.iBlkSize, c.iBlk);
        EXPECT_EQ(a.iWindowSize, c.iWin);
        EXPECT_EQ(a.iTimeoutS, c.iTimeout);
    }
}

// An option value the server cannot take never costs the module its image: clamped to the
// largest the option allows, or left out (the client then goes on without it, RFC 2347).
TEST(TftpRequest, OptionValuesOutOfRangeAreClampedOrLeftOut)
{
    struct TCase
    {
        const char *sName, *sOption, *sValue;
        TrTftpRequest Kept;
    };
    // Fields in declaration order: file name, mode, blksize, tsize, timeout, windowsize, so
    // EXPECT_EQ below compares whole requests, with 0 meaning the option was left out.
    const auto kept = [](int blk, bool tsize, int timeout, int win) {
        return TrTftpRequest{"f", "octet", blk, tsize, timeout, win};
    };
    // Read together: blksize 7, timeout 0 and windowsize 0 are left out, as is any value that is
    // not a plain non-negative number; too large a blksize becomes 65464 and too large a
    // windowsize 65535, but timeout 256 is left out rather than lowered to 255.
    const TCase cases[] = {
        {"blksize 7: left out", "blksize", "7", kept(0, false, 0, 0)},
        {"blksize 65465: the largest", "blksize", "65465", kept(65464, false, 0, 0)},
        {"blksize huge: the largest", "blksize", "99999999999999999999", kept(65464, false, 0, 0)},
        {"blksize not a number", "blksize", "1k", kept(0, false, 0, 0)},
        {"blksize negative", "blksize", "-512", kept(0, false, 0, 0)},
        {"blksize empty", "blksize", "", kept(0, false, 0, 0)},
        {"BLKSIZE 7 in upper case", "BLKSIZE", "7", kept(0, false, 0, 0)},
        {"tsize not a number", "tsize", "x", kept(0, false, 0, 0)},
        {"timeout 0", "timeout", "0", kept(0, false, 0, 0)},
        {"timeout 256", "timeout", "256", kept(0, false, 0, 0)},
        {"timeout 255", "timeout", "255", kept(0, false, 255, 0)},
        {"windowsize 0", "windowsize", "0", kept(0, false, 0, 0)},
        {"windowsize 65536: the largest", "windowsize", "65536", kept(0, false, 0, 65535)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sName);
        // Each case reads file "f" in octet mode with a single option, so every other field of the
        // kept request stays zero.
        const TrTftpRequestVerdict v = TTftpPacket::ParseRequest(Request(1, {"f", "octet", c.sOption, c.sValue}));
        ASSERT_EQ(v.Action, TrTftpRequestVerdict::raServe) << v.sReason.toStdString();
        EXPECT_EQ(v.Request, c.Kept);
    }
}

TEST(TftpPacket, BuiltBytes)
{
    // The block number follows the opcode big-endian: 0x1234 goes out as 12 34.
    EXPECT_EQ(TTftpPacket::Data(0x1234, "ab"), Bytes({0, 3, 0x12, 0x34, 'a', 'b'}));
    EXPECT_EQ(TTftpPacket::Ack(65535), Bytes({0, 4, 0xFF, 0xFF}));
    // The message is cut down to printable ASCII: the newline and the é each become one '?', then
    // a NUL ends the text.
    EXPECT_EQ(TTftpPacket::Error(teUnknownTid, QStringLiteral("Who\n\u00e9")), Bytes({0, 5, 0, 5, 'W', 'h', 'o', '?', '?', 0}));
    // AckBlock reads the two bytes after opcode 4 big-endian, 1 * 256 + 2 = 258; a packet that is
    // too short or carries another opcode gives -1.
    EXPECT_EQ(TTftpPacket::AckBlock(Bytes({0, 4, 1, 2})), 258);
    EXPECT_EQ(TTftpPacket::AckBlock(Bytes({0, 4, 1})), -1);
    EXPECT_EQ(TTftpPacket::AckBlock(Bytes({0, 3, 1, 2})), -1);
    int code = 0;
    QString text;
    // The text ends at the first NUL, so the trailing 'x' is not part of it; a packet too short to
    // hold a code returns false.
    ASSERT_TRUE(TTftpPacket::ParseError(Bytes({0, 5, 0, 8, 'n', 'o', 0, 'x'}), code, text));
    EXPECT_EQ(code, 8);
    EXPECT_EQ(text, QStringLiteral("no"));
    EXPECT_FALSE(TTftpPacket::ParseError(Bytes({0, 5, 0}), code, text));
}

// Lock-step transfers of the sizes that decide the last block: empty, short, exactly one block,
// one block and a byte.
TEST(TftpSession, LockStepSizes)
{
    for (qint64 size : {0, 100, 512, 513, 1024}) {
        SCOPED_TRACE(size);
        TImage img(size);
        TTftpSession s(Plain(), img.Reader());
        s.Start(0);
        QByteArray received;
        int block = 1;
        // Each round takes one DATA, acknowledges it with its own number and ends once the last
        // ACK moves the session out of tsRunning.
        for (std::vector<QByteArray> out = Out(s); s.State() == tsRunning; out = Out(s), ++block) {
            ASSERT_EQ(out.size(), 1u);
            // Data(block, {}) is only the four header bytes, so opcode and block number are
            // compared here and the payload is collected separately.
            ASSERT_EQ(out[0].left(4), Data(block, {}));
            received += out[0].mid(4);
            s.HandlePacket(Ack(block), block);
        }
        EXPECT_EQ(s.State(), tsSucceeded);
        EXPECT_EQ(received, img.Bytes);
        // Worked: 1024 bytes go out as 512 + 512 + 0, three blocks; 100 bytes as one; 0 bytes as a
        // single empty block.
        EXPECT_EQ(block - 1, size / 512 + 1) << "a multiple of 512 ends with an empty block";
        EXPECT_EQ(s.iBytesAcked(), size);
        // No deadline is left once the transfer has ended.
        EXPECT_EQ(s.Deadline(), -1);
    }
}

// 65537 blocks of 8 bytes: block numbers run 65535, 0, 1 and the data stays in order.
TEST(TftpSession, BlockNumberRollsOver)
{
    // 65537 full blocks of 8 and a 3-byte last one, so the loop runs to n = 65538, wire number 2.
    TImage img(65537 * 8 + 3);
    TTftpSession s(Plain(8), img.Reader());
    s.Start(0);
    QByteArray received;
    for (qint64 n = 1; s.State() == tsRunning; ++n) {
        const std::vector<QByteArray> out = Out(s);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(TTftpPacket::Opcode(out[0]), toDATA);
        const int wire = (uint8_t(out[0][2]) << 8) | uint8_t(out[0][3]);
        // n & 0xFFFF: block 65536 goes out as 0 and 65537 as 1, so after 65535 the wire number
        // restarts at 0.
        ASSERT_EQ(wire, int(n & 0xFFFF));
        received += out[0].mid(4);
        if (n == 65537) { // wire block 1 is out; a late ACK of 65535 is stale, not progress
            s.HandlePacket(Ack(65535), 0);
            EXPECT_TRUE(Out(s).empty());
        }
        // Blocks are acknowledged by their wire number, as a client sees them, not by the running
        // count n.
        s.HandlePacket(Ack(wire), 0);
    }
    EXPECT_EQ(s.State(), tsSucceeded);
    EXPECT_EQ(received, img.Bytes);
}

// Repeated and stale ACKs send nothing; only the timer resends.
TEST(TftpSession, DuplicateAckSendsNothing)
{
    // 2000 bytes make three full blocks and a 464-byte fourth, so the transfer is still running
    // after the loop.
    TImage img(2000);
    TTftpSession s(Plain(), img.Reader());
    s.Start(0);
    ASSERT_EQ(Out(s).size(), 1u);
    s.HandlePacket(Ack(1), 5);
    ASSERT_EQ(Out(s).size(), 1u); // DATA 2
    for (int i = 0; i < 5; ++i) {
        // ACK 1 repeats, ACK 0 is older and ACK 7 names a block not yet sent: none of them moves
        // the transfer on or sends anything.
        s.HandlePacket(Ack(1), 6);
        s.HandlePacket(Ack(0), 6);
        s.HandlePacket(Ack(7), 6);
        s.HandlePacket(Bytes({0, 3, 0, 1, 'x'}), 6); // not an ACK: ignored, not fatal
        EXPECT_TRUE(Out(s).empty());
    }
    s.HandlePacket(Ack(2), 8);
    const std::vector<QByteArray> out = Out(s);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].left(4), Data(3, {}));
    // No timer ran, so the ignored ACKs left the resend count at zero.
    EXPECT_EQ(s.iResends(), 0);
}

// A silent client: the block is resent on each time-out, the time-out doubles up to its bound,
// and after the capped number of resends the transfer fails without another packet.
TEST(TftpSession, SilentClientCappedResendsThenFailure)
{
    TImage img(100);
    // Fields by position, as the gaps below bear out: a first wait of 200 ms, a lower bound of 10,
    // an upper bound of 1000 and at most 4 resends.
    const TrTftpTiming timing{200, 10, 1000, 4};
    TTftpSession s(Plain(), img.Reader(), timing);
    s.Start(0);
    const QByteArray first = Out(s).at(0);
    qint64 now = 0;
    // Each wait doubles the one before, 200, 400, 800, and the next, 1600, is held at the 1000 ms
    // bound.
    const qint64 expectedGaps[] = {200, 400, 800, 1000};
    for (qint64 gap : expectedGaps) {
        ASSERT_EQ(s.Deadline(), now + gap);
        // One millisecond before the deadline nothing goes out; the resend comes exactly at it.
        s.HandleTimer(now + gap - 1);
        EXPECT_TRUE(Out(s).empty()) << "nothing before the deadline";
        now += gap;
        s.HandleTimer(now);
        const std::vector<QByteArray> out = Out(s);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], first);
    }
    // The fifth expiry finds the four resends used up: the session fails and sends no ERROR.
    s.HandleTimer(now + 1000);
    EXPECT_EQ(s.State(), tsFailed);
    EXPECT_TRUE(Out(s).empty());
    EXPECT_EQ(s.iResends(), 4);
    EXPECT_EQ(s.Deadline(), -1);
}

// A client that stops acknowledging is left after a bounded time without progress, whatever its
// timeout option lets the back-off grow to (255 s: about 25 minutes of resends otherwise), and
// is told so; each acknowledgement that moves the transfer on gives it that time again.
TEST(TftpSession, NoProgressForTheBoundEndsTheTransfer)
{
    // Runs once without any ACK and once with ACK 1 at 100000 ms after a resend, to show that
    // progress restarts the 120000 ms bound.
    for (const bool oneAck : {false, true}) {
        SCOPED_TRACE(oneAck);
        TImage img(5000);
        TrTftpAgreement a = Plain();
        a.iTimeoutS = 255;
        TrTftpTiming timing;
        timing.iNoProgressMs = 120000;
        TTftpSession s(a, img.Reader(), timing);
        s.Start(0);
        Out(s);
        qint64 lastProgress = 0;
        if (oneAck) {
            s.HandleTimer(1000);
            Out(s);
            lastProgress = 100000;
            s.HandlePacket(Ack(1), lastProgress);
            Out(s);
        }
        qint64 now = lastProgress;
        // Each round jumps straight to the session's own deadline; no deadline may pass
        // lastProgress + 120000, so the last expiry lands exactly on it instead of after a 255 s
        // back-off.
        for (int i = 0; i < 100 && s.State() == tsRunning; ++i) {
            now = s.Deadline();
            ASSERT_LE(now, lastProgress + 120000);
            s.HandleTimer(now);
            if (s.State() == tsRunning)
                Out(s);
        }
        EXPECT_EQ(s.State(), tsFailed);
        EXPECT_EQ(now, lastProgress + 120000);
        EXPECT_EQ(s.sFailure(), QStringLiteral("No progress for 120 s"));
        const std::vector<QByteArray> out = Out(s);
        // Unlike running out of resends, ending for lack of progress sends the client one ERROR.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(TTftpPacket::Opcode(out[0]), toERROR);
    }
}

// The time-out follows measured round trips, never one of a resent block (Karn), and stays bounded.
TEST(TftpSession, AdaptiveTimeout)
{
    // 200 blocks so that ACKs up to 149 below never reach the end of the image.
    TImage img(512 * 200);
    const TrTftpTiming timing{1000, 10, 3000, 12};
    TTftpSession s(Plain(), img.Reader(), timing);
    s.Start(0);
    Out(s);
    // Block 1 resent at 1000 ms, acknowledged at 1002: ambiguous, no sample.
    s.HandleTimer(1000);
    ASSERT_EQ(Out(s).size(), 1u);
    s.HandlePacket(Ack(1), 1002);
    EXPECT_EQ(s.iRtoMs(), 1000);
    // Block 2 sent at 1002, acknowledged 40 ms later: RTO = 40 + 4 * 20.
    Out(s);
    s.HandlePacket(Ack(2), 1042);
    // The 20 is half of the 40 ms sample, as the first measured round trip sets it.
    EXPECT_EQ(s.iRtoMs(), 120);
    // The new deadline runs from 1042, when the ACK arrived and block 3 left.
    EXPECT_EQ(s.Deadline(), 1042 + 120);
    // Fast round trips bring it down to the lower bound, not below.
    qint64 now = 1042;
    // Round trips of 1 ms bring the computed value under 10 ms, and it is held at that lower
    // bound.
    for (int b = 3; b < 150; ++b) {
        Out(s);
        s.HandlePacket(Ack(b), ++now);
    }
    EXPECT_EQ(s.iRtoMs(), 10);
}

// The client's timeout option bounds the time-out from above: the first wait and the back-off
// stay within it, and measured round trips bring it lower.
TEST(TftpSession, ClientTimeoutOptionIsTheUpperBound)
{
    TImage img(5000);
    TrTftpAgreement a = Plain();
    // The client's 1 s timeout caps both the 3000 ms first wait and the 5000 ms upper bound at
    // 1000.
    a.iTimeoutS = 1;
    a.Oack = TTftpPacket::Negotiate(TrTftpRequest{"", "octet", 0, false, 1, 0}, 5000, 1468).Oack;
    TTftpSession s(a, img.Reader(), TrTftpTiming{3000, 10, 5000, 12});
    s.Start(0);
    EXPECT_EQ(Out(s), std::vector<QByteArray>{a.Oack});
    EXPECT_EQ(s.Deadline(), 1000);
    s.HandleTimer(1000);
    EXPECT_EQ(Out(s), std::vector<QByteArray>{a.Oack}) << "the OACK is resent until ACK 0";
    // The resend waits 1000 ms again instead of doubling, since the cap already equals the current
    // wait.
    EXPECT_EQ(s.Deadline(), 2000) << "no back-off beyond the client's time-out";
    s.HandlePacket(Ack(0), 1001);
    EXPECT_EQ(Out(s).at(0).left(4), Data(1, {}));
    s.HandlePacket(Ack(1), 1041);
    Out(s);
    // The measured 40 ms gives 120 ms, below the client's 1000 ms cap, so the cap only bounds from
    // above.
    EXPECT_EQ(s.Deadline(), 1041 + 120) << "40 ms measured: 40 + 4 * 20";
}

// With options: the OACK, nothing before ACK 0, then windows of the agreed size; an ACK inside
// a window restarts the window after the acknowledged block (RFC 7440).
TEST(TftpSession, OackThenWindows)
{
    // 85 bytes in 8-byte blocks: ten full blocks and a 5-byte eleventh.
    TImage img(8 * 10 + 5);
    TrTftpAgreement a = Plain(8, 4);
    a.Oack = Bytes({0, 6, 'w', 'i', 'n', 'd', 'o', 'w', 's', 'i', 'z', 'e', 0, '4', 0});
    TTftpSession s(a, img.Reader());
    s.Start(0);
    EXPECT_EQ(Out(s), std::vector<QByteArray>{a.Oack});
    // ACK 1 before ACK 0 is ignored because the OACK itself has not been acknowledged yet.
    s.HandlePacket(Ack(1), 1);
    EXPECT_TRUE(Out(s).empty()) << "no data before ACK 0";
    s.HandlePacket(Ack(0), 2);
    const auto blocks = [&](std::initializer_list<int> ANumbers) {
        std::vector<QByteArray> v;
        for (int n : ANumbers)
            v.push_back(Data(n, img.Bytes.mid((n - 1) * 8, 8)));
        return v;
    };
    EXPECT_EQ(Out(s), blocks({1, 2, 3, 4}));
    s.HandlePacket(Ack(4), 3);
    EXPECT_EQ(Out(s), blocks({5, 6, 7, 8}));
    s.HandlePacket(Ack(6), 4); // 7 was lost: the client dropped 8
    EXPECT_EQ(Out(s), blocks({7, 8, 9, 10}));
    // A repeated ACK 6 while 7 to 10 are out sends nothing; only a new ACK or the timer moves the
    // window.
    s.HandlePacket(Ack(6), 5);
    EXPECT_TRUE(Out(s).empty());
    // ACK 10 leaves only block 11, so the last window holds one block, shorter than 8 bytes, which
    // ends the data.
    s.HandlePacket(Ack(10), 6);
    EXPECT_EQ(Out(s), blocks({11}));
    s.HandlePacket(Ack(11), 7);
    EXPECT_EQ(s.State(), tsSucceeded);
    EXPECT_EQ(s.iBytesAcked(), img.Bytes.size());
}

TEST(TftpSession, ClientErrorAndReadErrorEndTheTransfer)
{
    TImage img(5000);
    TTftpSession s(Plain(), img.Reader());
    s.Start(0);
    Out(s);
    s.HandlePacket(TTftpPacket::Error(teDiskFull, QStringLiteral("full")), 1);
    EXPECT_EQ(s.State(), tsFailed);
    // The failure text carries the client's own message.
    EXPECT_TRUE(s.sFailure().contains(QStringLiteral("full")));
    EXPECT_TRUE(Out(s).empty()) << "an ERROR is never answered";

    TImage broken(5000);
    TTftpSession r(Plain(), broken.Reader());
    r.Start(0);
    Out(r);
    // The failure starts after block 1 was read, so it shows up on the read for block 2 that ACK 1
    // triggers.
    broken.bFail = true;
    r.HandlePacket(Ack(1), 1);
    EXPECT_EQ(r.State(), tsFailed);
    const std::vector<QByteArray> out = Out(r);
    ASSERT_EQ(out.size(), 1u);
    // A read failure, unlike a client's ERROR, is reported to the client with one ERROR packet.
    EXPECT_EQ(TTftpPacket::Opcode(out[0]), toERROR);
}

// Data whose size changed after it was announced: the transfer fails, the client is told, and the
// short block that would have ended the transfer as complete never goes out.
TEST(TftpSession, DataOfAnotherSizeThanAnnouncedFailsBeforeItsEnd)
{
    struct TCase
    {
        const char *sWhat;
        // iAnnounced goes into the agreement as the size the session expects; iActual is what the
        // reader really yields.
        qint64 iAnnounced, iActual;
    } const cases[] = {
        {"shrunk mid-block", 3000, 1200},
        {"shrunk to a block boundary", 3000, 1024},
        {"grew", 1024, 3000},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sWhat);
        TImage img(c.iActual);
        TrTftpAgreement a = Plain();
        a.iSize = c.iAnnounced;
        TTftpSession s(a, img.Reader());
        s.Start(0);
        std::vector<QByteArray> sent = Out(s);
        // The cap of 10 rounds keeps the loop bounded if the session never ends; e.g. "shrunk to a
        // block boundary" reads two full blocks, then a read of 0 that would have become an empty
        // last block, and the session has to fail there.
        for (int block = 1; s.State() == tsRunning && block < 10; ++block) {
            s.HandlePacket(Ack(block), block);
            for (QByteArray &p : Out(s))
                sent.push_back(std::move(p));
        }
        EXPECT_EQ(s.State(), tsFailed);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(TTftpPacket::Opcode(sent.back()), toERROR);
        for (const QByteArray &p : sent) {
            if (TTftpPacket::Opcode(p) == toDATA) {
                EXPECT_EQ(p.size(), 4 + 512) << "no block that ends the transfer";
            }
        }
    }
    // With 1024 announced and 1024 read, ACKs 1 to 3 complete the transfer through its empty third
    // block.
    TImage exact(1024);
    TrTftpAgreement a = Plain();
    a.iSize = 1024;
    TTftpSession s(a, exact.Reader());
    s.Start(0);
    for (int block = 1; block <= 3; ++block)
        s.HandlePacket(Ack(block), block);
    EXPECT_EQ(s.State(), tsSucceeded) << "the empty block ends data of whole blocks";
}

// A client that refuses the OACK (ERROR 8) may ask again without options: the transfer waits for
// that, as long as its longest time-out, then fails. ERROR 8 to anything but the OACK ends it.
TEST(TftpSession, RefusedOackWaitsForTheClientToAskAgain)
{
    TImage img(5000);
    TrTftpAgreement a = Plain(1024);
    a.Oack = Bytes({0, 6, 'b', 'l', 'k', 's', 'i', 'z', 'e', 0, '1', '0', '2', '4', 0});
    TrTftpTiming timing;
    // The upper bound on the time-out also sets how long a refused OACK waits for the client's new
    // request.
    timing.iMaxRtoMs = 2000;
    TTftpSession s(a, img.Reader(), timing);
    s.Start(0);
    Out(s);
    s.HandlePacket(TTftpPacket::Error(teOptionRefused, QStringLiteral("no")), 100);
    EXPECT_EQ(s.State(), tsRunning);
    EXPECT_TRUE(s.bAwaitingRetry());
    // A late ACK 0 for the refused OACK does not bring the options back.
    s.HandlePacket(Ack(0), 150);
    EXPECT_TRUE(Out(s).empty()) << "nothing more is sent for the refused options";
    // The wait runs from the refusal at 100, not from the ACK at 150: 100 + 2000 = 2100.
    EXPECT_EQ(s.Deadline(), 2100);
    s.HandleTimer(2099);
    EXPECT_EQ(s.State(), tsRunning);
    s.HandleTimer(2100);
    EXPECT_EQ(s.State(), tsFailed);
    EXPECT_TRUE(Out(s).empty());

    // Without an OACK there is nothing for ERROR 8 to refuse, so it ends the transfer like any
    // other client error.
    TTftpSession plain(Plain(), img.Reader());
    plain.Start(0);
    plain.HandlePacket(TTftpPacket::Error(teOptionRefused, QStringLiteral("no")), 1);
    EXPECT_EQ(plain.State(), tsFailed);
}
