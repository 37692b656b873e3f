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
    FbAnyBindPort = param->_bAnyBindPort;
    SetSearchTo(param->_SearchTo);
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
        FUdpSvr->SearchDev(TSearchOrder::EncodeToSend(FsSearchWord), FiSearchPort, FSearchTo,
                           FbAnyBindPort ? 0 : FiSearchPort);
}

TRichEditCtrl *TUdpTrx::CreatLogCtrl(IRichEditBox *ARichEdit)
{
    return FUdpSvr ? FUdpSvr->CreatLogCtrl(ARichEdit) : nullptr;
}

void TUdpTrx::HandleUdpRead(const QByteArray &AData, const TrSocketBinding &ABinding)
{
    const QString text = TUdpSvr::AsciiText(AData);
    if (TDevice *dev = Devices().GetDevByPeer(ABinding)) {
        HintSharedAddress(dev, text, ABinding);
        PerformParseOrder(dev, text);
    } else {
        PerformParseSearch(text, ABinding);
    }
}

void TUdpTrx::HintSharedAddress(const TDevice *ADev, const QString &AsText, const TrSocketBinding &ABinding)
{
    TRichEditCtrl *log = FUdpSvr ? FUdpSvr->LogCtrl() : nullptr;
    if (!log || !ParseSearch())
        return;
    TDevices parsed;
    const TDevice *other = ParseSearch()->AddNewDev(parsed, AsText, ABinding);
    if (!other || other->DsMac().compare(ADev->DsMac(), Qt::CaseInsensitive) == 0)
        return;
    if (FHintedRegistry.expired()) {
        FHintedModules.clear();
        FHintedRegistry = Devices().LifeWatch();
    }
    const QString module = ABinding.sPeerIP + QLatin1Char(' ') + other->DsMac().toUpper();
    if (FHintedModules.contains(module))
        return;
    FHintedModules.insert(module);
    log->AddHint(QStringLiteral("%1 also answers as MAC %2, which is not listed: modules that share an address "
                                "show as the first to answer (%3); give each its own address")
                     .arg(ABinding.sPeerIP, other->DsMac(), ADev->DsMac()));
}

void TUdpTrx::DoSendStrToDev(TDevice *ADev, const QString &AsStr)
{
    if (ADev && FUdpSvr)
        FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}
