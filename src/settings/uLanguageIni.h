#pragma once
// The file format of Language.ini: a section per language, named by its decimal Windows language
// identifier and written in that language's code page (or UTF-16 as a whole), and the section of
// the English texts; the escapes of its keys and values. Bytes in, sections out, and back: no
// file access and no state here.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <vector>

// Windows language identifiers, as the sections of Language.ini and the System/Locale setting
// name the languages.
inline constexpr int32_t LangIdEnglishUS = 1033;
inline constexpr int32_t LangIdChineseSimplified = 2052;

// The default ANSI code page of the language identifier; 0 when it has none (the language is
// written in Unicode only) or is not known.
int LangIdCodePage(int32_t AiLangId);
// The language's own name for itself and its country, for example "Deutsch (Deutschland)";
// "<unknown>" for an identifier that is not known.
QString LangIdDisplayName(int32_t AiLangId);
// The identifier of the user's locale; the identifier of its language in another country when
// the country has none of its own; English (United States) when the language is not known.
int32_t SystemDefaultLangId();
// 8-bit text in a Windows code page; a byte that starts no valid character becomes U+FFFD. An
// unknown code page reads as Windows-1252.
QString DecodeCodePage(const QByteArray &ABytes, int AiCodePage);

// A value of Language.ini as stored (escaped and in double quotes) and as text. Reading undoes the
// escapes (space-backslash-n, either case of n, is a line break CR LF; backslash-backslash-n is
// backslash-n) and then drops the first and the last character, the quotes. Writing is the
// reverse; a lone CR or LF is written as a line break, since only CR LF has an escape.
QString LangValueToText(const QString &AsValue);
QString LangTextToValue(const QString &AsText);
// A key of Language.ini as stored and as text. Keys come from the catalogue too, so a key may hold
// what the file would read otherwise: an equals sign, a line break, blanks at either end, a ";"
// or "[" at its start. Such characters, and the backslash, are stored as a backslash and two
// hexadecimal digits (";a=b" is "\3Ba\3Db"); any other key is stored as it stands. Reading turns
// each backslash with two hexadecimal digits back into its character and keeps any other.
QString LangKeyToText(const QString &AsKey);
QString LangTextToKey(const QString &AsText);

// The section of Language.ini that holds the English texts. It is read and written back but is
// not a language.
inline const QString CustomResSection = QStringLiteral("Custom Resource Strings");

// A section's entries in file order; keys are compared without regard to letter case.
class TLangEntries
{
public:
    bool Contains(const QString &AsKey) const;
    QString Value(const QString &AsKey) const;
    void Set(const QString &AsKey, const QString &AsText);
    const QList<QPair<QString, QString>> &Items() const { return FItems; }

private:
    QList<QPair<QString, QString>> FItems;
    QHash<QString, qsizetype> FIndex;
};

struct TrLangSection
{
    int32_t iLangId;
    TLangEntries Entries;
};

// What Language.ini holds: the languages in file order (a language named twice counts once, the
// first), and the English texts.
struct TrLanguageIni
{
    std::vector<TrLangSection> Languages;
    TLangEntries Custom;
};

// UTF-16 LE when the bytes begin with its byte-order mark (UTF-8 likewise after its own mark);
// otherwise every language section in the ANSI code page of its identifier (Windows-1252 when
// the identifier has none) and "Custom Resource Strings" in Windows-1252. Sections that are
// neither are skipped.
TrLanguageIni ParseLanguageIni(const QByteArray &ABytes);
// UTF-16 LE with a byte-order mark: every language in order, then "Custom Resource Strings";
// each section followed by an empty line.
QByteArray WriteLanguageIni(const TrLanguageIni &ADoc);

// The identifiers name the same language: equal, or known identifiers that differ only in their
// sort order. Unknown identifiers all read "<unknown>" but are no same language.
bool SameLanguage(int32_t AiLangIdA, int32_t AiLangIdB);
