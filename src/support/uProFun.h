#pragma once
// Small text, byte and host helpers whose exact behaviour at the edges the callers rely on.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

// Raised by HexToBytes for a pair of characters that is not hexadecimal.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

bool StrContains(const QString &AsText, const QString &AsSub);
QString StrRemoveAll(const QString &AsText, const QString &AsSub);
QString StrRemoveEach(const QString &AsText, const QStringList &AsSubs);
bool AnsiStartsWith(const QByteArray &AsText, const QByteArray &AsPrefix);
bool AnsiEndsWith(const QByteArray &AsText, const QByteArray &AsSuffix);

// The "system's 8-bit code page" of the tool is Latin-1: one character per byte, lossless.
QByteArray ToAnsi(const QString &AsText);
QString FromAnsi(const QByteArray &AsBytes);

QString BytesToChars(const char *ABuf, int AiCount);
QString BufToHex(const char *ABuf, int AiCount, const QString &AsSep);
QString BytesToHex(const QByteArray &ABytes, const QString &AsSep);
QByteArray HexToBytes(const QString &AsHex); // throws EConvertError

bool IsMacText(const QString &AsText, const QString &AsPrefix = QString());
bool IsIPv4Text(const QString &AsText);
// An address as a user means it: four decimal numbers from 0 to 255 joined by single dots, no
// leading zeros, nothing around them (IsIPv4Text takes what a module's reply may hold).
bool IsPlainIPv4Text(const QString &AsText);
// The addresses of a list typed by a user, separated by commas, semicolons or spaces, each an
// IsPlainIPv4Text; false (AsBad: the first that is none) when one is not. An empty text is an
// empty list.
bool SplitIPv4List(const QString &AsText, QStringList &AList, QString *AsBad = nullptr);

// Splits at the delimiter and at CR and LF; empty pieces are dropped; a single or double quote
// opens a stretch, closed by the same quote, in which nothing splits (the quotes stay).
QStringList SplitByChar(const QString &AsText, QChar AcDelim);
QStringList SplitByComma(const QString &AsText);
// The values of a command's value text, by position: split at the commas outside single or
// double quotes (the quotes stay), every position kept, an empty one too ("a,,c" is three values,
// the middle one empty). The empty text is one empty value. CR and LF are part of a value.
QStringList SplitValues(const QString &AsText);

// A pause that keeps the calling thread's event loop running: replies are handled, timers fire
// and the window repaints meanwhile. Only for the thread that owns the event loop.
void WaitMs(int AiMs);

// IPv4 addresses of the interfaces that are up, loopback excluded, in the kernel's order.
// Fills the list and returns its count; on failure returns 0 and leaves the list as it was.
int GetLocalIPv4List(QStringList &AList);
// The address of ALocal whose interface's subnet holds AsIp: where a module at AsIp is reached
// and reaches us. Empty when none is.
QString LocalIPv4OnSubnetOf(const QString &AsIp, const QStringList &ALocal);
// The subnet ("A.B.C.D/N") of a local interface whose network address (every host bit 0) AsIp
// is: an address no module holds. Empty when AsIp is none (subnets of /31 and /32 have none).
QString LocalSubnetNamedBy(const QString &AsIp);

// Full paths of the files (not directories) matching the file-name part of AsMask in the mask's
// directory, in the order the file system lists them; an empty list when the directory is missing.
void ListFilesByMask(QStringList &AList, const QString &AsMask);
