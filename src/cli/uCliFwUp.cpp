#include "cli/uCliFwUp.h"

#include "cli/uCliCmds.h"
#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpSvr.h"
#include "model/uDevice.h"
#include "settings/uIniSearch.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "transport/uUdpTrx.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// How often the campaign looks at its modules, and how often a terminal's lines are redrawn.
constexpr int PollMs = 100;
constexpr int RedrawMs = 250;
// How often the verification searches again while a module has not answered.
constexpr int VerifySearchMs = 2000;
// The verification, after the procedure's three steps (index 3: "4." in the output).
constexpr int VerifyStep = TDevFwUp::fsStepCount;
// Width of a terminal's progress bar.
constexpr int BarWidth = 24;

void PrintTo(FILE *AFile, const QString &AsText)
{
    std::fputs(AsText.toUtf8().constData(), AFile);
    std::fflush(AFile);
}

// SIGINT and SIGTERM only note the signal while a campaign runs: the campaign ends its transfers,
// reports and exits with 130. The handlers before are back afterwards.
volatile std::sig_atomic_t GiSignal = 0;

extern "C" void OnStopSignal(int AiSignal)
{
    GiSignal = AiSignal;
}

class TStopSignals
{
public:
    TStopSignals()
    {
        GiSignal = 0;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &FOld[0]);
        sigaction(SIGTERM, &action, &FOld[1]);
    }
    ~TStopSignals()
    {
        sigaction(SIGINT, &FOld[0], nullptr);
        sigaction(SIGTERM, &FOld[1], nullptr);
    }
    TStopSignals(const TStopSignals &) = delete;
    TStopSignals &operator=(const TStopSignals &) = delete;
    static bool bStopped() { return GiSignal != 0; }

private:
    struct sigaction FOld[2];
};

// The local IPv4 address whose subnet holds AsIp, or empty.
QString LocalAddressOnSubnetOf(const QString &AsIp, const QStringList &ALocal)
{
    const QHostAddress target(AsIp);
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &netIf : interfaces) {
        const auto entries = netIf.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QString ip = entry.ip().toString();
            if (ALocal.contains(ip) && target.isInSubnet(entry.ip(), entry.prefixLength()))
                return ip;
        }
    }
    return QString();
}

// A network search with the search word and port of Cfg.ini, through every local address; null
// with AsError when it could not bind.
std::unique_ptr<TUdpTrx> StartSearch(TStderrLogBox &ALogBox, QString &AsError)
{
    auto trx = std::make_unique<TUdpTrx>(nullptr);
    trx->CreatLogCtrl(&ALogBox);
    TrUdpTrxParam param;
    param._sSearchWord = IniSearch->SearchWord();
    param._iSearchPort = uint16_t(IniSearch->SearchPort());
    param._iBindPort = param._iSearchPort;
    trx->SetTrxParam(&param);
    trx->Search();
    if (trx->GetIsActive())
        return trx;
    const QString cause = CauseText(trx->UdpSvr()->LastError());
    AsError = QStringLiteral("cannot search: UDP port %1 could not be bound%2")
                  .arg(param._iSearchPort)
                  .arg(cause.isEmpty() ? QString() : QStringLiteral(": ") + cause);
    return nullptr;
}

// The procedure's waits last TDevFwUp::WaitSeconds of its clock; a clock that runs faster or
// slower makes them last AiWaitS real seconds.
TDevFwUp::TClock WaitClock(int AiWaitS)
{
    if (AiWaitS == TDevFwUp::WaitSeconds)
        return TDevFwUp::TClock();
    return [AiWaitS] {
        using namespace std::chrono;
        const qint64 ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        return ms * TDevFwUp::WaitSeconds / AiWaitS;
    };
}

QString TimeoutNote(int AiSeconds)
{
    return QStringLiteral("%1%2s,%3").arg(GetResStr(resOutTime)).arg(AiSeconds).arg(GetResStr(resFailure));
}

bool IsCountdown(const QString &AsNote)
{
    return AsNote.endsWith(QLatin1Char(',') + GetResStr(resPlsWaitMoment));
}

QString Rate(qint64 AiBytes, qint64 AiMs)
{
    const double rate = AiMs > 0 ? double(AiBytes) * 1000.0 / double(AiMs) : 0;
    return rate >= 1048576.0 ? QStringLiteral("%1 MiB/s").arg(rate / 1048576.0, 0, 'f', 2)
                             : QStringLiteral("%1 KiB/s").arg(rate / 1024.0, 0, 'f', 1);
}

QString StepName(int AiStep)
{
    return AiStep == VerifyStep ? QStringLiteral("4. Verify the new firmware") : TDevFwUp::StepTitle(AiStep);
}

// The step a result names: the failed one, else the last one reached.
int ResultStep(const TDevFwUp &AFwUp)
{
    for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
        if (AFwUp.StepFailed(step))
            return step;
    }
    for (int step = TDevFwUp::fsStepCount - 1; step > 0; --step) {
        if (!AFwUp.StepNote(step).isEmpty())
            return step;
    }
    return TDevFwUp::fsEnterState;
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
QString CsvField(const QString &AsText)
{
    if (!AsText.contains(QLatin1Char(',')) && !AsText.contains(QLatin1Char('"')) &&
        !AsText.contains(QLatin1Char('\n')) && !AsText.contains(QLatin1Char('\r')))
        return AsText;
    return QLatin1Char('"') + QString(AsText).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// One module of the campaign.
struct TrRun
{
    enum TeState { rsWaiting, rsRunning, rsVerifying, rsSucceeded, rsFailed, rsInterrupted };

    TrModuleAddr Target;
    QString sLocal;
    int32_t iBinding = -1;
    std::shared_ptr<TDevFwUp> FwUp;
    TeState State = rsWaiting;
    int iAttempts = 0;
    QElapsedTimer Watch;         // from the first attempt
    QElapsedTimer TransferWatch; // from the grant of the read request
    QElapsedTimer VerifyWatch;
    int iVerifyRound = 0; // the first search whose replies count for the verification
    double dSeconds = 0;
    // The outcome as reported: the step (0-based, VerifyStep for the verification) and its note.
    int iStep = TDevFwUp::fsEnterState;
    QString sNote;
    qint64 iBytes = 0;
    QString sVersion;
    // What the plain progress has printed of the current attempt.
    QString Printed[TDevFwUp::fsStepCount];
    int iQuarters = 0;

    QString Result() const
    {
        switch (State) {
        case rsSucceeded: return QStringLiteral("success");
        case rsInterrupted: return QStringLiteral("interrupted");
        case rsWaiting: return iAttempts == 0 ? QStringLiteral("not started") : QStringLiteral("failure");
        default: return QStringLiteral("failure");
        }
    }
};

class TFwUpCampaign
{
public:
    TFwUpCampaign(const TrFwUpOptions &AOptions, std::vector<TrRun> &ARuns, PSubject_FwUp AServer,
                  TStderrLogBox &ALogBox)
        : FOptions(AOptions), FRuns(ARuns), FServer(std::move(AServer)), FLogBox(ALogBox),
          FbTerminal(isatty(fileno(stderr))),
          FiImageBytes(QFileInfo(AOptions.sFile).size() - TDevFwUp::FwTagBytes)
    {
        for (size_t i = 0; i < FRuns.size(); ++i)
            FPending.push_back(i);
    }

    // Runs every module to its end; true when interrupted.
    bool Run()
    {
        const TStopSignals stopSignals;
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            for (TrRun &run : FRuns) {
                if (run.State == TrRun::rsRunning)
                    run.FwUp->Tick();
            }
        });
        tick.start(1000);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            Poll();
            if (bFinished())
                loop.quit();
        });
        poll.start(PollMs);
        Poll();
        if (!bFinished())
            loop.exec();
        Erase();
        return FbInterrupted;
    }

private:
    bool bFinished() const
    {
        return FPending.empty() && std::none_of(FRuns.begin(), FRuns.end(), [](const TrRun &ARun) {
                   return ARun.State == TrRun::rsRunning || ARun.State == TrRun::rsVerifying;
               });
    }

    int Count(TrRun::TeState AState) const
    {
        return int(std::count_if(FRuns.begin(), FRuns.end(), [&](const TrRun &ARun) { return ARun.State == AState; }));
    }

    QString Who(const TrRun &ARun) const
    {
        return FRuns.size() > 1 ? ARun.Target.sMac + QStringLiteral(": ") : QString();
    }

    // One line of a module's progress: on a terminal above the lines redrawn in place.
    void Event(const TrRun &ARun, const QString &AsText)
    {
        if (FbTerminal)
            return;
        PrintTo(stderr, Who(ARun) + AsText + QLatin1Char('\n'));
    }

    void Poll()
    {
        if (TStopSignals::bStopped() && !FbInterrupted)
            Interrupt();
        for (TrRun &run : FRuns) {
            if (run.State != TrRun::rsRunning)
                continue;
            Follow(run);
            if (!run.FwUp->GetbEnable())
                EndAttempt(run);
        }
        Verify();
        StartWaiting();
        Redraw();
    }

    void StartWaiting()
    {
        while (!FbInterrupted && !FPending.empty() && Count(TrRun::rsRunning) < FOptions.iParallel) {
            TrRun &run = FRuns[FPending.front()];
            FPending.pop_front();
            StartAttempt(run);
        }
    }

    void StartAttempt(TrRun &ARun)
    {
        if (!ARun.FwUp) {
            ARun.FwUp = std::make_shared<TDevFwUp>(FServer, WaitClock(FOptions.iWaitS));
            ARun.FwUp->SetbNoChkMac(FOptions.bNoMacCheck);
            ARun.Watch.start();
        }
        ++ARun.iAttempts;
        for (QString &printed : ARun.Printed)
            printed.clear();
        ARun.iQuarters = 0;
        ARun.TransferWatch.invalidate();
        if (ARun.iAttempts > 1)
            Event(ARun, QStringLiteral("attempt %1 of %2").arg(ARun.iAttempts).arg(FOptions.iRetries + 1));
        if (!ARun.FwUp->Start(FOptions.sFile, ARun.Target.sMac, ARun.Target.sIp, ARun.sLocal, ARun.iBinding)) {
            ARun.iStep = TDevFwUp::fsEnterState;
            ARun.sNote = ARun.FwUp->sStartRefusal();
            Event(ARun, StepName(ARun.iStep) + QStringLiteral(": ") + ARun.sNote);
            Finish(ARun, TrRun::rsFailed);
            return;
        }
        ARun.State = TrRun::rsRunning;
        Event(ARun, StepName(TDevFwUp::fsEnterState) + QStringLiteral(": waiting up to %1 s").arg(FOptions.iWaitS));
    }

    // The note of a step as the command line reports it: the procedure counts its own waits.
    QString Note(const QString &AsNote) const
    {
        return AsNote == TimeoutNote(TDevFwUp::WaitSeconds) ? TimeoutNote(FOptions.iWaitS) : AsNote;
    }

    // Prints what changed in a running module: each step's notes (a countdown only as the start
    // of its wait) and each quarter of the transfer.
    void Follow(TrRun &ARun)
    {
        for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
            const QString note = ARun.FwUp->StepNote(step);
            if (note.isEmpty() || note == ARun.Printed[step])
                continue;
            const bool countdown = IsCountdown(note);
            if (countdown && !ARun.Printed[step].isEmpty())
                continue;
            ARun.Printed[step] = note;
            if (step == TDevFwUp::fsTransferFile && !ARun.TransferWatch.isValid())
                ARun.TransferWatch.start();
            // Step 1's wait was announced at its start.
            if (!(countdown && step == TDevFwUp::fsEnterState))
                Event(ARun, StepName(step) + QStringLiteral(": ") +
                                (countdown ? QStringLiteral("waiting up to %1 s").arg(FOptions.iWaitS) : Note(note)));
        }
        ARun.iBytes = ARun.FwUp->iBytesSent();
        const int quarters = FiImageBytes > 0 ? int(ARun.iBytes * 4 / FiImageBytes) : 0;
        for (; ARun.iQuarters < std::min(quarters, 3); ++ARun.iQuarters) {
            Event(ARun, QStringLiteral("%1: %2 % (%3 of %4 bytes, %5)")
                            .arg(StepName(TDevFwUp::fsTransferFile))
                            .arg((ARun.iQuarters + 1) * 25)
                            .arg(ARun.iBytes)
                            .arg(FiImageBytes)
                            .arg(Rate(ARun.iBytes, ARun.TransferWatch.isValid() ? ARun.TransferWatch.elapsed() : 0)));
        }
    }

    void EndAttempt(TrRun &ARun)
    {
        Follow(ARun);
        ARun.FwUp->Close();
        ARun.iBytes = ARun.FwUp->iBytesSent();
        ARun.iStep = ResultStep(*ARun.FwUp);
        ARun.sNote = Note(ARun.FwUp->StepNote(ARun.iStep));
        if (ARun.FwUp->bSucceeded()) {
            if (!FOptions.bVerify) {
                Finish(ARun, TrRun::rsSucceeded);
                return;
            }
            ARun.State = TrRun::rsVerifying;
            ARun.VerifyWatch.start();
            // A reply to an earlier search may have come before the module restarted.
            ARun.iVerifyRound = FiSearchRound + 1;
            Event(ARun, StepName(VerifyStep) + QStringLiteral(": searching for up to %1 s").arg(FOptions.iVerifyWaitS));
        } else if (ARun.iAttempts <= FOptions.iRetries) {
            // Again after the modules still waiting for their first turn.
            ARun.State = TrRun::rsWaiting;
            FPending.push_back(size_t(&ARun - FRuns.data()));
        } else {
            Finish(ARun, TrRun::rsFailed);
        }
    }

    void Finish(TrRun &ARun, TrRun::TeState AState)
    {
        ARun.State = AState;
        ARun.dSeconds = ARun.Watch.elapsed() / 1000.0;
        if (FbTerminal) {
            Erase();
            PrintTo(stderr, QStringLiteral("%1 %2 %3: %4: %5\n")
                                .arg(ARun.Target.sMac, ARun.Target.sIp, ARun.Result(), StepName(ARun.iStep), ARun.sNote));
        }
    }

    // The modules whose transfer ended well answer a search again, with their MAC.
    void Verify()
    {
        if (std::none_of(FRuns.begin(), FRuns.end(), [](const TrRun &ARun) { return ARun.State == TrRun::rsVerifying; }))
            return;
        if (!FSearch) {
            QString error;
            FSearch = StartSearch(FLogBox, error);
            FSearchWatch.start();
            ++FiSearchRound;
            if (!FSearch)
                FsSearchError = error;
        }
        for (TrRun &run : FRuns) {
            if (run.State != TrRun::rsVerifying)
                continue;
            run.iStep = VerifyStep;
            const TDevice *found = nullptr;
            if (FSearch && FiSearchRound >= run.iVerifyRound) {
                const TDevices &devs = FSearch->GetDevices();
                for (int i = 0; i < devs.Count() && !found; ++i) {
                    if (PlainMacText(devs.GetItem(i)->DsMac()) == run.Target.sMac)
                        found = devs.GetItem(i);
                }
            }
            if (found) {
                run.sVersion = found->DsVer();
                const bool expected = !FOptions.ExpectVersion || run.sVersion == *FOptions.ExpectVersion;
                run.sNote = expected ? QStringLiteral("version %1").arg(run.sVersion)
                                     : QStringLiteral("version %1, expected %2").arg(run.sVersion, *FOptions.ExpectVersion);
                Event(run, StepName(VerifyStep) + QStringLiteral(": ") + run.sNote);
                Finish(run, expected ? TrRun::rsSucceeded : TrRun::rsFailed);
            } else if (!FSearch || run.VerifyWatch.elapsed() >= qint64(FOptions.iVerifyWaitS) * 1000) {
                run.sNote = FSearch ? QStringLiteral("no search reply within %1 s").arg(FOptions.iVerifyWaitS)
                                    : FsSearchError;
                Event(run, StepName(VerifyStep) + QStringLiteral(": ") + run.sNote);
                Finish(run, TrRun::rsFailed);
            }
        }
        if (FSearch && FSearchWatch.elapsed() >= VerifySearchMs) {
            FSearch->Search();
            FSearchWatch.restart();
            ++FiSearchRound;
        }
    }

    // No module starts any more; the running ones stop being served (their transfers end with
    // the server) and are reported as interrupted.
    void Interrupt()
    {
        FbInterrupted = true;
        FPending.clear();
        for (TrRun &run : FRuns) {
            if (run.State == TrRun::rsRunning) {
                run.FwUp->Close();
                run.FwUp->SetbEnable(false);
                run.iBytes = run.FwUp->iBytesSent();
                run.iStep = ResultStep(*run.FwUp);
                run.sNote = Note(run.FwUp->StepNote(run.iStep));
            }
            if (run.State == TrRun::rsRunning || run.State == TrRun::rsVerifying) {
                Event(run, QStringLiteral("interrupted"));
                Finish(run, TrRun::rsInterrupted);
            }
        }
    }

    // Erases the lines drawn in place on a terminal.
    void Erase()
    {
        for (; FiDrawn > 0; --FiDrawn)
            PrintTo(stderr, QStringLiteral("\x1b[1A\x1b[2K"));
    }

    // On a terminal: one line per module in flight and a summary line, at most a few times a second.
    void Redraw()
    {
        if (!FbTerminal || (FRedrawWatch.isValid() && FRedrawWatch.elapsed() < RedrawMs))
            return;
        FRedrawWatch.start();
        QStringList lines;
        for (const TrRun &run : FRuns) {
            if (run.State == TrRun::rsVerifying) {
                lines << QStringLiteral("%1 %2  %3: %4 s").arg(run.Target.sMac, run.Target.sIp, StepName(VerifyStep))
                             .arg(run.VerifyWatch.elapsed() / 1000);
                continue;
            }
            if (run.State != TrRun::rsRunning)
                continue;
            int step = TDevFwUp::fsEnterState;
            for (int s = 0; s < TDevFwUp::fsStepCount; ++s) {
                if (!run.FwUp->StepNote(s).isEmpty())
                    step = s;
            }
            const QString note = run.FwUp->StepNote(step);
            // The countdown counts the procedure's own seconds.
            QString detail = note.isEmpty() || IsCountdown(note) ? QStringLiteral("waiting up to %1 s").arg(FOptions.iWaitS)
                                                                 : Note(note);
            if (step == TDevFwUp::fsTransferFile) {
                const int filled = FiImageBytes > 0 ? int(run.iBytes * BarWidth / FiImageBytes) : 0;
                detail = QStringLiteral("%1 of %2 bytes, %3 [%4%5]")
                             .arg(run.iBytes)
                             .arg(FiImageBytes)
                             .arg(Rate(run.iBytes, run.TransferWatch.isValid() ? run.TransferWatch.elapsed() : 0),
                                  QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char(' ')));
            }
            lines << QStringLiteral("%1 %2  %3: %4").arg(run.Target.sMac, run.Target.sIp, StepName(step), detail);
        }
        lines << QStringLiteral("%1 done, %2 failed, %3 in flight, %4 waiting")
                     .arg(Count(TrRun::rsSucceeded))
                     .arg(Count(TrRun::rsFailed))
                     .arg(Count(TrRun::rsRunning) + Count(TrRun::rsVerifying))
                     .arg(FPending.size());
        Erase();
        PrintTo(stderr, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        FiDrawn = int(lines.size());
    }

    const TrFwUpOptions &FOptions;
    std::vector<TrRun> &FRuns;
    // The upgrade server that every procedure of the campaign shares.
    const PSubject_FwUp FServer;
    TStderrLogBox &FLogBox;
    const bool FbTerminal;
    const qint64 FiImageBytes;
    std::deque<size_t> FPending;
    bool FbInterrupted = false;
    std::unique_ptr<TUdpTrx> FSearch;
    QElapsedTimer FSearchWatch;
    int FiSearchRound = 0; // searches sent: each empties the list of modules found
    QString FsSearchError;
    QElapsedTimer FRedrawWatch;
    int FiDrawn = 0;
};

QJsonObject ResultJson(const TrRun &ARun, bool AbVerify)
{
    QJsonObject result{{QStringLiteral("mac"), ARun.Target.sMac},
                       {QStringLiteral("ip"), ARun.Target.sIp},
                       {QStringLiteral("local"), ARun.sLocal},
                       {QStringLiteral("result"), ARun.Result()},
                       {QStringLiteral("step"), ARun.iStep + 1},
                       {QStringLiteral("note"), ARun.sNote},
                       {QStringLiteral("bytes"), ARun.iBytes},
                       {QStringLiteral("seconds"), ARun.dSeconds},
                       {QStringLiteral("attempts"), ARun.iAttempts}};
    if (AbVerify)
        result.insert(QStringLiteral("version"), ARun.sVersion.isEmpty() ? QJsonValue() : QJsonValue(ARun.sVersion));
    return result;
}

bool WriteReport(const QString &AsPath, const std::vector<TrRun> &ARuns, bool AbVerify, QString &AsError)
{
    QStringList header{QStringLiteral("mac"),  QStringLiteral("ip"),    QStringLiteral("local"),
                       QStringLiteral("result"), QStringLiteral("step"), QStringLiteral("note"),
                       QStringLiteral("bytes"), QStringLiteral("seconds"), QStringLiteral("attempts")};
    if (AbVerify)
        header << QStringLiteral("version");
    QString text = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const TrRun &run : ARuns) {
        QStringList fields{run.Target.sMac, run.Target.sIp, run.sLocal, run.Result(), QString::number(run.iStep + 1),
                           run.sNote, QString::number(run.iBytes), QString::number(run.dSeconds, 'f', 2),
                           QString::number(run.iAttempts)};
        if (AbVerify)
            fields << run.sVersion;
        for (QString &field : fields)
            field = CsvField(field);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    QSaveFile file(AsPath);
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
        return true;
    AsError = file.errorString();
    return false;
}

// --all: the modules a search finds, those --match selects.
bool SearchModules(TrFwUpOptions &AOptions, TStderrLogBox &ALogBox, QString &AsError)
{
    auto search = StartSearch(ALogBox, AsError);
    if (!search)
        return false;
    WaitMs(AOptions.iSearchMs);
    const TDevices &devs = search->GetDevices();
    for (int i = 0; i < devs.Count(); ++i) {
        const TDevice *dev = devs.GetItem(i);
        const QStringList fields{dev->DsIp(), dev->DsName(), dev->DsMac(), dev->DsVer()};
        if (!AOptions.sMatch.isEmpty() && std::none_of(fields.begin(), fields.end(), [&](const QString &AField) {
                return AField.contains(AOptions.sMatch, Qt::CaseInsensitive);
            }))
            continue;
        const QString mac = PlainMacText(dev->DsMac());
        if (mac.isEmpty() || !IsPlainIPv4Text(dev->DsIp())) {
            CliPrintErr(QStringLiteral("skipped a search reply without a usable MAC and address: %1 %2")
                            .arg(dev->DsMac(), dev->DsIp()));
            continue;
        }
        AOptions.Modules << TrModuleAddr{mac, dev->DsIp()};
    }
    return true;
}

} // namespace

TCliParseResult ParseFwUpArgs(const QStringList &AArgs, TrFwUpOptions &AOptions, QString &AsError)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption mac(QStringLiteral("mac"), QString(), QStringLiteral("MAC"));
    const QCommandLineOption ip(QStringLiteral("ip"), QString(), QStringLiteral("IP"));
    const QCommandLineOption module(QStringLiteral("module"), QString(), QStringLiteral("MAC,IP"));
    const QCommandLineOption modules(QStringLiteral("modules"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption all(QStringLiteral("all"), QString());
    const QCommandLineOption match(QStringLiteral("match"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption searchMs(QStringLiteral("search-ms"), QString(), QStringLiteral("N"));
    const QCommandLineOption file(QStringLiteral("file"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption local(QStringLiteral("local"), QString(), QStringLiteral("IP"));
    const QCommandLineOption binding(QStringLiteral("binding"), QString(), QStringLiteral("N"));
    const QCommandLineOption noMacCheck(QStringLiteral("no-mac-check"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption log(QStringLiteral("log"), QString());
    const QCommandLineOption parallel(QStringLiteral("parallel"), QString(), QStringLiteral("N"));
    const QCommandLineOption waitS(QStringLiteral("wait-s"), QString(), QStringLiteral("S"));
    const QCommandLineOption retries(QStringLiteral("retries"), QString(), QStringLiteral("N"));
    const QCommandLineOption verify(QStringLiteral("verify"), QString());
    const QCommandLineOption verifyWaitS(QStringLiteral("verify-wait-s"), QString(), QStringLiteral("S"));
    const QCommandLineOption expectVersion(QStringLiteral("expect-version"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, mac, ip, module, modules, all, match, searchMs, file, local, binding, noMacCheck, json,
                       log, parallel, waitS, retries, verify, verifyWaitS, expectVersion, report});

    const auto bad = [&](const QString &AsWhy) {
        AsError = AsWhy;
        return cpUsageError;
    };
    if (!parser.parse(AArgs))
        return bad(parser.errorText());
    if (parser.isSet(help))
        return cpHelp;
    if (const QString twice = RepeatedOption(parser, module.names()); !twice.isEmpty())
        return bad(QStringLiteral("--%1 given more than once").arg(twice));
    if (parser.positionalArguments() != QStringList{QStringLiteral("fwup")})
        return bad(QStringLiteral("fwup takes no further arguments"));

    // Where the modules come from: exactly one way.
    const int sources = int(parser.isSet(mac) || parser.isSet(ip)) + int(parser.isSet(module)) +
                        int(parser.isSet(modules)) + int(parser.isSet(all));
    if (sources != 1)
        return bad(QStringLiteral("give the modules one way: --mac with --ip, --module, --modules or --all"));
    const struct
    {
        const QCommandLineOption &Option;
        bool bAllowed;
        const char *sWhere;
    } scopes[] = {
        {match, parser.isSet(all), "--all"},
        {searchMs, parser.isSet(all), "--all"},
        {verifyWaitS, parser.isSet(verify), "--verify"},
        {expectVersion, parser.isSet(verify), "--verify"},
    };
    for (const auto &scope : scopes) {
        if (parser.isSet(scope.Option) && !scope.bAllowed)
            return bad(QStringLiteral("--%1 applies only with %2")
                           .arg(scope.Option.names().constLast(), QLatin1String(scope.sWhere)));
    }

    QString error;
    const auto add = [&](const QString &AsMac, const QString &AsIp, const QString &AsWhere) {
        const QString plain = PlainMacText(AsMac);
        if (plain.isEmpty())
            error = QStringLiteral("%1\"%2\" is no MAC address").arg(AsWhere, AsMac);
        else if (!IsPlainIPv4Text(AsIp))
            error = QStringLiteral("%1\"%2\" is no IPv4 address").arg(AsWhere, AsIp);
        else
            AOptions.Modules << TrModuleAddr{plain, AsIp};
        return error.isEmpty();
    };
    AOptions.bModuleList = !parser.isSet(mac) && !parser.isSet(ip);
    if (parser.isSet(mac) || parser.isSet(ip)) {
        if (!parser.isSet(mac) || !parser.isSet(ip))
            return bad(QStringLiteral("give the module: --mac and --ip, or --module"));
        if (!add(parser.value(mac), parser.value(ip), QString()))
            return bad(error);
    } else if (parser.isSet(module)) {
        const QStringList values = parser.values(module);
        for (const QString &value : values) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() != 2)
                return bad(QStringLiteral("--module: \"%1\" is not MAC,IP").arg(value));
            if (!add(parts[0].trimmed(), parts[1].trimmed(), QStringLiteral("--module: ")))
                return bad(error);
        }
    } else if (parser.isSet(modules)) {
        QFile list(parser.value(modules));
        if (!list.open(QIODevice::ReadOnly))
            return bad(QStringLiteral("--modules: \"%1\" cannot be read: %2").arg(list.fileName(), list.errorString()));
        if (!ReadModuleList(list.readAll(), AOptions.Modules, error))
            return bad(QStringLiteral("--modules: %1: %2").arg(list.fileName(), error));
    } else {
        AOptions.bAll = true;
        AOptions.sMatch = parser.value(match);
    }
    if (!AOptions.bAll) {
        if (const QString fault = ModuleListFault(AOptions.Modules); !fault.isEmpty())
            return bad(fault);
    }

    if (!parser.isSet(file))
        return bad(QStringLiteral("give the firmware file: --file"));
    AOptions.sFile = parser.value(file);
    const QFileInfo info(AOptions.sFile);
    if (!info.isFile())
        return bad(QStringLiteral("--file: \"%1\" does not exist").arg(AOptions.sFile));
    if (!info.isReadable())
        return bad(QStringLiteral("--file: \"%1\" cannot be read").arg(AOptions.sFile));
    if (info.size() <= TDevFwUp::FwTagBytes)
        return bad(QStringLiteral("--file: \"%1\" holds no image after its 4-byte firmware tag").arg(AOptions.sFile));

    if (parser.isSet(local)) {
        AOptions.sLocal = parser.value(local);
        if (!IsPlainIPv4Text(AOptions.sLocal))
            return bad(QStringLiteral("--local: \"%1\" is no IPv4 address").arg(AOptions.sLocal));
    }
    int32_t bindingIndex = -1;
    const struct
    {
        const QCommandLineOption &Option;
        int32_t iMin, iMax;
        int32_t &iValue;
    } numbers[] = {
        {binding, -1, 65535, bindingIndex},
        {parallel, 1, 64, AOptions.iParallel},
        {waitS, 1, 3600, AOptions.iWaitS},
        {retries, 0, 100, AOptions.iRetries},
        {verifyWaitS, 1, 3600, AOptions.iVerifyWaitS},
        {searchMs, 0, 60000, AOptions.iSearchMs},
    };
    for (const auto &number : numbers) {
        if (!parser.isSet(number.Option))
            continue;
        bool ok = false;
        const int value = parser.value(number.Option).toInt(&ok);
        if (!ok || value < number.iMin || value > number.iMax)
            return bad(QStringLiteral("--%1: \"%2\" is not a number from %3 to %4")
                           .arg(number.Option.names().constLast(), parser.value(number.Option))
                           .arg(number.iMin)
                           .arg(number.iMax));
        number.iValue = value;
    }
    if (parser.isSet(binding))
        AOptions.Binding = bindingIndex;

    AOptions.bNoMacCheck = parser.isSet(noMacCheck);
    if (AOptions.bNoMacCheck && (AOptions.bAll || AOptions.Modules.size() > 1))
        return bad(QStringLiteral("--no-mac-check takes one module: with several, a module could take the "
                                  "address meant for another"));
    AOptions.bJson = parser.isSet(json);
    AOptions.bLog = parser.isSet(log);
    AOptions.bVerify = parser.isSet(verify);
    if (parser.isSet(expectVersion))
        AOptions.ExpectVersion = parser.value(expectVersion);
    AOptions.sReport = parser.value(report);
    if (parser.isSet(report) && AOptions.sReport.isEmpty())
        return bad(QStringLiteral("--report: give the file to write"));
    return cpRun;
}

int RunFwUp(TrFwUpOptions AOptions)
{
    // The server always gets a log controller: without one it would not check who holds its ports.
    TStderrLogBox logBox(AOptions.bLog);
    if (AOptions.bAll) {
        QString error;
        if (!SearchModules(AOptions, logBox, error)) {
            CliPrintErr(error);
            return 1;
        }
        const QString fault = AOptions.Modules.isEmpty()
                                  ? QStringLiteral("--all: no module%1 answered the search within %2 ms")
                                        .arg(AOptions.sMatch.isEmpty() ? QString()
                                                                       : QStringLiteral(" matching \"%1\"").arg(AOptions.sMatch))
                                        .arg(AOptions.iSearchMs)
                                  : ModuleListFault(AOptions.Modules);
        if (!fault.isEmpty()) {
            CliPrintErr(fault);
            return 2;
        }
    }

    QStringList localList;
    GetLocalIPv4List(localList);
    std::vector<TrRun> runs;
    for (const TrModuleAddr &target : std::as_const(AOptions.Modules)) {
        TrRun run;
        run.Target = target;
        run.sLocal = AOptions.sLocal.isEmpty() ? LocalAddressOnSubnetOf(target.sIp, localList) : AOptions.sLocal;
        if (run.sLocal.isEmpty()) {
            CliPrintErr(QStringLiteral("no local address on the subnet of %1: give --local").arg(target.sIp));
            return 2;
        }
        if (!localList.contains(run.sLocal)) {
            CliPrintErr(QStringLiteral("--local: %1 is no local address of this host").arg(run.sLocal));
            return 2;
        }
        run.iBinding = AOptions.Binding ? *AOptions.Binding : int32_t(localList.indexOf(run.sLocal));
        runs.push_back(std::move(run));
    }

    bool interrupted = false;
    {
        auto server = std::make_shared<TFwUpSvr>();
        server->CreatLogCtrl(&logBox);
        TFwUpCampaign campaign(AOptions, runs, server, logBox);
        // Started once for all: a server that cannot start fails every module with its cause.
        if (server->StartServer()) {
            interrupted = campaign.Run();
        } else {
            const QString cause = CauseText(server->LastError());
            CliPrintErr(QStringLiteral("the upgrade server could not start on UDP ports 9, 67 and 69%1")
                            .arg(cause.isEmpty() ? QStringLiteral(" (needs root or CAP_NET_BIND_SERVICE)")
                                                 : QStringLiteral(": ") + cause));
            for (TrRun &run : runs) {
                run.State = TrRun::rsFailed;
                run.sNote = cause.isEmpty() ? QStringLiteral("the upgrade server could not start") : cause;
            }
        }
        // The procedures hold the server: it goes, ending any transfer still running, with them.
        for (TrRun &run : runs) {
            if (run.FwUp)
                run.FwUp->Close();
            run.FwUp.reset();
        }
    }

    int status = 0;
    QJsonArray results;
    for (const TrRun &run : runs) {
        if (run.State != TrRun::rsSucceeded) {
            status = 1;
            CliPrintErr(QStringLiteral("%1 (%2): %3: %4: %5")
                            .arg(run.Target.sMac, run.Target.sIp, run.Result(), StepName(run.iStep), run.sNote));
        } else if (!AOptions.bJson) {
            PrintTo(stdout, QStringLiteral("%1 %2 success %3 bytes %4 s%5\n")
                                .arg(run.Target.sMac, run.Target.sIp)
                                .arg(run.iBytes)
                                .arg(run.dSeconds, 0, 'f', 2)
                                .arg(AOptions.bVerify ? QStringLiteral(" version ") + run.sVersion : QString()));
        }
        results.append(ResultJson(run, AOptions.bVerify));
    }
    if (runs.size() > 1) {
        const auto count = [&](const QString &AsResult) {
            return std::count_if(runs.begin(), runs.end(), [&](const TrRun &ARun) { return ARun.Result() == AsResult; });
        };
        PrintTo(stderr, QStringLiteral("%1 succeeded, %2 failed, %3 interrupted, %4 not started\n")
                            .arg(count(QStringLiteral("success")))
                            .arg(count(QStringLiteral("failure")))
                            .arg(count(QStringLiteral("interrupted")))
                            .arg(count(QStringLiteral("not started"))));
    }
    if (AOptions.bJson) {
        const QJsonDocument doc = AOptions.bModuleList ? QJsonDocument(results) : QJsonDocument(results.first().toObject());
        PrintTo(stdout, QString::fromUtf8(doc.toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    }
    if (!AOptions.sReport.isEmpty()) {
        QString error;
        if (!WriteReport(AOptions.sReport, runs, AOptions.bVerify, error)) {
            CliPrintErr(QStringLiteral("--report: %1 cannot be written: %2").arg(AOptions.sReport, error));
            status = 1;
        }
    }
    return interrupted ? 130 : status;
}
