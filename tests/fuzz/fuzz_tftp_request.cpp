// A datagram on port 69 from arbitrary bytes: the request verdict, the option negotiation and the
// packets built from them hold their invariants. The first two input bytes, when present, also
// choose the image size and path limit the negotiation sees.
#include "fwup/uTftpPacket.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const TrTftpRequestVerdict v = TTftpPacket::ParseRequest(bytes);
    switch (v.Action) {
    case TrTftpRequestVerdict::raDrop:
        break;
    case TrTftpRequestVerdict::raError: {
        // An error packet: opcode 5, the code, a text of printable bytes and one closing NUL.
        const QByteArray e = TTftpPacket::Error(v.iErrorCode, v.sReason);
        if (TTftpPacket::Opcode(e) != toERROR || e.indexOf('\0', 4) != e.size() - 1 || v.iErrorCode > teOptionRefused)
            abort();
        break;
    }
    case TrTftpRequestVerdict::raServe: {
        if (bytes.size() > TTftpPacket::MaxRequestSize || v.Request.sMode != "octet")
            abort();
        const qint64 size = ASize > 2 ? qint64(AData[0]) << (AData[1] % 40) : -1;
        const int pathMax = ASize > 2 ? 8 + AData[1] * 300 : 1468;
        const TrTftpAgreement a = TTftpPacket::Negotiate(v.Request, size, pathMax);
        if (a.iBlkSize < TTftpPacket::MinBlkSize || a.iBlkSize > TTftpPacket::MaxBlkSize || a.iWindowSize < 1
            || a.iWindowSize > TTftpPacket::ServedMaxWindowSize || a.iTimeoutS < 0 || a.iTimeoutS > 255)
            abort();
        if (v.Request.iBlkSize == 0 && v.Request.iWindowSize == 0 && v.Request.iTimeoutS == 0 && !v.Request.bTSize
            && !a.Oack.isEmpty())
            abort(); // no option asked: no OACK
        if (!a.Oack.isEmpty() && (TTftpPacket::Opcode(a.Oack) != toOACK || a.Oack.back() != '\0' || a.Oack.count('\0') % 2 != 1))
            abort(); // opcode 0 6, then name/value pairs each closed by a NUL
        break;
    }
    }
    return 0;
}
