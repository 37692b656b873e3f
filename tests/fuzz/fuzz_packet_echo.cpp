// Packets from a known device: split into lines, matched to its orders by their echo, decoded.
// The input is cut into packets at 0xFF bytes so that matching state crosses packet borders.
#include "transport/uParseImpl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TMultiOrderParse parse(QStringLiteral("ORVCFGSCAN"));
    TOrders orders;
    for (const char *word : {"A", "UART", "E", "WANN"}) {
        TQueryOrder *q = orders.AddQuery(QString::fromLatin1(word));
        q->Params().Add();
        q->Params().Add();
    }
    orders.AddSave(QStringLiteral("E"), QStringLiteral("ON"));

    const QByteArray all(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    for (const QByteArray &packet : all.split('\xff')) {
        const QVector<TOrder *> matched = parse.GetArrOrder(orders, QString::fromLatin1(packet));
        for (TOrder *order : matched) {
            if (auto *q = OrderAs<TQueryOrder>(order))
                parse.GetQueryOrder(q, q->Params(), q->sNewRcv());
            else
                parse.GetSaveOrder(order, order->sNewRcv());
        }
    }
    return 0;
}
