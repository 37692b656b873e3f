#pragma once
// The transceiver for one module on a serial port. There is no search on a serial line: the
// registry holds one implicit device, selected from the start, that stands for whatever module
// is attached; everything received on the port is taken as its replies.

#include "transport/uCommCtrl.h"
#include "transport/uTRX.h"

#include <QPointer>

class TUartTrx : public TTrx
{
    Q_OBJECT
public:
    // The pause the line needs after every accepted write before the next one (owed, taken by
    // whoever paces the sends).
    static constexpr int WriteWaitMs = 200;

    explicit TUartTrx(QObject *AOwner);
    ~TUartTrx() override;

    TCommCtrl *Comm() const { return FComm; }

    TDevice *GetCurrentDev() override;
    void SetCurrentDev(TDevice *) override {}
    QString GetDevsCaption() override;
    void SetTrxParam(const TrTrxParam *ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *ARichEdit) override;
    // No device is ever found on a serial line.
    void RegisterOnNewDev(TNewDevEvent) override {}

protected:
    void DoSendStrToDev(TDevice *ADev, const QString &AsStr) override;

private:
    void HandleCommRcvData(QObject *ASender, const char *ABuffer, uint16_t AiLength);

    // Owned by the transceiver's owner, which may free it after the transceiver.
    QPointer<TCommCtrl> FComm;
};
