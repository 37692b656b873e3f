#pragma once
// The upgrade server as the upgrade dialogs see it (the subject), and the dialogs as the server
// sees them (its observers). Both are held by std::shared_ptr: the server lives as long as a
// reference to it does, and a registered observer as long as the server holds it.

#include "fwup/bootp.h"
#include "fwup/uTftpServer.h"
#include "model/uDevice.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TRichEditCtrl;
class IRichEditBox;

// An upgrade dialog. The server calls the three Handle operations only while GetbEnable is true,
// on its network threads (HandleTftpTransferComplete on the TFTP server's thread): an observer
// hands anything that touches widgets over to its own thread.
class IObserver_FwUp
{
public:
    virtual ~IObserver_FwUp() = default;

    virtual void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding) = 0;
    virtual void HandleTftpTransferComplete(bool Success, const TrTftpPeer &PeerInfo) = 0;
    // GrantAccess arrives false unless an earlier observer granted; a granting observer hands over
    // a stream positioned where the transfer starts.
    virtual void HandleReadFile(const TrTftpPeer &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) = 0;
    // Never called by the server.
    virtual void HandleTftpUdpRead(const QByteArray &AData, const TrSocketBinding &ABinding) = 0;
    virtual void ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                           const QString &AsSvrIp, int32_t AiBindingIndex) = 0;
    virtual bool StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                         const QString &AsSvrIp, int32_t AiBindingIndex) = 0;
    // The module address the observer works with.
    virtual QString GetDevIp() = 0;
    // The MAC of the module the observer works with (12 upper-case hexadecimal digits), or empty.
    virtual QString GetDevMac() = 0;
    // True while the observer runs an upgrade.
    virtual bool GetbEnable() = 0;
    virtual void SetbEnable(bool Value) = 0;

    // The bytes of a transfer sent so far and its total (-1 when unknown), a few times a second
    // and once at its end, on the TFTP server's thread. Optional.
    virtual void HandleTftpProgress(const TrTftpPeer &PeerInfo, qint64 AiBytesSent, qint64 AiTotal)
    {
        (void)PeerInfo, (void)AiBytesSent, (void)AiTotal;
    }
};

using PObserver_FwUp = std::shared_ptr<IObserver_FwUp>;

// The upgrade server.
class ISubject_FwUp
{
public:
    virtual ~ISubject_FwUp() = default;

    // Adds the observer at the end of the list unless it is there already.
    virtual void RegisterObserver(const PObserver_FwUp &AIObserver) = 0;
    // Removes the observer; when the list is empty afterwards, stops the server.
    virtual void UnregisterObserver(const PObserver_FwUp &AIObserver) = 0;
    // Whether a registered observer, enabled or not, works with module address AsIp.
    virtual bool ObserverDevIpExists(const QString &AsIp) = 0;
    // Whether a registered observer other than AExcept, enabled or not, works with the module of
    // MAC AsMac (12 upper-case hexadecimal digits).
    virtual bool ObserverDevMacExists(const QString &AsMac, const IObserver_FwUp *AExcept) = 0;
    // Each of the three walks the observers in registration order and calls every enabled one.
    virtual void NotifyBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding) = 0;
    virtual void NotifyReadFile(const TrTftpPeer &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) = 0;
    virtual void NotifyTftpTransferComplete(bool Success, const TrTftpPeer &PeerInfo) = 0;
    // The upgrade-mode request to AsDevIp, port 9, through one binding of the port-9 endpoint, or
    // through every binding for an index out of range.
    virtual void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int32_t AiBindingIndex) = 0;
    // Broadcasts AiLen bytes of APBuf to port 68 through one binding of the BOOTP endpoint, or
    // through every binding for an index out of range.
    virtual void RespondBootp(const void *APBuf, int32_t AiLen, int32_t AiBindingIndex) = 0;
    virtual bool GetbServerActive() = 0;
    virtual void StopServer() = 0;
    virtual bool StartServer() = 0;
    // Why the last StartServer failed, as its warning says it; empty when it did not.
    virtual QString LastError() const { return QString(); }
    // Ends the running transfers to these clients at once, each reported to the observers as
    // failed, and returns when they have been. A transfer that completed meanwhile is reported as
    // it ended. Not from inside a notification.
    virtual void EndTransfers(const std::vector<TrTftpPeer> &APeers, const QString &AsWhy) = 0;
    // One line of an upgrade's own in the server's log: what it left alone, what it ended with.
    virtual void LogNote(const QString &AsText, bool AbWarn) = 0;
    virtual TRichEditCtrl *CreatLogCtrl(IRichEditBox *ARichEdit) = 0;
};

using PSubject_FwUp = std::shared_ptr<ISubject_FwUp>;
