// The checks of orvctl's command line that need no module: what is refused as bad usage.

#include "cli/uCliArgs.h"
#include "cli/uCliFwUp.h"

#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each case runs "orvctl get --ip X" with only X changing, so a refusal can only come from the
// address check. The cases cover leading zeros, empty or extra parts, surrounding whitespace or
// quotes, a sign, a hex part and an octet over 255.
TEST(CliArgs, IpAddressesMustBeFourPlainNumbers)
{
    // A leading zero reads as octal elsewhere (010 is 8 to inet_aton): refused, not guessed.
    const struct
    {
        // The address exactly as it would arrive in argv, stray characters included.
        const char *sIp;
        // True when ParseCliArgs must return cpRun; false when it must return cpUsageError.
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
        // On success the address must be kept unchanged as the target. On refusal only the "--ip:
        // " prefix is fixed, so the wording after it may change.
        if (c.bGood)
            EXPECT_EQ(options.sTarget, ip);
        else
            EXPECT_TRUE(error.startsWith(QStringLiteral("--ip: "))) << error.toStdString();
    }
}

// For each of the eight commands, the main help must have exactly one line made of two spaces, the
// name, spaces, then a non-space. For example, "  get   read values" counts, but a line that only
// mentions get further in does not.
TEST(CliArgs, EveryCommandHasALineInTheMainHelpAndOneHelpOfItsOwn)
{
    const QString main = CliHelpText();
    for (const char *command : {"search", "get", "set", "send", "ports", "export", "apply", "fwup"}) {
        const QString name = QString::fromLatin1(command);
        // MultilineOption lets ^ match at every line start, so this counts lines. Expecting
        // exactly 1 catches an entry that is missing and one that is listed twice.
        EXPECT_EQ(main.count(QRegularExpression(QStringLiteral("^  %1 +\\S").arg(name),
                                                QRegularExpression::MultilineOption)),
                  1)
            << command;
        // "orvctl help COMMAND" and "orvctl COMMAND --help" ask for the same text.
        for (const QStringList &args : {QStringList{QStringLiteral("orvctl"), QStringLiteral("help"), name},
                                        QStringList{QStringLiteral("orvctl"), name, QStringLiteral("--help")}}) {
            // A fresh options object for each form, so sHelpCommand cannot be left over from the
            // other form.
            TrCliOptions options;
            QString error;
            EXPECT_EQ(ParseCliArgs(args, options, error), cpHelp) << args.join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(options.sHelpCommand, name) << args.join(QLatin1Char(' ')).toStdString();
        }
        // The per-command help is a separate text that opens with its own usage line.
        EXPECT_TRUE(CliHelpText(name).startsWith(QStringLiteral("Usage: orvctl %1").arg(name))) << command;
    }
    EXPECT_TRUE(CliHelpText(QStringLiteral("fwup")).contains(QStringLiteral("at most 1073741824 bytes")));
    TrCliOptions options;
    QString error;
    // Asking for help on a command that does not exist is bad usage, not help, and the exact
    // message is fixed.
    EXPECT_EQ(ParseCliArgs({QStringLiteral("orvctl"), QStringLiteral("help"), QStringLiteral("flash")}, options, error),
              cpUsageError);
    EXPECT_EQ(error, QStringLiteral("unknown command \"flash\""));
}

// Each case adds arguments to a base that is valid on its own, because --file names a real file in
// a temporary directory. ParseFwUpArgs must refuse the result as bad usage, with an error that
// starts with the expected text.
TEST(CliArgs, FwUpRefusesBadCampaignsBeforeAnythingIsSent)
{
    QTemporaryDir dir;
    // Writes a file into the temporary directory and returns its full path. A failed open is
    // reported by EXPECT_TRUE and does not stop the test.
    const auto write = [&](const char *AsName, const QByteArray &AData) {
        QFile file(dir.filePath(QString::fromLatin1(AsName)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AData);
        return file.fileName();
    };
    const QString fw = write("fw.bin", "ORV1image");
    // The same MAC with two different addresses must be refused as listed twice.
    const QString twice = write("twice.csv", "mac,ip\n0A00000000B1,10.0.0.1\n0A00000000B1,10.0.0.2\n");
    // Two MACs with one address between them: JSON input goes through the same duplicate checks as
    // CSV.
    const QString shared = write("shared.json", R"([{"mac":"0A00000000B1","ip":"10.0.0.1"},{"mac":"0A00000000B2","ip":"10.0.0.1"}])");
    // Only a comment line, so the list parses to no modules at all.
    const QString empty = write("empty.csv", "# none yet\n");
    const struct
    {
        QStringList args;
        const char *error;
    } cases[] = {
        {{QStringLiteral("--modules"), twice}, "module 0A00000000B1 is listed twice"},
        {{QStringLiteral("--modules"), shared}, "two modules share the address 10.0.0.1"},
        {{QStringLiteral("--modules"), empty}, "the list of modules is empty"},
        {{QStringLiteral("--module"), QStringLiteral("0A00000000B1,10.0.0.1"), QStringLiteral("--module"),
          QStringLiteral("0A00000000B2,10.0.0.2"), QStringLiteral("--no-mac-check")},
         "--no-mac-check takes one module"},
        {{QStringLiteral("--all"), QStringLiteral("--no-mac-check")}, "--no-mac-check takes one module"},
        {{QStringLiteral("--mac"), QStringLiteral("0A00000000B1"), QStringLiteral("--ip"), QStringLiteral("10.0.0.1"),
          QStringLiteral("--all")},
         "give the modules one way"},
        {{QStringLiteral("--module"), QStringLiteral("0A00000000B1,10.0.0.1"), QStringLiteral("--match"),
          QStringLiteral("Hall")},
         "--match applies only with --all"},
        {{QStringLiteral("--all"), QStringLiteral("--parallel"), QStringLiteral("65")}, "--parallel: \"65\" is not a number from 1 to 64"},
        {{QStringLiteral("--all"), QStringLiteral("--retries"), QStringLiteral("-1")}, "--retries: "},
        {{QStringLiteral("--all"), QStringLiteral("--expect-version"), QStringLiteral("V2")}, "--expect-version applies only with --verify"},
        {{QStringLiteral("--all"), QStringLiteral("--allow-same-version")}, "--allow-same-version applies only with --verify"},
        {{QStringLiteral("--all"), QStringLiteral("--failed-only")}, "--failed-only applies only with --modules"},
        {{QStringLiteral("--modules"), shared, QStringLiteral("--failed-only")}, "--failed-only: "},
        {{QStringLiteral("--all"), QStringLiteral("--skip-version"), QString()}, "--skip-version: give the version"},
    };
    for (const auto &c : cases) {
        QStringList args{QStringLiteral("orvctl"), QStringLiteral("fwup"), QStringLiteral("--file"), fw};
        args << c.args;
        TrFwUpOptions options;
        QString error;
        EXPECT_EQ(ParseFwUpArgs(args, options, error), cpUsageError) << args.join(QLatin1Char(' ')).toStdString();
        // A prefix match lets some cases fix only the option name; "--retries: " for "-1" leaves
        // the reason open.
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    }
}

// Table-driven: an empty sError means the line must parse to cpRun with an empty error. Otherwise
// it must give cpUsageError with an error starting with sError.
TEST(CliArgs, FleetOptionsWhereTheyBelong)
{
    const struct
    {
        const char *sArgs;
        const char *sError; // empty: accepted
    } cases[] = {
        {"search --to 10.1.2.255 --to 10.1.3.7", ""},
        {"get --ip 10.1.2.7 --to 10.1.2.7 MID", ""},
        {"apply --sheet s.csv --to 10.1.2.255 --check", ""},
        {"apply f.txt --all --only-changed --verify --verify-wait-s 5", ""},
        {"set --serial /dev/ttyS0 MID=x --verify", ""},
        {"search --to 10.1.2", "--to: \"10.1.2\" is no IPv4 address"},
        // Addresses no module holds: the search would end in "no module found" without a cause.
        {"search --to 0.0.0.0", "--to: 0.0.0.0 is no module's address"},
        {"search --to 10.1.2.7,0.9.9.9", "--to: 0.9.9.9 is no module's address"},
        {"search --to 127.0.0.1", "--to: 127.0.0.1 is a loopback address"},
        {"get --ip 10.1.2.7 --to 127.3.2.1 MID", "--to: 127.3.2.1 is a loopback address"},
        {"search --to 224.0.0.1", "--to: 224.0.0.1 is a multicast or reserved address"},
        {"search --to 240.0.0.1", "--to: 240.0.0.1 is a multicast or reserved address"},
        {"search --to 255.255.255.255", ""},
        {"ports --to 10.1.2.7", "--to applies only to a search"},
        {"set --serial /dev/ttyS0 MID=x --to 10.1.2.7", "--to applies only to a search"},
        {"set --ip 10.1.2.7 MID=x --check --verify", "--check writes nothing"},
        {"apply f.txt --all --check --only-changed", "--check writes nothing"},
        {"set --ip 10.1.2.7 MID=x --only-changed", "--only-changed applies only to apply FILE"},
        {"apply --sheet s.csv --only-changed", "--only-changed applies only to apply FILE"},
        {"apply f.txt --all --verify-wait-s 5", "--verify-wait-s applies only to --verify"},
        {"apply f.txt --all --verify --verify-wait-s x", "--verify-wait-s: a time in seconds"},
        {"get --ip 10.1.2.7 MID --check", "--check applies only to set and apply"},
        {"apply f.txt --sheet s.csv", "apply --sheet: the sheet names the values"},
        {"apply --sheet s.csv --ip 10.1.2.7", "give one target"},
        {"get --sheet s.csv", "--sheet applies only to apply"},
        {"set --ip 10.1.2.7 MID=d1 UART=9600,8,NONE,1,NFC", ""},
        {"set --ip 10.1.2.7 MID=d1 MID=d2", "set: MID is given twice"},
        {"set --ip 10.1.2.7 MID=d1 mid=d2", "set: mid is given twice"},
        {"apply --sheet s.csv --parallel 1", ""},
        {"get --ip 10.1.2.7 MID --parallel 4096", ""},
        {"apply --sheet s.csv --parallel 0", "--parallel: a count of modules from 1 to 4096"},
        {"apply --sheet s.csv --parallel -3", "--parallel: a count of modules from 1 to 4096"},
        {"apply --sheet s.csv --parallel many", "--parallel: a count of modules from 1 to 4096"},
        {"apply --sheet s.csv --parallel 4097", "--parallel: a count of modules from 1 to 4096"},
        {"send --ip 10.1.2.7 AT+VER --parallel 2", "--parallel applies only to get, set, export and apply"},
        {"search --parallel 2", "--parallel applies only to get, set, export and apply"},
        {"get --all --match ^Line MID --parallel 8", ""},
        {"set --all MID=x --check", ""},
        {"export --all --file out", ""},
        {"get --mac 0A0000000C02 --mac 0a:00:00:00:0c:03 MID", ""},
        {"set --ip 10.1.2.7 --ip 10.1.2.8 MID=x --verify", ""},
        {"get --mac 0A0000000C02 --mac 0a:00:00:00:0c:02", "--mac 0a:00:00:00:0c:02 given twice"},
        {"get --ip 10.1.2.7 --ip 10.1.2", "--ip: \"10.1.2\" is no IPv4 address"},
        {"get --ip 10.1.2.7 --mac 0A0000000C02", "give one target: --ip, --mac, --serial or --all"},
        {"send --ip 10.1.2.7 --ip 10.1.2.8 AT+VER", "--ip given more than once"},
        {"send --all AT+VER", "--all applies only to get, set, export and apply"},
        {"get --ip 10.1.2.7 --match x MID", "--match applies only to --all"},
    };
    for (const auto &c : cases) {
        QStringList args{QStringLiteral("orvctl")};
        // The table is split on single spaces, so no argument in it may contain a space, and a
        // double space would yield an empty argument.
        args += QString::fromLatin1(c.sArgs).split(QLatin1Char(' '));
        TrCliOptions options;
        QString error;
        const TCliParseResult result = ParseCliArgs(args, options, error);
        const QString want = QString::fromLatin1(c.sError);
        EXPECT_EQ(result, want.isEmpty() ? cpRun : cpUsageError) << c.sArgs;
        EXPECT_TRUE(want.isEmpty() ? error.isEmpty() : error.startsWith(want)) << c.sArgs << ": " << error.toStdString();
    }

    // An empty --to, as an unset variable in a script gives it, is refused rather than broadcast.
    for (const QString &empty : {QString(), QStringLiteral(","), QStringLiteral(" ")}) {
        TrCliOptions options;
        QString error;
        // QString(), "," and " " all count as giving no address at all, so none of them may fall
        // back to a broadcast.
        EXPECT_EQ(ParseCliArgs({QStringLiteral("orvctl"), QStringLiteral("search"), QStringLiteral("--to"), empty}, options, error),
                  cpUsageError)
            << '"' << empty.toStdString() << '"';
        EXPECT_TRUE(error.startsWith(QStringLiteral("--to: no address given"))) << error.toStdString();
    }

    TrCliOptions options;
    QString error;
    ASSERT_EQ(ParseCliArgs(QStringLiteral("orvctl apply --sheet s.csv --to 10.1.3.255 --to 10.1.2.255 --to 10.1.3.255")
                               .split(QLatin1Char(' ')),
                           options, error),
              cpRun);
    EXPECT_EQ(options.TargetKind, tkSheet);
    EXPECT_EQ(options.sFile, QStringLiteral("s.csv"));
    EXPECT_EQ(options.SearchTo, (QStringList{QStringLiteral("10.1.3.255"), QStringLiteral("10.1.2.255")}));
    EXPECT_EQ(options.iParallel, 64);
    // The same options object is parsed into again, so this checks that --parallel 8 sets
    // iParallel.
    ASSERT_EQ(ParseCliArgs(QStringLiteral("orvctl apply --sheet s.csv --parallel 8").split(QLatin1Char(' ')), options, error), cpRun);
    EXPECT_EQ(options.iParallel, 8);
    // Modules named one by one keep the order given, each MAC in one form.
    TrCliOptions named;
    // A lowercase MAC with dashes and an uppercase plain one must both end up as twelve uppercase
    // hex digits, in argument order. Two --mac options make this a many-module run.
    ASSERT_EQ(ParseCliArgs(QStringLiteral("orvctl get --mac 0a-00-00-00-0c-05 --mac 0A0000000C02 MID").split(QLatin1Char(' ')),
                           named, error),
              cpRun);
    EXPECT_EQ(named.Targets, (QStringList{QStringLiteral("0A0000000C05"), QStringLiteral("0A0000000C02")}));
    EXPECT_TRUE(named.bManyModules());
}

// The network address of a subnet this host is on names no module; its broadcast address is the
// way to reach them all. Read from this host's own interfaces (nothing is sent).
TEST(CliArgs, SearchToTheNetworkAddressOfALocalSubnetIsRefused)
{
    // The first non-loopback IPv4 entry with a prefix from 8 to 30 is used; the network.isEmpty()
    // test keeps later entries from overwriting it. With prefix at least 8, the shift is at most
    // 24 and never 32. With at most 30, the network and broadcast addresses differ from every host
    // address.
    QString network;
    QString broadcast;
    QString own;
    for (const QNetworkInterface &netIf : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &entry : netIf.addressEntries())
            if (network.isEmpty() && entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback() &&
                entry.prefixLength() >= 8 && entry.prefixLength() <= 30) {
                const quint32 mask = ~quint32(0) << (32 - entry.prefixLength());
                network = QHostAddress(entry.ip().toIPv4Address() & mask).toString();
                own = entry.ip().toString();
                broadcast = QHostAddress((entry.ip().toIPv4Address() & mask) | ~mask).toString();
            }
    if (network.isEmpty())
        GTEST_SKIP() << "no local IPv4 subnet";
    TrCliOptions options;
    QString error;
    EXPECT_EQ(ParseCliArgs({QStringLiteral("orvctl"), QStringLiteral("search"), QStringLiteral("--to"), network}, options, error),
              cpUsageError);
    // arg() fills both %1 with the network address, so the text is "--to: N is the network address
    // of the local subnet N/". The prefix length after the slash is left open.
    EXPECT_TRUE(error.startsWith(QStringLiteral("--to: %1 is the network address of the local subnet %1/").arg(network)))
        << error.toStdString();
    error.clear();
    // The broadcast address of the same subnet must be accepted.
    EXPECT_EQ(ParseCliArgs({QStringLiteral("orvctl"), QStringLiteral("search"), QStringLiteral("--to"), broadcast}, options, error),
              cpRun)
        << error.toStdString();
    // This host's own address: the search would go to the host itself.
    error.clear();
    // The host's own address on that subnet must be refused.
    EXPECT_EQ(ParseCliArgs({QStringLiteral("orvctl"), QStringLiteral("search"), QStringLiteral("--to"), own}, options, error),
              cpUsageError);
    EXPECT_TRUE(error.startsWith(QStringLiteral("--to: %1 is this host's own address").arg(own))) << error.toStdString();
}
