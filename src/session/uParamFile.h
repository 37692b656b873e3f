#pragma once
// Parameter set files: a list of AT save commands, one a line, so that a set of parameter values
// can be kept and later sent to any number of modules. Written as UTF-16 little-endian with a
// byte-order mark and CR LF after every line. Read as the tool writes them, and as text editors
// write them (UTF-8, with or without its mark); a file in neither is refused, never guessed at.

#include "model/uWireText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

class TOrders;

// A parameter file that cannot be written or read; the message names the file and the cause.
class EParamFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The line of a command and its values, given as comma text (JoinCommaText): "AT+" word "="
// values, the save command without its final CR.
QString ParamFileLine(const QString &AsCmdWord, const QString &AsParams);

// The command word and the values (comma text) of a save command's text, "AT+" word "=" values,
// with or without its final CR ("AT+" in any letter case). False for any other text.
bool SaveLineParts(const QString &AsLine, QString &AsCmdWord, QString &AsValues);

// The lines of a text: a line ends at CR LF, CR or LF; a line break at the very end starts no
// further line, and the empty text has none.
QStringList TextLines(const QString &AsText);

// The lines of a text that an import sends: its lines without the blank (or whitespace-only)
// ones at the end, which belong to no command (a bare CR LF tells a module nothing). Blank lines
// between commands stay, so that the lines keep their numbers.
QStringList ImportLines(const QString &AsText);

// The first line of ALines that holds a character a module cannot be sent as written
// (FindUnsendable): its number, counting from 1, and the character; iLine 0 when every line can
// go. Lines are sent as they stand, so such a line is refused whole before anything is sent.
struct TrUnsendableLine
{
    int iLine = 0;
    TrUnsendable Char;
};
TrUnsendableLine FindUnsendableLine(const QStringList &ALines);

// The file's bytes: the byte-order mark, then every line in UTF-16 LE followed by CR LF.
QByteArray ParamFileBytes(const QStringList &ALines);
// The text of a file's bytes, its byte-order mark dropped: UTF-16 LE (or BE) after its mark;
// UTF-8 after its mark; without a mark, UTF-8 when the bytes are valid UTF-8 and hold no NUL
// (ASCII text in UTF-16 always does), else UTF-16 LE when they hold NULs and decode as UTF-16.
// False when the bytes are none of these (AText is then empty).
bool ParamFileText(const QByteArray &ABytes, QString &AText);

// Replaces the file atomically: a write that fails leaves an existing file whole. Throws
// EParamFileError.
void WriteParamFile(const QString &AsFileName, const QStringList &ALines);
// Throws EParamFileError, also for a file that is not text in UTF-16 or UTF-8.
QString ReadParamFile(const QString &AsFileName);

// What a parameter file holds for some commands of a device: the line of each command the module
// reported its values for (read, or written with its OK since), in the order asked, and the
// commands it did not (no reply, an error reply, not read at all, not a command of the device).
struct TrParamExport
{
    QStringList Lines;
    QStringList Unread;
};
TrParamExport ParamExport(const TOrders &AOrders, const QStringList &AWords);

// Writes the parameter file of the commands AWords of AOrders. Throws EParamFileError, naming
// the file and the commands, when a command's values were not reported by the module: a file
// never holds values the module was not seen to have. The number of lines written.
int WriteExportFile(const QString &AsFileName, const TOrders &AOrders, const QStringList &AWords);
