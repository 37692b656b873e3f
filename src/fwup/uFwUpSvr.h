#pragma once
// The network side of the firmware upgrade: three endpoints on every local IPv4 address (port 9
// for the upgrade-mode request, port 67 for BOOTP, port 69 for TFTP read requests) and the
// observers (upgrade dialogs) that decide what to answer. The server keeps no upgrade state of
// its own and logs every datagram it sends or receives.
//
// Threads: the endpoints live on a network thread of the server. The datagram handlers and the
// observers' Handle operations run there, the end and progress of a transfer on the TFTP
// server's thread. The other operations may be called from any thread (the user-interface
// thread in practice) and do not wait for the network thread, which a flood may keep busy:
// sends and the stop are handed over to it, the state is read from what it last published. Only
// StartServer, which must tell whether the ports could be bound, and the end of the server wait
// for it (one pass of its loop, a few datagrams per socket).
//
// Anyone on the LAN may send to ports 67 and 69: beyond a small budget per source and for all
// sources together, their datagrams are neither logged nor handled, only counted and summed up
// in one warning per source every few seconds. The datagrams of a registered upgrade's module
// (its MAC or its address) are always handled.
// Notifications walk a copy of the observer list taken under its lock, so observers may register
// and unregister meanwhile, also from inside a handler. A handler must not wait for the thread
// that may be waiting for the network thread (hand work over without blocking). The server is
// created on the application object's thread and is released there: a copy taken on one of the
// server's threads goes back to that thread to be released, since it may hold an observer's last
// reference and, through the observer, the server's own (whose end joins the server's threads).

#include "fwup/uObservers.h"
#include "support/uRichEditCtrl.h"
#include "transport/uFloodGuard.h"
#include "transport/uUdpBindings.h"

#include <QSet>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;

// Where the upgrade-mode request is sent from, and where the module hears it.
inline constexpr uint16_t FwUpModePort = 9;

// The ports of the upgrade: the server's three, and those it sends to on the module.
struct TrFwUpPorts
{
    uint16_t iMode = FwUpModePort;            // the server's upgrade-mode endpoint
    uint16_t iBootpServer = BootpServerPort;  // the server's BOOTP endpoint
    uint16_t iTftp = TftpPort;                // the server's TFTP endpoint
    uint16_t iBootpClient = BootpClientPort;  // where the BOOTP reply is broadcast to
    uint16_t iModuleMode = FwUpModePort;      // where the module hears the upgrade-mode request
};

class TFwUpSvr final : public ISubject_FwUp
{
public:
    // Fills the list with the local IPv4 addresses to bind and returns their count.
    using TLocalIPv4Source = std::function<int(QStringList &AList)>;

    explicit TFwUpSvr(const TrFwUpPorts &APorts = TrFwUpPorts());
    ~TFwUpSvr() override;
    TFwUpSvr(const TFwUpSvr &) = delete;
    TFwUpSvr &operator=(const TFwUpSvr &) = delete;

    // ISubject_FwUp
    void RegisterObserver(const PObserver_FwUp &AIObserver) override;
    void UnregisterObserver(const PObserver_FwUp &AIObserver) override;
    bool ObserverDevIpExists(const QString &AsIp) override;
    bool ObserverDevMacExists(const QString &AsMac, const IObserver_FwUp *AExcept) override;
    void NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding) override;
    void NotifyReadFile(const TrTftpPeer &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) override;
    void NotifyTftpTransferComplete(bool Success, const TrTftpPeer &PeerInfo) override;
    void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int32_t AiBindingIndex) override;
    void RespondBootp(const void *APBuf, int32_t AiLen, int32_t AiBindingIndex) override;
    bool GetbServerActive() override;
    void StopServer() override;
    bool StartServer() override;
    // Why the last StartServer failed (the port's holder, or a bind's cause), in the words of its
    // warning; empty after one that succeeded. Any thread.
    QString LastError() const override;
    void EndTransfers(const std::vector<TrTftpPeer> &APeers, const QString &AsWhy) override;
    // Written as a hint, or as a warning with AbWarn; the source is "TFTP".
    void LogNote(const QString &AsText, bool AbWarn) override;
    // The new controller's head shows the line type, the source and the time; 12-point messages.
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *ARichEdit) override;

    // Progress of a transfer to every enabled observer.
    void NotifyTftpProgress(const TrTftpPeer &PeerInfo, qint64 AiBytesSent, qint64 AiTotal);

    TRichEditCtrl *LogCtrl() const;
    // Rebuilds the bindings when the local addresses changed since the last rebuild: one per
    // address on each endpoint, in address order (A:9, A:67, A:69, B:9, ...). True when they
    // changed; an empty list leaves the endpoints as they are.
    bool IsIpChanged();
    // False, with a warning naming the process that holds it, when another process holds the
    // port; checked only with a log controller.
    bool IsPortFree(uint16_t AiPort);
    // One log line; the data form counts only for traffic lines.
    void DoLog(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois, THexAscType AHat);

    // Every binding of the three endpoints in the order they were made (port 69's are the TFTP
    // endpoint's); each with its index in its own endpoint, its address and port as the last
    // rebuild or start left them (no peer).
    std::vector<TrSocketBinding> Bindings();
    const TrFwUpPorts &Ports() const { return FPorts; }
    TTftpServer &TftpServer() { return *FTftp; }
    // Where IsIpChanged takes the local addresses from; GetLocalIPv4List unless replaced.
    void SetLocalIPv4Source(TLocalIPv4Source ASource) { FLocalIPv4Source = std::move(ASource); }

private:
    // Runs AFn on the network thread and waits for it.
    void RunOnNet(const std::function<void()> &AFn);
    // Runs AFn on the network thread, at once when called there, else later without waiting.
    void PostToNet(std::function<void()> AFn);
    // On the network thread: closes the three endpoints.
    void CloseEndpoints();
    // On the network thread: the bindings as they stand, for Bindings.
    void PublishBindings();
    // On the network thread: whether a datagram from AsPeerIp is handled; one beyond its
    // source's budget is counted, unless it is an upgrade's (AsPeerIp or AsMac is an observer's).
    bool Admit(TFloodGuard &AGuard, const QString &AsPeerIp, const QString &AsMac);
    // On the network thread, every summary period: one warning per source refused meanwhile.
    void LogRefused();
    // The MACs and addresses of the registered observers, kept for Admit.
    void UpdateUpgradePeers();
    // The observer list as a walk found it; released on the application object's thread.
    struct TSnapshot
    {
        std::vector<PObserver_FwUp> List;
        ~TSnapshot();
    };
    TSnapshot ObserverSnapshot() const;
    bool Activate(TUdpBindings *AServer);
    void SetLastError(const QString &AsText);
    void OnBootpServerRead(const QByteArray &AData, const TrSocketBinding &ABinding);
    void OnTftpServerRead(const QByteArray &AData, const TrSocketBinding &ABinding);
    void OnTftpReadFile(const QString &AsFileName, const TrTftpPeer &APeer, bool &AbGrantAccess,
                        std::unique_ptr<QIODevice> &AStream);
    void OnTftpTransferComplete(bool AbSuccess, const TrTftpPeer &APeer);
    void LogReceived(const QByteArray &AData, const TrSocketBinding &ABinding);
    // On the network thread: one binding at AiBindingIndex, or every binding when out of range.
    void SendBufTo(TUdpBindings *AServer, const QString &AIP, uint16_t APort, const QByteArray &ABuffer,
                   int32_t AiBindingIndex);
    void BindingSendBufTo(TUdpBindings *AServer, int AiBinding, const QString &AIP, uint16_t APort,
                          const QByteArray &ABuffer);

    const TrFwUpPorts FPorts;
    QThread FThread;
    // The endpoints, living on FThread.
    TUdpBindings *IdUDPServer9 = nullptr;
    TUdpBindings *IdUDPServer67 = nullptr;
    TUdpBindings *IdTrivialFTPServer69 = nullptr;
    std::unique_ptr<TTftpServer> FTftp;
    // The budgets of ports 67 and 69, and the timer that sums their refusals up (network thread).
    TFloodGuard FGuard67;
    TFloodGuard FGuard69;
    QTimer *FRefusedTimer = nullptr;
    // Set by StartServer and StopServer, so that no caller waits for the network thread to ask.
    std::atomic<bool> FbActive{false};
    mutable std::mutex FBindingsLock;
    std::vector<TrSocketBinding> FBindings;
    mutable std::mutex FPeersLock;
    QSet<QString> FUpgradePeers;

    mutable std::mutex FLogLock; // guards the pointer; the controller locks each line itself
    std::shared_ptr<TRichEditCtrl> FLogCtrl;
    mutable std::mutex FErrorLock;
    QString FsLastError;
    QStringList FIpLst;
    mutable std::mutex FObserversLock;
    std::vector<PObserver_FwUp> FObservers;
    TLocalIPv4Source FLocalIPv4Source;
};
