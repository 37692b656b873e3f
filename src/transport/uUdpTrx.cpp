/*
 * Connects the generic transceiver to a TUdpSvr endpoint: a search clears the registry and sends
 * the encoded search word through it, and HandleUdpRead hands each datagram either to the order
 * parser of the device known at that peer or to the search parser.
 */
#include "transport/uUdpTrx.h"

#include "transport/uParseImpl.h"

TUdpTrx::TUdpTrx(QObject *AOwner)
    // The endpoint belongs to the transceiver's owner; a transceiver without one frees it itself.
    : TTrx(AOwner), FUdpSvr(new TUdpSvr(AOwner ? AOwner : this))
{
    FUdpSvr->OnUDPRead = [this](const QByteArray &AData, const TrSocketBinding &ABinding) {
        HandleUdpRead(AData, ABinding);
    };
    // Also installs the search parser that HandleUdpRead and IsNewModulesSearchReply rely on.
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
    // The raw pointer is returned only while the device's life watch has not expired.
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
    // _iBindPort is not read: the bind port follows from the search port and _bAnyBindPort.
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
    // Cleared before sending, so the registry holds only the modules that answer this search.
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
    TDevice *dev = Devices().GetDevByPeer(ABinding);
    // A reply from a known peer naming a MAC not yet listed goes to the search parser instead of
    // the order parser.
    if (dev && !IsNewModulesSearchReply(text, ABinding))
        PerformParseOrder(dev, text);
    else
        PerformParseSearch(text, ABinding);
}

bool TUdpTrx::IsNewModulesSearchReply(const QString &AsText, const TrSocketBinding &ABinding) const
{
    if (!ParseSearch())
        return false;
    // Parsed into a scratch list so the check never adds to the registry; MACs compare
    // case-insensitively.
    TDevices parsed;
    const TDevice *other = ParseSearch()->AddNewDev(parsed, AsText, ABinding);
    if (!other)
        return false;
    const TDevices &devs = Devices();
    for (int i = 0; i < devs.Count(); ++i)
        if (devs.GetItem(i)->DsMac().compare(other->DsMac(), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

void TUdpTrx::DoSendStrToDev(TDevice *ADev, const QString &AsStr)
{
    // A binding index out of range makes SendStrTo send through every binding.
    if (ADev && FUdpSvr)
        FUdpSvr->SendStrTo(ADev->BindPeerIP(), ADev->BindPeerPort(), AsStr, ADev->BindIndex());
}
