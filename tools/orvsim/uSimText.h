#pragma once
// Small text helpers of the simulator and its trace output on stdout.

#include <QByteArray>
#include <QList>

#include <ctime>

// Splits at commas that are not inside double quotes; quotes stay, empty pieces stay.
// An empty text gives no pieces.
QList<QByteArray> SplitOutsideQuotes(const QByteArray &AsText);

// The text inside enclosing double quotes with doubled quotes made single; other texts unchanged.
QByteArray UnquoteText(const QByteArray &AsText);

// CR as \r, LF as \n, backslash as \\, other bytes outside 0x20..0x7E as \xHH.
QByteArray EscapeText(const QByteArray &AsBytes);

// Writes one line to stdout and flushes it, so a test reading the pipe sees it at once. When the
// lines are stamped, AAt is the line's time (a datagram's arrival); null: now.
void TraceLine(const QByteArray &AsLine, const timespec *AAt = nullptr);
// From now on every trace line begins with the system clock's time in milliseconds (with three
// decimals) and a space: the same clock in every process, so that the traces of several
// simulators can be merged and the gaps between one module's datagrams measured.
void StampTraceLines();
bool TraceLinesStamped();
// The kernel's time of arrival of the datagram last read from the UDP socket AiFd, on the system
// clock: what the stamp of its trace line should be, since the simulator may read it late. The
// kernel stamps a socket's datagrams once asked for the first time: EnableArrivalTimes right
// after the bind. False when the kernel has no time for it.
void EnableArrivalTimes(int AiFd);
bool ArrivalTime(int AiFd, timespec &ATime);
