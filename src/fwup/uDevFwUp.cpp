#include "fwup/uDevFwUp.h"

#include "settings/uLanguageRes.h"
#include "support/uProFun.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

namespace {
// The image to serve, shared with the other upgrades that serve the same bytes: a campaign reads
// the same file for each of its modules, and keeps one copy of the image rather than one per module.
std::shared_ptr<const QByteArray> SharedImage(QByteArray AImage)
{
    static std::mutex lock;
    static std::weak_ptr<const QByteArray> last;
    const std::lock_guard guard(lock);
    std::shared_ptr<const QByteArray> image = last.lock();
    if (!image || *image != AImage) {
        image = std::make_shared<const QByteArray>(std::move(AImage));
        last = image;
    }
    return image;
}
} // namespace

TDevFwUp::TDevFwUp(PSubject_FwUp ASubject, TClock AClock)
    : FFwUpSvr(std::move(ASubject)), FClock(AClock ? std::move(AClock) : TClock([] {
          using namespace std::chrono;
          return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
      }))
{
}

QString TDevFwUp::StepTitle(int AiStep)
{
    switch (AiStep) {
    case fsEnterState: return GetResStr(resFwUp1EnterState);
    case fsVerifyInfo: return GetResStr(resFwUp2VerifyInfo);
    case fsTransferFile: return GetResStr(resFwUp3TransferFile);
    default: return QString();
    }
}

QString TDevFwUp::StepCaption(int AiStep, const QString &AsNote)
{
    const QString title = StepTitle(AiStep);
    return AsNote.isEmpty() ? title : title + QLatin1Char('(') + AsNote + QLatin1Char(')');
}

QString TDevFwUp::RateText(qint64 AiBytes, qint64 AiMs)
{
    // Bytes moved within the clock's millisecond took at most that millisecond: never a rate of 0.
    const double rate = AiBytes > 0 ? double(AiBytes) * 1000.0 / double(std::max<qint64>(AiMs, 1)) : 0;
    return rate >= 1048576.0 ? QStringLiteral("%1 MiB/s").arg(rate / 1048576.0, 0, 'f', 2)
                             : QStringLiteral("%1 KiB/s").arg(rate / 1024.0, 0, 'f', 1);
}

QString TDevFwUp::OneLine(const QString &AsText)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    return AsText.split(lineBreak, Qt::SkipEmptyParts).join(QLatin1String("; "));
}

void TDevFwUp::SetWaitSeconds(int AiSeconds)
{
    const std::lock_guard lock(FLock);
    FiWaitS = AiSeconds;
}

void TDevFwUp::SetbNoChkMac(bool AbValue)
{
    const std::lock_guard lock(FLock);
    FbNoChkMac = AbValue;
}

bool TDevFwUp::bNoChkMac() const
{
    const std::lock_guard lock(FLock);
    return FbNoChkMac;
}

void TDevFwUp::SetOtherModuleMacs(const QStringList &AMacs)
{
    const std::lock_guard lock(FLock);
    FOtherMacs = AMacs;
}

void TDevFwUp::SetsSvrIp(const QString &AsSvrIp)
{
    const std::lock_guard lock(FLock);
    FsSvrIp = AsSvrIp;
}

int32_t TDevFwUp::iBindingIndex() const
{
    const std::lock_guard lock(FLock);
    return FiBindingIndex;
}

QString TDevFwUp::sDevMac() const
{
    const std::lock_guard lock(FLock);
    return FsDevMac;
}

QString TDevFwUp::StepNote(int AiStep) const
{
    const std::lock_guard lock(FLock);
    return AiStep >= 0 && AiStep < fsStepCount ? FSteps[AiStep].sNote : QString();
}

bool TDevFwUp::StepFailed(int AiStep) const
{
    const std::lock_guard lock(FLock);
    return AiStep >= 0 && AiStep < fsStepCount && FSteps[AiStep].bFailed;
}

int TDevFwUp::CurrentStep() const
{
    const std::lock_guard lock(FLock);
    return FiStep;
}

qint64 TDevFwUp::iBytesSent() const
{
    const std::lock_guard lock(FLock);
    qint64 bytes = 0;
    for (const TrTransfer &t : FTransfers)
        bytes = std::max(bytes, t.iBytes);
    return bytes;
}

qint64 TDevFwUp::iTransferMs() const
{
    const std::lock_guard lock(FLock);
    return FiGrantMs == Stopped || FiProgressMs == Stopped ? 0 : FiProgressMs - FiGrantMs;
}

TDevFwUp::TeFwUpOutcome TDevFwUp::Outcome() const
{
    const std::lock_guard lock(FLock);
    if (FbEnable)
        return foRunning;
    if (FbSucceeded)
        return FsTakenMac == FsDevMac ? foImageTaken : foTakenByOther;
    // The procedure cannot see what a module whose transfer was cut does next.
    if (FbInterrupted && FiStep == fsTransferFile)
        return foTransferCut;
    return FbHeard ? foInUpgradeMode : foNotReached;
}

bool TDevFwUp::bWorthRetrying() const
{
    const std::lock_guard lock(FLock);
    return !FbOwnTagMismatch && !(FbSucceeded && FsTakenMac != FsDevMac);
}

QString TDevFwUp::sTakenMac() const
{
    const std::lock_guard lock(FLock);
    return FsTakenMac;
}

int TDevFwUp::iForeignRequests() const
{
    const std::lock_guard lock(FLock);
    return FiForeign;
}

QString TDevFwUp::TagText(const QByteArray &ATag)
{
    const bool printable = std::all_of(ATag.begin(), ATag.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    return printable && !ATag.isEmpty() ? QLatin1Char('"') + QString::fromLatin1(ATag) + QLatin1Char('"')
                                        : QStringLiteral("0x") + QString::fromLatin1(ATag.toHex().toUpper());
}

QString TDevFwUp::WhoLocked() const
{
    return FsDevMac + QLatin1Char(' ') + FsDevIp + QStringLiteral(": ");
}

bool TDevFwUp::bSucceeded() const
{
    const std::lock_guard lock(FLock);
    return FbSucceeded && FsTakenMac == FsDevMac;
}

void TDevFwUp::SetStepStateLocked(int AiStep, const QString &AsNote, bool AbFailed, TrPending &APending)
{
    if (AiStep < 0 || AiStep >= fsStepCount)
        return;
    FSteps[AiStep] = {AsNote, AbFailed};
    APending.iStepMask |= 1 << AiStep;
    if (AbFailed)
        SetbEnableLocked(false, APending);
}

void TDevFwUp::SetbEnableLocked(bool AbValue, TrPending &APending)
{
    if (FbEnable != AbValue)
        APending.bEnableChanged = true;
    const bool ended = FbEnable && !AbValue;
    FbEnable = AbValue;
    if (ended && FiForeign > 0)
        APending.Log.push_back({WhoLocked() + GetResStr(resFwUpLeftAloneCount).arg(FiForeign), true});
    if (!AbValue) {
        SwWaitBootp = Stopped;
        SwWaitTftp = Stopped;
        // Nothing is granted from here on (a transfer under way keeps its own share of the
        // bytes) and a new start reads the file again: a campaign's ended upgrades hold no image.
        FImage.reset();
    }
}

void TDevFwUp::Fire(const TrPending &APending)
{
    for (int step = 0; step < fsStepCount; ++step) {
        if (!(APending.iStepMask & (1 << step)) || !FOnStep)
            continue;
        QString note;
        bool failed;
        {
            const std::lock_guard lock(FLock);
            note = FSteps[step].sNote;
            failed = FSteps[step].bFailed;
        }
        FOnStep(step, note, failed);
    }
    if (APending.bEnableChanged && FOnEnable)
        FOnEnable(GetbEnable());
    for (const auto &[line, warn] : APending.Log)
        FFwUpSvr->LogNote(line, warn);
}

bool TDevFwUp::Start(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp, const QString &AsSvrIp,
                     int32_t AiBindingIndex)
{
    TrPending pending;
    {
        const std::lock_guard lock(FLock);
        FsStartRefusal.clear();
        for (int step = 0; step < fsStepCount; ++step)
            SetStepStateLocked(step, QString(), false, pending);
    }
    Fire(pending);

    FFwUpSvr->UnregisterObserver(shared_from_this());
    if (!FFwUpSvr->GetbServerActive() && !FFwUpSvr->StartServer())
        return Refuse(GetResStr(resFwUpSvrNotStarted).arg(OneLine(FFwUpSvr->LastError())));

    // A started upgrade is enabled, and its BOOTP wait running, from before the upgrade-mode
    // request left: whatever the module did since then (even failed already) stands.
    const bool started = StartUp(AsFileName, AsMac, AsDevIp, AsSvrIp, AiBindingIndex);
    if (!started)
        SetbEnable(false);
    return started;
}

bool TDevFwUp::Refuse(const QString &AsWhy)
{
    const std::lock_guard lock(FLock);
    FsStartRefusal = AsWhy;
    return false;
}

QString TDevFwUp::sStartRefusal() const
{
    const std::lock_guard lock(FLock);
    return FsStartRefusal;
}

bool TDevFwUp::StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                       const QString &AsSvrIp, int32_t AiBindingIndex)
{
    const QString mac = NormalMac(AsMac);
    if (mac.isEmpty())
        return Refuse(GetResStr(resFwUpBadMac));
    if (!IsIPv4Text(AsDevIp))
        return Refuse(GetResStr(resFwUpBadDevIp));
    if (!IsIPv4Text(AsSvrIp))
        return Refuse(GetResStr(resFwUpBadLoIp));
    if (!QFileInfo::exists(AsFileName))
        return Refuse(GetResStr(resFwUpFileMissing));
    if (FFwUpSvr->ObserverDevIpExists(AsDevIp))
        return Refuse(GetResStr(resFwUpDevIpBusy).arg(AsDevIp));
    QByteArray tag;
    QByteArray image;
    if (const QString refusal = ReadFirmware(AsFileName, tag, image); !refusal.isEmpty())
        return Refuse(refusal);
    TrPending pending;
    {
        const std::lock_guard lock(FLock);
        FsStartRefusal.clear();
        FsFileFlag = tag;
        FImage = SharedImage(std::move(image));
        FsDevMac = mac;
        FsDevIp = AsDevIp;
        FsSvrIp = AsSvrIp;
        FiBindingIndex = AiBindingIndex;
        FOtherMacsTaken.clear();
        for (const QString &other : std::as_const(FOtherMacs))
            if (const QString m = NormalMac(other); !m.isEmpty() && m != mac)
                FOtherMacsTaken << m;
        FiStep = fsEnterState;
        FsTakenMac.clear();
        FbHeard = false;
        FbOwnTagMismatch = false;
        FTransfers.clear();
        FbStopping = false;
        FbInterrupted = false;
        FbSucceeded = false;
        FiGrantMs = Stopped;
        FiProgressMs = Stopped;
        FiForeign = 0;
        FForeignMacs.clear();
        FSeenTags.clear();
        // A module may restart and ask by BOOTP before TurnToUpMode has returned: its first
        // request must find the upgrade waiting for it.
        SetbEnableLocked(true, pending);
        SwWaitBootp = FClock();
    }
    Fire(pending);
    FFwUpSvr->RegisterObserver(shared_from_this());
    FFwUpSvr->TurnToUpMode(mac, AsDevIp, AiBindingIndex);
    return true;
}

QString TDevFwUp::ReadFirmware(const QString &AsFileName, QByteArray &ATag, QByteArray &AImage)
{
    if (!QFileInfo::exists(AsFileName))
        return GetResStr(resFwUpFileMissing);
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly))
        return GetResStr(resFwUpFileUnreadable).arg(file.errorString());
    // The size as it stands now: a file that grows meanwhile is served as it was.
    const qint64 size = file.size();
    if (size - FwTagBytes > MaxImageBytes)
        return GetResStr(resFwUpFileTooLarge).arg(MaxImageBytes);
    // Tag and image in two reads of the same open file, the image straight into its own bytes.
    ATag = file.read(FwTagBytes);
    AImage = file.read(std::max<qint64>(size - FwTagBytes, 0));
    if (file.error() != QFileDevice::NoError)
        return GetResStr(resFwUpFileUnreadable).arg(file.errorString());
    if (ATag.size() < FwTagBytes)
        return GetResStr(resFwUpFileNoTag);
    return QString();
}

QString TDevFwUp::NormalMac(const QString &AsMac)
{
    QString mac;
    for (const QChar c : AsMac)
        if (c != u':' && c != u'-' && c != u'.' && c != u' ')
            mac += c.toUpper();
    return IsMacText(mac) ? mac : QString();
}

void TDevFwUp::TickWaitLocked(qint64 &AiStartMs, int AiStep, TrPending &APending)
{
    if (AiStartMs == Stopped)
        return;
    // The dialog's wait counts the seconds part of the elapsed time: the countdown shows 30 to 0,
    // the time-out follows. A set wait counts whole seconds: the seconds part starts over each
    // minute, so a wait of 59 s or more would never end.
    const qint64 elapsedS = (FClock() - AiStartMs) / 1000;
    const int remaining = FiWaitS - int(FiWaitS == WaitSeconds ? elapsedS % 60 : elapsedS);
    if (remaining < 0) {
        AiStartMs = Stopped;
        QString note = QStringLiteral("%1%2s,%3").arg(GetResStr(resOutTime)).arg(FiWaitS).arg(GetResStr(resFailure));
        // Requests for another tag may have been the module's own (its MAC not checked): named.
        if (AiStep == fsEnterState && !FSeenTags.isEmpty()) {
            QStringList tags;
            for (const QByteArray &tag : std::as_const(FSeenTags))
                tags << TagText(tag);
            note += QStringLiteral("; ") + GetResStr(resFwUpTagsSeen).arg(tags.join(QStringLiteral(", ")));
        }
        SetStepStateLocked(AiStep, note, true, APending);
    } else {
        SetStepStateLocked(AiStep, QStringLiteral("%1s,%2").arg(remaining).arg(GetResStr(resPlsWaitMoment)), false,
                           APending);
    }
}

void TDevFwUp::Tick()
{
    TrPending pending;
    {
        const std::lock_guard lock(FLock);
        TickWaitLocked(SwWaitBootp, fsEnterState, pending);
        TickWaitLocked(SwWaitTftp, fsVerifyInfo, pending);
    }
    Fire(pending);
}

void TDevFwUp::Close()
{
    FFwUpSvr->UnregisterObserver(shared_from_this());
}

void TDevFwUp::Stop()
{
    std::vector<TrTftpPeer> running;
    {
        const std::lock_guard lock(FLock);
        FbStopping = true;
        for (const TrTransfer &t : FTransfers)
            if (!t.bEnded)
                running.push_back(t.Peer);
    }
    // Without the lock: the server reports each end to the procedure before it returns.
    if (!running.empty())
        FFwUpSvr->EndTransfers(running, GetResStr(resFwUpStopped));
    TrPending pending;
    {
        const std::lock_guard lock(FLock);
        FbStopping = false;
        // A transfer that completed before it could be ended stands: the module took the image.
        if (FbEnable) {
            FbInterrupted = true;
            SetStepStateLocked(FiStep, GetResStr(resFwCampaignInterrupted), true, pending);
        }
    }
    Fire(pending);
    Close();
}

QString TDevFwUp::LeaveAloneLocked(const QString &AsMac, const QByteArray &ATag, bool AbOtherUpgrade,
                                   bool &AbOwnTagMismatch) const
{
    AbOwnTagMismatch = false;
    if (AsMac != FsDevMac) {
        if (!FbNoChkMac)
            return GetResStr(resMacNotMatch);
        // Never an address meant for one module to another that the tool knows.
        if (AbOtherUpgrade)
            return GetResStr(resFwUpMacOfOther).arg(AsMac);
        if (FOtherMacsTaken.contains(AsMac))
            return GetResStr(resFwUpMacOfModule).arg(AsMac);
    }
    // The first request answered fixes the MAC: a second module must not take the same address.
    if (!FsTakenMac.isEmpty() && AsMac != FsTakenMac)
        return GetResStr(resFwUpMacFixed).arg(FsTakenMac);
    if (ATag != FsFileFlag) {
        // The module's own request for another tag: it cannot change, the upgrade ends. Any
        // other request may be a stranger's (a DHCP client's discover), and so is one under the
        // module's MAC once the module asked for this tag: the wait goes on.
        AbOwnTagMismatch = AsMac == FsDevMac && FsTakenMac.isEmpty();
        return GetResStr(resFwTagNotMatch);
    }
    return QString();
}

void TDevFwUp::HandleBootpPkt(const TBootpPacket &ABootpPkt, const TrSocketBinding &ABinding)
{
    const TBootpPacket request = ABootpPkt;
    if (ABinding.sPeerIP != QLatin1String("0.0.0.0") || ABinding.iPeerPort != BootpClientPort)
        return;

    // Asked before the lock is taken, since the server asks every observer.
    const QString mac = request.MacText();
    const QByteArray tag(reinterpret_cast<const char *>(request.pcSName()), FwTagBytes);
    bool own = false;
    {
        const std::lock_guard lock(FLock);
        own = mac == FsDevMac;
    }
    const bool otherUpgrade = !own && FFwUpSvr->ObserverDevMacExists(mac, this);

    TrPending pending;
    std::optional<TBootpPacket> reply;
    {
        const std::lock_guard lock(FLock);
        if (!FbEnable)
            return;
        bool ownTagMismatch = false;
        const QString why = LeaveAloneLocked(mac, tag, otherUpgrade, ownTagMismatch);
        if (ownTagMismatch) {
            FbHeard = true;
            FbOwnTagMismatch = true;
            SetStepStateLocked(fsVerifyInfo,
                               GetResStr(resFwUpTagMismatch).arg(TagText(tag), TagText(FsFileFlag)), true, pending);
        } else if (!why.isEmpty()) {
            // Counted, and told once per MAC: a module's row is no place for strangers. A flood
            // of made-up MACs and tags is only counted once the first few were named.
            ++FiForeign;
            if (why == GetResStr(resFwTagNotMatch) && !FSeenTags.contains(tag) && FSeenTags.size() < MaxNamedForeign)
                FSeenTags << tag;
            if (!FForeignMacs.contains(mac) && FForeignMacs.size() < MaxNamedForeign) {
                FForeignMacs << mac;
                pending.Log.push_back({WhoLocked() + GetResStr(resFwUpLeftAlone).arg(mac, TagText(tag), why), true});
            }
        } else {
            FbHeard = true;
            FsTakenMac = mac;
            reply = request.Reply(FsDevIp, FsSvrIp);
            // A repeated request while the image is sent is answered again, but the steps stay.
            if (FiStep < fsTransferFile) {
                SwWaitBootp = Stopped;
                SetStepStateLocked(fsEnterState, GetResStr(resSuccess), false, pending);
                SwWaitTftp = FClock();
                FiStep = fsVerifyInfo;
            }
        }
    }
    // The server is called without the lock: it may notify observers meanwhile.
    if (reply)
        FFwUpSvr->RespondBootp(reply->ArrByte.data(), TBootpPacket::Size, ABinding.iIndex);
    Fire(pending);
}

void TDevFwUp::HandleReadFile(const TrTftpPeer &PeerInfo, bool &GrantAccess, std::unique_ptr<QIODevice> &AStream)
{
    TrPending pending;
    {
        const std::lock_guard lock(FLock);
        // Only the module this upgrade answered, at the address the answer gave it.
        if (!FbEnable || FsTakenMac.isEmpty() || PeerInfo.sIp != FsDevIp)
            return;
        if (!FImage || FImage->isEmpty())
            return; // refused: the wait goes on until its time-out
        // Every transfer of this upgrade serves the bytes read at the start, shared, not copied.
        auto image = std::make_unique<QBuffer>();
        image->setData(*FImage);
        image->open(QIODevice::ReadOnly);
        SwWaitBootp = Stopped;
        SwWaitTftp = Stopped;
        if (FiStep < fsTransferFile) {
            SetStepStateLocked(fsVerifyInfo, GetResStr(resSuccess), false, pending);
            SetStepStateLocked(fsTransferFile, GetResStr(resPlsWait), false, pending);
            FiStep = fsTransferFile;
        }
        AStream = std::move(image);
        GrantAccess = true;
        if (FiGrantMs == Stopped)
            FiGrantMs = FClock();
        FTransfers.push_back({PeerInfo, 0, false});
    }
    Fire(pending);
}

TDevFwUp::TrTransfer *TDevFwUp::TransferLocked(const TrTftpPeer &APeer)
{
    for (TrTransfer &t : FTransfers)
        if (!t.bEnded && t.Peer.sIp == APeer.sIp && t.Peer.iPort == APeer.iPort)
            return &t;
    return nullptr;
}

void TDevFwUp::HandleTftpTransferComplete(bool Success, const TrTftpPeer &PeerInfo)
{
    TrPending pending;
    {
        const std::lock_guard lock(FLock);
        TrTransfer *transfer = TransferLocked(PeerInfo);
        if (!transfer)
            return;
        transfer->bEnded = true;
        if (Success) {
            EndTransferLocked(true, pending);
        } else if (std::any_of(FTransfers.begin(), FTransfers.end(), [](const TrTransfer &t) { return !t.bEnded; })) {
            pending.Log.push_back({WhoLocked() + GetResStr(resFwUpTransferLeft)
                                                     .arg(QStringLiteral("%1:%2").arg(PeerInfo.sIp).arg(PeerInfo.iPort)),
                                   true});
        } else if (!FbStopping) {
            EndTransferLocked(false, pending);
        }
    }
    Fire(pending);
}

void TDevFwUp::EndTransferLocked(bool AbSuccess, TrPending &APending)
{
    FbSucceeded = AbSuccess;
    if (!AbSuccess) {
        SetStepStateLocked(fsTransferFile, GetResStr(resFailure), true, APending);
        return;
    }
    // Every step was passed: none keeps a countdown a late tick wrote.
    SetStepStateLocked(fsEnterState, GetResStr(resSuccess), false, APending);
    SetStepStateLocked(fsVerifyInfo, GetResStr(resSuccess), false, APending);
    // Another MAC that took the image is no success of this module: the step fails and names it.
    const bool other = FsTakenMac != FsDevMac;
    APending.Log.push_back({WhoLocked() + GetResStr(resFwUpTakenBy).arg(FsTakenMac), other});
    SetStepStateLocked(fsTransferFile,
                       other ? GetResStr(resFwUpTakenByOther).arg(FsTakenMac, FsDevMac) : GetResStr(resSuccess), other,
                       APending);
    SetbEnableLocked(false, APending);
}

void TDevFwUp::HandleTftpProgress(const TrTftpPeer &PeerInfo, qint64 AiBytesSent, qint64 AiTotal)
{
    {
        const std::lock_guard lock(FLock);
        TrTransfer *transfer = TransferLocked(PeerInfo);
        if (!transfer)
            return;
        transfer->iBytes = AiBytesSent;
        FiProgressMs = FClock();
    }
    if (FOnProgress)
        FOnProgress(AiBytesSent, AiTotal);
}

void TDevFwUp::HandleTftpUdpRead(const QByteArray &, const TrSocketBinding &) {}

void TDevFwUp::ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                         const QString &AsSvrIp, int32_t AiBindingIndex)
{
    // The boxes belong to the owner; what the procedure keeps of them is the binding.
    (void)AsFileName, (void)AsMac, (void)AsDevIp, (void)AsSvrIp;
    const std::lock_guard lock(FLock);
    FiBindingIndex = AiBindingIndex;
}

QString TDevFwUp::GetDevIp()
{
    const std::lock_guard lock(FLock);
    return FsDevIp;
}

QString TDevFwUp::GetDevMac()
{
    const std::lock_guard lock(FLock);
    return FsDevMac;
}

bool TDevFwUp::GetbEnable()
{
    const std::lock_guard lock(FLock);
    return FbEnable;
}

void TDevFwUp::SetbEnable(bool Value)
{
    TrPending pending;
    {
        const std::lock_guard lock(FLock);
        SetbEnableLocked(Value, pending);
    }
    Fire(pending);
}
