/*
 * Splits and unquotes option text, escapes bytes for trace output, and writes trace lines to
 * stdout, prefixed with a real-time millisecond stamp once StampTraceLines sets a file-local flag.
 */
#include "uSimText.h"

#include <ctime>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstdio>

QList<QByteArray> SplitOutsideQuotes(const QByteArray &AsText) {
  QList<QByteArray> pieces;
  if (AsText.isEmpty())
    return pieces;
  QByteArray piece;
  bool bQuoted = false;
  for (const char c : AsText) {
    // The quote toggles before the comma test and is kept in the piece, so a,"b,c" gives a and
    // "b,c".
    if (c == '"')
      bQuoted = !bQuoted;
    if (c == ',' && !bQuoted) {
      pieces.append(piece);
      piece.clear();
    } else {
      piece.append(c);
    }
  }
  // The last piece always goes in, so "a," gives "a" and an empty piece.
  pieces.append(piece);
  return pieces;
}

QByteArray UnquoteText(const QByteArray &AsText) {
  if (AsText.size() < 2 || !AsText.startsWith('"') || !AsText.endsWith('"'))
    return AsText;
  QByteArray inner = AsText.mid(1, AsText.size() - 2);
  return inner.replace("\"\"", "\"");
}

QByteArray EscapeText(const QByteArray &AsBytes) {
  QByteArray out;
  out.reserve(AsBytes.size());
  for (const char c : AsBytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else if (b < 0x20 || b > 0x7E)
      out += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
    else
      out += c;
  }
  return out;
}

namespace {
bool GbStampTrace = false;
}

void StampTraceLines() { GbStampTrace = true; }

bool TraceLinesStamped() { return GbStampTrace; }

void EnableArrivalTimes(int AiFd) {
  timespec unused{};
  ioctl(AiFd, SIOCGSTAMPNS, &unused);
}

bool ArrivalTime(int AiFd, timespec &ATime) { return ioctl(AiFd, SIOCGSTAMPNS, &ATime) == 0; }

void TraceLine(const QByteArray &AsLine, const timespec *AAt) {
  if (GbStampTrace) {
    timespec now{};
    if (AAt)
      now = *AAt;
    else
      clock_gettime(CLOCK_REALTIME, &now);
    // Milliseconds, then the microseconds within that millisecond as three decimals: tv_sec 5 and
    // tv_nsec 123456789 give "5123.456 ".
    std::fprintf(stdout, "%lld.%03ld ", static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                 (now.tv_nsec / 1000) % 1000);
  }
  std::fwrite(AsLine.constData(), 1, static_cast<size_t>(AsLine.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
