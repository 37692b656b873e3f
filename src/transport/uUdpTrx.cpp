#include "transport/uUdpTrx.h"

#include "transport/uParseImpl.h"

TUdpTrx::TUdpTrx(QObject *AOwner)
    // The endpoint belongs to the transceiver's owner; a transceiver without one frees it itself.
    : TTrx(AOwner), FUdpSvr(new TUdpSvr(AOwner ? AOwner : this))
{
    FUdpSvr->OnUDPRead = [this](const QByteArray &AData, const TrSocketBinding &ABinding) {
        HandleUdpRead(AData, ABinding);
    };
    SetsSearchWord(DefSearchWord);
}

TUdpTrx::~TUdpTrx()
{
    // The owner frees the endpoint after this transceiver: it must not call back into it.
    if (FUdpSvr)
        FUdpSvr->OnUDPRead = nullptr;
}

void TUdpTrx::SetsSearchWord(const QString &AValue)
{
    FsSearchWord = AValue;
    SetParseSearch(std::make_shared<TMultiOrderParse>(AValue));
}

TDevice *TUdpTrx::GetCurrentDev()
{
    return FCurrentDevAlive.expired() ? nullptr : FCurrentDev;
}

void TUdpTrx::SetCurrentDev(TDevice *ADev)
{
    FCurrentDev = ADev;
    FCurrentDevAlive = ADev ? ADev->LifeWatch() : TLifeToken::TWatch();
}

QString TUdpTrx::GetDevsCaption()
{
    return TDevices::GetDevsRowCaption(Devices());
}

void TUdpTrx::SetTrxParam(const TrTrxParam *ApParam)
{
    const auto *param = dynamic_cast<const TrUdpTrxParam *>(ApParam);
    if (!param)
        return;
    SetsSearchWord(param->_sSearchWord);
    SetiSearchPort(param->_iSearchPort);
}

bool TUdpTrx::GetIsActive()
{
    return FUdpSvr && FUdpSvr->Active();
}

bool TUdpTrx::SetIsActive(bool AbActive)
{
    return FUdpSvr && FUdpSvr->SetActive(AbActive);
}

void TUdpTrx::Search()
{
    Devices().Clear();
    if (FUdpSvr)
        FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), FiSearchPort);
}

TRichEditCtrl *TUdpTrx::CreatLogCtrl(IRichEditBox *ARichEdit)
{
    return FUdpSvr ? FUdpSvr->CreatLogCtrl(ARichEdit) : nullptr;
}

void TUdpTrx::HandleUdpRead(const QByteArray &AData, const TrSocketBinding &ABinding)
{
    const QString text = TUdpSvr::AsciiText(AData);
    if (TDevice *dev = Devices().GetDevByPeer(ABinding))
        PerformParseOrder(dev, text);
    else
        PerformParseSearch(text, ABinding);
}

void TUdpTrx::DoSendStrToDev(TDevice *ADev, const QString &AsStr)
{
    if (ADev && FUdpSvr)
        FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}
