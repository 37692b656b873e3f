#pragma once
// The reply parser's two faces: search replies become devices, packets of AT replies are
// matched to a device's orders by the module's command echo and decoded.

#include "model/uDevice.h"
#include "model/uOrder.h"

#include <QString>
#include <QVector>

class IParseSearch
{
public:
    virtual ~IParseSearch() = default;
    // Parses one search reply received on ABinding and adds the device; null when the text is
    // not a valid search reply.
    virtual TDevice *AddNewDev(TDevices &ADevs, const QString &AsText, const TrSocketBinding &ABinding) = 0;
};

class IParseOrder
{
public:
    virtual ~IParseOrder() = default;
    // Splits a packet into lines and matches each to the order whose command text the previous
    // line echoed; stores the line in that order's sNewRcv. Returns the matched orders in line
    // order (an order may appear more than once). Changes no status.
    virtual QVector<TOrder *> GetArrOrder(TOrders &AOrders, const QString &AsText) = 0;
    virtual TOrderStatus GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams, const QString &AsText) = 0;
    virtual TOrderStatus GetSaveOrder(TOrder *AOrder, const QString &AsText) = 0;
};
