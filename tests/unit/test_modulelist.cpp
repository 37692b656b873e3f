// The lists of modules a firmware campaign reads: a search's JSON, MAC,IP lines and a campaign's
// own report.

#include "session/uModuleList.h"

#include <gtest/gtest.h>

namespace {

// Turns each module into "MAC IP" and keeps the list's order. A whole read can then be compared as
// one string, and that comparison also checks the order in which modules were read.
QStringList Shown(const QList<TrModuleAddr> &AModules)
{
    QStringList shown;
    for (const TrModuleAddr &module : AModules)
        shown << module.sMac + QLatin1Char(' ') + module.sIp;
    return shown;
}

TEST(ModuleList, ReadsASearchsJsonAndMacIpLines)
{
    // Each case gives ReadModuleList raw text and the modules it must yield. In the expectations,
    // MACs come out in upper case with ':' and '-' removed, and a UTF-8 mark before an "IP,MAC"
    // header still maps the columns by name. A report's extra columns and its quoted commas are
    // passed over, and a lone JSON object counts as a list of one.
    const struct
    {
        const char *what;
        const char *data;
        const char *modules; // "MAC IP" of each, joined by "|"
    } cases[] = {
        {"search --json",
         R"([{"ip":"10.0.0.21","name":"Hall","mac":"0A1B2C3D4E01","version":"V1.0","local":"10.0.0.1","binding":0},)"
         R"( {"ip":"10.0.0.22","name":"Lab, B","mac":"0a1b2c3d4e02","version":"V1.0","local":"10.0.0.1","binding":0}])"
         "\n",
         "0A1B2C3D4E01 10.0.0.21|0A1B2C3D4E02 10.0.0.22"},
        {"lines with a header, comments, blank lines, CR LF and separators",
         "# site A, line 2\r\nmac,ip\r\n\r\n0A:1B:2C:3D:4E:01, 10.0.0.21\r\n  # spare\r\n0a-1b-2c-3d-4e-02,10.0.0.22\r\n",
         "0A1B2C3D4E01 10.0.0.21|0A1B2C3D4E02 10.0.0.22"},
        {"lines without a header", "0A1B2C3D4E01,10.0.0.21", {"0A1B2C3D4E01 10.0.0.21"}},
        {"a header that names its columns in its own order", "\xEF\xBB\xBFIP,MAC\n10.0.0.21,0A1B2C3D4E01\n",
         "0A1B2C3D4E01 10.0.0.21"},
        {"a campaign's CSV report, its notes quoted",
         "mac,ip,local,result,step,note,bytes,seconds,attempts,version,version_before,outcome\r\n"
         "0A1B2C3D4E01,10.0.0.21,10.0.0.1,failure,4,\"version V1.0, the same as before the upgrade\",300000,2.10,1,"
         "V1.0,V1.0,\"took the image, wrong version\"\r\n"
         "0A1B2C3D4E02,10.0.0.22,10.0.0.1,success,4,version V2.0,300000,2.00,1,V2.0,V1.0,upgraded\r\n",
         "0A1B2C3D4E01 10.0.0.21|0A1B2C3D4E02 10.0.0.22"},
        {"an empty search", "[]", {}},
        {"fwup --json of one module: an object",
         R"({"mac":"0A1B2C3D4E01","ip":"10.0.0.21","local":"10.0.0.1","result":"failure","version_before":"V1.0"})",
         "0A1B2C3D4E01 10.0.0.21"},
    };
    // EXPECT rather than ASSERT lets every case run even when an earlier one fails. The case name
    // in each message tells which one failed.
    for (const auto &c : cases) {
        QList<TrModuleAddr> modules;
        QString error;
        // The reader's error text is printed only when the read fails, so a wrong module list is
        // easier to trace to its cause.
        EXPECT_TRUE(ReadModuleList(c.data, modules, error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(Shown(modules).join(QLatin1Char('|')), QString::fromLatin1(c.modules)) << c.what;
    }
}

TEST(ModuleList, RefusesWhatIsNoModuleAndSaysWhere)
{
    // The expected error is a prefix of the message, not the whole of it. For example, "not JSON:
    // " may be followed by the JSON parser's own reason. Errors for line-based input name the
    // line, counted from 1, and comment lines count too.
    const struct
    {
        const char *data;
        const char *error;
    } cases[] = {
        {"mac,ip\n0A1B2C3D4E01,10.0.0.21\n0A1B2C3D4E0,10.0.0.22\n", "line 3: \"0A1B2C3D4E0\" is no MAC address"},
        {"0A1B2C3D4E01,10.0.0.021\n", "line 1: \"10.0.0.021\" is no IPv4 address"},
        {"0A1B2C3D4E01,10.0.0.21,Hall\n", "line 1: \"0A1B2C3D4E01,10.0.0.21,Hall\" is not MAC,IP"},
        // Only the first line may be a header, and only one that names "mac" and "ip": a module
        // with a typing error on the first line is no title to pass over.
        {"0A1B2C3D4E01,10.0.0.21\nmac,ip\n", "line 2: \"mac\" is no MAC address"},
        {"0A1B2C3D4E0G,10.0.0.21\n0A1B2C3D4E02,10.0.0.22\n", "line 1: \"0A1B2C3D4E0G\" is no MAC address"},
        {"# line A\nmodule,address\n0A1B2C3D4E01,10.0.0.21\n", "line 2: \"module\" is no MAC address"},
        {"mac,ip,result\n0A1B2C3D4E01,10.0.0.21\n", "line 2: 2 fields, the header has 3"},
        {"mac,ip\n0A1B2C3D4E01,\"10.0.0.21\n", "line 2, column 2: a quote that is not closed"},
        {R"([{"ip":"10.0.0.21","mac":"0A1B2C3D4E01"},{"ip":"10.0.0.22"}])", "module 2: no \"mac\" and \"ip\" texts"},
        {R"([{"ip":"10.0.0.21","mac":"0A1B2C3D4E01"})", "not JSON: "},
    };
    for (const auto &c : cases) {
        QList<TrModuleAddr> modules;
        QString error;
        EXPECT_FALSE(ReadModuleList(c.data, modules, error)) << c.data;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << c.data << " gave: " << error.toStdString();
        // A refused list leaves the output empty: no modules read before the faulty line are kept.
        EXPECT_TRUE(modules.isEmpty()) << c.data;
    }
}

// A report read back: the modules to try again, and the version each was last known by.
TEST(ModuleList, AReportGivesTheUnfinishedModulesAndTheirVersions)
{
    // Traced against the expected result, only the "failure" and "interrupted" rows are kept. A
    // module's version is its "version" column, or "version_before" when that is empty. Row 2 gets
    // V1.0 from version_before, row 4 gets V1.0 from version, and row 5 has neither, so its text
    // ends in a space.
    const char *report = "mac,ip,result,version,version_before\n"
                         "0A1B2C3D4E01,10.0.0.21,success,V2.0,V1.0\n"
                         "0A1B2C3D4E02,10.0.0.22,failure,,V1.0\n"
                         "0A1B2C3D4E03,10.0.0.23,already current,,V2.0\n"
                         "0A1B2C3D4E04,10.0.0.24,failure,V1.0,V1.0\n"
                         "0A1B2C3D4E05,10.0.0.25,interrupted,,\n";
    QList<TrModuleAddr> modules;
    QString error;
    ASSERT_TRUE(ReadModuleList(report, modules, error)) << error.toStdString();
    // KeepUnfinished returns true here because the list came from a report with a result column.
    ASSERT_TRUE(KeepUnfinished(modules));
    QStringList shown;
    for (const TrModuleAddr &module : modules)
        shown << module.sMac + QLatin1Char(' ') + module.sResult + QLatin1Char(' ') + module.sVersion;
    EXPECT_EQ(shown.join(QLatin1Char('|')),
              QStringLiteral("0A1B2C3D4E02 failure V1.0|0A1B2C3D4E04 failure V1.0|0A1B2C3D4E05 interrupted "));

    // The same list is reused. A plain MAC,IP list carries no results, so KeepUnfinished returns
    // false.
    ASSERT_TRUE(ReadModuleList("0A1B2C3D4E01,10.0.0.21\n", modules, error));
    EXPECT_FALSE(KeepUnfinished(modules)) << "a plain list holds no results";
}

TEST(ModuleList, AModuleTwiceASharedAddressOrNoModuleIsNoCampaign)
{
    // Builds modules from MAC and IP pairs only, leaving every other field at its default.
    const auto list = [](std::initializer_list<std::pair<const char *, const char *>> AModules) {
        QList<TrModuleAddr> modules;
        for (const auto &[mac, ip] : AModules)
            modules << TrModuleAddr{QString::fromLatin1(mac), QString::fromLatin1(ip)};
        return modules;
    };
    // An empty QString means the list may be used. Otherwise the text names the first repeated MAC
    // or shared IP, or says that the list is empty.
    EXPECT_EQ(ModuleListFault(list({{"0A1B2C3D4E01", "10.0.0.21"}, {"0A1B2C3D4E02", "10.0.0.22"}})), QString());
    EXPECT_EQ(ModuleListFault(list({{"0A1B2C3D4E01", "10.0.0.21"}, {"0A1B2C3D4E01", "10.0.0.22"}})),
              QStringLiteral("module 0A1B2C3D4E01 is listed twice"));
    EXPECT_EQ(ModuleListFault(list({{"0A1B2C3D4E01", "10.0.0.21"}, {"0A1B2C3D4E02", "10.0.0.21"}})),
              QStringLiteral("two modules share the address 10.0.0.21"));
    EXPECT_EQ(ModuleListFault({}), QStringLiteral("the list of modules is empty"));
}

} // namespace
