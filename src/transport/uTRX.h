#pragma once
// What both transceivers share: the device registry, the reply parsers, the callbacks, sending
// to one device or to every selected device, the merging of orders into packets, and the
// dispatch of received text. Each descendant adds only its transport.

#include "transport/uParse.h"
#include "transport/uSendIntf.h"

#include <QObject>
#include <QVector>
#include <memory>
#include <utility>

// One packet of a read: the texts of its orders, merged.
struct TrOrderPacket
{
    QString sText;
    QVector<TOrder *> Orders;
};

// The packets a read sends of AOrders: their texts merged AiMaxSendCount to a packet (0: all in
// one), in list order; query orders not marked to be read are left out.
QVector<TrOrderPacket> OrderPackets(TOrders &AOrders, uint16_t AiMaxSendCount);

class TTrx : public QObject, public ISend
{
    Q_OBJECT
public:
    explicit TTrx(QObject *AOwner);
    ~TTrx() override;

    TDevices &Devices() { return FDevices; }
    const TDevices &Devices() const { return FDevices; }

    TDevices &GetDevices() override { return FDevices; }
    void SendStrToDev(TDevice *ADev, const QString &AsStr) override;
    void SendStrToDevs(const QString &AsStr) override;
    void SendOrderToDev(TDevice *ADev, TOrder *AOrder) override;
    void SendOrderToDevs(TOrder *AOrder) override;
    int TakeWritePauseMs() override { return std::exchange(FiWritePauseMs, 0); }
    void RegisterOnNewDev(TNewDevEvent ANewDev) override { OnNewDev = std::move(ANewDev); }
    void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) override { OnRcvQuery = std::move(ARcvQuery); }
    void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) override { OnRcvSave = std::move(ARcvSave); }

    // Received text of ADev: matched to its orders, decoded, reported through the callbacks.
    void PerformParseOrder(TDevice *ADev, const QString &AsRcv);
    // A datagram from an unknown source: a valid search reply becomes a device.
    void PerformParseSearch(const QString &AsRcv, const TrSocketBinding &ABinding);

protected:
    // The transport primitive: transmits AsStr to ADev at once. A transport that needs a pause
    // after a write owes it (OweWritePause) instead of taking it.
    virtual void DoSendStrToDev(TDevice *ADev, const QString &AsStr) = 0;
    void OweWritePause(int AiMs) { FiWritePauseMs += AiMs; }

    void SetParseSearch(std::shared_ptr<IParseSearch> AParse) { FIParseSearch = std::move(AParse); }
    IParseSearch *ParseSearch() const { return FIParseSearch.get(); }

    TNewDevEvent OnNewDev;
    TRcvQueryEvent OnRcvQuery;
    TRcvSaveEvent OnRcvSave;

private:
    TDevices FDevices;
    std::shared_ptr<IParseSearch> FIParseSearch;
    std::shared_ptr<IParseOrder> FIParseOrder;
    int FiWritePauseMs = 0;
    // Expires when the transceiver is freed: the reply dispatch checks it after each callback.
    TLifeToken FLife;
};
