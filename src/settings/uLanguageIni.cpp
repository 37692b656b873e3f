#include "settings/uLanguageIni.h"

#include "settings/uIniFile.h"

#include <QLocale>
#include <QSet>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>

namespace {

// Windows language identifiers with their locale and default ANSI code page (0: Unicode only).
struct TLangIdInfo
{
    int32_t iLangId;
    const char *sLocale;
    int iCodePage;
};

constexpr TLangIdInfo LangIdTable[] = {
    {1025, "ar_SA", 1256}, {1026, "bg_BG", 1251}, {1027, "ca_ES", 1252}, {1028, "zh_TW", 950},
    {1029, "cs_CZ", 1250}, {1030, "da_DK", 1252}, {1031, "de_DE", 1252}, {1032, "el_GR", 1253},
    {1033, "en_US", 1252}, {1035, "fi_FI", 1252}, {1036, "fr_FR", 1252}, {1037, "he_IL", 1255},
    {1038, "hu_HU", 1250}, {1040, "it_IT", 1252}, {1041, "ja_JP", 932},  {1042, "ko_KR", 949},
    {1043, "nl_NL", 1252}, {1044, "nb_NO", 1252}, {1045, "pl_PL", 1250}, {1046, "pt_BR", 1252},
    {1048, "ro_RO", 1250}, {1049, "ru_RU", 1251}, {1050, "hr_HR", 1250}, {1051, "sk_SK", 1250},
    {1053, "sv_SE", 1252}, {1054, "th_TH", 874},  {1055, "tr_TR", 1254}, {1057, "id_ID", 1252},
    {1058, "uk_UA", 1251}, {1060, "sl_SI", 1250}, {1061, "et_EE", 1257}, {1062, "lv_LV", 1257},
    {1063, "lt_LT", 1257}, {1066, "vi_VN", 1258}, {1081, "hi_IN", 0},    {2052, "zh_CN", 936},
    {2057, "en_GB", 1252}, {2070, "pt_PT", 1252}, {3076, "zh_HK", 950},  {3082, "es_ES", 1252},
    {4100, "zh_SG", 936},
};

// The code page of the system's 8-bit text, for languages without one of their own.
constexpr int SystemAnsiCodePage = 1252;

const TLangIdInfo *FindLangId(int32_t AiLangId)
{
    // A locale identifier carries its language identifier in the low 16 bits and a sort order
    // in the 4 bits above; higher bits are reserved.
    if (AiLangId <= 0 || AiLangId > 0xFFFFF)
        return nullptr;
    for (const TLangIdInfo &info : LangIdTable)
        if (info.iLangId == (AiLangId & 0xFFFF))
            return &info;
    return nullptr;
}

// A decimal section name, as the languages' sections are named.
bool SectionLangId(const QString &AsName, int32_t &AiLangId)
{
    if (AsName.isEmpty() || AsName.size() > 10)
        return false;
    for (QChar c : AsName)
        if (c < u'0' || c > u'9')
            return false;
    const qint64 id = AsName.toLongLong();
    if (id <= 0 || id > INT32_MAX)
        return false;
    AiLangId = int32_t(id);
    return true;
}

// Converts 8-bit text of one code page to Unicode; one converter serves a whole section.
class TAnsiDecoder
{
public:
    explicit TAnsiDecoder(int AiCodePage)
        : FCd(iconv_open("UTF-8", QByteArray("CP" + QByteArray::number(AiCodePage)).constData()))
    {
        if (FCd == InvalidCd)
            FCd = iconv_open("UTF-8", "CP1252");
    }
    ~TAnsiDecoder()
    {
        if (FCd != InvalidCd)
            iconv_close(FCd);
    }
    TAnsiDecoder(const TAnsiDecoder &) = delete;
    TAnsiDecoder &operator=(const TAnsiDecoder &) = delete;

    QString Decode(const QByteArray &ABytes)
    {
        if (FCd == InvalidCd)
            return QString::fromLatin1(ABytes);
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        // No character of these code pages takes more than 3 bytes of UTF-8, nor does U+FFFD.
        QByteArray out(ABytes.size() * 3 + 4, Qt::Uninitialized);
        char *in = const_cast<char *>(ABytes.constData()); // iconv does not write its input
        size_t inLeft = size_t(ABytes.size());
        char *to = out.data();
        size_t toLeft = size_t(out.size());
        while (inLeft > 0) {
            if (iconv(FCd, &in, &inLeft, &to, &toLeft) != size_t(-1))
                break;
            if (errno == E2BIG || toLeft < 3)
                break; // cannot happen with the size above; never loop on it
            // An invalid or cut-off sequence: one replacement character, then the next byte.
            memcpy(to, "\xEF\xBF\xBD", 3);
            to += 3;
            toLeft -= 3;
            ++in;
            --inLeft;
            iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        }
        out.truncate(qsizetype(to - out.constData()));
        return QString::fromUtf8(out);
    }

private:
    static inline const iconv_t InvalidCd = iconv_t(-1);
    iconv_t FCd;
};

QString NormalizeLineBreaks(const QString &AsText)
{
    QString s = AsText;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return s;
}

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool IsLetterN(QChar c)
{
    return c == u'n' || c == u'N';
}

// Every backslash-n (either case) gets one more backslash before it, or one fewer: the two
// directions of the escape of a literal backslash-n, left to right without overlap.
QString AddBackslashBeforeN(const QString &s)
{
    QString r;
    r.reserve(s.size() + s.size() / 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size() && IsLetterN(s[i + 1]))
            r += u'\\';
        r += s[i];
    }
    return r;
}

QString DropBackslashBeforeN(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 2 < s.size() && s[i + 1] == u'\\' && IsLetterN(s[i + 2]))
            ++i;
        r += s[i];
    }
    return r;
}

} // namespace

int LangIdCodePage(int32_t AiLangId)
{
    const TLangIdInfo *info = FindLangId(AiLangId);
    return info ? info->iCodePage : 0;
}

QString LangIdDisplayName(int32_t AiLangId)
{
    const TLangIdInfo *info = FindLangId(AiLangId);
    if (!info)
        return QStringLiteral("<unknown>");
    const QLocale locale(QString::fromLatin1(info->sLocale));
    return QStringLiteral("%1 (%2)").arg(locale.nativeLanguageName(), locale.nativeTerritoryName());
}

int32_t SystemDefaultLangId()
{
    const QLocale system = QLocale::system();
    const TLangIdInfo *sameLanguage = nullptr;
    for (const TLangIdInfo &info : LangIdTable) {
        const QLocale locale(QString::fromLatin1(info.sLocale));
        if (locale.language() != system.language())
            continue;
        if (locale.territory() == system.territory())
            return info.iLangId;
        if (!sameLanguage)
            sameLanguage = &info;
    }
    return sameLanguage ? sameLanguage->iLangId : LangIdEnglishUS;
}

QString DecodeCodePage(const QByteArray &ABytes, int AiCodePage)
{
    return TAnsiDecoder(AiCodePage).Decode(ABytes);
}

QString LangValueToText(const QString &AsValue)
{
    QString s = AsValue;
    s.replace(QStringLiteral(" \\n"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    s = DropBackslashBeforeN(s);
    return s.size() >= 2 ? s.mid(1, s.size() - 2) : QString();
}

QString LangTextToValue(const QString &AsText)
{
    QString s = AddBackslashBeforeN(NormalizeLineBreaks(AsText));
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" \\n"));
    return u'"' + s + u'"';
}

QString LangKeyToText(const QString &AsKey)
{
    QString s;
    s.reserve(AsKey.size());
    for (qsizetype i = 0; i < AsKey.size(); ++i) {
        if (AsKey[i] == u'\\' && i + 2 < AsKey.size()) {
            const int hi = HexDigitValue(AsKey[i + 1]);
            const int lo = HexDigitValue(AsKey[i + 2]);
            if (hi >= 0 && lo >= 0) {
                s += QChar(char16_t(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        s += AsKey[i];
    }
    return s;
}

QString LangTextToKey(const QString &AsText)
{
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype first = 0;
    while (first < AsText.size() && isBlank(AsText[first]))
        ++first;
    qsizetype last = AsText.size();
    while (last > first && isBlank(AsText[last - 1]))
        --last;
    QString s;
    s.reserve(AsText.size());
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText[i];
        const bool escaped = c == u'=' || c == u'\\' || c == u'\r' || c == u'\n' || i < first || i >= last ||
                             (i == 0 && (c == u';' || c == u'['));
        if (escaped)
            s += QStringLiteral("\\%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            s += c;
    }
    return s;
}

bool TLangEntries::Contains(const QString &AsKey) const
{
    return FIndex.contains(AsKey.toCaseFolded());
}

QString TLangEntries::Value(const QString &AsKey) const
{
    const auto it = FIndex.constFind(AsKey.toCaseFolded());
    return it == FIndex.cend() ? QString() : FItems[*it].second;
}

void TLangEntries::Set(const QString &AsKey, const QString &AsText)
{
    const QString folded = AsKey.toCaseFolded();
    const auto it = FIndex.constFind(folded);
    if (it != FIndex.cend()) {
        FItems[*it].second = AsText;
        return;
    }
    FIndex.insert(folded, FItems.size());
    FItems.append({AsKey, AsText});
}

TrLanguageIni ParseLanguageIni(const QByteArray &ABytes)
{
    TrLanguageIni doc;
    // A Unicode file is decoded as a whole. Otherwise every byte becomes one Latin-1 character, so
    // that each section can be turned back into its bytes and decoded with its own code page:
    // headers, keys, equals signs and line breaks are ASCII in every code page, and a two-byte
    // character never holds a line break byte.
    const bool unicode = ABytes.startsWith("\xFF\xFE") || ABytes.startsWith("\xEF\xBB\xBF");
    TIniFile ini;
    ini.SetText(unicode ? TIniFile::DecodeText(ABytes) : QString::fromLatin1(ABytes));

    QSet<int32_t> seen;
    std::map<int, std::unique_ptr<TAnsiDecoder>> decoders; // one per code page, not per section
    for (const QString &name : ini.Sections()) {
        TLangEntries *entries = nullptr;
        int codePage = SystemAnsiCodePage;
        int32_t langId = 0;
        if (name.compare(CustomResSection, Qt::CaseInsensitive) == 0) {
            entries = &doc.Custom;
        } else if (SectionLangId(name, langId)) {
            if (seen.contains(langId))
                continue; // "2052" and "02052": the first counts, as for equal section names
            seen.insert(langId);
            if (const int own = LangIdCodePage(langId))
                codePage = own;
            doc.Languages.push_back(TrLangSection{langId, {}});
            entries = &doc.Languages.back().Entries;
        } else {
            continue; // neither a language nor the English texts
        }
        std::unique_ptr<TAnsiDecoder> &decoder = decoders[codePage];
        if (!decoder)
            decoder = std::make_unique<TAnsiDecoder>(codePage);
        const auto decode = [&](const QString &s) {
            return unicode ? s : decoder->Decode(s.toLatin1());
        };
        // The escapes are undone after decoding: a trail byte of a two-byte character may be a
        // backslash.
        for (const auto &[key, value] : ini.ReadSectionValues(name)) {
            // Keys that read alike once decoded: the first counts, as for keys of equal bytes.
            const QString text = LangKeyToText(decode(key));
            if (!entries->Contains(text))
                entries->Set(text, LangValueToText(decode(value)));
        }
    }
    return doc;
}

QByteArray WriteLanguageIni(const TrLanguageIni &ADoc)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    const auto writeSection = [&](const QString &AsName, const TLangEntries &AEntries) {
        text += u'[' + AsName + u']' + crlf;
        for (const auto &[key, value] : AEntries.Items())
            text += LangTextToKey(key) + u'=' + LangTextToValue(value) + crlf;
        text += crlf;
    };
    for (const TrLangSection &language : ADoc.Languages)
        writeSection(QString::number(language.iLangId), language.Entries);
    writeSection(CustomResSection, ADoc.Custom);

    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder(text));
}

bool SameLanguage(int32_t AiLangIdA, int32_t AiLangIdB)
{
    if (AiLangIdA == AiLangIdB)
        return true;
    const TLangIdInfo *a = FindLangId(AiLangIdA);
    return a && FindLangId(AiLangIdB) == a;
}
