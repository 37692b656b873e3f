#pragma once
// The upgrade server as a procedure or a dialog sees it, recording what it is asked to do: the
// upgrade-mode requests and the BOOTP replies. Notifications are plain calls from the test, so
// no network is needed. With a BOOTP request as a module in upgrade mode sends it.

#include "fwup/bootp.h"
#include "fwup/uObservers.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class TRecordingSubject : public ISubject_FwUp
{
public:
    std::vector<PObserver_FwUp> Observers;
    QStringList UpModeRequests; // "MAC IP binding"
    std::vector<std::pair<TBootpPacket, int>> Replies;
    QStringList EndedTransfers; // "IP:port"
    QStringList Log;            // the procedures' own lines

    void RegisterObserver(const PObserver_FwUp &AIObserver) override
    {
        if (std::find(Observers.begin(), Observers.end(), AIObserver) == Observers.end())
            Observers.push_back(AIObserver);
    }
    void UnregisterObserver(const PObserver_FwUp &AIObserver) override
    {
        Observers.erase(std::remove(Observers.begin(), Observers.end(), AIObserver), Observers.end());
    }
    bool ObserverDevIpExists(const QString &AsIp) override
    {
        return std::any_of(Observers.begin(), Observers.end(), [&](const PObserver_FwUp &o) { return o->GetDevIp() == AsIp; });
    }
    bool ObserverDevMacExists(const QString &AsMac, const IObserver_FwUp *AExcept) override
    {
        return std::any_of(Observers.begin(), Observers.end(),
                           [&](const PObserver_FwUp &o) { return o.get() != AExcept && o->GetDevMac() == AsMac; });
    }
    void NotifyBootpPkt(const TBootpPacket &APkt, const TrSocketBinding &ABinding) override
    {
        for (const auto &o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleBootpPkt(APkt, ABinding);
    }
    void NotifyReadFile(const TrTftpPeer &APeer, bool &AbGrant, std::unique_ptr<QIODevice> &AStream) override
    {
        for (const auto &o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleReadFile(APeer, AbGrant, AStream);
    }
    void NotifyTftpTransferComplete(bool AbSuccess, const TrTftpPeer &APeer) override
    {
        for (const auto &o : std::vector(Observers))
            if (o->GetbEnable())
                o->HandleTftpTransferComplete(AbSuccess, APeer);
    }
    void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int32_t AiBindingIndex) override
    {
        UpModeRequests << QStringLiteral("%1 %2 %3").arg(AsMac, AsDevIp).arg(AiBindingIndex);
        if (OnUpMode)
            OnUpMode();
    }
    void RespondBootp(const void *APBuf, int32_t AiLen, int32_t AiBindingIndex) override
    {
        EXPECT_EQ(AiLen, TBootpPacket::Size);
        TBootpPacket raw;
        std::memcpy(raw.ArrByte.data(), APBuf, size_t(AiLen));
        Replies.emplace_back(raw, AiBindingIndex);
    }
    bool GetbServerActive() override { return bActive; }
    void StopServer() override { bActive = false; }
    bool StartServer() override { return bActive = bStartable; }
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *) override { return nullptr; }
    void EndTransfers(const std::vector<TrTftpPeer> &APeers, const QString &) override
    {
        // As the server does: each running transfer ends, reported as failed, before the return.
        for (const TrTftpPeer &peer : APeers) {
            EndedTransfers << QStringLiteral("%1:%2").arg(peer.sIp).arg(peer.iPort);
            NotifyTftpTransferComplete(false, peer);
        }
    }
    void LogNote(const QString &AsText, bool) override { Log << AsText; }

    bool bActive = false;
    bool bStartable = true;
    // What the module does the moment its upgrade-mode request is sent.
    std::function<void()> OnUpMode;
};

// A BOOTP request of a module in upgrade mode.
inline TBootpPacket Request(const QByteArray &AMac, const QByteArray &ATag)
{
    TBootpPacket p;
    p.SetucOp(1);
    p.SetucHType(1);
    p.SetucHLen(6);
    p.SetulXID(0x12345678);
    std::memcpy(p.pucCHAddr(), AMac.constData(), 6);
    std::memcpy(p.pcSName(), ATag.constData(), size_t(ATag.size()));
    return p;
}

inline TrSocketBinding FromModule(int AiIndex = 1)
{
    TrSocketBinding b;
    b.sIP = QStringLiteral("10.0.0.1");
    b.iPort = 67;
    b.sPeerIP = QStringLiteral("0.0.0.0");
    b.iPeerPort = 68;
    b.iIndex = AiIndex;
    return b;
}

inline const QByteArray ModuleMac = QByteArray::fromHex("0A1B2C3D4E5F");
