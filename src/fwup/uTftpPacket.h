#pragma once
// TFTP packets (RFC 1350) and the options of a read request (RFC 2347 blksize, RFC 2348, tsize and
// timeout of RFC 2349, windowsize of RFC 7440): parsing what a client sends, building what the
// server sends. No I/O.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

enum TTftpOpcode : uint16_t { toRRQ = 1, toWRQ = 2, toDATA = 3, toACK = 4, toERROR = 5, toOACK = 6 };
// Where read requests arrive.
inline constexpr uint16_t TftpPort = 69;
// The opcode and the block number (or error code) that open a DATA, ACK or ERROR packet.
inline constexpr qsizetype TftpHeaderBytes = 4;

enum TTftpErrorCode : uint16_t {
    teNotDefined = 0,
    teFileNotFound = 1,
    teAccessViolation = 2,
    teDiskFull = 3,
    teIllegalOperation = 4,
    teUnknownTid = 5,
    teFileExists = 6,
    teNoSuchUser = 7,
    teOptionRefused = 8,
};

// What a read request asks for, after the options were checked.
struct TrTftpRequest
{
    QByteArray sFileName;
    QByteArray sMode;          // lower case
    int iBlkSize = 0;          // 0: not asked
    bool bTSize = false;       // asked (a read request carries 0 as the value)
    int iTimeoutS = 0;         // 0: not asked
    int iWindowSize = 0;       // 0: not asked

    bool operator==(const TrTftpRequest &) const = default;
};

// The verdict on a datagram that arrived on port 69.
struct TrTftpRequestVerdict
{
    enum TAction : uint8_t { raServe, raError, raDrop };
    TAction Action = raDrop;
    TrTftpRequest Request;     // raServe
    TTftpErrorCode iErrorCode = teNotDefined; // raError
    QString sReason;           // raError, raDrop: why, for the log and the error packet
};

// What the server agreed to serve with, and the OACK that says so (empty: no option was taken up,
// the transfer starts with DATA 1 at 512 bytes in lock-step).
struct TrTftpAgreement
{
    int iBlkSize = 512;
    int iWindowSize = 1;
    int iTimeoutS = 0;         // 0: the server chooses its own (adaptive) time-out
    qint64 iSize = -1;         // the bytes to serve, as known when the transfer starts; -1: unknown
    QByteArray Oack;
};

class TTftpPacket
{
public:
    static constexpr int DefBlkSize = 512;
    static constexpr int MinBlkSize = 8;
    static constexpr int MaxBlkSize = 65464;
    static constexpr int MaxRequestSize = 512;
    static constexpr int MaxWindowSize = 65535;
    // The largest window the server takes up; a larger request is answered with this.
    static constexpr int ServedMaxWindowSize = 64;

    // Checks a datagram that arrived on port 69: a well-formed octet read request is served; a write
    // request, another opcode or a malformed request gets an error packet; an ERROR packet or a
    // datagram too short for an opcode is dropped. An option value above its range is taken as
    // the largest the option allows; one below it, or no number, leaves the option out.
    static TrTftpRequestVerdict ParseRequest(const QByteArray &AData);

    // The options taken up for ARequest: blksize capped to AiPathMaxBlkSize, tsize only when
    // AiTSize is known and not 0, windowsize capped to ServedMaxWindowSize, timeout as asked.
    // AiTSize (-1: unknown) is the size the transfer must serve.
    static TrTftpAgreement Negotiate(const TrTftpRequest &ARequest, qint64 AiTSize, int AiPathMaxBlkSize);

    static QByteArray Data(uint16_t AiBlock, const QByteArray &APayload);
    static QByteArray Ack(uint16_t AiBlock);
    static QByteArray Error(TTftpErrorCode AiCode, const QString &AsMessage);

    static int Opcode(const QByteArray &APacket);  // -1 when shorter than 2 bytes
    // The block number of an ACK (bytes after the first four are ignored); -1 for anything else.
    static int AckBlock(const QByteArray &APacket);
    // The code and text of an ERROR packet; false if APacket is none.
    static bool ParseError(const QByteArray &APacket, int &AiCode, QString &AsMessage);
    // Text a client sent (a file name), made safe for a log line: at most 128 characters, each
    // outside printable ASCII shown as '?', so that no CR or LF splits the line.
    static QString PrintableText(const QByteArray &AText);
};
