#pragma once
// The send interface as the window's workflows see it: the texts handed to SendStrToDevs, with
// the time each arrived, and an optional action run at each send (a check, or an error).

#include "transport/uSendIntf.h"

#include <QElapsedTimer>
#include <QStringList>

#include <functional>

class TFakeSend : public ISend
{
public:
    TFakeSend() { Clock.start(); }

    TDevices Devices;
    QStringList Sent;
    QList<qint64> SentAtMs;
    QElapsedTimer Clock;
    std::function<void(const QString &AsStr)> OnSend;
    TDevice *Current = nullptr;

    TDevice *GetCurrentDev() override { return Current; }
    void SetCurrentDev(TDevice *ADev) override { Current = ADev; }
    TDevices &GetDevices() override { return Devices; }
    QString GetDevsCaption() override { return QString(); }
    void SetTrxParam(const TrTrxParam *) override {}
    bool GetIsActive() override { return true; }
    bool SetIsActive(bool) override { return true; }
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *) override { return nullptr; }
    void SendStrToDev(TDevice *, const QString &) override {}
    void SendStrToDevs(const QString &AsStr) override
    {
        Sent << AsStr;
        SentAtMs << Clock.elapsed();
        if (OnSend)
            OnSend(AsStr);
    }
    void SendOrderToDev(TDevice *, TOrder *) override {}
    void SendOrdersToDev(TDevice *, TOrders &, uint16_t, int32_t) override {}
    void SendOrderToDevs(TOrder *) override {}
    void SendOrdersToDevs(TOrders &, uint16_t, int32_t) override {}
    void RegisterOnNewDev(TNewDevEvent) override {}
    void RegisterOnRcvQuery(TRcvQueryEvent) override {}
    void RegisterOnRcvSave(TRcvSaveEvent) override {}
};
