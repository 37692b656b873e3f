#pragma once
// The BOOTP message (RFC 951) that a module in upgrade mode broadcasts, and the reply that tells
// it its address and the TFTP server's. Bytes in, a record or nothing out: no I/O here.
//
// The record is the 300-byte message itself; each field is read and written at its offset.
// Multi-byte fields stay in wire order: the 32- and 16-bit accessors return the bytes as they lie
// in memory, never converted, and addresses are four bytes in transmission order.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

// An IPv4 address as four bytes in transmission order.
struct SunB
{
    uint8_t s_b1 = 0, s_b2 = 0, s_b3 = 0, s_b4 = 0;
    bool operator==(const SunB &) const = default;
};

// The BOOTP ports: the server listens on the first, the client (a module in upgrade mode) on the
// second.
inline constexpr uint16_t BootpServerPort = 67;
inline constexpr uint16_t BootpClientPort = 68;

class TBootpPacket
{
public:
    static constexpr int Size = 300;

    // Field offsets and widths.
    static constexpr int OfsOp = 0, OfsHType = 1, OfsHLen = 2, OfsHops = 3, OfsXID = 4, OfsSecs = 8, OfsFlags = 10,
                         OfsCIAddr = 12, OfsYIAddr = 16, OfsSIAddr = 20, OfsGIAddr = 24, OfsCHAddr = 28,
                         OfsSName = 44, OfsFile = 108, OfsVend = 236, OfsNiAddr = 242, OfsPxeUseSet = 246;
    static constexpr int CHAddrLen = 16, SNameLen = 64, FileLen = 128, PxeUseSetLen = 54;
    // The firmware tag's width: the first bytes of sname, and of a firmware file.
    static constexpr int FwTagLen = 4;

    std::array<uint8_t, Size> ArrByte{};

    uint8_t ucOp() const { return ArrByte[OfsOp]; }
    void SetucOp(uint8_t v) { ArrByte[OfsOp] = v; }
    uint8_t ucHType() const { return ArrByte[OfsHType]; }
    void SetucHType(uint8_t v) { ArrByte[OfsHType] = v; }
    uint8_t ucHLen() const { return ArrByte[OfsHLen]; }
    void SetucHLen(uint8_t v) { ArrByte[OfsHLen] = v; }
    uint8_t ucHops() const { return ArrByte[OfsHops]; }
    void SetucHops(uint8_t v) { ArrByte[OfsHops] = v; }
    uint32_t ulXID() const { return Raw<uint32_t>(OfsXID); }
    void SetulXID(uint32_t v) { SetRaw(OfsXID, v); }
    uint16_t usSecs() const { return Raw<uint16_t>(OfsSecs); }
    void SetusSecs(uint16_t v) { SetRaw(OfsSecs, v); }
    uint16_t usFlags() const { return Raw<uint16_t>(OfsFlags); }
    void SetusFlags(uint16_t v) { SetRaw(OfsFlags, v); }
    SunB ulCIAddr() const { return Raw<SunB>(OfsCIAddr); }
    void SetulCIAddr(SunB v) { SetRaw(OfsCIAddr, v); }
    SunB ulYIAddr() const { return Raw<SunB>(OfsYIAddr); }
    void SetulYIAddr(SunB v) { SetRaw(OfsYIAddr, v); }
    SunB ulSIAddr() const { return Raw<SunB>(OfsSIAddr); }
    void SetulSIAddr(SunB v) { SetRaw(OfsSIAddr, v); }
    SunB ulGIAddr() const { return Raw<SunB>(OfsGIAddr); }
    void SetulGIAddr(SunB v) { SetRaw(OfsGIAddr, v); }
    uint8_t *pucCHAddr() { return &ArrByte[OfsCHAddr]; }
    const uint8_t *pucCHAddr() const { return &ArrByte[OfsCHAddr]; }
    uint8_t *pcSName() { return &ArrByte[OfsSName]; }
    const uint8_t *pcSName() const { return &ArrByte[OfsSName]; }
    uint8_t *pcFile() { return &ArrByte[OfsFile]; }
    const uint8_t *pcFile() const { return &ArrByte[OfsFile]; }
    // bootpb1 to bootpb6: vendor area bytes 0 to 5 (AiN from 1 to 6).
    uint8_t bootpb(int AiN) const { return ArrByte[size_t(OfsVend + AiN - 1)]; }
    void Setbootpb(int AiN, uint8_t v) { ArrByte[size_t(OfsVend + AiN - 1)] = v; }
    SunB NiAddr() const { return Raw<SunB>(OfsNiAddr); }
    void SetNiAddr(SunB v) { SetRaw(OfsNiAddr, v); }
    uint8_t *PxeUseSet() { return &ArrByte[OfsPxeUseSet]; }
    const uint8_t *PxeUseSet() const { return &ArrByte[OfsPxeUseSet]; }

    // The received datagram as a request of a module: exactly 300 bytes with op 1 (request),
    // htype 1 (Ethernet), hlen 6, hops 0 and flags 0 (so no broadcast flag); nothing otherwise.
    static std::optional<TBootpPacket> Decode(const QByteArray &AData);

    // Chaddr bytes 0 to 5 as 12 upper-case hexadecimal digits.
    QString MacText() const;
    // Sname's first FwTagLen bytes, one character per byte: the firmware tag the module accepts.
    QString TagText() const;

    // The reply to this request: an exact copy with op 2, ciaddr and yiaddr set to the module's
    // address and siaddr to the local address that serves the upgrade; no other byte changes.
    TBootpPacket Reply(const QString &AsDevIp, const QString &AsSvrIp) const;

    QByteArray ToBytes() const;

    // Dotted decimal text as four bytes in transmission order; 255.255.255.255 for a text that
    // is no IPv4 address.
    static SunB IpToSunB(const QString &AsIp);

private:
    template <typename T> T Raw(int AiOfs) const
    {
        T v;
        std::memcpy(&v, &ArrByte[size_t(AiOfs)], sizeof v);
        return v;
    }
    template <typename T> void SetRaw(int AiOfs, const T &v) { std::memcpy(&ArrByte[size_t(AiOfs)], &v, sizeof v); }
};
