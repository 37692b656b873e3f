// The upgrade procedure against the real upgrade server, without a network: the server has no
// local address to bind unless a test gives it one, so notifications are plain calls and replies
// go nowhere. What a procedure did shows in its step notes. Time is the test's own clock.

#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpSvr.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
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

    // The module's BOOTP request, as the server hands it over.
    void Bootp(const QString &AsMac, const QByteArray &ATag = "ORV1")
    {
        TBootpPacket p;
        p.SetucOp(1);
        p.SetucHType(1);
        p.SetucHLen(6);
        const QByteArray mac = QByteArray::fromHex(AsMac.toLatin1());
        std::memcpy(p.pucCHAddr(), mac.constData(), size_t(mac.size()));
        std::memcpy(p.pcSName(), ATag.constData(), size_t(ATag.size()));
        Svr->NotifyBootpPkt(p, TrSocketBinding{LocalIp, 67, QStringLiteral("0.0.0.0"), 68, 0});
    }
    // The module's read request from APeer: the stream granted, or null.
    std::unique_ptr<QIODevice> Read(const TrTftpPeer &APeer)
    {
        bool grant = false;
        std::unique_ptr<QIODevice> stream;
        Svr->NotifyReadFile(APeer, grant, stream);
        return grant ? std::move(stream) : nullptr;
    }
    static bool Answered(const TDevFwUp &AUp) { return AUp.StepNote(TDevFwUp::fsEnterState) == QStringLiteral("success"); }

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

// Any case, with or without separators, from whatever source: kept as 12 upper-case digits, and
// the module's request (whose MAC the server reads in upper case) is recognised.
TEST_F(DevFwUp, MacIsNormalisedAndMatches)
{
    for (const char *typed : {"0a1b2c3d4e5f", "0A:1B:2C:3D:4E:5F", "0a-1b-2c-3d-4e-5f", "0a1b.2c3d.4e5f", "0a 1b 2c 3d 4e 5f"}) {
        SCOPED_TRACE(typed);
        auto up = Procedure();
        ASSERT_TRUE(up->Start(Firmware, QString::fromLatin1(typed), ModuleIp, LocalIp, 0));
        EXPECT_EQ(up->sDevMac(), ModuleMac);
        Bootp(ModuleMac);
        EXPECT_TRUE(Answered(*up));
        EXPECT_EQ(up->StepNote(TDevFwUp::fsVerifyInfo), QString());
        up->Close();
    }
    for (const char *bad : {"0A:1B:2C:3D:4E", "0G1B2C3D4E5F", "0A1B2C3D4E5F0"})
        EXPECT_EQ(TDevFwUp::NormalMac(QString::fromLatin1(bad)), QString()) << bad;
}

// The image is read once at Start: a file rewritten or removed afterwards changes nothing that
// any transfer of the upgrade serves.
TEST_F(DevFwUp, ServesTheImageReadAtStart)
{
    const QByteArray image = QByteArray(5000, 'x');
    auto up = Procedure();
    ASSERT_TRUE(up->Start(Firmware, ModuleMac, ModuleIp, LocalIp, 0));
    WriteFile(QStringLiteral("fw.bin"), QByteArray("ORV1") + QByteArray(200, 'y'));
    Bootp(ModuleMac);
    auto first = Read({ModuleIp, 2000});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->readAll(), image);
    ASSERT_TRUE(QFile::remove(Firmware));
    auto second = Read({ModuleIp, 2001});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->readAll(), image);
}

// Modules that run embedded Linux take images of tens of MiB: an image of 1 GiB (block numbers
// rolling over many times) is read once and granted whole. The file is sparse, the image held once.
TEST_F(DevFwUp, ServesAnImageOfOneGiB)
{
    const qint64 gib = qint64(1) << 30;
    const QString large = Dir.filePath(QStringLiteral("large.bin"));
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ORV1");
        ASSERT_TRUE(f.resize(TDevFwUp::FwTagBytes + gib));
    }
    auto up = Procedure();
    ASSERT_TRUE(up->Start(large, ModuleMac, ModuleIp, LocalIp, 0)) << up->sStartRefusal().toStdString();
    Bootp(ModuleMac);
    const auto stream = Read({ModuleIp, 2000});
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size(), gib);
}

// A campaign starts an upgrade per module from one file: they serve one copy of the image, and
// an upgrade with another file serves its own.
TEST_F(DevFwUp, UpgradesOfOneFileShareTheImage)
{
    const QByteArray other = QByteArray(5000, 'z');
    const QString otherFile = WriteFile(QStringLiteral("other.bin"), QByteArray("ORV1") + other);
    const struct
    {
        QString sIp, sMac, sFile;
    } modules[] = {{ModuleIp, ModuleMac, Firmware},
                   {QStringLiteral("10.0.0.10"), QStringLiteral("0A1B2C3D4E60"), Firmware},
                   {QStringLiteral("10.0.0.11"), QStringLiteral("0A1B2C3D4E61"), otherFile}};
    std::vector<std::unique_ptr<QIODevice>> served;
    for (const auto &m : modules) {
        auto up = Procedure();
        ASSERT_TRUE(up->Start(m.sFile, m.sMac, m.sIp, LocalIp, 0));
        Bootp(m.sMac);
        served.push_back(Read({m.sIp, 2000}));
        ASSERT_TRUE(served.back());
    }
    const auto bytes = [](const std::unique_ptr<QIODevice> &AStream) {
        return static_cast<const QBuffer &>(*AStream).buffer();
    };
    EXPECT_EQ(bytes(served[0]), QByteArray(5000, 'x'));
    EXPECT_EQ(bytes(served[0]).constData(), bytes(served[1]).constData()) << "one copy for the same file";
    EXPECT_EQ(bytes(served[2]), other);
}

// Read requests are granted only to the module this upgrade answered, and every transfer granted
// is followed: a stray or spoofed request from the module's address during a transfer, failing
// at once, must not end an upgrade whose module goes on taking the image; a module that gives up
// a transfer and asks again from a new port still completes; the upgrade fails only once no
// transfer of it is left.
// Bytes moved within the clock's millisecond still have a rate; no bytes have none.
TEST(DevFwUpRate, IsNeverZeroForBytesMoved)
{
    const struct
    {
        qint64 iBytes, iMs;
        const char *sText;
    } cases[] = {
        {200000, 0, "190.73 MiB/s"}, {200000, 100, "1.91 MiB/s"}, {1024, 1000, "1.0 KiB/s"}, {0, 0, "0.0 KiB/s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDevFwUp::RateText(c.iBytes, c.iMs), QString::fromLatin1(c.sText)) << c.iBytes << " " << c.iMs;
}

TEST_F(DevFwUp, EveryGrantedTransferIsFollowedAndTheFirstCompleteOneIsTheOutcome)
{
    struct TEnd
    {
        quint16 iPort;
        bool bSuccess;
    };
    struct TCase
    {
        const char *sName;
        std::vector<TEnd> Ends; // in order, for the transfers from ports 2000 and 2001
        bool bSucceeded;
        qint64 iBytes;
    } const cases[] = {
        {"a stray second request fails, the module completes", {{2001, false}, {2000, true}}, true, 5000},
        {"the module gives up and completes from a new port", {{2000, false}, {2001, true}}, true, 5000},
        {"both fail", {{2000, false}, {2001, false}}, false, 4096},
        {"the first to complete ends it", {{2000, true}, {2001, false}}, true, 5000},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sName);
        auto up = Procedure();
        ASSERT_TRUE(up->Start(Firmware, ModuleMac, ModuleIp, LocalIp, 0));
        EXPECT_FALSE(Read({ModuleIp, 1999})) << "nothing is granted before the module was answered";
        Bootp(ModuleMac);
        EXPECT_FALSE(Read({QStringLiteral("10.0.0.99"), 2000})) << "another address";
        ASSERT_TRUE(Read({ModuleIp, 2000}));
        Svr->NotifyTftpProgress({ModuleIp, 2000}, 4096, 5000);
        ASSERT_TRUE(Read({ModuleIp, 2001}));
        EXPECT_EQ(up->iBytesSent(), 4096) << "a new transfer does not reset what the module took";
        for (size_t e = 0; e < c.Ends.size(); ++e) {
            const TEnd &end = c.Ends[e];
            if (end.bSuccess)
                Svr->NotifyTftpProgress({ModuleIp, end.iPort}, 5000, 5000);
            Svr->NotifyTftpTransferComplete(end.bSuccess, {ModuleIp, end.iPort});
            if (e == 0) {
                EXPECT_EQ(up->GetbEnable(), !end.bSuccess) << "one failed transfer of two ends nothing";
            }
        }
        EXPECT_FALSE(up->GetbEnable());
        EXPECT_EQ(up->bSucceeded(), c.bSucceeded);
        EXPECT_EQ(up->StepFailed(TDevFwUp::fsTransferFile), !c.bSucceeded);
        EXPECT_EQ(up->iBytesSent(), c.iBytes);
        EXPECT_EQ(up->Outcome(), c.bSucceeded ? TDevFwUp::foImageTaken : TDevFwUp::foInUpgradeMode);
        up->Close();
    }

    // A newer upgrade of the same module (the first one closed while its transfer still ran)
    // does not take over the older transfer.
    auto up = Procedure();
    ASSERT_TRUE(up->Start(Firmware, ModuleMac, ModuleIp, LocalIp, 0));
    Bootp(ModuleMac);
    ASSERT_TRUE(Read({ModuleIp, 2001}));
    up->Close();
    auto next = Procedure();
    ASSERT_TRUE(next->Start(Firmware, ModuleMac, ModuleIp, LocalIp, 0));
    Bootp(ModuleMac);
    ASSERT_TRUE(Read({ModuleIp, 3000}));
    Svr->NotifyTftpProgress({ModuleIp, 2001}, 4096, 5000);
    Svr->NotifyTftpTransferComplete(false, {ModuleIp, 2001});
    EXPECT_EQ(next->iBytesSent(), 0);
    EXPECT_TRUE(next->GetbEnable());
}

// No module is given an address meant for another: with the MAC check off, a request whose MAC
// another registered upgrade waits for is left to it; the one left alone is counted, and no
// step of its row is written.
TEST_F(DevFwUp, WithoutTheMacCheckAnotherUpgradesModuleIsLeftToIt)
{
    const QString macA = QStringLiteral("0A0000000001");
    const QString macB = QStringLiteral("0A0000000002");
    const QString macC = QStringLiteral("0A0000000003");
    struct TCase
    {
        bool bNoChkA, bNoChkB;
        QString sRequest;
        bool bAnsweredA, bAnsweredB;
        int iLeftAloneB;
    } const cases[] = {
        {true, true, macA, true, false, 1},
        {false, true, macA, true, false, 1},
        {true, true, macB, false, true, 0},
        {false, true, macC, false, true, 0},
        {false, false, macC, false, false, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sRequest.toStdString() + (c.bNoChkA ? " A unchecked" : " A checked"));
        auto a = Procedure();
        auto b = Procedure();
        a->SetbNoChkMac(c.bNoChkA);
        b->SetbNoChkMac(c.bNoChkB);
        // B registers first, so it is asked first.
        ASSERT_TRUE(b->Start(Firmware, macB, QStringLiteral("10.0.0.12"), LocalIp, 0));
        ASSERT_TRUE(a->Start(Firmware, macA, QStringLiteral("10.0.0.11"), LocalIp, 0));
        Bootp(c.sRequest);
        EXPECT_EQ(Answered(*a), c.bAnsweredA);
        EXPECT_EQ(Answered(*b), c.bAnsweredB);
        EXPECT_EQ(b->iForeignRequests(), c.iLeftAloneB);
        EXPECT_EQ(b->StepNote(TDevFwUp::fsVerifyInfo), QString());
        EXPECT_TRUE(b->GetbEnable()) << "leaving a request does not end the wait";
        a->Close();
        b->Close();
    }
}
