#include "fwup/uTftpSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

TTftpSession::TTftpSession(const TrTftpAgreement &AAgreement, TReader AReader, const TrTftpTiming &ATiming)
    : FAgreement(AAgreement), FReader(std::move(AReader)), FTiming(ATiming)
{
    // The client's timeout option is the longest the server may wait before resending: it bounds
    // the adaptive time-out and its back-off from above.
    if (FAgreement.iTimeoutS > 0)
        FTiming.iMaxRtoMs = FAgreement.iTimeoutS * 1000;
    FTiming.iMinRtoMs = std::min(FTiming.iMinRtoMs, FTiming.iMaxRtoMs);
    FiRtoMs = std::clamp(FTiming.iInitialRtoMs, FTiming.iMinRtoMs, FTiming.iMaxRtoMs);
}

void TTftpSession::Start(qint64 AiNowMs)
{
    FiTimerStartMs = AiNowMs;
    FiProgressMs = AiNowMs;
    if (!FAgreement.Oack.isEmpty()) {
        FbOackPending = true;
        FiOackSentMs = AiNowMs;
        FOutput.push_back(FAgreement.Oack);
        return;
    }
    FillWindow(AiNowMs);
}

void TTftpSession::HandlePacket(const QByteArray &APacket, qint64 AiNowMs)
{
    if (FState != tsRunning)
        return;
    int code = 0;
    QString text;
    if (TTftpPacket::ParseError(APacket, code, text)) {
        if (FbOackPending && code == teOptionRefused) {
            FbAwaitRetry = true;
            FiRetries = 0;
            FiTimerStartMs = AiNowMs;
            return;
        }
        Fail(QStringLiteral("Client ended the transfer with error %1: %2").arg(code).arg(text));
        return;
    }
    if (FbAwaitRetry)
        return;
    const int ack = TTftpPacket::AckBlock(APacket);
    if (ack < 0)
        return; // nothing else belongs to a read transfer; a stray packet does not end it
    if (FbOackPending) {
        if (ack != 0)
            return;
        FbOackPending = false;
        if (!FbOackResent)
            Sample(AiNowMs - FiOackSentMs);
        FiProgressMs = AiNowMs;
        FiRetries = 0;
        FiTimerStartMs = AiNowMs;
        FillWindow(AiNowMs);
        return;
    }
    // The block acknowledged, counted without wrapping: the window is far smaller than the
    // 16-bit block space, so the distance from the last acknowledged block decides.
    const qint64 lastAcked = FiNextBlock - qint64(FWindow.size()) - 1;
    const qint64 ahead = (ack - lastAcked) & 0xFFFF;
    if (ahead == 0 || ahead > qint64(FWindow.size()))
        return; // a duplicate or stale ACK: never answered, the timer alone resends
    Acknowledged(lastAcked + ahead, AiNowMs);
}

void TTftpSession::Acknowledged(qint64 AiBlock, qint64 AiNowMs)
{
    const qint64 first = FiNextBlock - qint64(FWindow.size());
    const TBlock &acked = FWindow[size_t(AiBlock - first)];
    if (!acked.bResent)
        Sample(AiNowMs - acked.iSentMs);
    for (qint64 b = first; b <= AiBlock; ++b) {
        FiBytesAcked += FWindow.front().Packet.size() - TftpHeaderBytes;
        FWindow.pop_front();
    }
    FiRetries = 0;
    FiTimerStartMs = AiNowMs;
    FiProgressMs = AiNowMs;
    if (FWindow.empty() && FbLastRead) {
        FState = tsSucceeded;
        return;
    }
    // An ACK inside the window means the client dropped what followed (RFC 7440): the next
    // window starts right after the acknowledged block.
    for (TBlock &b : FWindow) {
        b.bResent = true;
        FOutput.push_back(b.Packet);
        ++FiResends;
    }
    FillWindow(AiNowMs);
}

void TTftpSession::FillWindow(qint64 AiNowMs)
{
    const int blkSize = FAgreement.iBlkSize;
    while (!FbLastRead && int(FWindow.size()) < FAgreement.iWindowSize) {
        QByteArray packet(4 + blkSize, Qt::Uninitialized);
        const qint64 n = FReader(packet.data() + 4, blkSize);
        if (n < 0) {
            Fail(QStringLiteral("The image could not be read"), teNotDefined, true);
            return;
        }
        FiBytesRead += n;
        const bool ended = n < blkSize;
        if (FAgreement.iSize >= 0 && (FiBytesRead > FAgreement.iSize || (ended && FiBytesRead != FAgreement.iSize))) {
            Fail(QStringLiteral("The data changed while it was sent: it no longer holds the %1 bytes it held")
                     .arg(FAgreement.iSize),
                 teNotDefined, true);
            return;
        }
        packet.truncate(4 + int(n));
        packet[0] = 0;
        packet[1] = char(toDATA);
        packet[2] = char((FiNextBlock >> 8) & 0xFF);
        packet[3] = char(FiNextBlock & 0xFF);
        FbLastRead = ended;
        ++FiNextBlock;
        FOutput.push_back(packet);
        FWindow.push_back({std::move(packet), AiNowMs, false});
    }
}

qint64 TTftpSession::Deadline() const
{
    if (FState != tsRunning)
        return -1;
    const qint64 giveUp = FiProgressMs + FTiming.iNoProgressMs;
    if (FbAwaitRetry)
        return std::min(FiTimerStartMs + FTiming.iMaxRtoMs, giveUp);
    // Back-off: the time-out doubles with each resend of the same window, up to the bound.
    const qint64 rto = std::min<qint64>(qint64(FiRtoMs) << std::min(FiRetries, 20), FTiming.iMaxRtoMs);
    return std::min(FiTimerStartMs + rto, giveUp);
}

void TTftpSession::HandleTimer(qint64 AiNowMs)
{
    if (FState != tsRunning || AiNowMs < Deadline())
        return;
    if (AiNowMs - FiProgressMs >= FTiming.iNoProgressMs) {
        // The client may still listen: told, so that it stops waiting too.
        Fail(QStringLiteral("No progress for %1 s").arg(FTiming.iNoProgressMs / 1000), teNotDefined, !FbAwaitRetry);
        return;
    }
    if (FbAwaitRetry) {
        Fail(QStringLiteral("The client refused the options and did not ask again"));
        return;
    }
    if (FiRetries >= FTiming.iMaxRetries) {
        Fail(QStringLiteral("No acknowledgement after %1 resends").arg(FiRetries));
        return;
    }
    ++FiRetries;
    FiTimerStartMs = AiNowMs;
    if (FbOackPending) {
        FbOackResent = true;
        FOutput.push_back(FAgreement.Oack);
        ++FiResends;
        return;
    }
    for (TBlock &b : FWindow) {
        b.bResent = true;
        FOutput.push_back(b.Packet);
        ++FiResends;
    }
}

void TTftpSession::Sample(qint64 AiRttMs)
{
    const double r = double(std::max<qint64>(AiRttMs, 0));
    if (!FbHaveRtt) {
        FbHaveRtt = true;
        FdSrtt = r;
        FdRttVar = r / 2;
    } else {
        FdRttVar = 0.75 * FdRttVar + 0.25 * std::fabs(FdSrtt - r);
        FdSrtt = 0.875 * FdSrtt + 0.125 * r;
    }
    FiRtoMs = std::clamp(int(std::ceil(FdSrtt + 4 * FdRttVar)), FTiming.iMinRtoMs, FTiming.iMaxRtoMs);
}

void TTftpSession::Fail(const QString &AsWhy, TTftpErrorCode AiCode, bool AbTellClient)
{
    FState = tsFailed;
    FsFailure = AsWhy;
    if (AbTellClient)
        FOutput.push_back(TTftpPacket::Error(AiCode, AsWhy));
}

std::vector<QByteArray> TTftpSession::TakeOutput()
{
    return std::exchange(FOutput, {});
}
