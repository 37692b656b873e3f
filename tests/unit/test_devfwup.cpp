// The upgrade procedure against the real upgrade server, without a network: the server has no
// local address to bind unless a test gives it one, so notifications are plain calls and replies
// go nowhere. What a procedure did shows in its step notes. Time is the test's own clock.

#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpSvr.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

const QString ModuleIp = QStringLiteral("10.0.0.9");
const QString LocalIp = QStringLiteral("10.0.0.1");
const QString ModuleMac = QStringLiteral("0A1B2C3D4E5F");

class DevFwUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Firmware = WriteFile(QStringLiteral("fw.bin"), QByteArray("ORV1") + QByteArray(5000, 'x'));
        Svr = MakeServer({});
    }
    // A registered procedure and the server hold each other until the procedure closes.
    void TearDown() override
    {
        for (const auto &up : Made)
            up->Close();
    }

    static std::shared_ptr<TFwUpSvr> MakeServer(const QStringList &AAddresses, const TrFwUpPorts &APorts = {})
    {
        auto svr = std::make_shared<TFwUpSvr>(APorts);
        svr->SetLocalIPv4Source([AAddresses](QStringList &AList) {
            AList = AAddresses;
            return int(AList.size());
        });
        return svr;
    }

    QString WriteFile(const QString &AsName, const QByteArray &AData)
    {
        QFile f(Dir.filePath(AsName));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
        return f.fileName();
    }

    std::shared_ptr<TDevFwUp> Procedure(const std::shared_ptr<TFwUpSvr> &ASvr = nullptr)
    {
        Made.push_back(std::make_shared<TDevFwUp>(ASvr ? ASvr : Svr, [this] { return NowMs; }));
        return Made.back();
    }

    QTemporaryDir Dir;
    QString Firmware;
    std::shared_ptr<TFwUpSvr> Svr;
    std::vector<std::shared_ptr<TDevFwUp>> Made;
    qint64 NowMs = 1000;
};

} // namespace

// Several faults at once: the refusal names the first in the order of the checks, and a refused
// Start sends nothing and registers nothing.
TEST_F(DevFwUp, StartNamesTheFirstFailedCheck)
{
    const QString noTag = WriteFile(QStringLiteral("short.bin"), "ORV");
    const QString missing = Dir.filePath(QStringLiteral("none.bin"));
    const QString tooLarge = Dir.filePath(QStringLiteral("large.bin"));
    {
        QFile f(tooLarge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4 + TDevFwUp::MaxImageBytes + 1)); // sparse: costs no disk
    }
    auto busy = Procedure();
    ASSERT_TRUE(busy->Start(Firmware, QStringLiteral("0A0000000001"), QStringLiteral("10.0.0.7"), LocalIp, 0));
    EXPECT_EQ(busy->sStartRefusal(), QString());

    struct TCase
    {
        QString sMac, sDevIp, sSvrIp, sFile, sRefusal;
    } const cases[] = {
        {QStringLiteral("0A1B2C3D4E5"), QStringLiteral("10..0.9"), QStringLiteral("x"), missing,
         QStringLiteral("The MAC is not 12 hexadecimal digits")},
        {ModuleMac, QStringLiteral("10.0.0.256"), QStringLiteral("x"), missing,
         QStringLiteral("The module address is not an IPv4 address")},
        {ModuleMac, ModuleIp, QStringLiteral("10.0.0"), missing, QStringLiteral("The local address is not an IPv4 address")},
        {ModuleMac, QStringLiteral("10.0.0.7"), LocalIp, missing, QStringLiteral("The firmware file does not exist")},
        {ModuleMac, QStringLiteral("10.0.0.7"), LocalIp, noTag,
         QStringLiteral("Another upgrade works with the module address 10.0.0.7")},
        {ModuleMac, ModuleIp, LocalIp, Dir.path(), QStringLiteral("The firmware file cannot be read: ")},
        {ModuleMac, ModuleIp, LocalIp, tooLarge,
         QStringLiteral("The firmware image is larger than %1 bytes").arg(TDevFwUp::MaxImageBytes)},
        {ModuleMac, ModuleIp, LocalIp, noTag, QStringLiteral("The firmware file is shorter than its 4-byte tag")},
    };
    auto up = Procedure();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sRefusal.toStdString());
        EXPECT_FALSE(up->Start(c.sFile, c.sMac, c.sDevIp, c.sSvrIp, 0));
        EXPECT_TRUE(up->sStartRefusal().startsWith(c.sRefusal)) << up->sStartRefusal().toStdString();
        EXPECT_FALSE(up->GetbEnable());
    }
    EXPECT_FALSE(Svr->ObserverDevIpExists(ModuleIp)) << "nothing refused was registered";
    // The unreadable file's cause is named.
    EXPECT_FALSE(up->Start(Dir.path(), ModuleMac, ModuleIp, LocalIp, 0));
    EXPECT_GT(up->sStartRefusal().size(), QStringLiteral("The firmware file cannot be read: ").size());

    EXPECT_TRUE(up->Start(Firmware, ModuleMac, ModuleIp, LocalIp, 0));
    EXPECT_EQ(up->sStartRefusal(), QString()) << "a Start that began clears the last refusal";
}

TEST_F(DevFwUp, StartNamesWhyTheServerDidNotStart)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0, QAbstractSocket::DontShareAddress));
    TrFwUpPorts ports;
    ports.iMode = ports.iBootpServer = ports.iTftp = holder.localPort();
    const auto svr = MakeServer({QStringLiteral("127.0.0.1")}, ports);
    auto up = Procedure(svr);
    EXPECT_FALSE(up->Start(Firmware, ModuleMac, ModuleIp, LocalIp, 0));
    EXPECT_FALSE(svr->LastError().isEmpty());
    EXPECT_EQ(up->sStartRefusal(), QStringLiteral("The upgrade server could not start: ") + svr->LastError());
    EXPECT_FALSE(svr->ObserverDevIpExists(ModuleIp));
}
