/*
 * Checks a received datagram and copies it into a BOOTP record, then builds the reply from that
 * record by changing op and three addresses. It also renders the record's MAC and firmware tag as
 * text and converts dotted IPv4 text into the record's byte order.
 */
#include "fwup/bootp.h"

#include "support/uProFun.h"

#include <QHostAddress>

std::optional<TBootpPacket> TBootpPacket::Decode(const QByteArray &AData)
{
    // A longer vendor area is no request of a module either.
    if (AData.size() != Size)
        return std::nullopt;
    TBootpPacket pkt;
    // The size check above makes AData exactly Size bytes, so this copy fills the whole array.
    std::memcpy(pkt.ArrByte.data(), AData.constData(), Size);
    if (pkt.ucOp() != 1 || pkt.ucHType() != 1 || pkt.ucHLen() != 6 || pkt.ucHops() != 0 || pkt.usFlags() != 0)
        return std::nullopt;
    return pkt;
}

QString TBootpPacket::MacText() const
{
    return BufToHex(reinterpret_cast<const char *>(pucCHAddr()), 6, QString());
}

QString TBootpPacket::TagText() const
{
    return BytesToChars(reinterpret_cast<const char *>(pcSName()), FwTagLen);
}

TBootpPacket TBootpPacket::Reply(const QString &AsDevIp, const QString &AsSvrIp) const
{
    TBootpPacket reply = *this;
    reply.SetucOp(2);
    const SunB dev = IpToSunB(AsDevIp);
    reply.SetulCIAddr(dev);
    reply.SetulYIAddr(dev);
    reply.SetulSIAddr(IpToSunB(AsSvrIp));
    return reply;
}

QByteArray TBootpPacket::ToBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(ArrByte.data()), Size);
}

SunB TBootpPacket::IpToSunB(const QString &AsIp)
{
    bool ok = false;
    const QHostAddress address(AsIp);
    const quint32 v = address.toIPv4Address(&ok);
    if (!ok || !IsIPv4Text(AsIp))
        return SunB{255, 255, 255, 255};
    return SunB{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
