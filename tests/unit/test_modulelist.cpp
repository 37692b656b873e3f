// The lists of modules a firmware campaign reads: a search's JSON and MAC,IP lines.

#include "session/uModuleList.h"

#include <gtest/gtest.h>

namespace {

QStringList Shown(const QList<TrModuleAddr> &AModules)
{
    QStringList shown;
    for (const TrModuleAddr &module : AModules)
        shown << module.sMac + QLatin1Char(' ') + module.sIp;
    return shown;
}

TEST(ModuleList, ReadsASearchsJsonAndMacIpLines)
{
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
        {"an empty search", "[]", {}},
    };
    for (const auto &c : cases) {
        QList<TrModuleAddr> modules;
        QString error;
        EXPECT_TRUE(ReadModuleList(c.data, modules, error)) << c.what << ": " << error.toStdString();
        EXPECT_EQ(Shown(modules).join(QLatin1Char('|')), QString::fromLatin1(c.modules)) << c.what;
    }
}

TEST(ModuleList, RefusesWhatIsNoModuleAndSaysWhere)
{
    const struct
    {
        const char *data;
        const char *error;
    } cases[] = {
        {"mac,ip\n0A1B2C3D4E01,10.0.0.21\n0A1B2C3D4E0,10.0.0.22\n", "line 3: \"0A1B2C3D4E0\" is no MAC address"},
        {"0A1B2C3D4E01,10.0.0.021\n", "line 1: \"10.0.0.021\" is no IPv4 address"},
        {"0A1B2C3D4E01,10.0.0.21,Hall\n", "line 1: \"0A1B2C3D4E01,10.0.0.21,Hall\" is not MAC,IP"},
        // Only the first line may be a header.
        {"0A1B2C3D4E01,10.0.0.21\nmac,ip\n", "line 2: \"mac\" is no MAC address"},
        {R"([{"ip":"10.0.0.21","mac":"0A1B2C3D4E01"},{"ip":"10.0.0.22"}])", "module 2: no \"mac\" and \"ip\" texts"},
        {R"([{"ip":"10.0.0.21","mac":"0A1B2C3D4E01"})", "not JSON: "},
        {R"({"ip":"10.0.0.21","mac":"0A1B2C3D4E01"})", "the JSON is not an array of modules"},
    };
    for (const auto &c : cases) {
        QList<TrModuleAddr> modules;
        QString error;
        EXPECT_FALSE(ReadModuleList(c.data, modules, error)) << c.data;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << c.data << " gave: " << error.toStdString();
        EXPECT_TRUE(modules.isEmpty()) << c.data;
    }
}

TEST(ModuleList, AModuleTwiceASharedAddressOrNoModuleIsNoCampaign)
{
    const auto list = [](std::initializer_list<std::pair<const char *, const char *>> AModules) {
        QList<TrModuleAddr> modules;
        for (const auto &[mac, ip] : AModules)
            modules << TrModuleAddr{QString::fromLatin1(mac), QString::fromLatin1(ip)};
        return modules;
    };
    EXPECT_EQ(ModuleListFault(list({{"0A1B2C3D4E01", "10.0.0.21"}, {"0A1B2C3D4E02", "10.0.0.22"}})), QString());
    EXPECT_EQ(ModuleListFault(list({{"0A1B2C3D4E01", "10.0.0.21"}, {"0A1B2C3D4E01", "10.0.0.22"}})),
              QStringLiteral("module 0A1B2C3D4E01 is listed twice"));
    EXPECT_EQ(ModuleListFault(list({{"0A1B2C3D4E01", "10.0.0.21"}, {"0A1B2C3D4E02", "10.0.0.21"}})),
              QStringLiteral("two modules share the address 10.0.0.21"));
    EXPECT_EQ(ModuleListFault({}), QStringLiteral("the list of modules is empty"));
}

} // namespace
