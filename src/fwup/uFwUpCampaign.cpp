#include "fwup/uFwUpCampaign.h"

#include "model/uDevice.h"
#include "settings/uIniSearch.h"
#include "settings/uLanguageRes.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// How often the campaign looks at its modules.
constexpr int PollMs = 100;
// How often the verification searches again while a module has not answered.
constexpr int VerifySearchMs = 2000;
// How long the search before the first module waits for the versions it was asked to learn.
constexpr int SurveyMs = 3000;

// The step a result names: the failed one, else the last one reached.
int ResultStep(const TDevFwUp &AFwUp)
{
    for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
        if (AFwUp.StepFailed(step))
            return step;
    }
    return AFwUp.CurrentStep();
}

// The MAC that took the image, once the image was taken.
QString TakenBy(const TDevFwUp &AFwUp)
{
    const TDevFwUp::TeFwUpOutcome outcome = AFwUp.Outcome();
    return outcome == TDevFwUp::foImageTaken || outcome == TDevFwUp::foTakenByOther ? AFwUp.sTakenMac() : QString();
}

} // namespace

QString TrFwUpRow::Result() const
{
    switch (State) {
    case rsSucceeded: return QStringLiteral("success");
    case rsInterrupted: return QStringLiteral("interrupted");
    case rsNotStarted: return QStringLiteral("not started");
    case rsAlreadyCurrent: return QStringLiteral("already current");
    case rsWaiting: return iAttempts == 0 ? QStringLiteral("not started") : QStringLiteral("failure");
    default: return QStringLiteral("failure");
    }
}

QString TrFwUpRow::OutcomeText() const
{
    switch (Outcome) {
    case foNotStarted: return QStringLiteral("not started");
    case foNeverReached: return QStringLiteral("never reached");
    case foUpgradeMode: return QStringLiteral("left in upgrade mode");
    case foTookImage: return QStringLiteral("took the image");
    case foUpgraded: return QStringLiteral("upgraded");
    case foNotBack: return QStringLiteral("took the image, did not come back");
    case foWrongVersion: return QStringLiteral("took the image, wrong version");
    case foAlreadyCurrent: return QStringLiteral("already current");
    case foTakenByOther: return QStringLiteral("another MAC took the image");
    case foTransferCut: return QStringLiteral("interrupted during the transfer: state unknown");
    }
    return QString();
}

TFwUpCampaign::TFwUpCampaign(PSubject_FwUp AServer, TrFwUpCampaignCfg ACfg, std::vector<TrFwUpRow> ARows,
                             IRichEditBox *ASearchLog, QObject *AParent)
    : QObject(AParent), FServer(std::move(AServer)), FCfg(std::move(ACfg)), FRows(std::move(ARows)),
      FTold(FRows.size()), FSearchLog(ASearchLog),
      FiImageBytes(QFileInfo(FCfg.sFile).size() - TDevFwUp::FwTagBytes), FVerifyRound(FRows.size(), 0)
{
    for (size_t i = 0; i < FRows.size(); ++i)
        FPending.push_back(i);
    FPollTimer.setInterval(PollMs);
    connect(&FPollTimer, &QTimer::timeout, this, &TFwUpCampaign::Poll);
    FTickTimer.setInterval(1000);
    connect(&FTickTimer, &QTimer::timeout, this, &TFwUpCampaign::Tick);
}

TFwUpCampaign::~TFwUpCampaign()
{
    // No transfer of the campaign outlives it.
    for (TrFwUpRow &row : FRows) {
        if (row.FwUp)
            row.FwUp->Stop();
    }
}

QString TFwUpCampaign::StepName(int AiStep)
{
    return AiStep == VerifyStep ? GetResStr(resFwUp4VerifyVersion) : TDevFwUp::StepTitle(AiStep);
}

bool TFwUpCampaign::IsCountdown(const QString &AsNote)
{
    return AsNote.endsWith(QLatin1Char(',') + GetResStr(resPlsWaitMoment));
}

TrFwUpRow::TeOutcome TFwUpCampaign::ProcedureOutcome(const TDevFwUp &AFwUp)
{
    switch (AFwUp.Outcome()) {
    case TDevFwUp::foImageTaken:
        return TrFwUpRow::foTookImage;
    case TDevFwUp::foTakenByOther:
        return TrFwUpRow::foTakenByOther;
    case TDevFwUp::foTransferCut:
        return TrFwUpRow::foTransferCut;
    case TDevFwUp::foInUpgradeMode:
        return TrFwUpRow::foUpgradeMode;
    case TDevFwUp::foRunning:
    case TDevFwUp::foNotReached:
        break;
    }
    return TrFwUpRow::foNeverReached;
}

TrUdpTrxParam TFwUpCampaign::IniSearchParam()
{
    TrUdpTrxParam param;
    param._sSearchWord = IniSearch->SearchWord();
    param._iSearchPort = uint16_t(IniSearch->SearchPort());
    param._iBindPort = param._iSearchPort;
    return param;
}

std::unique_ptr<TUdpTrx> TFwUpCampaign::StartSearch(IRichEditBox *ALogBox, const TrUdpTrxParam &AParam,
                                                     QString &AsError)
{
    auto trx = std::make_unique<TUdpTrx>(nullptr);
    trx->CreatLogCtrl(ALogBox);
    trx->SetTrxParam(&AParam);
    trx->Search();
    if (trx->GetIsActive())
        return trx;
    const QString cause = TDevFwUp::OneLine(trx->UdpSvr()->LastError());
    AsError = QStringLiteral("cannot search: UDP port %1 could not be bound%2")
                  .arg(AParam._iSearchPort)
                  .arg(cause.isEmpty() ? QString() : QStringLiteral(": ") + cause);
    return nullptr;
}

int TFwUpCampaign::Count(TrFwUpRow::TeState AState) const
{
    return int(std::count_if(FRows.begin(), FRows.end(), [&](const TrFwUpRow &ARow) { return ARow.State == AState; }));
}

bool TFwUpCampaign::Start()
{
    // A campaign runs once.
    if (FbStarted)
        return false;
    FbStarted = true;
    // Everything the campaign needs is had before any module is touched: a search port found
    // taken after a transfer would fail a module that took its image.
    if (FCfg.bVerify || FCfg.SkipVersion) {
        FSearch = StartSearch(FSearchLog, FCfg.Search, FsSearchError);
        if (!FSearch)
            return StartFailed(FsSearchError);
        FSearchWatch.start();
        ++FiSearchRound;
    }
    // Started once for all: a server that cannot start fails every module with its cause.
    if (!FServer->GetbServerActive() && !FServer->StartServer()) {
        const QString cause = TDevFwUp::OneLine(FServer->LastError());
        return StartFailed(cause.isEmpty() ? QStringLiteral("the upgrade server could not start") : cause);
    }
    FbSurveying = true;
    FTickTimer.start();
    FPollTimer.start();
    Poll();
    return true;
}

bool TFwUpCampaign::StartFailed(const QString &AsCause)
{
    FsServerError = AsCause;
    FSearch.reset();
    FPending.clear();
    for (size_t i = 0; i < FRows.size(); ++i) {
        // Nothing was tried on any module: each is reported not started, with the cause.
        FRows[i].State = TrFwUpRow::rsNotStarted;
        FRows[i].sNote = AsCause;
        FRows[i].EndTime = QDateTime::currentDateTimeUtc();
        emit RowChanged(int(i));
        emit RowEnded(int(i));
    }
    FbEnded = true;
    emit Ended();
    return false;
}

void TFwUpCampaign::Stop()
{
    if (!bRunning())
        return;
    Interrupt();
    EndIfDone();
}

void TFwUpCampaign::Tick()
{
    for (TrFwUpRow &row : FRows) {
        if (row.State == TrFwUpRow::rsRunning)
            row.FwUp->Tick();
    }
}

// The versions before are needed for --skip-version, by a proof that has no version to expect
// and must tell a module still on its old version, and by the report of every proof. What a
// module answers now wins over what its list says: a list is older than the campaign.
bool TFwUpCampaign::NeedsVersionBefore() const
{
    const bool needed = FCfg.SkipVersion || FCfg.bVerify;
    return needed && std::any_of(FRows.begin(), FRows.end(), [](const TrFwUpRow &ARow) { return !ARow.bAnswered; });
}

// Before the first module: the search learns the version each module runs now.
void TFwUpCampaign::Survey()
{
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (const TDevice *found = FRows[i].bAnswered ? nullptr : Found(i)) {
            FRows[i].sVersionBefore = found->DsVer();
            FRows[i].bAnswered = true;
        }
    }
    if (!NeedsVersionBefore() || !FSearch || FSearchWatch.elapsed() >= SurveyMs) {
        EndSurvey();
        return;
    }
    if (FSearchWatch.elapsed() >= VerifySearchMs * FiSearchRound) {
        FSearch->Search();
        ++FiSearchRound;
    }
}

void TFwUpCampaign::EndSurvey()
{
    FbSurveying = false;
    if (FCfg.SkipVersion) {
        for (size_t i = 0; i < FRows.size(); ++i) {
            TrFwUpRow &row = FRows[i];
            // Only a module that answers with the version now is current: a list may be old, or
            // name a module that is gone.
            if (!row.bAnswered || row.sVersionBefore != *FCfg.SkipVersion)
                continue;
            FPending.erase(std::remove(FPending.begin(), FPending.end(), i), FPending.end());
            row.Outcome = TrFwUpRow::foAlreadyCurrent;
            row.sNote = GetResStr(resFwUpVersion).arg(row.sVersionBefore);
            Event(int(i), GetResStr(resFwCampaignAlreadyCurrent) + QStringLiteral(": ") + row.sNote);
            Finish(int(i), TrFwUpRow::rsAlreadyCurrent);
        }
    }
    // Without a proof the search has done its work: its port is free again.
    if (!FCfg.bVerify)
        FSearch.reset();
    FSearchWatch.restart();
}

const TDevice *TFwUpCampaign::Found(size_t AiRow) const
{
    if (!FSearch || FiSearchRound < FVerifyRound[AiRow])
        return nullptr;
    const TDevices &devs = FSearch->GetDevices();
    for (int d = 0; d < devs.Count(); ++d) {
        if (TDevFwUp::NormalMac(devs.GetItem(d)->DsMac()) == FRows[AiRow].sMac)
            return devs.GetItem(d);
    }
    return nullptr;
}

void TFwUpCampaign::Poll()
{
    if (FbSurveying) {
        Survey();
        if (FbSurveying)
            return;
    }
    for (size_t i = 0; i < FRows.size(); ++i) {
        if (FRows[i].State != TrFwUpRow::rsRunning)
            continue;
        Follow(int(i));
        if (FRows[i].FwUp->GetbEnable())
            emit RowChanged(int(i));
        else
            EndAttempt(int(i));
    }
    Verify();
    StartWaiting();
    EndIfDone();
}

void TFwUpCampaign::EndIfDone()
{
    if (FbEnded || !FPending.empty() ||
        std::any_of(FRows.begin(), FRows.end(), [](const TrFwUpRow &ARow) {
            return ARow.State == TrFwUpRow::rsRunning || ARow.State == TrFwUpRow::rsVerifying;
        }))
        return;
    FbEnded = true;
    FPollTimer.stop();
    FTickTimer.stop();
    FSearch.reset();
    emit Ended();
}

void TFwUpCampaign::StartWaiting()
{
    while (!FbInterrupted && !FPending.empty() && Count(TrFwUpRow::rsRunning) < FCfg.iParallel) {
        const size_t row = FPending.front();
        FPending.pop_front();
        StartAttempt(int(row));
    }
}

void TFwUpCampaign::StartAttempt(int AiRow)
{
    TrFwUpRow &row = FRows[size_t(AiRow)];
    if (!row.FwUp) {
        row.FwUp = std::make_shared<TDevFwUp>(FServer);
        row.FwUp->SetWaitSeconds(FCfg.iWaitS);
        row.FwUp->SetbNoChkMac(FCfg.bNoMacCheck);
        // Without the MAC check, no module of the list takes another's address.
        QStringList macs;
        for (const TrFwUpRow &other : FRows)
            macs << other.sMac;
        row.FwUp->SetOtherModuleMacs(macs);
        row.Watch.start();
        row.StartTime = QDateTime::currentDateTimeUtc();
    }
    ++row.iAttempts;
    FTold[size_t(AiRow)] = TrTold();
    if (row.iAttempts > 1)
        Event(AiRow, QStringLiteral("attempt %1 of %2").arg(row.iAttempts).arg(FCfg.iRetries + 1));
    if (!row.FwUp->Start(FCfg.sFile, row.sMac, row.sIp, row.sLocal, row.iBinding)) {
        row.iStep = TDevFwUp::fsEnterState;
        row.sNote = row.FwUp->sStartRefusal();
        row.Outcome = TrFwUpRow::foNotStarted;
        Event(AiRow, StepName(row.iStep) + QStringLiteral(": ") + row.sNote);
        Finish(AiRow, TrFwUpRow::rsFailed);
        return;
    }
    row.State = TrFwUpRow::rsRunning;
    row.iStep = TDevFwUp::fsEnterState;
    row.sNote.clear();
    row.iBytes = 0;
    Event(AiRow, StepName(TDevFwUp::fsEnterState) + QStringLiteral(": waiting up to %1 s").arg(FCfg.iWaitS));
    emit RowChanged(AiRow);
}

// Tells what changed in a running module: each step's notes (a countdown only as the start of its
// wait) and each quarter of the transfer.
void TFwUpCampaign::Follow(int AiRow)
{
    TrFwUpRow &row = FRows[size_t(AiRow)];
    TrTold &told = FTold[size_t(AiRow)];
    row.iBytes = row.FwUp->iBytesSent();
    for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
        const QString note = row.FwUp->StepNote(step);
        if (note.isEmpty() || note == told.Notes[step])
            continue;
        const bool countdown = IsCountdown(note);
        if (countdown && !told.Notes[step].isEmpty())
            continue;
        // The transfer's end comes after its quarters.
        if (step == TDevFwUp::fsTransferFile && !told.Notes[step].isEmpty())
            TellQuarters(AiRow);
        told.Notes[step] = note;
        row.iStep = step;
        // Step 1's wait was told at its start.
        if (!(countdown && step == TDevFwUp::fsEnterState))
            Event(AiRow, StepName(step) + QStringLiteral(": ") +
                             (countdown ? QStringLiteral("waiting up to %1 s").arg(FCfg.iWaitS) : note));
    }
    TellQuarters(AiRow);
}

// Each quarter of the transfer passed since the last look, with the bytes at that quarter: a
// fast transfer passes several between two looks.
void TFwUpCampaign::TellQuarters(int AiRow)
{
    const TrFwUpRow &row = FRows[size_t(AiRow)];
    TrTold &told = FTold[size_t(AiRow)];
    const int quarters = FiImageBytes > 0 ? int(row.iBytes * 4 / FiImageBytes) : 0;
    for (; told.iQuarters < std::min(quarters, 3); ++told.iQuarters) {
        Event(AiRow, QStringLiteral("%1: %2 % (%3 of %4 bytes, %5)")
                         .arg(StepName(TDevFwUp::fsTransferFile))
                         .arg((told.iQuarters + 1) * 25)
                         .arg(FiImageBytes * (told.iQuarters + 1) / 4)
                         .arg(FiImageBytes)
                         .arg(TDevFwUp::RateText(row.iBytes, row.FwUp->iTransferMs())));
    }
}

void TFwUpCampaign::EndAttempt(int AiRow)
{
    TrFwUpRow &row = FRows[size_t(AiRow)];
    Follow(AiRow);
    row.FwUp->Close();
    row.iBytes = row.FwUp->iBytesSent();
    row.iStep = ResultStep(*row.FwUp);
    row.sNote = row.FwUp->StepNote(row.iStep);
    row.Outcome = ProcedureOutcome(*row.FwUp);
    row.sTakenBy = TakenBy(*row.FwUp);
    if (row.FwUp->bSucceeded()) {
        if (!FCfg.bVerify) {
            Finish(AiRow, TrFwUpRow::rsSucceeded);
            return;
        }
        row.State = TrFwUpRow::rsVerifying;
        row.VerifyWatch.start();
        // A reply to an earlier search may have come before the module restarted.
        FVerifyRound[size_t(AiRow)] = FiSearchRound + 1;
        Event(AiRow, StepName(VerifyStep) + QStringLiteral(": searching for up to %1 s").arg(FCfg.iVerifyWaitS));
    } else if (row.iAttempts <= FCfg.iRetries && row.FwUp->bWorthRetrying()) {
        // Again after the modules still waiting for their turn.
        row.State = TrFwUpRow::rsWaiting;
        FPending.push_back(size_t(AiRow));
    } else {
        Finish(AiRow, TrFwUpRow::rsFailed);
        return;
    }
    emit RowChanged(AiRow);
}

void TFwUpCampaign::Finish(int AiRow, TrFwUpRow::TeState AState)
{
    TrFwUpRow &row = FRows[size_t(AiRow)];
    row.State = AState;
    row.dSeconds = row.Watch.isValid() ? row.Watch.elapsed() / 1000.0 : 0;
    row.EndTime = QDateTime::currentDateTimeUtc();
    emit RowChanged(AiRow);
    emit RowEnded(AiRow);
}

// The modules whose transfer ended well answer a search again, with their MAC.
void TFwUpCampaign::Verify()
{
    if (Count(TrFwUpRow::rsVerifying) == 0)
        return;
    for (size_t i = 0; i < FRows.size(); ++i) {
        TrFwUpRow &row = FRows[i];
        if (row.State != TrFwUpRow::rsVerifying)
            continue;
        row.iStep = VerifyStep;
        if (const TDevice *found = Found(i)) {
            row.sVersion = found->DsVer();
            bool proven = true;
            if (FCfg.ExpectVersion) {
                proven = row.sVersion == *FCfg.ExpectVersion;
                row.sNote = proven ? GetResStr(resFwUpVersion).arg(row.sVersion)
                                   : GetResStr(resFwUpVersionExpected).arg(row.sVersion, *FCfg.ExpectVersion);
            } else if (FCfg.bAllowSameVersion) {
                row.sNote = GetResStr(resFwUpVersion).arg(row.sVersion);
            } else if (row.sVersionBefore.isEmpty()) {
                // Nothing to tell the new version from: a module still on its old one would pass.
                proven = false;
                row.sNote = GetResStr(resFwUpVersionBeforeUnknown).arg(row.sVersion);
            } else {
                // A module that refused the image, or booted its old one, answers as before.
                proven = row.sVersion != row.sVersionBefore;
                row.sNote = (proven ? GetResStr(resFwUpVersion) : GetResStr(resFwUpVersionSame)).arg(row.sVersion);
            }
            row.Outcome = proven ? TrFwUpRow::foUpgraded : TrFwUpRow::foWrongVersion;
            Event(int(i), StepName(VerifyStep) + QStringLiteral(": ") + row.sNote);
            Finish(int(i), proven ? TrFwUpRow::rsSucceeded : TrFwUpRow::rsFailed);
        } else if (row.VerifyWatch.elapsed() >= qint64(FCfg.iVerifyWaitS) * 1000) {
            row.sNote = GetResStr(resFwUpNoSearchReply).arg(FCfg.iVerifyWaitS);
            row.Outcome = TrFwUpRow::foNotBack;
            Event(int(i), StepName(VerifyStep) + QStringLiteral(": ") + row.sNote);
            Finish(int(i), TrFwUpRow::rsFailed);
        }
    }
    // The proof's search was opened at the start.
    if (FSearchWatch.elapsed() >= VerifySearchMs) {
        FSearch->Search();
        FSearchWatch.restart();
        ++FiSearchRound;
    }
}

// No module starts any more; the running ones are stopped, their transfers ended at once, and are
// reported as interrupted, unless the module took the image before its transfer could be ended.
void TFwUpCampaign::Interrupt()
{
    FbInterrupted = true;
    FbSurveying = false;
    for (const size_t waiting : FPending) {
        // A retry still waiting keeps the failure of its last attempt.
        if (FRows[waiting].iAttempts == 0)
            Finish(int(waiting), TrFwUpRow::rsNotStarted);
        else
            Finish(int(waiting), TrFwUpRow::rsFailed);
    }
    FPending.clear();
    for (size_t i = 0; i < FRows.size(); ++i) {
        TrFwUpRow &row = FRows[i];
        if (row.State == TrFwUpRow::rsRunning) {
            row.FwUp->Stop();
            row.iBytes = row.FwUp->iBytesSent();
            row.iStep = ResultStep(*row.FwUp);
            row.sNote = row.FwUp->StepNote(row.iStep);
            row.Outcome = ProcedureOutcome(*row.FwUp);
            row.sTakenBy = TakenBy(*row.FwUp);
            if (row.FwUp->bSucceeded() && !FCfg.bVerify) {
                Event(int(i), StepName(row.iStep) + QStringLiteral(": ") + row.sNote);
                Finish(int(i), TrFwUpRow::rsSucceeded);
                continue;
            }
        }
        if (row.State == TrFwUpRow::rsRunning || row.State == TrFwUpRow::rsVerifying) {
            Event(int(i), QStringLiteral("interrupted"));
            Finish(int(i), TrFwUpRow::rsInterrupted);
        }
    }
}
