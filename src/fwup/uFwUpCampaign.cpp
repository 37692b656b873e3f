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

// The step a result names: the failed one, else the last one reached.
int ResultStep(const TDevFwUp &AFwUp)
{
    for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
        if (AFwUp.StepFailed(step))
            return step;
    }
    return AFwUp.CurrentStep();
}

} // namespace

QString TrFwUpRow::Result() const
{
    switch (State) {
    case rsSucceeded: return QStringLiteral("success");
    case rsInterrupted: return QStringLiteral("interrupted");
    case rsNotStarted: return QStringLiteral("not started");
    case rsWaiting: return iAttempts == 0 ? QStringLiteral("not started") : QStringLiteral("failure");
    default: return QStringLiteral("failure");
    }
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
    // Started once for all: a server that cannot start fails every module with its cause.
    if (!FServer->GetbServerActive() && !FServer->StartServer()) {
        FsServerError = TDevFwUp::OneLine(FServer->LastError());
        FPending.clear();
        for (size_t i = 0; i < FRows.size(); ++i) {
            FRows[i].State = TrFwUpRow::rsFailed;
            FRows[i].sNote = FsServerError.isEmpty() ? QStringLiteral("the upgrade server could not start") : FsServerError;
            emit RowChanged(int(i));
            emit RowEnded(int(i));
        }
        FbEnded = true;
        emit Ended();
        return false;
    }
    FTickTimer.start();
    FPollTimer.start();
    Poll();
    return true;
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

void TFwUpCampaign::Poll()
{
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
    }
    ++row.iAttempts;
    FTold[size_t(AiRow)] = TrTold();
    row.TransferWatch.invalidate();
    if (row.iAttempts > 1)
        Event(AiRow, QStringLiteral("attempt %1 of %2").arg(row.iAttempts).arg(FCfg.iRetries + 1));
    if (!row.FwUp->Start(FCfg.sFile, row.sMac, row.sIp, row.sLocal, row.iBinding)) {
        row.iStep = TDevFwUp::fsEnterState;
        row.sNote = row.FwUp->sStartRefusal();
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
    for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
        const QString note = row.FwUp->StepNote(step);
        if (note.isEmpty() || note == told.Notes[step])
            continue;
        const bool countdown = IsCountdown(note);
        if (countdown && !told.Notes[step].isEmpty())
            continue;
        told.Notes[step] = note;
        row.iStep = step;
        if (step == TDevFwUp::fsTransferFile && !row.TransferWatch.isValid())
            row.TransferWatch.start();
        // Step 1's wait was told at its start.
        if (!(countdown && step == TDevFwUp::fsEnterState))
            Event(AiRow, StepName(step) + QStringLiteral(": ") +
                             (countdown ? QStringLiteral("waiting up to %1 s").arg(FCfg.iWaitS) : note));
    }
    row.iBytes = row.FwUp->iBytesSent();
    const int quarters = FiImageBytes > 0 ? int(row.iBytes * 4 / FiImageBytes) : 0;
    for (; told.iQuarters < std::min(quarters, 3); ++told.iQuarters) {
        Event(AiRow, QStringLiteral("%1: %2 % (%3 of %4 bytes, %5)")
                         .arg(StepName(TDevFwUp::fsTransferFile))
                         .arg((told.iQuarters + 1) * 25)
                         .arg(row.iBytes)
                         .arg(FiImageBytes)
                         .arg(TDevFwUp::RateText(row.iBytes, row.TransferWatch.isValid() ? row.TransferWatch.elapsed() : 0)));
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
    emit RowChanged(AiRow);
    emit RowEnded(AiRow);
}

// The modules whose transfer ended well answer a search again, with their MAC.
void TFwUpCampaign::Verify()
{
    if (Count(TrFwUpRow::rsVerifying) == 0)
        return;
    if (!FSearch) {
        QString error;
        FSearch = StartSearch(FSearchLog, FCfg.Search, error);
        FSearchWatch.start();
        ++FiSearchRound;
        if (!FSearch)
            FsSearchError = error;
    }
    for (size_t i = 0; i < FRows.size(); ++i) {
        TrFwUpRow &row = FRows[i];
        if (row.State != TrFwUpRow::rsVerifying)
            continue;
        row.iStep = VerifyStep;
        const TDevice *found = nullptr;
        if (FSearch && FiSearchRound >= FVerifyRound[i]) {
            const TDevices &devs = FSearch->GetDevices();
            for (int d = 0; d < devs.Count() && !found; ++d) {
                if (TDevFwUp::NormalMac(devs.GetItem(d)->DsMac()) == row.sMac)
                    found = devs.GetItem(d);
            }
        }
        if (found) {
            row.sVersion = found->DsVer();
            const bool expected = !FCfg.ExpectVersion || row.sVersion == *FCfg.ExpectVersion;
            row.sNote = expected ? GetResStr(resFwUpVersion).arg(row.sVersion)
                                 : GetResStr(resFwUpVersionExpected).arg(row.sVersion, *FCfg.ExpectVersion);
            Event(int(i), StepName(VerifyStep) + QStringLiteral(": ") + row.sNote);
            Finish(int(i), expected ? TrFwUpRow::rsSucceeded : TrFwUpRow::rsFailed);
        } else if (!FSearch || row.VerifyWatch.elapsed() >= qint64(FCfg.iVerifyWaitS) * 1000) {
            row.sNote = FSearch ? GetResStr(resFwUpNoSearchReply).arg(FCfg.iVerifyWaitS) : FsSearchError;
            Event(int(i), StepName(VerifyStep) + QStringLiteral(": ") + row.sNote);
            Finish(int(i), TrFwUpRow::rsFailed);
        }
    }
    if (FSearch && FSearchWatch.elapsed() >= VerifySearchMs) {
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
