// Any datagram from an unknown source is parsed as a search reply.
#include "transport/uParseImpl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    static TMultiOrderParse parse(QStringLiteral("ORVCFGSCAN"));
    TDevices devs;
    const TrSocketBinding binding{QStringLiteral("10.1.0.1"), 48899, QStringLiteral("10.1.0.7"), 48899, 0};
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    if (TDevice *dev = parse.AddNewDev(devs, text, binding))
        (void)TDevices::GetDevsRowCaption(devs), (void)dev->DsName().size();
    return 0;
}
