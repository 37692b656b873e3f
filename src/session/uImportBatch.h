#pragma once
// The packets of an import: a parameter file's lines, each followed by CR LF, merged into packets
// of bounded length (sent with a pause between two), so that a module's receive buffer is not
// overrun. The lines are not parsed: any text goes as it stands.

#include <QString>
#include <QStringList>

// Longer lines are cut to this many characters; the rest is dropped.
inline constexpr int ImportLineMaxLen = 4096;

// The packets for the lines: each line, cut to ImportLineMaxLen and followed by CR LF, joins the
// current packet unless that would make a non-empty packet longer than AiMaxSendBufLen
// characters; then it starts the next. A line longer than the limit goes alone, whole. An empty
// line is a bare CR LF. No lines give no packets.
QStringList ImportPackets(const QStringList &ALines, int AiMaxSendBufLen);
