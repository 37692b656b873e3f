#pragma once
// A transceiver whose transport only records what it is asked to send. Everything above the
// transport primitive is the real transceiver: the selection, the pause it owes after a write,
// the life checks and the reply dispatch.

#include "support/uProFun.h"
#include "transport/uTRX.h"

#include <QElapsedTimer>
#include <QStringList>

#include <functional>

class TRecordingTrx : public TTrx
{
public:
    explicit TRecordingTrx(QObject *AOwner = nullptr) : TTrx(AOwner) { FClock.start(); }

    // Each send as "device: text", the device as its MAC or "-" for none, and when it left.
    QStringList Sent;
    QList<qint64> SentAtMs;
    // Runs after each recorded send, before its pause, as a module's reply or a user action would.
    std::function<void(TDevice *ADev, const QString &AsStr)> AfterSend;
    // A pause after each write, as the serial line makes.
    int iWriteWaitMs = 0;
    // The selection caption; the registry's own when null.
    QString sCaption;
    // Whether the port is open.
    bool bActive = true;

    static QString Line(const TDevice *ADev, const QString &AsStr)
    {
        return (ADev ? ADev->DsMac() : QStringLiteral("-")) + QStringLiteral(": ") + AsStr;
    }
    // The texts alone, without their devices.
    QStringList Texts() const
    {
        QStringList texts;
        for (const QString &line : Sent)
            texts << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return texts;
    }
    // A device in the registry, ticked unless told otherwise.
    TDevice *AddDevice(const QString &AsMac, bool AbChecked = true)
    {
        TDevice *dev = Devices().AddEx(QStringLiteral("10.0.0.7"), QStringLiteral("M"), AsMac, QStringLiteral("V1"),
                                       TrSocketBinding{});
        dev->SetDbChecked(AbChecked);
        return dev;
    }

    TDevice *GetCurrentDev() override { return FCurrent; }
    void SetCurrentDev(TDevice *ADev) override { FCurrent = ADev; }
    QString GetDevsCaption() override { return sCaption.isNull() ? TDevices::GetDevsRowCaption(Devices()) : sCaption; }
    void SetTrxParam(const TrTrxParam *) override {}
    bool GetIsActive() override { return bActive; }
    bool SetIsActive(bool AbActive) override { return AbActive; }
    void Search() override { Devices().Clear(); }
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *) override { return nullptr; }

protected:
    void DoSendStrToDev(TDevice *ADev, const QString &AsStr) override
    {
        Sent << Line(ADev, AsStr);
        SentAtMs << FClock.elapsed();
        // A copy: the hook may replace itself.
        if (const auto after = AfterSend)
            after(ADev, AsStr);
        OweWritePause(iWriteWaitMs);
    }

private:
    TDevice *FCurrent = nullptr;
    QElapsedTimer FClock;
};
