#include "fwup/uTftpPacket.h"

#include <algorithm>

namespace {
uint16_t Be16(const QByteArray &AData, int AiAt)
{
    return uint16_t((uint8_t(AData[AiAt]) << 8) | uint8_t(AData[AiAt + 1]));
}

void AppendBe16(QByteArray &AData, uint16_t AiValue)
{
    AData.append(char(AiValue >> 8));
    AData.append(char(AiValue & 0xFF));
}

// A decimal option value: digits only, no sign or blanks; -1 for anything else. Larger values
// stay at 10^9, above every option's range.
qint64 OptionNumber(const QByteArray &AsValue)
{
    if (AsValue.isEmpty())
        return -1;
    constexpr qint64 Ceiling = 1000000000;
    qint64 v = 0;
    for (char c : AsValue) {
        if (c < '0' || c > '9')
            return -1;
        v = std::min(v * 10 + (c - '0'), Ceiling);
    }
    return v;
}

// A value above AiMax is answered with AiMax, as a server may answer a smaller value than asked
// (RFC 2348, RFC 7440); one below AiMin, or no number, leaves the option out (RFC 2347: the
// client then goes on without it). 0: left out.
int OptionValue(qint64 AiValue, int AiMin, int AiMax)
{
    return AiValue < AiMin ? 0 : int(std::min<qint64>(AiValue, AiMax));
}

TrTftpRequestVerdict Refuse(TTftpErrorCode AiCode, const QString &AsReason)
{
    TrTftpRequestVerdict v;
    v.Action = TrTftpRequestVerdict::raError;
    v.iErrorCode = AiCode;
    v.sReason = AsReason;
    return v;
}

void AppendOption(QByteArray &AOack, const char *AsName, qint64 AiValue)
{
    AOack.append(AsName).append('\0').append(QByteArray::number(AiValue)).append('\0');
}
} // namespace

TrTftpRequestVerdict TTftpPacket::ParseRequest(const QByteArray &AData)
{
    const int op = Opcode(AData);
    if (op < 0 || op == toERROR) {
        TrTftpRequestVerdict v;
        v.sReason = op < 0 ? QStringLiteral("Datagram too short for a request") : QStringLiteral("Error packet ignored");
        return v;
    }
    if (op == toWRQ)
        return Refuse(teAccessViolation, QStringLiteral("Write requests are not served"));
    if (op != toRRQ)
        return Refuse(teIllegalOperation, QStringLiteral("Not a read request"));
    if (AData.size() > MaxRequestSize)
        return Refuse(teIllegalOperation, QStringLiteral("Request longer than 512 bytes"));

    // The fields: file name, mode, then name/value pairs, each ended by a NUL.
    QList<QByteArray> fields;
    int start = 2;
    for (int i = 2; i < AData.size(); ++i) {
        if (AData[i] == '\0') {
            fields.append(AData.mid(start, i - start));
            start = i + 1;
        }
    }
    if (fields.size() < 2)
        return Refuse(teIllegalOperation, QStringLiteral("Malformed request: file name or mode missing"));
    // Bytes after the last NUL, or an option name without its value, are ignored like an
    // unknown option: some clients pad their requests.

    TrTftpRequestVerdict v;
    v.Request.sFileName = fields[0];
    v.Request.sMode = fields[1].toLower();
    if (v.Request.sMode == "netascii")
        return Refuse(teIllegalOperation, QStringLiteral("Mode netascii is not served; the image is binary, ask for octet"));
    if (v.Request.sMode != "octet")
        return Refuse(teIllegalOperation, QStringLiteral("Unknown transfer mode"));

    bool seen[4] = {false, false, false, false};
    for (qsizetype i = 2; i + 1 < fields.size(); i += 2) {
        const QByteArray name = fields[i].toLower();
        const qint64 value = OptionNumber(fields[i + 1]);
        const int which = name == "blksize" ? 0 : name == "tsize" ? 1 : name == "timeout" ? 2 : name == "windowsize" ? 3 : -1;
        if (which < 0 || seen[which])
            continue; // unknown options are ignored; of a repeated one the first counts
        seen[which] = true;
        // A value the server cannot take is never a reason to refuse the image: clamped or
        // left out, as RFC 2347 peers do.
        switch (which) {
        case 0: v.Request.iBlkSize = OptionValue(value, MinBlkSize, MaxBlkSize); break;
        case 1: v.Request.bTSize = value >= 0; break;
        // Beyond 255 s the client asks for more than RFC 2349 allows: the server's own time-out.
        case 2: v.Request.iTimeoutS = value > 255 ? 0 : OptionValue(value, 1, 255); break;
        default: v.Request.iWindowSize = OptionValue(value, 1, MaxWindowSize); break;
        }
    }
    v.Action = TrTftpRequestVerdict::raServe;
    return v;
}

TrTftpAgreement TTftpPacket::Negotiate(const TrTftpRequest &ARequest, qint64 AiTSize, int AiPathMaxBlkSize)
{
    TrTftpAgreement a;
    a.iSize = AiTSize;
    QByteArray oack;
    if (ARequest.iBlkSize > 0) {
        a.iBlkSize = std::max(MinBlkSize, std::min({ARequest.iBlkSize, AiPathMaxBlkSize, int(MaxBlkSize)}));
        AppendOption(oack, "blksize", a.iBlkSize);
    }
    // A size of 0 is left out too: curl takes "tsize 0" in an OACK for an error.
    if (ARequest.bTSize && AiTSize > 0)
        AppendOption(oack, "tsize", AiTSize);
    if (ARequest.iTimeoutS > 0) {
        a.iTimeoutS = ARequest.iTimeoutS;
        AppendOption(oack, "timeout", a.iTimeoutS);
    }
    if (ARequest.iWindowSize > 0) {
        a.iWindowSize = std::min(ARequest.iWindowSize, int(ServedMaxWindowSize));
        AppendOption(oack, "windowsize", a.iWindowSize);
    }
    if (!oack.isEmpty()) {
        a.Oack.reserve(2 + oack.size());
        AppendBe16(a.Oack, toOACK);
        a.Oack.append(oack);
    }
    return a;
}

QByteArray TTftpPacket::Data(uint16_t AiBlock, const QByteArray &APayload)
{
    QByteArray p;
    p.reserve(TftpHeaderBytes + APayload.size());
    AppendBe16(p, toDATA);
    AppendBe16(p, AiBlock);
    p.append(APayload);
    return p;
}

QByteArray TTftpPacket::Ack(uint16_t AiBlock)
{
    QByteArray p;
    AppendBe16(p, toACK);
    AppendBe16(p, AiBlock);
    return p;
}

QByteArray TTftpPacket::Error(TTftpErrorCode AiCode, const QString &AsMessage)
{
    QByteArray p;
    AppendBe16(p, toERROR);
    AppendBe16(p, AiCode);
    // The message is NetASCII: anything else becomes '?', and it never holds a NUL.
    for (QChar c : AsMessage)
        p.append(c.unicode() >= 0x20 && c.unicode() < 0x7F ? char(c.unicode()) : '?');
    p.append('\0');
    return p;
}

int TTftpPacket::Opcode(const QByteArray &APacket)
{
    return APacket.size() < 2 ? -1 : Be16(APacket, 0);
}

int TTftpPacket::AckBlock(const QByteArray &APacket)
{
    return APacket.size() >= TftpHeaderBytes && Opcode(APacket) == toACK ? Be16(APacket, 2) : -1;
}

bool TTftpPacket::ParseError(const QByteArray &APacket, int &AiCode, QString &AsMessage)
{
    if (APacket.size() < TftpHeaderBytes || Opcode(APacket) != toERROR)
        return false;
    AiCode = Be16(APacket, 2);
    const QByteArray text = APacket.mid(TftpHeaderBytes);
    const qsizetype nul = text.indexOf('\0');
    AsMessage = QString::fromLatin1(nul < 0 ? text : text.left(nul));
    return true;
}

QString TTftpPacket::PrintableText(const QByteArray &AText)
{
    QString s;
    for (char c : AText.left(128))
        s.append(uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F ? QChar::fromLatin1(c) : QChar(u'?'));
    return s;
}
