#include "transport/uUartTrx.h"

#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

TUartTrx::TUartTrx(QObject *AOwner)
    // Without an owner the transceiver itself keeps the port, so that it is freed with it.
    : TTrx(AOwner), FComm(new TCommCtrl(AOwner ? AOwner : this))
{
    FComm->SetOnMyRcvData([this](QObject *ASender, const char *ABuffer, uint16_t AiLength) {
        HandleCommRcvData(ASender, ABuffer, AiLength);
    });
    GetCurrentDev();
}

TUartTrx::~TUartTrx()
{
    // The port may outlive the transceiver for a moment: it must not call back into it.
    if (FComm)
        FComm->SetOnMyRcvData(nullptr);
}

TDevice *TUartTrx::GetCurrentDev()
{
    if (Devices().Count() > 0)
        return Devices().GetItem(0);
    TDevice *dev = Devices().Add();
    dev->SetDbChecked(true);
    return dev;
}

QString TUartTrx::GetDevsCaption()
{
    return GetResStr(resUartEffectDevsHint);
}

void TUartTrx::SetTrxParam(const TrTrxParam *ApParam)
{
    const auto *param = dynamic_cast<const TrOpenCom *>(ApParam);
    if (!param)
        return;
    FComm->SetCommName(FromAnsi(param->sComName));
    FComm->SetBaudRate(param->BaudRate);
    FComm->SetParity(param->Parity);
    FComm->SetByteSize(param->ByteSize);
    FComm->SetStopBits(param->StopBits);
    switch (param->FcType) {
    case ftNone:
    case ftXonXoff:
        FComm->SetbOutxCtsFlow(false);
        FComm->SetRtsControl(SerialLine::RtsDisable);
        break;
    case ftRtcCts:
        FComm->SetbOutxCtsFlow(true);
        FComm->SetRtsControl(SerialLine::RtsEnable);
        break;
    }
    // Open replaces it by the value that suits the baud rate; an open port keeps that one.
    FComm->SetiReadIntervalTimeout(param->iReadIntervalTimeout);
}

bool TUartTrx::GetIsActive()
{
    return FComm->OpenStatus();
}

bool TUartTrx::SetIsActive(bool AbActive)
{
    if (AbActive)
        FComm->Open();
    else
        FComm->Close();
    return FComm->OpenStatus() == AbActive;
}

TRichEditCtrl *TUartTrx::CreatLogCtrl(IRichEditBox *ARichEdit)
{
    TRichEditCtrl *ctrl = FComm->CreatLogCtrl(ARichEdit);
    if (DebugMode)
        ctrl->SetDataHexAscType(haUnknow);
    return ctrl;
}

void TUartTrx::DoSendStrToDev(TDevice *, const QString &AsStr)
{
    if (FComm->SendStr(ToAnsi(AsStr)))
        OweWritePause(WriteWaitMs);
}

void TUartTrx::HandleCommRcvData(QObject *, const char *ABuffer, uint16_t AiLength)
{
    // Each chunk is parsed by itself; the echo line that ended the previous chunk is kept with
    // the device's orders, so a reply in this chunk is still matched to it.
    PerformParseOrder(GetCurrentDev(), BytesToChars(ABuffer, AiLength));
}
