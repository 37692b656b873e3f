#pragma once
// A firmware campaign: many modules upgraded with one upgrade server, each by its own upgrade
// procedure (TDevFwUp), paced, retried and, when asked, proven by a search that finds the module
// again with its new version. The campaign window and "orvctl fwup" show the same campaign: this
// class schedules, they only show what it reports.
//
// Everything runs on timers of the event loop of the thread the campaign lives in: no call waits.
// The procedures' own events arrive on the server's threads; the campaign does not listen to
// them but looks at its procedures on its timer, so its reports come on its own thread.

#include "fwup/uDevFwUp.h"
#include "transport/uUdpTrx.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class IRichEditBox;

struct TrFwUpCampaignCfg
{
    QString sFile;
    int32_t iParallel = 8;  // modules at once between the upgrade-mode request and the transfer's end
    int32_t iWaitS = TDevFwUp::WaitSeconds; // each step's wait
    int32_t iRetries = 0;   // further attempts of a module that failed
    bool bNoMacCheck = false;
    bool bVerify = false;   // search for the module after its transfer
    int32_t iVerifyWaitS = 90;
    std::optional<QString> ExpectVersion;
    // Without an expected version, a module that answers with the version it had before failed
    // to take the image, unless a re-flash of the same version is meant.
    bool bAllowSameVersion = false;
    // Modules that already answer with this version are left alone ("already current").
    std::optional<QString> SkipVersion;
    // The verification's search: the search word and port of Cfg.ini.
    TrUdpTrxParam Search;
};

// One module of a campaign, and what became of it.
struct TrFwUpRow
{
    enum TeState { rsWaiting, rsRunning, rsVerifying, rsSucceeded, rsFailed, rsInterrupted, rsNotStarted,
                   rsAlreadyCurrent };
    // What became of the module itself, as far as the campaign can tell.
    enum TeOutcome {
        foNotStarted,      // nothing was sent to it
        foNeverReached,    // it did not come into upgrade mode (no BOOTP request was seen from it)
        foUpgradeMode,     // it came into upgrade mode but did not take the image: left there
        foTookImage,       // it took the whole image (not proven)
        foUpgraded,        // it took the image and answered again as asked
        foNotBack,         // it took the image and did not answer the proof's search
        foWrongVersion,    // it took the image and answered with a version that fails the proof
        foAlreadyCurrent,  // it already answered with the version asked for: left alone
        foTakenByOther,    // another MAC (the MAC check off) took the image at its address
        foTransferCut,     // Stop cut its transfer: what it does next is unknown
    };

    QString sMac; // 12 upper-case hexadecimal digits
    QString sIp;
    QString sLocal;     // the local address put into the BOOTP reply
    int32_t iBinding = -1; // the binding the upgrade-mode request goes through
    std::shared_ptr<TDevFwUp> FwUp; // from the first attempt on
    TeState State = rsWaiting;
    int iAttempts = 0;
    QElapsedTimer Watch;         // from the first attempt
    QElapsedTimer VerifyWatch;
    double dSeconds = 0;
    // The outcome as reported: the step (0-based, VerifyStep for the verification) and its note.
    int iStep = TDevFwUp::fsEnterState;
    QString sNote;
    qint64 iBytes = 0;
    QString sVersion;       // the version the proof found
    // The version before the upgrade: the module's answer to the search before its upgrade
    // (bAnswered), else the one its list gave; empty: unknown.
    QString sVersionBefore;
    bool bAnswered = false;
    QString sTakenBy;       // the MAC that acknowledged the image's last block; empty: none did
    QDateTime StartTime;    // the first attempt's start (UTC)
    QDateTime EndTime;      // the result's time (UTC)
    TeOutcome Outcome = foNotStarted;

    bool bEnded() const { return State >= rsSucceeded; }
    // "success", "failure", "interrupted", "not started" or "already current": the word of the results.
    QString Result() const;
    // The outcome's words: "not started", "never reached", "left in upgrade mode", "took the
    // image", "upgraded", "took the image, did not come back", "took the image, wrong version",
    // "already current", "another MAC took the image", "interrupted during the transfer: state
    // unknown".
    QString OutcomeText() const;
};

class TFwUpCampaign : public QObject
{
    Q_OBJECT

public:
    // The verification, after the procedure's three steps (shown as step 4).
    static constexpr int VerifyStep = TDevFwUp::fsStepCount;

    // ARows: the modules in list order, with their local address and binding. ASearchLog gets the
    // verification search's traffic.
    TFwUpCampaign(PSubject_FwUp AServer, TrFwUpCampaignCfg ACfg, std::vector<TrFwUpRow> ARows,
                  IRichEditBox *ASearchLog, QObject *AParent = nullptr);
    // Stops following every procedure (see Stop).
    ~TFwUpCampaign() override;

    // Checks everything the campaign needs before any module is touched: the server (started
    // when it is not active) and, for the proof or --skip-version, the search's port. Then, when
    // the versions before are needed and not all known, a short search learns them; then the
    // first modules start. False when something needed could not be had: every module failed
    // with the cause (sServerError), none was touched, and the campaign ended.
    // A campaign runs once: a second Start does nothing and returns false.
    bool Start();
    // No module starts any more; the running ones are stopped (their transfers end at once) and
    // are interrupted, those waiting their first turn are not started. A module that took the
    // image before its transfer could be ended keeps that outcome. Ended comes before Stop returns.
    void Stop();

    bool bStarted() const { return FbStarted; }
    bool bRunning() const { return FbStarted && !FbEnded; }
    bool bEnded() const { return FbEnded; }
    bool bInterrupted() const { return FbInterrupted; }
    // Why Start failed: the server's cause, or the search's (then also sSearchError).
    QString sServerError() const { return FsServerError; }
    QString sSearchError() const { return FsSearchError; }
    const TrFwUpCampaignCfg &Cfg() const { return FCfg; }
    const std::vector<TrFwUpRow> &Rows() const { return FRows; }
    int Count(TrFwUpRow::TeState AState) const;
    // Modules waiting for a turn, their first or a retry.
    int WaitingCount() const { return int(FPending.size()); }
    // The image's size: the firmware file without its tag.
    qint64 iImageBytes() const { return FiImageBytes; }

    // The step's title; "4. Verify the new firmware" for the verification.
    static QString StepName(int AiStep);
    static bool IsCountdown(const QString &AsNote);
    // What the upgrade procedure's last attempt did to the module: foNeverReached,
    // foUpgradeMode, foTookImage, foTakenByOther or foTransferCut.
    static TrFwUpRow::TeOutcome ProcedureOutcome(const TDevFwUp &AFwUp);
    // The search word and port of Cfg.ini, the bindings on that port.
    static TrUdpTrxParam IniSearchParam();
    // A search with AParam through every local address; null with AsError when it could not bind.
    static std::unique_ptr<TUdpTrx> StartSearch(IRichEditBox *ALogBox, const TrUdpTrxParam &AParam, QString &AsError);

signals:
    // Something shown of the row changed: its state, attempt, a step's note or the bytes sent.
    void RowChanged(int AiRow);
    // One line of a module's progress for a plain log: a step started or ended with its note, a
    // quarter of the transfer, the verified version, an interruption.
    void RowEvent(int AiRow, const QString &AsText);
    // The row reached its result.
    void RowEnded(int AiRow);
    void Ended();

private:
    // What the progress lines have told of a row's current attempt.
    struct TrTold
    {
        QString Notes[TDevFwUp::fsStepCount];
        int iQuarters = 0;
    };

    void Poll();
    void Tick();
    void StartWaiting();
    void StartAttempt(int AiRow);
    void Follow(int AiRow);
    void TellQuarters(int AiRow);
    void EndAttempt(int AiRow);
    void Finish(int AiRow, TrFwUpRow::TeState AState);
    void Verify();
    bool NeedsVersionBefore() const;
    void Survey();
    void EndSurvey();
    bool StartFailed(const QString &AsCause);
    const TDevice *Found(size_t AiRow) const;
    void Interrupt();
    void EndIfDone();
    void Event(int AiRow, const QString &AsText) { emit RowEvent(AiRow, AsText); }

    const PSubject_FwUp FServer;
    const TrFwUpCampaignCfg FCfg;
    std::vector<TrFwUpRow> FRows;
    std::vector<TrTold> FTold;
    IRichEditBox *const FSearchLog;
    const qint64 FiImageBytes;
    std::deque<size_t> FPending;
    QTimer FPollTimer;
    QTimer FTickTimer;
    bool FbStarted = false;
    bool FbEnded = false;
    bool FbInterrupted = false;
    bool FbSurveying = false; // learning the versions before any module starts
    QString FsServerError;
    std::unique_ptr<TUdpTrx> FSearch;
    QElapsedTimer FSearchWatch;
    int FiSearchRound = 0; // searches sent: each empties the list of modules found
    std::vector<int> FVerifyRound; // per row: the first search whose replies count for it
    QString FsSearchError;
};
