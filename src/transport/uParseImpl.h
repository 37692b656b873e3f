#pragma once

#include "transport/uParse.h"

// Implements both parser faces. Keeps no state between calls except the search word given at
// creation; the echo-matching state lives in each device's order list.
class TMultiOrderParse : public IParseSearch, public IParseOrder
{
public:
    explicit TMultiOrderParse(const QString &AsSearchWord);

    TDevice *AddNewDev(TDevices &ADevs, const QString &AsText, const TrSocketBinding &ABinding) override;
    // A packet that begins with LF after a previous line that ended in CR is taken without that
    // LF: it is the end of a CR LF cut between two packets.
    QVector<TOrder *> GetArrOrder(TOrders &AOrders, const QString &AsText) override;
    TOrderStatus GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams, const QString &AsText) override;
    TOrderStatus GetSaveOrder(TOrder *AOrder, const QString &AsText) override;

    // The packet split: the texts before each CR LF, then the rest (empty text: no lines).
    static QStringList SplitPacketLines(const QString &AsText);

private:
    const QString FsSearchWord;
};
