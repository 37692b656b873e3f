// The checks of orvctl's command line that need no module: what is refused as bad usage.

#include "cli/uCliArgs.h"

#include <gtest/gtest.h>

TEST(CliArgs, IpAddressesMustBeFourPlainNumbers)
{
    // A leading zero reads as octal elsewhere (010 is 8 to inet_aton): refused, not guessed.
    const struct
    {
        const char *sIp;
        bool bGood;
    } cases[] = {
        {"10.0.0.7", true},     {"0.0.0.0", true},      {"255.255.255.255", true}, {"192.168.100.254", true},
        {"1..2.3.4", false},    {"1.2.3.4.", false},    {".1.2.3.4", false},       {"010.0.0.1", false},
        {"1.2.3.04", false},    {"1.2.3", false},       {"1.2.3.256", false},      {" 1.2.3.4", false},
        {"1.2.3.4\n", false},   {"+1.2.3.4", false},    {"1.2.3.4.5", false},      {"", false},
        {"\"1.2.3.4\"", false}, {"1.2.3.0x4", false},
    };
    for (const auto &c : cases) {
        const QString ip = QString::fromLatin1(c.sIp);
        TrCliOptions options;
        QString error;
        const TCliParseResult result = ParseCliArgs(
            {QStringLiteral("orvctl"), QStringLiteral("get"), QStringLiteral("--ip"), ip}, options, error);
        EXPECT_EQ(result, c.bGood ? cpRun : cpUsageError) << c.sIp;
        if (c.bGood)
            EXPECT_EQ(options.sTarget, ip);
        else
            EXPECT_TRUE(error.startsWith(QStringLiteral("--ip: "))) << error.toStdString();
    }
}
