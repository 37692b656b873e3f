// The BOOTP record: fields at their offsets, the filter for a module's request, the reply.

#include "fwup/bootp.h"

#include <gtest/gtest.h>

namespace {
// A request as a module in upgrade mode sends it: MAC 0A1B2C3D4E5F, tag "ORV1" followed by more
// text, and a vendor area that is not empty.
QByteArray ModuleRequest()
{
    QByteArray d(TBootpPacket::Size, '\0');
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    d.replace(4, 4, QByteArray::fromHex("DEADBEEF"));
    d.replace(8, 2, QByteArray::fromHex("0003"));
    d.replace(24, 4, QByteArray::fromHex("0A000001"));
    d.replace(28, 6, QByteArray::fromHex("0A1B2C3D4E5F"));
    d.replace(44, 9, "ORV1extra");
    d.replace(108, 6, "fw.bin");
    for (int i = 236; i < 300; ++i)
        d[i] = char(i);
    return d;
}
} // namespace

TEST(Bootp, FieldsLieAtTheirOffsetsInWireOrder)
{
    TBootpPacket p;
    for (size_t i = 0; i < p.ArrByte.size(); ++i)
        p.ArrByte[i] = uint8_t(i);
    EXPECT_EQ(sizeof p.ArrByte, 300u);
    EXPECT_EQ(p.ucOp(), 0);
    EXPECT_EQ(p.ucHType(), 1);
    EXPECT_EQ(p.ucHLen(), 2);
    EXPECT_EQ(p.ucHops(), 3);
    // Multi-byte fields are the bytes as they lie, never converted.
    const uint8_t xid[4] = {4, 5, 6, 7};
    const uint32_t ulXID = p.ulXID();
    EXPECT_EQ(std::memcmp(&ulXID, xid, 4), 0);
    const uint16_t usFlags = p.usFlags();
    EXPECT_EQ(std::memcmp(&usFlags, "\x0A\x0B", 2), 0);
    const uint16_t usSecs = p.usSecs();
    EXPECT_EQ(std::memcmp(&usSecs, "\x08\x09", 2), 0);
    EXPECT_EQ(p.ulCIAddr(), (SunB{12, 13, 14, 15}));
    EXPECT_EQ(p.ulYIAddr(), (SunB{16, 17, 18, 19}));
    EXPECT_EQ(p.ulSIAddr(), (SunB{20, 21, 22, 23}));
    EXPECT_EQ(p.ulGIAddr(), (SunB{24, 25, 26, 27}));
    EXPECT_EQ(p.pucCHAddr() - p.ArrByte.data(), 28);
    EXPECT_EQ(p.pcSName() - p.ArrByte.data(), 44);
    EXPECT_EQ(p.pcFile() - p.ArrByte.data(), 108);
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(p.bootpb(n), 235 + n);
    EXPECT_EQ(p.NiAddr(), (SunB{242, 243, 244, 245}));
    EXPECT_EQ(p.PxeUseSet() - p.ArrByte.data(), 246);

    // Writing a field touches its own bytes only.
    TBootpPacket w;
    w.SetulSIAddr(SunB{1, 2, 3, 4});
    w.SetusFlags(0xFFFF);
    w.Setbootpb(6, 9);
    for (size_t i = 0; i < w.ArrByte.size(); ++i) {
        const bool touched = (i >= 20 && i < 24) || i == 10 || i == 11 || i == 241;
        EXPECT_EQ(w.ArrByte[i] != 0, touched) << i;
    }
}

TEST(Bootp, OnlyAModulesPlainRequestPassesTheFilter)
{
    const struct
    {
        const char *sWhat;
        int iOffset; // -1: the length changes instead
        uint8_t iValue;
        int iLength;
        bool bPasses;
    } cases[] = {
        {"a module's request", -1, 0, 300, true},
        {"one byte short", -1, 0, 299, false},
        {"301 bytes", -1, 0, 301, false},
        {"548 bytes (a longer vendor area)", -1, 0, 548, false},
        {"empty", -1, 0, 0, false},
        {"a reply (op 2)", 0, 2, 300, false},
        {"htype 6", 1, 6, 300, false},
        {"hlen 16", 2, 16, 300, false},
        {"one hop", 3, 1, 300, false},
        {"broadcast flag 0x8000", 10, 0x80, 300, false},
        {"low flag bit", 11, 0x01, 300, false},
        {"secs and xid do not matter", 9, 0xFF, 300, true},
        {"giaddr does not matter", 24, 0xFF, 300, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sWhat);
        QByteArray d = ModuleRequest();
        if (c.iOffset >= 0)
            d[c.iOffset] = char(c.iValue);
        // The first 300 bytes stay a valid request when the datagram grows.
        d.resize(c.iLength, '\x01');
        const auto pkt = TBootpPacket::Decode(d);
        ASSERT_EQ(pkt.has_value(), c.bPasses);
        if (pkt) {
            EXPECT_EQ(pkt->ToBytes(), d);
        }
    }
}

TEST(Bootp, ReplyChangesOnlyOpAndTheThreeAddresses)
{
    const QByteArray request = ModuleRequest();
    const auto pkt = TBootpPacket::Decode(request);
    ASSERT_TRUE(pkt);
    EXPECT_EQ(pkt->MacText(), QStringLiteral("0A1B2C3D4E5F"));
    EXPECT_EQ(pkt->TagText(), QStringLiteral("ORV1"));

    const QByteArray reply = pkt->Reply(QStringLiteral("10.201.2.77"), QStringLiteral("10.201.2.1")).ToBytes();
    ASSERT_EQ(reply.size(), 300);
    EXPECT_EQ(uint8_t(reply[0]), 2);
    EXPECT_EQ(reply.mid(12, 12), QByteArray::fromHex("0AC9024D" "0AC9024D" "0AC90201"));
    for (int i = 0; i < 300; ++i)
        if (i != 0 && (i < 12 || i >= 24)) {
            EXPECT_EQ(reply[i], request[i]) << i;
        }

    // A text that is no address gives 255.255.255.255, as the system's conversion does.
    EXPECT_EQ(TBootpPacket::IpToSunB(QStringLiteral("10.0.0.256")), (SunB{255, 255, 255, 255}));
    EXPECT_EQ(TBootpPacket::IpToSunB(QStringLiteral("192.168.1.2")), (SunB{192, 168, 1, 2}));
}
