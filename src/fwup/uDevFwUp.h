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
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class TDevFwUp final : public IObserver_FwUp, public std::enable_shared_from_this<TDevFwUp>
{
public:
    // The three steps, in the order they happen.
    enum TeFwUpStep : int { fsEnterState = 0, fsVerifyInfo = 1, fsTransferFile = 2, fsStepCount = 3 };
    // How long each wait lasts: the countdown shows 30 to 0 and the time-out comes a second later.
    static constexpr int WaitSeconds = 30;
    // The largest image (the firmware file without its tag) an upgrade serves. The image
    // is held in memory from Start to the end of the upgrade, so that every module of it gets the
    // same bytes whatever happens to the file meanwhile.
    static constexpr qint64 MaxImageBytes = 16 * 1024 * 1024;
    // The firmware tag: the file's first bytes, which the module's BOOTP request carries in its
    // server-name field. The rest of the file is the image.
    static constexpr qsizetype FwTagBytes = TBootpPacket::FwTagLen;

    // A step's note changed (AbFailed: the step failed and the upgrade ended).
    using TStepEvent = std::function<void(int AiStep, const QString &AsNote, bool AbFailed)>;
    // bEnable changed: true from a successful start until success, failure or time-out.
    using TEnableEvent = std::function<void(bool AbEnable)>;
    // Bytes of the image sent so far and its size.
    using TProgressEvent = std::function<void(qint64 AiBytesSent, qint64 AiTotal)>;

    // Milliseconds of a monotonic clock; replaceable so that tests need not wait for time-outs.
    using TClock = std::function<qint64()>;

    explicit TDevFwUp(PSubject_FwUp ASubject, TClock AClock = TClock());

    void SetOnStep(TStepEvent AEvent) { FOnStep = std::move(AEvent); }
    void SetOnEnable(TEnableEvent AEvent) { FOnEnable = std::move(AEvent); }
    void SetOnProgress(TProgressEvent AEvent) { FOnProgress = std::move(AEvent); }

    // Each wait's length in seconds (WaitSeconds unless set; a campaign sets its own), before Start.
    void SetWaitSeconds(int AiSeconds);

    // With true the MAC of the BOOTP request is not compared.
    void SetbNoChkMac(bool AbValue);
    bool bNoChkMac() const;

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
    // The step the upgrade is at: the last one with a note (the first before any).
    int CurrentStep() const;
    // Bytes of the image served when the last transfer ended (or so far).
    qint64 iBytesSent() const;
    // True once the module acknowledged the last block of the image.
    bool bSucceeded() const;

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
    // Events collected under the lock and fired after it is released.
    struct TrPending
    {
        int iStepMask = 0;
        bool bEnableChanged = false;
    };

    void SetStepStateLocked(int AiStep, const QString &AsNote, bool AbFailed, TrPending &APending);
    void SetbEnableLocked(bool AbValue, TrPending &APending);
    void Fire(const TrPending &APending);
    // The countdown or time-out of one wait.
    void TickWaitLocked(qint64 &AiStartMs, int AiStep, TrPending &APending);
    bool IsGrantedLocked(const TrTftpPeer &APeer) const;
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
    QString FsDevIp;
    QString FsSvrIp;
    int32_t FiBindingIndex = -1;
    // The two stopwatches: when each wait began, or Stopped.
    static constexpr qint64 Stopped = -1;
    qint64 SwWaitBootp = Stopped;
    qint64 SwWaitTftp = Stopped;
    const TClock FClock;
    TrStep FSteps[fsStepCount];
    // The transfer last granted: only its progress and end count (a module that asks again from
    // a new port abandons the older transfer, whose end is then not the upgrade's).
    TrTftpPeer FGranted;
    qint64 FiBytesSent = 0;
    bool FbSucceeded = false;
    QString FsStartRefusal;

    TStepEvent FOnStep;
    TEnableEvent FOnEnable;
    TProgressEvent FOnProgress;
};
