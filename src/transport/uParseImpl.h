#pragma once

#include "transport/uParse.h"

// Implements both parser faces. Keeps no state between calls except the search word given at
// creation; the echo-matching state lives in each device's order list.
class TMultiOrderParse : public IParseSearch, public IParseOrder
{
public:
    explicit TMultiOrderParse(const QString &AsSearchWord);

    TDevice *AddNewDev(TDevices &ADevs, const QString &AsText, const TrSocketBinding &ABinding) override;
    QVector<TOrder *> GetArrOrder(TOrders &AOrders, const QString &AsText) override;
    TOrderStatus GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams, const QString &AsText) override;
    TOrderStatus GetSaveOrder(TOrder *AOrder, const QString &AsText) override;

    // The packet split: the texts before each CR LF, then the rest (empty text: no lines).
    static QStringList SplitPacketLines(const QString &AsText);

private:
    const QString FsSearchWord;
};
