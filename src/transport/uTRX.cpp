/*
 * Implements the sending, packing and reply dispatch that both transceivers share. Sends to one
 * device go straight to the descendant's DoSendStrToDev, and sends to all go to each checked
 * device in the registry; an order is sent as its send text, and a null order sends nothing.
 * Received text flows through PerformParseOrder, where the order parser pairs reply lines with
 * orders and each pair is decoded and reported through the query or save callback.
 * PerformParseSearch turns a search reply into a device and reports it.
 */
#include "transport/uTRX.h"

#include "transport/uParseImpl.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

TTrx::TTrx(QObject *AOwner)
    : QObject(AOwner), FIParseSearch(std::make_shared<TMultiOrderParse>(DefSearchWord)),
      FIParseOrder(std::make_shared<TMultiOrderParse>(DefSearchWord))
{
}

TTrx::~TTrx() = default;

void TTrx::SendStrToDev(TDevice *ADev, const QString &AsStr)
{
    DoSendStrToDev(ADev, AsStr);
}

void TTrx::SendStrToDevs(const QString &AsStr)
{
    for (int i = 0; i < FDevices.Count(); ++i) {
        TDevice *dev = FDevices.GetItem(i);
        if (dev->DbChecked())
            SendStrToDev(dev, AsStr);
    }
}

void TTrx::SendOrderToDev(TDevice *ADev, TOrder *AOrder)
{
    if (AOrder)
        SendStrToDev(ADev, AOrder->sToSendText());
}

void TTrx::SendOrderToDevs(TOrder *AOrder)
{
    if (AOrder)
        SendStrToDevs(AOrder->sToSendText());
}

QVector<TrOrderPacket> OrderPackets(TOrders &AOrders, uint16_t AiMaxSendCount)
{
    QVector<TrOrderPacket> packets;
    TrOrderPacket packet;
    for (int i = 0; i < AOrders.Count(); ++i) {
        TOrder *order = AOrders.GetItem(i);
        const TQueryOrder *query = OrderAs<TQueryOrder>(order);
        if (query && !query->bExpand())
            continue;
        packet.sText += order->sToSendText();
        packet.Orders << order;
        // A packet is closed once it holds AiMaxSendCount orders; std::exchange hands it over and
        // leaves an empty one for the next order. With 5 orders and a count of 2 this gives
        // packets of 2, 2 and 1. With 0 the size is never equal after an append, so all orders
        // share one packet.
        if (packet.Orders.size() == AiMaxSendCount)
            packets << std::exchange(packet, {});
    }
    if (!packet.Orders.isEmpty())
        packets << packet;
    return packets;
}

void TTrx::PerformParseOrder(TDevice *ADev, const QString &AsRcv)
{
    if (!ADev)
        return;
    // Through the 8-bit code page and back, as the module's bytes would read.
    const QString text = FromAnsi(ToAnsi(AsRcv));
    // The local copy keeps the parser alive while callbacks run, even if one of them frees the
    // transceiver.
    const std::shared_ptr<IParseOrder> parse = FIParseOrder;
    const auto self = FLife.Watch();
    const auto device = ADev->LifeWatch();
    const auto ordersAlive = ADev->Orders().LifeWatch();

    const QVector<TOrder *> orders = parse->GetArrOrder(ADev->Orders(), text);
    for (TOrder *order : orders) {
        // A callback may start something that frees the device or rebuilds its orders.
        if (self.expired() || device.expired() || ordersAlive.expired())
            return;
        if (auto *query = OrderAs<TQueryOrder>(order)) {
            parse->GetQueryOrder(query, query->Params(), query->sNewRcv());
            // The callback is copied first, so a callback that registers another does not destroy
            // the one that is running.
            if (const TRcvQueryEvent callback = OnRcvQuery)
                callback(ADev, query);
        } else if (auto *save = OrderAs<TSaveOrder>(order)) {
            parse->GetSaveOrder(save, save->sNewRcv());
            if (const TRcvSaveEvent callback = OnRcvSave)
                callback(ADev, save);
        }
    }
}

void TTrx::PerformParseSearch(const QString &AsRcv, const TrSocketBinding &ABinding)
{
    const std::shared_ptr<IParseSearch> parse = FIParseSearch;
    TDevice *dev = parse->AddNewDev(FDevices, AsRcv, ABinding);
    if (dev) {
        if (const TNewDevEvent callback = OnNewDev)
            callback(dev);
    }
}
