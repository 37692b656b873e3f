#pragma once
// One firmware upgrade of one module, without widgets: the three steps (upgrade-mode request and
// wait for the module's BOOTP request; checks of its MAC and firmware tag and the reply; the
// TFTP transfer of the image), their notes and time-outs. The upgrade dialog shows it and the
// command line's "fwup" drives it, so both run the same checks, waits and texts.
//
// Threads: Start, Tick and the setters are called from the owner's thread; the server calls the
// Handle operations on its network threads. Every field is guarded by one lock, and the events
// are called without it held, on whichever thread caused them: an owner with widgets hands them
// over to its own thread.

#include "fwup/bootp.h"
#include "fwup/uObservers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TDevFwUp final : public IObserver_FwUp, public std::enable_shared_from_this<TDevFwUp>
{
public:
    // The three steps, in the order they happen.
    enum TeFwUpStep : int { fsEnterState = 0, fsVerifyInfo = 1, fsTransferFile = 2, fsStepCount = 3 };
    // How long each wait lasts: the countdown shows 30 to 0 and the time-out comes a second later.
    static constexpr int WaitSeconds = 30;
    // The largest image (the firmware file without its tag) an upgrade serves: modules that run
    // embedded Linux take images of tens of MiB. The image is held in memory from Start to the
    // end of the upgrade, so that every module of it gets the same bytes whatever happens to the
    // file meanwhile.
    static constexpr qint64 MaxImageBytes = qint64(1024) * 1024 * 1024;
    // The firmware tag: the file's first bytes, which the module's BOOTP request carries in its
    // server-name field. The rest of the file is the image.
    static constexpr qsizetype FwTagBytes = TBootpPacket::FwTagLen;

    // A step's note changed (AbFailed: the step failed and the upgrade ended).
    using TStepEvent = std::function<void(int AiStep, const QString &AsNote, bool AbFailed)>;
    // bEnable changed: true from a successful start until success, failure or time-out.
    using TEnableEvent = std::function<void(bool AbEnable)>;
    // Bytes of the image sent so far and its size.
    using TProgressEvent = std::function<void(qint64 AiBytesSent, qint64 AiTotal)>;

    // What the upgrade did to the module, as far as the procedure can tell. An engineer must know
    // which modules wait in their upgrade mode (they take no address and ask by BOOTP until they
    // are upgraded or powered off) from those that never answered and still run their old
    // firmware; whether a module that took the image came back with it is for a search to prove.
    enum TeFwUpOutcome : int {
        foRunning,       // the upgrade has not ended
        foNotReached,    // no BOOTP request of the module was heard
        foInUpgradeMode, // the module asked by BOOTP but did not take the whole image
        foImageTaken,    // the module acknowledged the image's last block
        foTakenByOther,  // another MAC (the MAC check off) acknowledged the image's last block: the
                         // module's address and image went to another device, not to the module
        foTransferCut,   // Stop ended the module's transfer: it may keep its old firmware, wait in
                         // upgrade mode or restart with a part of the image; only a search can tell
    };

    // Milliseconds of a monotonic clock; replaceable so that tests need not wait for time-outs.
    using TClock = std::function<qint64()>;

    explicit TDevFwUp(PSubject_FwUp ASubject, TClock AClock = TClock());

    void SetOnStep(TStepEvent AEvent) { FOnStep = std::move(AEvent); }
    void SetOnEnable(TEnableEvent AEvent) { FOnEnable = std::move(AEvent); }
    void SetOnProgress(TProgressEvent AEvent) { FOnProgress = std::move(AEvent); }

    // Each wait's length in seconds (WaitSeconds unless set; a campaign sets its own), before Start.
    void SetWaitSeconds(int AiSeconds);

    // With true the MAC of the BOOTP request is not compared: a boot loader may use another MAC
    // than the module's firmware. The first request answered then fixes the MAC for the upgrade.
    void SetbNoChkMac(bool AbValue);
    bool bNoChkMac() const;
    // The MACs (any form NormalMac takes) that the owner knows as other modules (the device list,
    // the campaign's list): never answered, whatever the MAC check. Taken at the next Start.
    void SetOtherModuleMacs(const QStringList &AMacs);

    // The Start button: clears the notes, unregisters, starts the server when it is not active,
    // then StartUp; on success the upgrade runs and the BOOTP wait starts. False when the server
    // could not start or a check of StartUp failed (nothing is shown then).
    bool Start(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp, const QString &AsSvrIp,
               int32_t AiBindingIndex);
    // The MAC as the procedure keeps and compares it, 12 upper-case hexadecimal digits, from any
    // case and with or without the separators ':' '-' '.' and spaces; empty when it is no MAC.
    static QString NormalMac(const QString &AsMac);
    // Reads a firmware file as StartUp takes it: its tag and an image of at most MaxImageBytes.
    // Empty when it can be served, else why not, in one plain sentence.
    static QString ReadFirmware(const QString &AsFileName, QByteArray &ATag, QByteArray &AImage);
    // Why the last Start refused, in one plain sentence; empty after a Start that began an upgrade.
    QString sStartRefusal() const;
    // The once-a-second timer: the countdown of the running wait, or its time-out.
    void Tick();
    // The owner goes away or stops following the upgrade: it unregisters.
    void Close();
    // The user stops the upgrade: every transfer of it ends at once (when Stop returns, the
    // server has ended them and told the procedure), then, unless the upgrade had ended meanwhile,
    // the step reached is noted as interrupted; then Close. From the owner's thread.
    void Stop();

    // The step's title ("1. Enter upgrade state"), and the caption with its note in parentheses.
    static QString StepTitle(int AiStep);
    static QString StepCaption(int AiStep, const QString &AsNote);
    // A transfer's rate for people: KiB/s, or MiB/s from one MiB a second on.
    static QString RateText(qint64 AiBytes, qint64 AiMs);
    // A cause given in several lines (a port's holder, a bind's error) as one line.
    static QString OneLine(const QString &AsText);

    // The local address put into the BOOTP reply (the dialog's local address box); the binding
    // of the upgrade-mode request stays as StartUp took it.
    void SetsSvrIp(const QString &AsSvrIp);
    int32_t iBindingIndex() const;
    // The MAC StartUp took, normalised.
    QString sDevMac() const;
    // The step notes as they stand, and whether each failed.
    QString StepNote(int AiStep) const;
    bool StepFailed(int AiStep) const;
    // The step the upgrade reached: the BOOTP wait, from the answer on the read request's wait,
    // from the first grant on the transfer. Nothing a stranger sends moves it.
    int CurrentStep() const;
    // Bytes of the image the module acknowledged: the most any transfer of the upgrade reached.
    qint64 iBytesSent() const;
    // Milliseconds from the first grant of a read request to the last block acknowledged: the
    // time the bytes of iBytesSent took, for their rate.
    qint64 iTransferMs() const;
    // True once the module acknowledged the last block of the image under its own MAC: never
    // when another MAC took it.
    bool bSucceeded() const;
    TeFwUpOutcome Outcome() const;
    // False once the module itself asked for another firmware tag (another attempt with the same
    // file would fail the same way), or another MAC took the image at the module's address.
    bool bWorthRetrying() const;
    // The MAC whose BOOTP request was answered (the MAC that takes, or took, the image); empty
    // before. Another than sDevMac only with the MAC check off.
    QString sTakenMac() const;
    // BOOTP requests left alone since Start: another module's or host's, or of another tag.
    int iForeignRequests() const;
    // A firmware tag as people read it: its text when printable, else its bytes in hexadecimal.
    static QString TagText(const QByteArray &ATag);

    // IObserver_FwUp
    void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding) override;
    void HandleTftpTransferComplete(bool Success, const TrTftpPeer &PeerInfo) override;
    void HandleReadFile(const TrTftpPeer &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream) override;
    void HandleTftpUdpRead(const QByteArray &AData, const TrSocketBinding &ABinding) override;
    void HandleTftpProgress(const TrTftpPeer &PeerInfo, qint64 AiBytesSent, qint64 AiTotal) override;
    void ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp, const QString &AsSvrIp,
                   int32_t AiBindingIndex) override;
    // The checks, in order: a MAC (NormalMac), both addresses, the file exists; no other observer
    // works with the module address; the file can be read, holds its 4-byte tag and an image of
    // at most MaxImageBytes. Then takes the parameters and the file's bytes over (tag and image
    // from one open of the file: what is served later is what was checked now), enables the upgrade
    // with its BOOTP wait running, registers and sends the upgrade-mode request (in this order:
    // a module's BOOTP request may arrive before the request's send has returned).
    bool StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp, const QString &AsSvrIp,
                 int32_t AiBindingIndex) override;
    QString GetDevIp() override;
    QString GetDevMac() override;
    bool GetbEnable() override;
    void SetbEnable(bool Value) override;

private:
    struct TrStep
    {
        QString sNote;
        bool bFailed = false;
    };
    // A transfer granted to the module, followed until it ends.
    struct TrTransfer
    {
        TrTftpPeer Peer;
        qint64 iBytes = 0;
        bool bEnded = false;
    };
    // Events collected under the lock and fired after it is released, log lines included.
    struct TrPending
    {
        int iStepMask = 0;
        bool bEnableChanged = false;
        std::vector<std::pair<QString, bool>> Log; // the line, and whether it warns
    };
    // Strangers' MACs and tags named in the log and the time-out's note; further ones are counted.
    static constexpr qsizetype MaxNamedForeign = 8;

    void SetStepStateLocked(int AiStep, const QString &AsNote, bool AbFailed, TrPending &APending);
    void SetbEnableLocked(bool AbValue, TrPending &APending);
    void Fire(const TrPending &APending);
    // The countdown or time-out of one wait.
    void TickWaitLocked(qint64 &AiStartMs, int AiStep, TrPending &APending);
    TrTransfer *TransferLocked(const TrTftpPeer &APeer);
    // Why a BOOTP request is left alone (empty: it is answered); AbOwnTagMismatch when it is the
    // module's own request for another tag, which ends the upgrade.
    QString LeaveAloneLocked(const QString &AsMac, const QByteArray &ATag, bool AbOtherUpgrade,
                             bool &AbOwnTagMismatch) const;
    void EndTransferLocked(bool AbSuccess, TrPending &APending);
    // "MAC IP: " before the procedure's log lines.
    QString WhoLocked() const;
    // Keeps the reason of a refused Start and returns false.
    bool Refuse(const QString &AsWhy);

    const PSubject_FwUp FFwUpSvr;
    mutable std::mutex FLock;
    bool FbEnable = false;
    bool FbNoChkMac = false;
    int FiWaitS = WaitSeconds;
    QByteArray FsFileFlag;
    std::shared_ptr<const QByteArray> FImage; // the file without its tag, read at StartUp
    QString FsDevMac;
    QStringList FOtherMacs;       // as set
    QStringList FOtherMacsTaken;  // normalised at Start
    QString FsDevIp;
    QString FsSvrIp;
    int32_t FiBindingIndex = -1;
    // The two stopwatches: when each wait began, or Stopped.
    static constexpr qint64 Stopped = -1;
    qint64 SwWaitBootp = Stopped;
    qint64 SwWaitTftp = Stopped;
    const TClock FClock;
    TrStep FSteps[fsStepCount];
    int FiStep = fsEnterState;    // the step reached
    // The module answered: from then on (and only then) its read requests are granted.
    QString FsTakenMac;
    bool FbHeard = false;         // a BOOTP request of the module was heard (answered or not)
    bool FbOwnTagMismatch = false;
    // Every transfer granted: the first that completes is the outcome; one that fails ends the
    // upgrade only when no other is running (a module that asks again from a new port).
    std::vector<TrTransfer> FTransfers;
    bool FbStopping = false;
    bool FbInterrupted = false;   // Stop came while the upgrade ran
    bool FbSucceeded = false;
    qint64 FiGrantMs = Stopped;   // the clock at the first grant
    qint64 FiProgressMs = Stopped; // and at the last block acknowledged
    int FiForeign = 0;
    QStringList FForeignMacs;     // logged once each
    QList<QByteArray> FSeenTags;  // of requests left alone for their tag
    QString FsStartRefusal;

    TStepEvent FOnStep;
    TEnableEvent FOnEnable;
    TProgressEvent FOnProgress;
};
