// Any datagram on the BOOTP port goes through the filter; a request that passes is answered with
// a reply that must equal it except in op and the three addresses.
#include "fwup/bootp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray data(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const auto pkt = TBootpPacket::Decode(data);
    if (!pkt)
        return 0;
    if (pkt->MacText().size() != 12 || pkt->TagText().size() != 4)
        std::abort();
    const QByteArray reply = pkt->Reply(QStringLiteral("10.1.0.7"), QStringLiteral("10.1.0.1")).ToBytes();
    for (int i = 0; i < TBootpPacket::Size; ++i)
        if (i != 0 && (i < 12 || i >= 24) && reply[i] != data[i])
            std::abort();
    return 0;
}
