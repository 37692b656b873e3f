#pragma once
// Small text helpers of the simulator and its trace output on stdout.

#include <QByteArray>
#include <QList>

// Splits at commas that are not inside double quotes; quotes stay, empty pieces stay.
// An empty text gives no pieces.
QList<QByteArray> SplitOutsideQuotes(const QByteArray &AsText);

// The text inside enclosing double quotes with doubled quotes made single; other texts unchanged.
QByteArray UnquoteText(const QByteArray &AsText);

// CR as \r, LF as \n, backslash as \\, other bytes outside 0x20..0x7E as \xHH.
QByteArray EscapeText(const QByteArray &AsBytes);

// Writes one line to stdout and flushes it, so a test reading the pipe sees it at once.
void TraceLine(const QByteArray &AsLine);
// From now on every trace line begins with the time of the monotonic clock in milliseconds (with
// three decimals) and a space: the same clock in every process, so that the traces of several
// simulators can be merged and the gaps between one module's datagrams measured.
void StampTraceLines();
