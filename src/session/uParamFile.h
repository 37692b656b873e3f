#pragma once
// Parameter set files: a list of AT save commands, one a line, so that a set of parameter values
// can be kept and later sent to any number of modules. Written as UTF-16 little-endian with a
// byte-order mark and CR LF after every line; read as UTF-16 little-endian with or without it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A parameter file that cannot be written or read; the message names the file and the cause.
class EParamFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The line of a command and its values, given as comma text (JoinCommaText): "AT+" word "="
// values, the save command without its final CR.
QString ParamFileLine(const QString &AsCmdWord, const QString &AsParams);

// The lines of a text: a line ends at CR LF, CR or LF; a line break at the very end starts no
// further line, and the empty text has none.
QStringList TextLines(const QString &AsText);

// The file's bytes: the byte-order mark, then every line in UTF-16 LE followed by CR LF.
QByteArray ParamFileBytes(const QStringList &ALines);
// The text of a file's bytes: UTF-16 LE, a leading byte-order mark dropped, an odd last byte
// ignored. Bytes in another encoding come out garbled, not refused.
QString ParamFileText(const QByteArray &ABytes);

// Replaces the file atomically: a write that fails leaves an existing file whole. Throws
// EParamFileError.
void WriteParamFile(const QString &AsFileName, const QStringList &ALines);
// Throws EParamFileError.
QString ReadParamFile(const QString &AsFileName);
