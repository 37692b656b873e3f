// Language.ini and the resource strings: the built-in copy, reading by byte-order mark or by each
// language's code page, the value escapes, saving, the active language and the first start.

#include "settings/uIniFile.h"
#include "settings/uLanguageRes.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds a byte array from a string literal of N characters, dropping only the terminating NUL, so
// embedded zero bytes survive: Bytes("a\0b") gives 3 bytes, where a plain const char* constructor
// would stop at the first zero.
template <size_t N>
QByteArray Bytes(const char (&AText)[N])
{
    return QByteArray(AText, N - 1);
}

// Produces what a UTF-16 little-endian file with a byte-order mark holds: the two mark bytes, then
// the encoded text. This is the form LoadFromBytes reads whole, without choosing a code page per
// section.
QByteArray Utf16File(const QString &AsText)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return Bytes("\xFF\xFE") + QByteArray(encoder(AsText));
}

// Undoes Utf16File on the output of SaveToBytes. It checks for the little-endian mark without
// stopping the test, then decodes everything after those two bytes, so every test that calls it
// expects saving to write UTF-16LE with a mark.
QString FromUtf16File(const QByteArray &ABytes)
{
    EXPECT_TRUE(ABytes.startsWith("\xFF\xFE"));
    QStringDecoder decoder(QStringConverter::Utf16LE);
    return decoder(ABytes.mid(2));
}

// The text the active language gives the key, after activating AiLangId.
QString EntryOf(TLocalizer &ALocalizer, int32_t AiLangId, const QString &AsKey)
{
    ALocalizer.SetActiveLanguage(AiLangId);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; on a miss the test goes on with whatever ActiveEntry returns.
    EXPECT_TRUE(ALocalizer.ActiveHasEntry(AsKey)) << AiLangId << " " << AsKey.toStdString();
    return ALocalizer.ActiveEntry(AsKey);
}

// Lists the section identifiers in index order; comparisons against it therefore also check that
// languages keep their order in the file.
QList<int32_t> LanguageIds(const TLocalizer &ALocalizer)
{
    QList<int32_t> ids;
    for (int i = 0; i < ALocalizer.LanguageCount(); ++i)
        ids.append(ALocalizer.LanguageId(i));
    return ids;
}

const QString QueryFail = QStringLiteral("resQueryFail");

TEST(BuiltInCopy, HoldsEveryChineseTextAndTheEnglishTexts)
{
    TLocalizer localizer;
    // With no file at hand, the compiled-in strings must give exactly one language section, 2052,
    // holding the Chinese text of every resource string under its key.
    ASSERT_TRUE(localizer.LoadFromResource());
    ASSERT_EQ(LanguageIds(localizer), QList<int32_t>{2052});
    for (const TResString *res : AllResStrings)
        EXPECT_EQ(EntryOf(localizer, 2052, QString::fromUtf8(res->sKey)), QString::fromUtf8(res->sChinese));

    // The English section goes back out as it came in, one deliberate difference included.
    const QString saved = FromUtf16File(localizer.SaveToBytes());
    for (const TResString *res : AllResStrings) {
        const QString english = res == &resSelectedEffect
                                    ? QStringLiteral("Operation effect all selected devices.please SAVE after operate")
                                    : QString::fromUtf8(res->sEnglish);
        // Each English line has the form key="text" followed by CRLF. section(CustomResSection, 1)
        // keeps only the text after the section name, so a match in a language section cannot pass
        // this check.
        const QString line = QString::fromUtf8(res->sKey) + QStringLiteral("=\"") + english + QStringLiteral("\"\r\n");
        EXPECT_TRUE(saved.section(CustomResSection, 1).contains(line)) << line.toStdString();
    }
}

TEST(LanguageFile, Utf16WithByteOrderMarkIsReadWhole)
{
    TLocalizer localizer;
    // The input has blanks around one '=', an English section and a section named Notes. Of these,
    // only numeric headers may become languages.
    localizer.LoadFromBytes(Utf16File(QStringLiteral("[1049]\r\n"
                                                     "resQueryFail=\"Ошибка запроса\"\r\n"
                                                     "[2052]\r\n"
                                                     "resQueryFail = \"查询 \\n失败\"\r\n"
                                                     "resFailure=\"a\\\\nb\"\r\n"
                                                     "[Custom Resource Strings]\r\n"
                                                     "resQueryFail=\"Query fail\"\r\n"
                                                     "[Notes]\r\n"
                                                     "x=\"y\"\r\n")));
    // Only the two numeric headers count, in file order. The English and Notes sections add no
    // language.
    EXPECT_EQ(LanguageIds(localizer), (QList<int32_t>{1049, 2052}));
    EXPECT_EQ(EntryOf(localizer, 1049, QueryFail), QStringLiteral("Ошибка запроса"));
    // The blank before the backslash-n escape is part of the escape, so the text holds CRLF
    // directly after the first two characters.
    EXPECT_EQ(EntryOf(localizer, 2052, QueryFail), QStringLiteral("查询\r\n失败"));
    // Keys are looked up without regard to case. A doubled backslash reads back as a single one,
    // so what follows is kept as a literal backslash and n, not a line break.
    EXPECT_EQ(EntryOf(localizer, 2052, QStringLiteral("RESFAILURE")), QStringLiteral("a\\nb"));
}

TEST(LanguageFile, WithoutByteOrderMarkEachSectionIsReadInItsCodePage)
{
    const QByteArray gbk = Bytes("\xB2\xE9\xD1\xAF\xCA\xA7\xB0\xDC");    // 查询失败
    const QByteArray backslashTrail = Bytes("\x92\x5C");                   // 抃: its trail byte is a backslash
    const QByteArray cp1251 = Bytes("\xCE\xF8\xE8\xE1\xEA\xE0");          // Ошибка
    const QByteArray cp1252 = Bytes("Gr\xF6\xDF" "e");                     // Größe
    const QByteArray big5 = Bytes("\xAC\x64\xB8\xDF");                     // 查詢
    const QByteArray utf8 = QStringLiteral("café").toUtf8();
    TLocalizer localizer;
    // Sections end lines with CRLF, LF alone and CR alone, and all three must split lines the same
    // way.
    localizer.LoadFromBytes("[2052]\r\nresQueryFail=\"" + gbk + "\"\r\nresFailure=\"" + backslashTrail +
                            "\\n\"\r\n"
                            "[1049]\nresQueryFail=\"" + cp1251 + "\"\n"
                            "[1031]\rresQueryFail=\"" + cp1252 + "\"\r"
                            "[1028]\r\nresQueryFail=\"" + big5 + "\"\r\n"
                            "[1036]\r\nresQueryFail=\"" + utf8 + "\"\r\n"
                            "[1081]\r\nresQueryFail=\"" + cp1252 + "\"\r\n"
                            "[Custom Resource Strings]\r\nresQueryFail=\"" + cp1252 + "\"\r\n");
    // Every numeric header counts as a language, whatever the decoding of its body.
    EXPECT_EQ(LanguageIds(localizer), (QList<int32_t>{2052, 1049, 1031, 1028, 1036, 1081}));
    EXPECT_EQ(EntryOf(localizer, 2052, QueryFail), QStringLiteral("查询失败"));
    // Escapes are undone on the decoded text, so the trail byte stays part of its character.
    EXPECT_EQ(EntryOf(localizer, 2052, QStringLiteral("resFailure")), QStringLiteral("抃\\n"));
    EXPECT_EQ(EntryOf(localizer, 1049, QueryFail), QStringLiteral("Ошибка"));
    EXPECT_EQ(EntryOf(localizer, 1031, QueryFail), QStringLiteral("Größe"));
    EXPECT_EQ(EntryOf(localizer, 1028, QueryFail), QStringLiteral("查詢"));
    // A UTF-8 file without a byte-order mark is not taken for UTF-8.
    EXPECT_EQ(EntryOf(localizer, 1036, QueryFail), QStringLiteral("cafÃ©"));
    // A language without a code page of its own reads in the system's.
    EXPECT_EQ(EntryOf(localizer, 1081, QueryFail), QStringLiteral("Größe"));
    // The English section carries no language identifier; after decoding it is written back as
    // UTF-16 with the same text as the 1031 entry.
    EXPECT_TRUE(FromUtf16File(localizer.SaveToBytes()).section(CustomResSection, 1).contains(QStringLiteral("resQueryFail=\"Größe\"")));
}

TEST(LanguageFile, ValueEscapes)
{
    // Stored form on the left, text on the right. Only a blank followed by backslash and n or N is
    // a line break; a bare backslash-n stays as it is. A doubled backslash reads as one backslash,
    // and this takes precedence: stored " \\n" gives a blank, a backslash and n. Without
    // surrounding quotes the first and last characters are still dropped, so abc reads as b, and a
    // lone quote reads as empty.
    const struct
    {
        const char *sStored;
        const char *sText;
    } reading[] = {
        {"\"a \\nb\"", "a\r\nb"},     {"\"a \\Nb\"", "a\r\nb"},   {"\"a\\\\nb\"", "a\\nb"},
        {"\"a\\\\Nb\"", "a\\Nb"},     {"\"a\\nb\"", "a\\nb"},     {"\" \\\\n\"", " \\n"},
        {"\"\\\\\\n\"", "\\\\n"},     {"\"x\"", "x"},             {"\"\"", ""},
        {"\"", ""},                   {"", ""},                   {"abc", "b"},
        {"\"a \\n \\n\"", "a\r\n\r\n"},
    };
    for (const auto &c : reading)
        EXPECT_EQ(LangValueToText(QString::fromUtf8(c.sStored)), QString::fromUtf8(c.sText)) << c.sStored;

    // Text on the left, stored form on the right. CRLF, a lone LF and a lone CR each become a
    // blank plus backslash-n. A backslash before n or N is doubled. Inner quotes are not escaped,
    // so "q" is stored with two quotes at each end.
    const struct
    {
        const char *sText;
        const char *sStored;
    } writing[] = {
        {"a\r\nb", "\"a \\nb\""}, {"a\\nb", "\"a\\\\nb\""}, {"a\\Nb", "\"a\\\\Nb\""},
        {"a\nb", "\"a \\nb\""},   {"a\rb", "\"a \\nb\""},   {"\"q\"", "\"\"q\"\""},
        {"", "\"\""},
    };
    for (const auto &c : writing)
        EXPECT_EQ(LangTextToValue(QString::fromUtf8(c.sText)), QString::fromUtf8(c.sStored)) << c.sText;

    // Texts that mix both escapes survive the round trip.
    for (const char *text : {" \\n", "\\\\n", "\\ \r\n", "x \\\r\nn", "\\\r\nN", " \\N\r\n\\n \\\\N"})
        EXPECT_EQ(LangValueToText(LangTextToValue(QString::fromUtf8(text))), QString::fromUtf8(text)) << text;
}

TEST(LanguageFile, KeysReadBackAsTheyWereWritten)
{
    // Catalogue names become keys of the grid's captions; none may turn into another key, a
    // comment or a section on the way through the file.
    const QStringList keys = {QStringLiteral("a=b"),          QStringLiteral(";not a comment"),
                              QStringLiteral("[not a section]"), QStringLiteral("[open"),
                              QStringLiteral(" blanks around\t"), QStringLiteral("line\r\nbreak"),
                              QStringLiteral("back\\5Cslash"),  QStringLiteral("\\"),
                              QStringLiteral("=="),            QStringLiteral("cxGrid_Catg_Net")};
    TLocalizer localizer;
    // A file holding only the 1031 header gives an empty language to add entries to.
    localizer.LoadFromBytes(Utf16File(QStringLiteral("[1031]\r\n")));
    localizer.SetActiveLanguage(1031);
    for (int i = 0; i < keys.size(); ++i)
        localizer.AddActiveEntry(keys[i], QStringLiteral("text %1").arg(i));
    const QByteArray saved = localizer.SaveToBytes();
    // A key that needs no escape is written as it stands.
    EXPECT_TRUE(FromUtf16File(saved).contains(QStringLiteral("\r\ncxGrid_Catg_Net=\"text 9\"\r\n")));

    TLocalizer reloaded;
    reloaded.LoadFromBytes(saved);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(EntryOf(reloaded, 1031, keys[i]), QStringLiteral("text %1").arg(i)) << keys[i].toStdString();
    // The reloaded content saves to identical bytes. Saving is therefore deterministic and keeps
    // entry order.
    EXPECT_EQ(reloaded.SaveToBytes(), saved);

    // A stored key whose backslash starts no escape reads as it stands.
    reloaded.LoadFromBytes(Utf16File(QStringLiteral("[1031]\r\nC:\\dir\\x=\"v\"\r\n")));
    // Backslash-d is no escape, so the path-like key is matched with its backslashes unchanged.
    EXPECT_EQ(EntryOf(reloaded, 1031, QStringLiteral("C:\\dir\\x")), QStringLiteral("v"));
}

TEST(LanguageFile, SaveThenLoadGivesTheSameContent)
{
    TLocalizer localizer;
    // The 1031 value has no closing quote, yet its last character is still dropped: Abfrage reads
    // as Abfrag. The table's abc to b case works the same way.
    localizer.LoadFromBytes(Utf16File(QStringLiteral("[2052]\r\nresQueryFail=\"查询失败\"\r\n"
                                                     "[1031]\r\nresQueryFail=\"Abfrage\r\n")));
    localizer.SetActiveLanguage(1031);
    localizer.AddActiveEntry(QStringLiteral("cxGrid_Catg_Net"), QStringLiteral("Netz \"LAN\"\r\nC:\\new"));
    const QByteArray saved = localizer.SaveToBytes();
    const QString text = FromUtf16File(saved);
    // The expected layout: language sections in file order, each followed by a blank line, then
    // the English section starting with _Translator. The added value shows the writing rules:
    // inner quotes stay bare, CRLF becomes a blank plus backslash-n, and the backslash before n is
    // doubled.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[2052]\r\nresQueryFail=\"查询失败\"\r\n\r\n"
                                               "[1031]\r\nresQueryFail=\"Abfrag\"\r\n"
                                               "cxGrid_Catg_Net=\"Netz \"LAN\" \\nC:\\\\new\"\r\n\r\n"
                                               "[Custom Resource Strings]\r\n_Translator=\"Official English")))
        << text.left(300).toStdString();
    // The English texts end with the default of the last resource string.
    const TResString &last = *AllResStrings.back();
    // The file ends with a blank line after the last English entry, as every section does.
    EXPECT_TRUE(text.endsWith(QStringLiteral("%1=\"%2\"\r\n\r\n")
                                  .arg(QString::fromUtf8(last.sKey), QString::fromUtf8(last.sEnglish))))
        << text.right(200).toStdString();

    TLocalizer reloaded;
    reloaded.LoadFromBytes(saved);
    EXPECT_EQ(LanguageIds(reloaded), (QList<int32_t>{2052, 1031}));
    EXPECT_EQ(EntryOf(reloaded, 1031, QStringLiteral("cxGrid_Catg_Net")), QStringLiteral("Netz \"LAN\"\r\nC:\\new"));
    // A second save of the reloaded content must give the same bytes.
    EXPECT_EQ(reloaded.SaveToBytes(), saved);
}

TEST(LanguageFile, ActiveLanguage)
{
    TLocalizer localizer;
    // 99999 has no known language; 133124 is a Chinese identifier with another sort order.
    localizer.LoadFromBytes(Utf16File(QStringLiteral("[99999]\r\na=\"x\"\r\n[133124]\r\na=\"zh\"\r\n"
                                                     "[1031]\r\na=\"de\"\r\n")));
    // Before any SetActiveLanguage call, no language is active: index -1 and identifier 0.
    EXPECT_EQ(localizer.ActiveLanguageIndex(), -1);
    EXPECT_EQ(localizer.ActiveLanguage(), 0);
    EXPECT_FALSE(localizer.HasActiveLanguage());

    localizer.SetActiveLanguage(1031);
    // The index is the section's position in file order: 1031 is third, so index 2.
    EXPECT_EQ(localizer.ActiveLanguageIndex(), 2);
    EXPECT_EQ(localizer.ActiveLanguage(), 1031);
    // Chinese with another sort order is the same language by its display name.
    localizer.SetActiveLanguage(2052);
    EXPECT_EQ(localizer.ActiveLanguage(), 133124);
    // No section 1033: untranslated English.
    localizer.SetActiveLanguage(LangIdEnglishUS);
    // Asking for a language the file lacks clears the earlier choice rather than keeping 133124.
    EXPECT_EQ(localizer.ActiveLanguageIndex(), -1);
    EXPECT_EQ(localizer.ActiveLanguage(), 0);
    // Unknown identifiers match only themselves, although all are named "<unknown>".
    localizer.SetActiveLanguage(88888);
    // 88888 is not in the file and is not matched to 99999 by their shared display name.
    EXPECT_EQ(localizer.ActiveLanguage(), 0);
    localizer.SetActiveLanguage(99999);
    EXPECT_EQ(localizer.ActiveLanguage(), 99999);
    EXPECT_EQ(LangIdDisplayName(99999), QStringLiteral("<unknown>"));

    // Loading again leaves no language active.
    localizer.LoadFromBytes(localizer.SaveToBytes());
    EXPECT_EQ(localizer.ActiveLanguageIndex(), -1);
}

TEST(LanguageFile, EntriesOfTheActiveLanguageForTheGrid)
{
    TLocalizer localizer;
    localizer.LoadFromResource();
    const QString key = QStringLiteral("cxGrid_Cmd_WANN");
    // With no active language, AddActiveEntry changes nothing, and the key is not written either.
    localizer.AddActiveEntry(key, QStringLiteral("ignored"));
    EXPECT_FALSE(localizer.ActiveHasEntry(key));
    EXPECT_FALSE(FromUtf16File(localizer.SaveToBytes()).contains(key));

    localizer.SetActiveLanguage(2052);
    EXPECT_TRUE(localizer.HasActiveLanguage());
    // Resource keys of the active section are also matched without regard to case.
    EXPECT_TRUE(localizer.ActiveHasEntry(QStringLiteral("RESQUERYFAIL")));
    EXPECT_FALSE(localizer.ActiveHasEntry(key));
    localizer.AddActiveEntry(key, QStringLiteral("网络"));
    EXPECT_TRUE(localizer.ActiveHasEntry(QStringLiteral("cxgrid_cmd_wann")));
    EXPECT_EQ(localizer.ActiveEntry(key), QStringLiteral("网络"));
    const QString saved = FromUtf16File(localizer.SaveToBytes());
    // The part before the English section holds the languages. The new entry goes last in section
    // 2052, directly before that section's blank line.
    EXPECT_TRUE(saved.section(CustomResSection, 0, 0).contains(QStringLiteral("cxGrid_Cmd_WANN=\"网络\"\r\n\r\n")));
}

TEST(LanguageFile, CodePagesOfLanguages)
{
    // Each language identifier maps to a Windows code page number, used when a file has no
    // byte-order mark.
    EXPECT_EQ(LangIdCodePage(2052), 936);
    EXPECT_EQ(LangIdCodePage(1028), 950);
    EXPECT_EQ(LangIdCodePage(1049), 1251);
    EXPECT_EQ(LangIdCodePage(1041), 932);
    EXPECT_EQ(LangIdCodePage(1042), 949);
    for (int32_t western : {1033, 1031, 1036, 2070, 3082, 1040})
        EXPECT_EQ(LangIdCodePage(western), 1252) << western;
    // Identifiers of zero or below map to no code page.
    EXPECT_EQ(LangIdCodePage(0), 0);
    EXPECT_EQ(LangIdCodePage(-1), 0);
    // Bytes that start no character of the code page, and a character cut off at the end.
    EXPECT_EQ(DecodeCodePage(Bytes("a\xFF" "b\xB2"), 936), QStringLiteral("a\uFFFDb\uFFFD"));
    // Bytes with no assigned character in 1252 also become U+FFFD.
    EXPECT_EQ(DecodeCodePage(Bytes("\x81\x8D"), 1252), QStringLiteral("\uFFFD\uFFFD"));
    // With an unknown code page number, each byte becomes one character, so two bytes give two
    // characters.
    EXPECT_EQ(DecodeCodePage(Bytes("\xB2\xE9"), 12345), QStringLiteral("²é"));
}

TEST(LanguageFile, DamagedFilesLoadWhatTheyStillHold)
{
    // One mebibyte of 'x', used both as a value and as the inside of a header.
    const QByteArray longText(1024 * 1024, 'x');
    QStringEncoder encoder(QStringConverter::Utf16LE);
    const struct
    {
        const char *sWhat;
        QByteArray Bytes;
        QList<int32_t> Ids;
        // Each case lists the input, the language identifiers expected, and the resQueryFail text
        // of the first of them.
        QString sQueryFail; // of the first language
    } cases[] = {
        {"empty", QByteArray(), {}, QString()},
        {"BOM only", Bytes("\xFF\xFE"), {}, QString()},
        {"NUL bytes", Bytes("[2052]\r\nresQueryFail=\"a\0b\"\r\n\0\r\n[1031]\r\n"), {2052, 1031},
         QString::fromUtf8("a\0b", 3)},
        {"lone CR and LF", "[2052]\rresQueryFail=\"a\"\n[1031]\r", {2052, 1031}, QStringLiteral("a")},
        {"cut in a character", "[2052]\r\nresQueryFail=\"\xB2\xE9\xD1", {2052}, QStringLiteral("查")},
        {"cut in a header", "[2052]\r\nresQueryFail=\"a\"\r\n[10", {2052}, QStringLiteral("a")},
        {"1 MiB line", "[2052]\r\nresQueryFail=\"" + longText + "\"\r\n", {2052}, QString::fromLatin1(longText)},
        {"1 MiB header", "[" + longText + "]\r\n[1031]\r\nresQueryFail=\"b\"", {1031}, QStringLiteral("b")},
        {"invalid UTF-16",
         Bytes("\xFF\xFE") + QByteArray(encoder(QStringLiteral("[2052]\r\nresQueryFail=\"a"))) +
             Bytes("\x00\xDC\x00\xD8\"\x00\r"),
         {2052}, QString(u'a') + QChar(0xDC00) + QChar(0xD800)},
        {"identifiers out of range", "[0]\n[-5]\n[4294967296]\n[0x804]\n[ 2052 ]\n[02052]\nresQueryFail=\"dup\"",
         {2052}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sWhat);
        TLocalizer localizer;
        localizer.LoadFromBytes(c.Bytes);
        ASSERT_EQ(LanguageIds(localizer), c.Ids);
        // Cases that yield no language have no entry to check.
        if (!c.Ids.isEmpty()) {
            localizer.SetActiveLanguage(c.Ids.first());
            EXPECT_EQ(localizer.ActiveEntry(QueryFail), c.sQueryFail);
        }
        TLocalizer reloaded;
        // Whatever a damaged file loads into must save in a form that reloads to the same
        // identifiers.
        reloaded.LoadFromBytes(localizer.SaveToBytes());
        EXPECT_EQ(LanguageIds(reloaded), c.Ids);
    }
}

// The process-wide store behind GetResStr, as the main window uses it.
class TranslationsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    // Empties the process-wide localizer and applies that state, so no later test inherits
    // languages or a translation applied here.
    void TearDown() override
    {
        Localizer().LoadFromBytes(QByteArray());
        Localizer().Translate();
    }

    // Path of the language file inside the temporary folder; test 347 shows its name is
    // Language.ini.
    QString IniPath() const { return GetLanguageIniPath(FDir.path()); }

    QTemporaryDir FDir;
};

TEST_F(TranslationsTest, FirstStartWritesTheBuiltInCopy)
{
    // With no file present, loading writes the built-in copy to disk, loads it, and leaves no
    // language active.
    LoadTranslations(FDir.path());
    QFile f(IniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = FromUtf16File(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[2052]\r\n_Translator=\"简体中文 - ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n\r\n[Custom Resource Strings]\r\n_Translator=\"Official English - ")));
    EXPECT_EQ(LanguageIds(Localizer()), QList<int32_t>{2052});
    EXPECT_EQ(Localizer().ActiveLanguageIndex(), -1);
    // Only Language.ini remains in the folder, so writing leaves no other file behind.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Language.ini")});
}

TEST_F(TranslationsTest, AnExistingFileIsLoadedAsItIs)
{
    QFile f(IniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An existing file must be loaded as it is, not replaced by the built-in copy.
    f.write(Utf16File(QStringLiteral("[1031]\r\nresQueryFail=\"Abfrage fehlgeschlagen\"\r\n")));
    f.close();
    LoadTranslations(FDir.path());
    EXPECT_EQ(LanguageIds(Localizer()), QList<int32_t>{1031});

    Localizer().SetActiveLanguage(1031);
    Localizer().AddActiveEntry(QStringLiteral("cxGrid_Catg_Uart"), QStringLiteral("Seriell"));
    // The entry added through the active language must reach the file and come back after the next
    // load.
    ASSERT_TRUE(SaveTranslations(FDir.path()));
    LoadTranslations(FDir.path());
    EXPECT_EQ(EntryOf(Localizer(), 1031, QStringLiteral("cxGrid_Catg_Uart")), QStringLiteral("Seriell"));
}

TEST_F(TranslationsTest, AFileLargerThanTheReadingBoundIsNeverSavedOver)
{
    // The comment line alone holds IniMaxFileSize/2 UTF-16 characters, that is IniMaxFileSize
    // bytes, so resSetFail lies past the reading bound while resQueryFail lies before it.
    const QByteArray big = Utf16File(QStringLiteral("[1031]\r\nresQueryFail=\"Abfrage fehlgeschlagen\"\r\n;") +
                                     QString(IniMaxFileSize / 2, u'x') +
                                     QStringLiteral("\r\nresSetFail=\"Setzen fehlgeschlagen\"\r\n"));
    QFile f(IniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(big), big.size());
    f.close();

    LoadTranslations(FDir.path());
    EXPECT_EQ(EntryOf(Localizer(), 1031, QueryFail), QStringLiteral("Abfrage fehlgeschlagen"));
    EXPECT_FALSE(Localizer().ActiveHasEntry(QStringLiteral("resSetFail")));
    // Saving content read only in part is refused, and the file on disk keeps every byte.
    EXPECT_FALSE(SaveTranslations(FDir.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == big);
    f.close();

    // Once a whole file is loaded, saving works again.
    Localizer().LoadFromResource();
    EXPECT_TRUE(SaveTranslations(FDir.path()));
}

TEST_F(TranslationsTest, GetResStrFollowsTheTranslatedLanguage)
{
    LoadTranslations(FDir.path());
    int told = 0;
    // The listener runs on each Translate and checks that GetResStr already gives the new language
    // by then. told selects the text expected on each call.
    const int listener = Localizer().AddTranslationListener([&] {
        ++told;
        EXPECT_EQ(GetResStr(resQueryFail), told == 1 ? QStringLiteral("查询失败") : QStringLiteral("Query fail"));
    });
    EXPECT_EQ(GetResStr(resQueryFail), QStringLiteral("Query fail"));

    Localizer().SetActiveLanguage(LangIdChineseSimplified);
    // SetActiveLanguage alone does not change what GetResStr returns until Translate is called.
    EXPECT_EQ(GetResStr(resQueryFail), QStringLiteral("Query fail")) << "applied only by Translate";
    Localizer().Translate();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(GetResStr(resQueryFail), QStringLiteral("查询失败"));
    // The upgrade dialog's start button has a Chinese text of its own.
    EXPECT_EQ(GetResStr(resCptcxButtonStartUp), QStringLiteral("开始升级"));

    Localizer().SetActiveLanguage(LangIdEnglishUS); // the file has no section 1033
    Localizer().Translate();
    EXPECT_EQ(told, 2);
    // Translating to a language the file lacks brings GetResStr back to English, and listeners are
    // still told.
    EXPECT_EQ(GetResStr(resQueryFail), QStringLiteral("Query fail"));

    Localizer().RemoveTranslationListener(listener);
    Localizer().Translate();
    // Once removed, the listener is no longer called, so told stays at 2.
    EXPECT_EQ(told, 2);
}

} // namespace
