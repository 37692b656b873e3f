#pragma once
// The send interface through which the main window talks to the active transceiver, network
// or serial, and the callbacks through which results come back.

#include "model/uDevice.h"
#include "model/uOrder.h"
#include "support/uRichEditCtrl.h"

#include <QString>
#include <cstdint>
#include <functional>

using TNewDevEvent = std::function<void(TDevice *ADev)>;
using TRcvQueryEvent = std::function<void(TDevice *ADev, TQueryOrder *AOrder)>;
using TRcvSaveEvent = std::function<void(TDevice *ADev, TSaveOrder *AOrder)>;

// The transport settings a transceiver takes with SetTrxParam: each transceiver has its own
// record (TrUdpTrxParam, TrOpenCom) and ignores any other.
struct TrTrxParam
{
    virtual ~TrTrxParam() = default;
};

class ISend
{
public:
    virtual ~ISend() = default;

    virtual TDevice *GetCurrentDev() = 0;
    virtual void SetCurrentDev(TDevice *ADev) = 0;
    virtual TDevices &GetDevices() = 0;
    virtual QString GetDevsCaption() = 0;
    virtual void SetTrxParam(const TrTrxParam *ApParam) = 0;
    virtual bool GetIsActive() = 0;
    // True when the transport's state afterwards equals AbActive.
    virtual bool SetIsActive(bool AbActive) = 0;
    virtual void Search() = 0;
    virtual TRichEditCtrl *CreatLogCtrl(IRichEditBox *ARichEdit) = 0;
    virtual void SendStrToDev(TDevice *ADev, const QString &AsStr) = 0;
    virtual void SendStrToDevs(const QString &AsStr) = 0;
    virtual void SendOrderToDev(TDevice *ADev, TOrder *AOrder) = 0;
    virtual void SendOrderToDevs(TOrder *AOrder) = 0;
    // The pause the transport owes after what it wrote since the last call, in milliseconds: the
    // serial line's after each write it accepted, none on the network. Whoever paces the sends
    // takes it before its own pause.
    virtual int TakeWritePauseMs() = 0;
    virtual void RegisterOnNewDev(TNewDevEvent ANewDev) = 0;
    virtual void RegisterOnRcvQuery(TRcvQueryEvent ARcvQuery) = 0;
    virtual void RegisterOnRcvSave(TRcvSaveEvent ARcvSave) = 0;
};
