// Cfg.ini: defaults, the reading rules, the layout written at the end of a run, and files that are
// damaged or were edited by hand.

#include "settings/uIniFile.h"
#include "settings/uIniFwUp.h"
#include "settings/uIniOpt.h"
#include "settings/uIniSearch.h"
#include "settings/uIniSys.h"
#include "support/uPublic.h"
#include "settings/uSettingsUnits.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Collects the warnings written while it lives.
class TWarningCatcher
{
public:
    // Installs Catch as the process-wide Qt message handler and keeps the previous one for the
    // destructor to put back; copying is deleted so one object restores it once.
    TWarningCatcher() { FPrevious = qInstallMessageHandler(&Catch); }
    ~TWarningCatcher() { qInstallMessageHandler(FPrevious); }
    TWarningCatcher(const TWarningCatcher &) = delete;
    TWarningCatcher &operator=(const TWarningCatcher &) = delete;

    // Static because Catch is a plain function pointer with no object to reach; tests clear it
    // before use.
    static inline QStringList Warnings;

private:
    static void Catch(QtMsgType AType, const QMessageLogContext &, const QString &AsMessage)
    {
        // Only warnings are kept; other messages are dropped here rather than passed to the
        // previous handler.
        if (AType == QtWarningMsg)
            Warnings << AsMessage;
    }
    QtMessageHandler FPrevious;
};

// A byte string that may hold NUL bytes.
template <size_t N>
QByteArray Bytes(const char (&AText)[N])
{
    // The length comes from the array size minus the final NUL, so NUL bytes inside the text are
    // kept; building from a plain char pointer would stop at the first one.
    return QByteArray(AText, N - 1);
}

class SettingsTest : public ::testing::Test
{
protected:
    // Each test gets a fresh, empty temporary directory that is removed with the fixture.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString CfgPath() const { return FDir.filePath(QStringLiteral("Cfg.ini")); }

    void WriteCfg(const QByteArray &ABytes) const
    {
        // WriteOnly truncates, so each call replaces the whole file.
        QFile f(CfgPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(ABytes), ABytes.size());
    }

    QByteArray ReadCfg() const
    {
        QFile f(CfgPath());
        // A missing file reads as an empty array, so tests can compare bytes directly.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
};

// All four settings objects as the units load them.
struct TLoadedSettings
{
    TIniOpt Opt;
    TIniFwUp FwUp;
    TIniSearch Search;
    TIniSys Sys;

    // Each object reads the same file on its own, apart from the global IniOpt, IniFwUp, IniSearch
    // and IniSys.
    explicit TLoadedSettings(const QString &AsFileName)
    {
        Opt.LoadFromFile(AsFileName);
        FwUp.LoadFromFile(AsFileName);
        Search.LoadFromFile(AsFileName);
        Sys.LoadFromFile(AsFileName);
    }
};

// The exact bytes written at the end of a run that found no file: CRLF breaks, sections in the
// order System, Search, FwUp, AT, a blank line between sections and none at the end. The twelve
// keys are Locale, Word, Port, To, DevMac, DevIp, LoIp, Path, ChkMac and the three AT limits.
const QByteArray DefaultFile = "[System]\r\n"
                               "Locale=-1\r\n"
                               "\r\n"
                               "[Search]\r\n"
                               "Word=ORVCFGSCAN\r\n"
                               "Port=48899\r\n"
                               "To=\r\n"
                               "\r\n"
                               "[FwUp]\r\n"
                               "DevMac=\r\n"
                               "DevIp=\r\n"
                               "LoIp=\r\n"
                               "Path=\r\n"
                               "ChkMac=1\r\n"
                               "\r\n"
                               "[AT]\r\n"
                               "MaxSendOrdersCount=1\r\n"
                               "MaxSendBufLen=2\r\n"
                               "SendOrdersDelayMs=80\r\n";

TEST(CfgIniPath, IsBesideTheExecutable)
{
    // Only the executable's file name is replaced by Cfg.ini.
    EXPECT_EQ(GetCfgIniPath(QStringLiteral("/opt/orv/bin/OrvCfg")), QStringLiteral("/opt/orv/bin/Cfg.ini"));
}

TEST_F(SettingsTest, MissingFileGivesDefaultsAndTheEndWritesAllTwelveKeys)
{
    {
        // While units lives the four global pointers are set; when it goes out of scope they
        // become null and the file is written.
        const TSettingsUnits units(CfgPath());
        ASSERT_NE(IniOpt, nullptr);
        EXPECT_EQ(IniOpt->ATMaxSendOrdersCount(), 1);
        EXPECT_EQ(IniOpt->ATMaxSendBufLen(), 2);
        EXPECT_EQ(IniOpt->ATSendOrdersDelayMs(), DefSendDelayMs);
        EXPECT_TRUE(IniFwUp->FwUpDevMac().isEmpty());
        EXPECT_TRUE(IniFwUp->FwUpDevIp().isEmpty());
        EXPECT_TRUE(IniFwUp->FwUpLoIp().isEmpty());
        EXPECT_TRUE(IniFwUp->FwUpPath().isEmpty());
        EXPECT_TRUE(IniFwUp->FwUpChkMac());
        EXPECT_EQ(IniSearch->SearchWord(), DefSearchWord);
        EXPECT_EQ(IniSearch->SearchPort(), DefSearchPort);
        EXPECT_TRUE(IniSearch->SearchTo().isEmpty());
        EXPECT_EQ(IniSys->SystemLocale(), -1);
        EXPECT_FALSE(QFile::exists(CfgPath())) << "nothing is written before the end";
    }
    EXPECT_EQ(IniOpt, nullptr);
    EXPECT_EQ(IniSys, nullptr);
    EXPECT_EQ(ReadCfg(), DefaultFile);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Cfg.ini")});
}

TEST_F(SettingsTest, ChangesOfTheRunAreSavedAndReadBack)
{
    {
        const TSettingsUnits units(CfgPath());
        // A space, a non-ASCII letter and commas must survive the save and the reload.
        IniSearch->SetSearchWord(QStringLiteral("Find Me ü"));
        IniSearch->SetSearchPort(4464);
        IniSearch->SetSearchTo(QStringLiteral("10.1.2.255, 10.1.3.7"));
        IniFwUp->SetFwUpPath(QStringLiteral("/home/user/fw image.bin"));
        IniFwUp->SetFwUpChkMac(false);
        IniSys->SetSystemLocale(2052);
    }
    const TLoadedSettings s(CfgPath());
    EXPECT_EQ(s.Search.SearchWord(), QStringLiteral("Find Me ü"));
    EXPECT_EQ(s.Search.SearchPort(), 4464);
    EXPECT_EQ(s.Search.SearchTo(), QStringLiteral("10.1.2.255, 10.1.3.7"));
    EXPECT_EQ(s.FwUp.FwUpPath(), QStringLiteral("/home/user/fw image.bin"));
    EXPECT_FALSE(s.FwUp.FwUpChkMac());
    EXPECT_EQ(s.Sys.SystemLocale(), 2052);
    // A key that was never changed comes back with its default.
    EXPECT_EQ(s.Opt.ATMaxSendOrdersCount(), 1);
}

TEST_F(SettingsTest, IntegerAndBooleanValuesFollowTheReadingRule)
{
    using TGet = std::function<int32_t(const TLoadedSettings &)>;
    // Each getter reduces one setting to an int32, so one table can mix integers and booleans;
    // chkMac gives 1 for true.
    const TGet port = [](const TLoadedSettings &s) { return s.Search.SearchPort(); };
    const TGet count = [](const TLoadedSettings &s) { return s.Opt.ATMaxSendOrdersCount(); };
    const TGet locale = [](const TLoadedSettings &s) { return s.Sys.SystemLocale(); };
    const TGet chkMac = [](const TLoadedSettings &s) { return int32_t(s.FwUp.FwUpChkMac()); };
    // The cases trace the rule. Spaces around a value are trimmed. The 0x and $ prefixes read hex,
    // and a minus sign may precede $. A prefix with no digits, trailing text or an inner space
    // gives the default, and so does anything outside the int32 range. For Locale that default is
    // -1, the same result 2147483648 and $FFFFFFFF give. For ChkMac any nonzero integer is true,
    // and text or an empty value keeps the default true.
    const struct
    {
        const char *sText;
        TGet Get;
        int32_t iExpected;
    } cases[] = {
        {"[Search]\nPort=abc", port, 48899},
        {"[Search]\nPort=", port, 48899},
        {"[Search]\nPort=8080", port, 8080},
        {"[Search]\nPort = 8080 ", port, 8080},
        {"[Search]\nPort=0x1F90", port, 8080},
        {"[Search]\nPort=$1f90", port, 8080},
        {"[Search]\nPort=0x", port, 48899},
        {"[Search]\nPort=$", port, 48899},
        {"[Search]\nPort=12abc", port, 48899},
        {"[Search]\nPort=1 2", port, 48899},
        {"[Search]\nPort=70000", port, 70000}, // the search bar reduces it, not the file
        {"[search]\nport=7", port, 7},         // names are case-blind
        {"[AT]\nMaxSendOrdersCount=65537", count, 65537},
        {"[AT]\nMaxSendOrdersCount=0", count, 0},
        {"[AT]\nMaxSendOrdersCount=+5", count, 5},
        {"[AT]\nMaxSendOrdersCount=-5", count, -5},
        {"[System]\nLocale=2147483647", locale, 2147483647},
        {"[System]\nLocale=2147483648", locale, -1},
        {"[System]\nLocale=-2147483648", locale, INT32_MIN},
        {"[System]\nLocale=-2147483649", locale, -1},
        {"[System]\nLocale=$FFFFFFFF", locale, -1},
        {"[System]\nLocale=0x7FFFFFFF", locale, 2147483647},
        {"[System]\nLocale=0x100000000", locale, -1},
        {"[System]\nLocale=-$10", locale, -16},
        {"[System]\nLocale=2052\nLocale=1033", locale, 2052}, // the first key counts
        {"[System]\nLocale=1\n[System]\nLocale=2", locale, 1}, // and the first section
        {"[FwUp]\nChkMac=0", chkMac, 0},
        {"[FwUp]\nChkMac=1", chkMac, 1},
        {"[FwUp]\nChkMac=7", chkMac, 1},
        {"[FwUp]\nChkMac=0x0", chkMac, 0},
        {"[FwUp]\nChkMac=no", chkMac, 1},
        {"[FwUp]\nChkMac=", chkMac, 1},
        {"[AT]\nChkMac=0", chkMac, 1}, // another section's key
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sText);
        // Each case replaces the whole file and loads it afresh.
        WriteCfg(c.sText);
        EXPECT_EQ(c.Get(TLoadedSettings(CfgPath())), c.iExpected);
    }
}

TEST_F(SettingsTest, TheDefaultWordAppliesOnlyWhenTheKeyIsMissing)
{
    WriteCfg("[Search]\r\nWord=\r\n");
    // A present but empty Word stays empty; the default fills in only a missing key.
    EXPECT_EQ(TLoadedSettings(CfgPath()).Search.SearchWord(), QString());
    WriteCfg("[Search]\r\nPort=1\r\n");
    EXPECT_EQ(TLoadedSettings(CfgPath()).Search.SearchWord(), DefSearchWord);
    // A file from before the search bar's address box: the search goes to the broadcast.
    EXPECT_TRUE(TLoadedSettings(CfgPath()).Search.SearchTo().isEmpty());
    // Surrounding spaces are trimmed, but '=' and ';' inside the value are kept, so only the first
    // '=' splits key from value.
    WriteCfg("[Search]\r\nWord= a=b;c \r\n");
    EXPECT_EQ(TLoadedSettings(CfgPath()).Search.SearchWord(), QStringLiteral("a=b;c"));
}

TEST_F(SettingsTest, SavingKeepsTheRestOfAnEditedFile)
{
    // Unix line breaks, a comment, an unknown section and key, a section without some keys.
    WriteCfg("; edited by hand\n"
             "[Colors]\n"
             "Back=blue\n"
             "\n"
             "[Search]\n"
             "Port=1234\n"
             "Mine=keep me\n"
             "\n"
             "[AT]\n"
             "SendOrdersDelayMs=5\n"
             "; limits\n");
    {
        const TSettingsUnits units(CfgPath());
        EXPECT_EQ(IniSearch->SearchPort(), 1234);
        EXPECT_EQ(IniOpt->ATSendOrdersDelayMs(), 5);
    }
    // The comment, the unknown section and key and the LF breaks are kept. Missing keys join their
    // section after its last key and above its trailing comment. Missing sections are added at the
    // end, System before FwUp, each after a blank line.
    EXPECT_EQ(ReadCfg(), QByteArray("; edited by hand\n"
                                    "[Colors]\n"
                                    "Back=blue\n"
                                    "\n"
                                    "[Search]\n"
                                    "Port=1234\n"
                                    "Mine=keep me\n"
                                    "Word=ORVCFGSCAN\n"
                                    "To=\n"
                                    "\n"
                                    "[AT]\n"
                                    "SendOrdersDelayMs=5\n"
                                    "MaxSendOrdersCount=1\n"
                                    "MaxSendBufLen=2\n"
                                    "; limits\n"
                                    "\n"
                                    "[System]\n"
                                    "Locale=-1\n"
                                    "\n"
                                    "[FwUp]\n"
                                    "DevMac=\n"
                                    "DevIp=\n"
                                    "LoIp=\n"
                                    "Path=\n"
                                    "ChkMac=1\n"));
}

TEST_F(SettingsTest, AUtf16FileIsReadAndWrittenBackAsUtf16)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    // The file starts with the UTF-16LE byte order mark.
    WriteCfg(Bytes("\xFF\xFE") +
             QByteArray(encoder(QStringLiteral("[FwUp]\r\nPath=C:\\固件\\fw.bin\r\n"))));
    {
        const TSettingsUnits units(CfgPath());
        EXPECT_EQ(IniFwUp->FwUpPath(), QStringLiteral("C:\\固件\\fw.bin"));
    }
    const QByteArray saved = ReadCfg();
    // The save keeps the mark and the encoding; the checks use contains so they hold whatever the
    // layout. The newly added [AT] section is encoded the same way.
    ASSERT_TRUE(saved.startsWith("\xFF\xFE"));
    EXPECT_TRUE(saved.contains(QByteArray(encoder(QStringLiteral("Path=C:\\固件\\fw.bin\r\n")))));
    EXPECT_TRUE(saved.contains(QByteArray(encoder(QStringLiteral("[AT]\r\n")))));
}

TEST_F(SettingsTest, DamagedFilesGiveWhatTheyStillHold)
{
    const QByteArray longLine(1024 * 1024, 'A');
    QStringEncoder encoder(QStringConverter::Utf16LE);
    const QByteArray utf16 = Bytes("\xFF\xFE") +
                             QByteArray(encoder(QStringLiteral("[Search]\r\nPort=7\r\nWord=x"))) +
                             Bytes("\x00\xD8\x41\x00\x00\xDC") + // unpaired surrogates
                             Bytes("\r");                        // an odd last byte
    const struct
    {
        const char *sWhat;
        QByteArray Bytes;
        int32_t iPort;
        QString sWord;
    } cases[] = {
        {"empty", QByteArray(), 48899, DefSearchWord},
        {"NUL bytes", Bytes("[Search]\r\nWord=a\0b\r\n\0\r\nPort=9\r\n"), 9,
         QString::fromUtf8("a\0b", 3)},
        {"lone CR and LF", "[AT]\rMaxSendBufLen=3\n[Search]\rPort=10\rWord=w\n", 10, QStringLiteral("w")},
        {"cut in a header", "[Search]\r\nPort=11\r\n[Sys", 11, DefSearchWord},
        {"cut in a value", "[Search]\r\nWord=abc\r\nPort=1", 1, QStringLiteral("abc")},
        {"cut in UTF-8", "[Search]\r\nWord=\xE6\x9F", 48899, QStringLiteral("\u00E6\u009F")},
        {"1 MiB line", "[Search]\r\nWord=" + longLine + "\r\nPort=12", 12, QString::fromLatin1(longLine)},
        {"1 MiB header", "[" + longLine + "]\r\n[Search]\r\nPort=13", 13, DefSearchWord},
        {"invalid UTF-16", utf16, 7, QString(u'x') + QChar(0xD800) + u'A' + QChar(0xDC00)},
        {"BOM only", Bytes("\xFF\xFE"), 48899, DefSearchWord},
        {"binary", Bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"), 48899, DefSearchWord},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sWhat);
        WriteCfg(c.Bytes);
        const TLoadedSettings s(CfgPath());
        EXPECT_EQ(s.Search.SearchPort(), c.iPort);
        // Comparing 40 characters and the size keeps a failure message short for the 1 MiB value.
        EXPECT_EQ(s.Search.SearchWord().left(40), c.sWord.left(40));
        EXPECT_EQ(s.Search.SearchWord().size(), c.sWord.size());
        // A save keeps the file readable with the same values.
        ASSERT_TRUE(s.Search.SaveToFile(CfgPath()));
        const TLoadedSettings again(CfgPath());
        EXPECT_EQ(again.Search.SearchPort(), c.iPort);
        EXPECT_EQ(again.Search.SearchWord().size(), c.sWord.size());
    }
}

TEST_F(SettingsTest, AFileLargerThanTheReadingBoundIsNeverSavedOver)
{
    // The first keys are read; what lies beyond the bound is not, so a save would lose it.
    const QByteArray big = "[Search]\r\nPort=1234\r\n;" + QByteArray(IniMaxFileSize, 'x') +
                           "\r\n[AT]\r\nMaxSendBufLen=9\r\n";
    WriteCfg(big);
    TWarningCatcher::Warnings.clear();
    {
        const TWarningCatcher catcher;
        const TSettingsUnits units(CfgPath());
        EXPECT_EQ(IniSearch->SearchPort(), 1234);
        EXPECT_EQ(IniOpt->ATMaxSendBufLen(), TIniOpt::DefMaxSendBufLen);
        IniSearch->SetSearchPort(99);
    }
    // The save at the end of the scope is refused despite the changed port, so the file keeps
    // every byte.
    EXPECT_EQ(ReadCfg(), big);
    // The cause once, and that the settings were not saved, once.
    const QStringList &warnings = TWarningCatcher::Warnings;
    ASSERT_EQ(warnings.size(), 2) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(CfgPath()) && warnings[0].contains(QStringLiteral("read only in part")))
        << warnings[0].toStdString();
    EXPECT_EQ(warnings[1], QStringLiteral("Settings could not be saved to %1").arg(CfgPath()));

    // A file of exactly the bound is read whole and saved as usual.
    QByteArray fits = "[Search]\r\nPort=5\r\n;";
    // The prefix is 19 bytes, so the padding is IniMaxFileSize − 21 and the final CRLF brings the
    // size to the bound exactly.
    fits += QByteArray(IniMaxFileSize - fits.size() - 2, 'y') + "\r\n";
    ASSERT_EQ(fits.size(), IniMaxFileSize);
    WriteCfg(fits);
    TIniFile ini(CfgPath());
    ini.WriteInteger(QStringLiteral("Search"), QStringLiteral("Port"), 6);
    // UpdateFile reports success, and the new port reads back.
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(TLoadedSettings(CfgPath()).Search.SearchPort(), 6);
}

TEST_F(SettingsTest, ANonRegularFileReadsAsMissing)
{
    // A directory named Cfg.ini stands where the file would be.
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("Cfg.ini")));
    const TLoadedSettings s(CfgPath());
    // It reads as a missing file, giving the defaults.
    EXPECT_EQ(s.Search.SearchPort(), DefSearchPort);
    EXPECT_FALSE(s.Search.SaveToFile(CfgPath())); // no file takes the place of a directory
    // A device file also reads as empty, with no sections.
    EXPECT_EQ(TIniFile(QStringLiteral("/dev/zero")).Sections(), QStringList());
}

} // namespace
