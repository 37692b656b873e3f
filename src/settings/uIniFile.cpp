/*
 * Reads an INI file's bytes under a size bound, decodes them by their byte-order mark and splits
 * the text into sections of lines that keep their exact text. This lets Text and Bytes rebuild the
 * file in its encoding and line break. SetText fills FSections and FIndex, which every lookup
 * relies on: FindSection goes through FIndex by case-folded name, and FindKey scans one section's
 * lines in order. Writes replace or insert single lines and keep FIndex pointing at the first
 * section of each name. UpdateFile refuses to save a file that was read only in part.
 */
#include "settings/uIniFile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray Utf16LeBom("\xFF\xFE", 2);

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Blanks around names and values do not count, as in Windows; other characters (NUL, NBSP,
// control characters) are kept, so no byte of a value is lost.
QStringView TrimBlanks(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    // Only spaces and tabs are stripped: "\t a \t" becomes "a", and a blank-only text becomes
    // empty.
    while (from < to && IsBlank(s[from]))
        ++from;
    while (to > from && IsBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

QString FoldName(QStringView s)
{
    return s.toString().toCaseFolded();
}

// A value or key that held a line break would split its own line.
QString OneLine(const QString &s)
{
    // Each CR and each LF becomes one space, so "a\r\nb" turns into "a  b" with two spaces and the
    // entry stays on one line.
    QString r = s;
    r.replace(u'\r', u' ');
    r.replace(u'\n', u' ');
    return r;
}

} // namespace

QByteArray ReadIniBytes(const QString &AsFileName, bool *AbWhole)
{
    // Set to true first, so it stays true on the early returns for a missing, irregular or
    // unreadable file.
    if (AbWhole)
        *AbWhole = true;
    // Only regular files: opening a pipe would block and a device could be endless.
    if (!QFileInfo(AsFileName).isFile())
        return {};
    QFile f(AsFileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One byte more than the bound tells a file that fits from one that does not.
    QByteArray bytes = f.read(IniMaxFileSize + 1);
    // With the 4 MiB bound, any larger file reads 4 MiB plus one byte and is cut back to exactly 4
    // MiB.
    if (bytes.size() > IniMaxFileSize) {
        bytes.truncate(IniMaxFileSize);
        if (AbWhole)
            *AbWhole = false;
    }
    return bytes;
}

QString IniReadInPartText(const QString &AsFileName)
{
    // %2 is the bound in whole MiB, 4 for 4 * 1024 * 1024.
    return QStringLiteral("%1 is larger than %2 MiB and was read only in part: it is not saved over")
        .arg(AsFileName)
        .arg(IniMaxFileSize / (1024 * 1024));
}

bool WriteIniBytes(const QString &AsFileName, const QByteArray &ABytes)
{
    QSaveFile f(AsFileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // On a short write the temporary file is discarded and the old file stays untouched; commit
    // renames it over the target only after everything was written.
    if (f.write(ABytes) != ABytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

QString GetCfgIniPath(const QString &AsExeFileName)
{
    return QFileInfo(AsExeFileName).absolutePath() + QStringLiteral("/Cfg.ini");
}

bool IniTextToInt(const QString &AsText, int32_t &AiValue)
{
    const QStringView s = TrimBlanks(AsText);
    qsizetype i = 0;
    bool negative = false;
    // At most one sign, and only before the hexadecimal prefix: "-$10" is accepted, "$-10" is not.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A bare sign or prefix such as "-", "$" or "0x" has no digits and is rejected.
    if (i == s.size())
        return false;
    // Decimal must fit a signed 32-bit integer; hexadecimal may use all 32 bits.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return false;
        v = v * uint64_t(base) + uint64_t(digit);
        // Checking after every digit keeps v at most limit * 16 + 15, so the 64-bit accumulator
        // cannot overflow however many digits follow.
        if (v > limit)
            return false;
    }
    // The sign is applied in wrapping unsigned arithmetic: "-$1" gives 0xFFFFFFFF, that is -1, and
    // "-2147483648" gives 0x80000000 without signed overflow.
    const uint32_t bits = negative ? uint32_t(0) - uint32_t(v) : uint32_t(v);
    AiValue = int32_t(bits);
    return true;
}

TIniFile::TIniFile(const QString &AsFileName)
    : FFileName(AsFileName)
{
    // FbReadWhole and FEncoding are taken from the read before SetText splits the decoded text.
    SetText(DecodeText(ReadIniBytes(AsFileName, &FbReadWhole), &FEncoding));
}

QString TIniFile::DecodeText(const QByteArray &ABytes, TIniEncoding *AEncoding)
{
    TIniEncoding encoding = ieUtf8;
    QString text;
    if (ABytes.startsWith(Utf16LeBom)) {
        encoding = ieUtf16LeBom;
        // Unpaired surrogates pass through and an odd last byte is dropped: nothing here fails.
        QStringDecoder decoder(QStringConverter::Utf16LE);
        text = decoder(QByteArrayView(ABytes).sliced(Utf16LeBom.size()));
    } else if (ABytes.startsWith(Utf8Bom)) {
        encoding = ieUtf8Bom;
        text = QString::fromUtf8(QByteArrayView(ABytes).sliced(Utf8Bom.size()));
    } else {
        // Stateless: a sequence cut off at the end is an error too, not left pending.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = decoder(ABytes);
        if (decoder.hasError())
            text = QString::fromLatin1(ABytes);
    }
    if (AEncoding)
        *AEncoding = encoding;
    return text;
}

TIniFile::TIniLine TIniFile::ParseLine(const QString &AsText, QString *AsName)
{
    TIniLine line;
    line.sText = AsText;
    const QStringView t = TrimBlanks(AsText);
    // A line starting with '[' is a section only when a ']' follows, and text after the ']' is
    // ignored. "[abc" stays lkOther, and "[]" is a section with an empty name.
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            line.Kind = lkSection;
            *AsName = TrimBlanks(t.mid(1, close - 1)).toString();
        }
        return line;
    }
    if (t.startsWith(u';'))
        return line;
    // The first '=' splits the name from the value: in "a=b=c" the key is "a" and the value is
    // "b=c", and "=x" with an empty name stays lkOther. iNameEnd indexes the untrimmed line
    // because KeyOf and ValueOf slice sText.
    const qsizetype eq = AsText.indexOf(u'=');
    if (eq >= 0 && !TrimBlanks(QStringView(AsText).left(eq)).isEmpty()) {
        line.Kind = lkKey;
        line.iNameEnd = eq;
    }
    return line;
}

QString TIniFile::KeyOf(const TIniLine &ALine)
{
    return TrimBlanks(QStringView(ALine.sText).left(ALine.iNameEnd)).toString();
}

QString TIniFile::ValueOf(const TIniLine &ALine)
{
    return TrimBlanks(QStringView(ALine.sText).mid(ALine.iNameEnd + 1)).toString();
}

void TIniFile::SetText(const QString &AsText)
{
    FSections.clear();
    FIndex.clear();
    FSections.emplace_back(); // the lines before the first header
    // CR LF stays the line break unless the first break found is a lone LF; a lone CR found first
    // also keeps CR LF.
    FsLineBreak = QStringLiteral("\r\n");
    bool breakSeen = false;

    qsizetype from = 0;
    const qsizetype n = AsText.size();
    // A final line break yields no empty last line, since the loop stops at n; an empty text
    // leaves only the empty leading section.
    while (from < n) {
        // A line ends at CR LF, at a lone CR or at a lone LF.
        qsizetype end = from;
        while (end < n && AsText[end] != u'\r' && AsText[end] != u'\n')
            ++end;
        qsizetype next = end;
        if (end < n) {
            // A CR directly followed by LF is one break and skips both characters.
            const bool crlf = AsText[end] == u'\r' && end + 1 < n && AsText[end + 1] == u'\n';
            next = end + (crlf ? 2 : 1);
            if (!breakSeen) {
                breakSeen = true;
                if (AsText[end] == u'\n')
                    FsLineBreak = QStringLiteral("\n");
            }
        }
        QString name;
        TIniLine line = ParseLine(AsText.mid(from, end - from), &name);
        if (line.Kind == lkSection) {
            // The first section of a name is the one that counts.
            const QString folded = FoldName(name);
            // Later sections of the same name are still stored and written back, but FIndex never
            // points at them, so lookups and writes miss them.
            if (!FIndex.contains(folded))
                FIndex.insert(folded, FSections.size());
            FSections.push_back(TIniSection{name, {}});
        }
        // A header line goes into the section it opens, as that section's first line.
        FSections.back().Lines.push_back(std::move(line));
        from = next;
    }
}

QString TIniFile::Text() const
{
    QString text;
    for (const TIniSection &section : FSections)
        for (const TIniLine &line : section.Lines) {
            // Every line, the last one included, is followed by FsLineBreak, so a file without a
            // final break gains one.
            text += line.sText;
            text += FsLineBreak;
        }
    return text;
}

QByteArray TIniFile::Bytes() const
{
    switch (FEncoding) {
    case ieUtf16LeBom: {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        // Without the WriteBom flag the encoder writes no mark, so the mark is prepended here.
        return Utf16LeBom + QByteArray(encoder(Text()));
    }
    case ieUtf8Bom:
        return Utf8Bom + Text().toUtf8();
    case ieUtf8:
        break;
    }
    return Text().toUtf8();
}

const TIniFile::TIniSection *TIniFile::FindSection(const QString &AsSection) const
{
    const auto it = FIndex.constFind(FoldName(AsSection));
    // FIndex holds positions in FSections, and the returned pointer stays valid only until
    // FSections grows, as it does when WriteString adds a section.
    return it == FIndex.cend() ? nullptr : &FSections[*it];
}

const TIniFile::TIniLine *TIniFile::FindKey(const TIniSection &ASection, const QString &AsKey) const
{
    for (const TIniLine &line : ASection.Lines)
        if (line.Kind == lkKey && KeyOf(line).compare(AsKey, Qt::CaseInsensitive) == 0)
            return &line;
    return nullptr;
}

QStringList TIniFile::Sections() const
{
    QStringList names;
    // Index 0 is the headerless leading part. A later section of an already seen name is skipped
    // because FIndex holds that name's first position, so each name is listed once.
    for (size_t i = 1; i < FSections.size(); ++i)
        if (FIndex.value(FoldName(FSections[i].sName)) == i)
            names.append(FSections[i].sName);
    return names;
}

bool TIniFile::SectionExists(const QString &AsSection) const
{
    return FindSection(AsSection) != nullptr;
}

bool TIniFile::ValueExists(const QString &AsSection, const QString &AsKey) const
{
    const TIniSection *section = FindSection(AsSection);
    return section && FindKey(*section, AsKey);
}

TIniValues TIniFile::ReadSectionValues(const QString &AsSection) const
{
    TIniValues values;
    const TIniSection *section = FindSection(AsSection);
    if (!section)
        return values;
    QSet<QString> seen;
    for (const TIniLine &line : section->Lines) {
        if (line.Kind != lkKey)
            continue;
        QString key = KeyOf(line);
        if (!seen.contains(FoldName(key))) {
            seen.insert(FoldName(key));
            values.append({key, ValueOf(line)});
        }
    }
    return values;
}

QString TIniFile::ReadString(const QString &AsSection, const QString &AsKey,
                             const QString &AsDefault) const
{
    const TIniSection *section = FindSection(AsSection);
    const TIniLine *line = section ? FindKey(*section, AsKey) : nullptr;
    // A key that is present with an empty value gives the empty string, not AsDefault.
    return line ? ValueOf(*line) : AsDefault;
}

int32_t TIniFile::ReadInteger(const QString &AsSection, const QString &AsKey, int32_t AiDefault) const
{
    int32_t value = AiDefault;
    // An empty or non-numeric string fails IniTextToInt, so a missing key and bad text both give
    // AiDefault.
    return IniTextToInt(ReadString(AsSection, AsKey, QString()), value) ? value : AiDefault;
}

bool TIniFile::ReadBool(const QString &AsSection, const QString &AsKey, bool AbDefault) const
{
    // Any non-zero number reads as true, including "-1" and "$10"; "yes" is not a number and gives
    // the default.
    return ReadInteger(AsSection, AsKey, AbDefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &AsSection, const QString &AsKey, const QString &AsValue)
{
    const QString key = OneLine(AsKey);
    TIniLine entry;
    entry.sText = key + u'=' + OneLine(AsValue);
    entry.Kind = lkKey;
    entry.iNameEnd = key.size();

    if (const TIniSection *found = FindSection(AsSection)) {
        // The offset of the const pointer in FSections recovers the section for writing.
        TIniSection &section = FSections[size_t(found - FSections.data())];
        if (const TIniLine *line = FindKey(section, key)) {
            // The whole line is replaced, so the old spacing around '=' goes, and the key's
            // spelling becomes the one given here.
            section.Lines[size_t(line - section.Lines.data())] = std::move(entry);
            return;
        }
        // After the section's last key (or right after its header), so that blank lines and
        // comments that close the section stay where they are.
        size_t at = section.Lines.size();
        // at never drops below 1, so the entry cannot go before the header. For lines [header, k1,
        // blank, ;c], at ends at 2, right after k1.
        while (at > 1 && section.Lines[at - 1].Kind != lkKey)
            --at;
        section.Lines.insert(section.Lines.begin() + qsizetype(at), std::move(entry));
        return;
    }

    // A new section goes to the end of the file, set off from the text before it by a blank line.
    const TIniSection &last = FSections.back();
    // The blank line is added only when the file's last line has visible text; an empty file or
    // one ending in a blank line gets none.
    if (!last.Lines.empty() && !TrimBlanks(last.Lines.back().sText).isEmpty())
        FSections.back().Lines.push_back(TIniLine{});
    const QString name = OneLine(AsSection);
    TIniSection section{name, {}};
    section.Lines.push_back(TIniLine{u'[' + name + u']', lkSection, 0});
    section.Lines.push_back(std::move(entry));
    // The index is registered before push_back, so FSections.size() is the new section's own
    // position.
    FIndex.insert(FoldName(name), FSections.size());
    FSections.push_back(std::move(section));
}

void TIniFile::WriteInteger(const QString &AsSection, const QString &AsKey, int32_t AiValue)
{
    // QString::number writes plain decimal, which ReadInteger parses back.
    WriteString(AsSection, AsKey, QString::number(AiValue));
}

void TIniFile::WriteBool(const QString &AsSection, const QString &AsKey, bool AbValue)
{
    WriteString(AsSection, AsKey, AbValue ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::UpdateFile() const
{
    // Checked before Bytes is built, so a file read in part is never touched.
    if (!FbReadWhole) {
        qWarning().noquote() << IniReadInPartText(FFileName);
        return false;
    }
    return WriteIniBytes(FFileName, Bytes());
}
