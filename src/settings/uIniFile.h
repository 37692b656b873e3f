#pragma once
// A Windows-style INI file: "[Section]" headers, then "Key=Value" lines. Sections and keys are
// looked up without regard to letter case; the first of several equal sections or keys counts.
// Everything the reader does not understand (comments, blank lines, stray text) is kept, so a
// save changes only the lines that were written and the file keeps its layout otherwise.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Settings files are small; a larger file is read only up to this size, so that a damaged or
// foreign file cannot make the reader grow without bound. A file read only in part is never
// saved over, so that what lay beyond the bound is not lost.
inline constexpr qsizetype IniMaxFileSize = 4 * 1024 * 1024;

// Bytes of a regular file, at most IniMaxFileSize of them; empty when the file is missing, is
// not a regular file (a directory, a pipe, a device) or cannot be read. AbWhole, when given, is
// false when the file holds more than that.
QByteArray ReadIniBytes(const QString &AsFileName, bool *AbWhole = nullptr);
// The warning for a file that was read only in part and is therefore not saved.
QString IniReadInPartText(const QString &AsFileName);
// Replaces the file by a temporary file in the same directory renamed over it, so that a crash
// during the save leaves either the old or the new file, never a truncated one.
bool WriteIniBytes(const QString &AsFileName, const QByteArray &ABytes);

// The path of Cfg.ini: the directory of the running executable AsExeFileName, then "Cfg.ini".
QString GetCfgIniPath(const QString &AsExeFileName);

// Decimal, or hexadecimal after "0x" or "$" (hexadecimal takes the full 32-bit pattern, so "$FFFFFFFF"
// is -1), with an optional sign; surrounding blanks are ignored. False when the text is no such number.
bool IniTextToInt(const QString &AsText, int32_t &AiValue);

using TIniValues = QList<QPair<QString, QString>>;

class TIniFile
{
public:
    // How the text is stored; a file is written back the way it was read.
    enum TIniEncoding : uint8_t { ieUtf8, ieUtf8Bom, ieUtf16LeBom };

    TIniFile() = default;
    // Reads the file; a missing or unreadable file gives an empty INI that UpdateFile creates.
    explicit TIniFile(const QString &AsFileName);

    const QString &FileName() const { return FFileName; }
    // False when the file was larger than IniMaxFileSize and only its beginning was read.
    bool bReadWhole() const { return FbReadWhole; }

    // UTF-16 LE after its byte-order mark, UTF-8 after its byte-order mark; otherwise UTF-8 when
    // the bytes are valid UTF-8 and Latin-1 (one character per byte, lossless) when they are not.
    static QString DecodeText(const QByteArray &ABytes, TIniEncoding *AEncoding = nullptr);

    void SetText(const QString &AsText);
    QString Text() const;
    QByteArray Bytes() const;

    QStringList Sections() const;
    bool SectionExists(const QString &AsSection) const;
    bool ValueExists(const QString &AsSection, const QString &AsKey) const;
    // The section's keys with their values in file order, each key once (its first occurrence).
    TIniValues ReadSectionValues(const QString &AsSection) const;

    QString ReadString(const QString &AsSection, const QString &AsKey, const QString &AsDefault) const;
    // The default when the key is missing or its value is not a number (IniTextToInt).
    int32_t ReadInteger(const QString &AsSection, const QString &AsKey, int32_t AiDefault) const;
    // An integer with the default 1 or 0; any value other than 0 is true.
    bool ReadBool(const QString &AsSection, const QString &AsKey, bool AbDefault) const;

    // Replaces the key's value, or adds the key after the section's last key, or adds the section
    // at the end of the file.
    void WriteString(const QString &AsSection, const QString &AsKey, const QString &AsValue);
    void WriteInteger(const QString &AsSection, const QString &AsKey, int32_t AiValue);
    void WriteBool(const QString &AsSection, const QString &AsKey, bool AbValue);

    // Writes the text to FileName (WriteIniBytes). A file that was read only in part is left as
    // it is, with a warning: false.
    bool UpdateFile() const;

private:
    enum TIniLineKind : uint8_t { lkOther, lkSection, lkKey };
    struct TIniLine
    {
        QString sText;          // the line as read or written, without its line break
        TIniLineKind Kind = lkOther;
        qsizetype iNameEnd = 0; // key: where the key ends before the equals sign
    };
    struct TIniSection
    {
        QString sName;                // empty for the lines before the first header
        std::vector<TIniLine> Lines;  // the header first, when there is one
    };

    static TIniLine ParseLine(const QString &AsText, QString *AsName);
    static QString KeyOf(const TIniLine &ALine);
    static QString ValueOf(const TIniLine &ALine);
    const TIniSection *FindSection(const QString &AsSection) const;
    const TIniLine *FindKey(const TIniSection &ASection, const QString &AsKey) const;

    QString FFileName;
    bool FbReadWhole = true;
    TIniEncoding FEncoding = ieUtf8;
    QString FsLineBreak = QStringLiteral("\r\n");
    std::vector<TIniSection> FSections;       // the first holds the lines before any header
    QHash<QString, size_t> FIndex;             // case-folded name -> first section of that name
};
