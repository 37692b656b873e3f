#pragma once
// Sending a parameter file's lines to the selected modules: the lines, each followed by CR LF, are
// merged into packets of bounded length with a pause between two packets, so that a module's
// receive buffer is not overrun. The lines are not parsed: any text goes as it stands.

#include <QString>
#include <QStringList>

#include <functional>

class ISend;

// Longer lines are cut to this many characters; the rest is dropped.
inline constexpr int ImportLineMaxLen = 4096;

// The packets for the lines: each line, cut to ImportLineMaxLen and followed by CR LF, joins the
// current packet unless that would make a non-empty packet longer than AiMaxSendBufLen
// characters; then it starts the next. A line longer than the limit goes alone, whole. An empty
// line is a bare CR LF. No lines give no packets.
QStringList ImportPackets(const QStringList &ALines, int AiMaxSendBufLen);

// Pauses AiMs between two packets and tells whether to go on (false ends the import, for
// example when the transceiver was replaced during the pause).
using TImportWait = std::function<bool(int AiMs)>;

// Hands each packet to ASend.SendStrToDevs, with AWait(AiDelayMs) between two packets and none
// after the last. Returns the number of packets sent.
int SendImportLines(ISend &ASend, const QStringList &ALines, int AiMaxSendBufLen, int AiDelayMs,
                    const TImportWait &AWait);
