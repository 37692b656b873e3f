#pragma once
// One TFTP read transfer, without I/O: packets and the time go in, packets to send and the outcome
// come out. The socket layer feeds it every datagram from the client's transfer ID, calls
// HandleTimer once Deadline() has passed, and sends what TakeOutput() returns.
//
// Resends happen only on the timer, never because of a duplicate ACK (no Sorcerer's Apprentice).
// The time-out adapts to the round trips measured on blocks that were sent once (Karn's rule),
// between the bounds of TrTftpTiming, doubled on every resend; a client's timeout option is the
// upper bound (the server never waits longer than the client asked, and resends sooner when the
// measured round trips allow: a duplicate DATA costs the client only a repeated ACK).
// After MaxRetries resends of the same window without progress the transfer fails, and so does a
// transfer that no acknowledgement has moved on for iNoProgressMs.
//
// When the size of the data is known (TrTftpAgreement::iSize), data that ends sooner or runs
// longer fails the transfer before its last block goes out: the client never takes a short image
// for a whole one. A client that answers the OACK with ERROR 8 may ask again without options
// (RFC 2347): the transfer then waits (bAwaitingRetry) until the socket layer restarts it with a
// new session, and fails once the longest time-out has passed without that.

#include "fwup/uTftpPacket.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct TrTftpTiming
{
    int iInitialRtoMs = 1000;  // before the first round trip was measured
    int iMinRtoMs = 10;
    int iMaxRtoMs = 3000;
    int iMaxRetries = 12;      // resends of one window without progress before giving up
    // The longest a transfer may go without an acknowledgement that moves it on, whatever its
    // time-outs: a silent client must not hold a transfer slot (and its module's row) for the
    // minutes that a client's long timeout option and the back-off add up to. Two minutes, as
    // common TFTP servers allow: a boot loader may erase a large flash part before it
    // acknowledges the first block, which takes tens of seconds.
    int iNoProgressMs = 120000;
};

enum TTftpSessionState : uint8_t { tsRunning, tsSucceeded, tsFailed };

class TTftpSession
{
public:
    // Fills up to AiMax bytes at ABuf and returns their count (less than AiMax only at the end of
    // the data), or -1 when the data cannot be read.
    using TReader = std::function<qint64(char *ABuf, qint64 AiMax)>;

    TTftpSession(const TrTftpAgreement &AAgreement, TReader AReader, const TrTftpTiming &ATiming = {});

    // Sends the OACK, or the first window when no option was taken up.
    void Start(qint64 AiNowMs);
    // A datagram from the client's transfer ID.
    void HandlePacket(const QByteArray &APacket, qint64 AiNowMs);
    // Resends or gives up once Deadline() has passed; does nothing before.
    void HandleTimer(qint64 AiNowMs);

    // When HandleTimer wants to be called next; -1 once the transfer has ended.
    qint64 Deadline() const;
    // The packets to send, in order, since the last call.
    std::vector<QByteArray> TakeOutput();

    TTftpSessionState State() const { return FState; }
    // The client refused the options and may ask again.
    bool bAwaitingRetry() const { return FbAwaitRetry; }
    // Why the transfer failed, for the log.
    const QString &sFailure() const { return FsFailure; }
    // Bytes the client has acknowledged.
    qint64 iBytesAcked() const { return FiBytesAcked; }
    int iRtoMs() const { return FiRtoMs; }
    int iResends() const { return FiResends; }

private:
    struct TBlock
    {
        QByteArray Packet;     // the whole DATA packet
        qint64 iSentMs = 0;    // first sending
        bool bResent = false;
    };

    void FillWindow(qint64 AiNowMs);
    void ResendAll(qint64 AiNowMs);
    void Acknowledged(qint64 AiBlock, qint64 AiNowMs);
    void Sample(qint64 AiRttMs);
    void Fail(const QString &AsWhy, TTftpErrorCode AiCode = teNotDefined, bool AbTellClient = false);

    TrTftpAgreement FAgreement;
    TReader FReader;
    TrTftpTiming FTiming;
    TTftpSessionState FState = tsRunning;
    QString FsFailure;
    std::vector<QByteArray> FOutput;

    bool FbOackPending = false;    // the OACK waits for ACK 0
    qint64 FiOackSentMs = 0;
    bool FbOackResent = false;
    std::deque<TBlock> FWindow;    // sent and not yet acknowledged, oldest first
    qint64 FiNextBlock = 1;        // counted without wrapping; the wire carries the low 16 bits
    bool FbLastRead = false;       // the short block that ends the data has been read
    qint64 FiBytesRead = 0;
    bool FbAwaitRetry = false;
    qint64 FiBytesAcked = 0;
    qint64 FiTimerStartMs = 0;     // when the current time-out started
    qint64 FiProgressMs = 0;       // the start, or the last acknowledgement that moved it on
    int FiRetries = 0;
    int FiResends = 0;
    // Round-trip estimate in the manner of RFC 6298, in milliseconds.
    bool FbHaveRtt = false;
    double FdSrtt = 0, FdRttVar = 0;
    int FiRtoMs = 0;
};
