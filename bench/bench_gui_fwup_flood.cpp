// Firmware upgrades through a flood on ports 67 and 69, as the window runs them: the upgrade
// server's log in a log widget, each upgrade started and ticked on the main thread.
//
// FwUpThroughFlood: one upgrade on a quiet LAN (its time is the quiet figure), then one whose
// transfer has begun when the flood begins and one started while the flood lasts. Counters: each upgrade's time
// from Start to its end and its TFTP phase (first grant to last block), both as a multiple of the
// quiet figure; how late a 1 ms repeating timer of the main thread fires while the flood lasts
// (99th percentile and max, the event-loop method of bench_gui_startup); resident memory and open
// files after the quiet upgrade and again once the flood has ended.
//
// It binds ports 67, 69 and 9 and broadcasts BOOTP replies: bench/run_bench_fwup_flood.sh runs
// it inside network namespaces of its own and passes what it needs in the environment:
//   FWUP_IMAGE    the firmware file (tag and image)
//   FWUP_SVR_IP   the server's address
//   FWUP_MODULES  three "IP,MAC" pairs, space-separated: quiet, before, during
//   FLOOD_CMD     the flood generator's command line, space-separated (run in its namespace)
//   FLOOD_DURING_S when the third upgrade starts, seconds after the flood began (default 5)

#include "bench_support.h"
#include "app/uRichEditBox.h"
#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpSvr.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
int OpenFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

struct TRun
{
    QString sIp;
    QString sMac;
    std::shared_ptr<TDevFwUp> FwUp;
    qint64 iStartMs = -1;
    qint64 iEndMs = -1;

    bool Ended() const { return FwUp && FwUp->Outcome() != TDevFwUp::foRunning; }
};

void FwUpThroughFlood(benchmark::State &AState)
{
    const QString image = qEnvironmentVariable("FWUP_IMAGE");
    const QString svrIp = qEnvironmentVariable("FWUP_SVR_IP");
    const QStringList modules = qEnvironmentVariable("FWUP_MODULES").split(u' ', Qt::SkipEmptyParts);
    QStringList flood = qEnvironmentVariable("FLOOD_CMD").split(u' ', Qt::SkipEmptyParts);
    const int duringMs = qEnvironmentVariableIntValue("FLOOD_DURING_S") > 0 ? qEnvironmentVariableIntValue("FLOOD_DURING_S") * 1000 : 5000;
    if (image.isEmpty() || svrIp.isEmpty() || modules.size() != 3 || flood.isEmpty()) {
        AState.SkipWithError("run through bench/run_bench_fwup_flood.sh");
        return;
    }

    TRichEditBox box;
    box.resize(900, 600);
    box.show();
    auto svr = std::make_shared<TFwUpSvr>();
    svr->CreatLogCtrl(&box);
    QElapsedTimer clock;
    clock.start();

    std::vector<TRun> runs;
    for (const QString &m : modules)
        runs.push_back({m.section(u',', 0, 0), m.section(u',', 1, 1), nullptr});
    // The window's once-a-second tick of every running upgrade, and the end of each noted.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        for (TRun &r : runs)
            if (r.FwUp && !r.Ended())
                r.FwUp->Tick();
    });
    ticker.start(1000);
    QTimer ends;
    QObject::connect(&ends, &QTimer::timeout, &ends, [&] {
        for (TRun &r : runs)
            if (r.iEndMs < 0 && r.Ended())
                r.iEndMs = clock.elapsed();
    });
    ends.start(5);
    const auto start = [&](TRun &ARun) {
        ARun.FwUp = std::make_shared<TDevFwUp>(svr);
        ARun.iStartMs = clock.elapsed();
        if (!ARun.FwUp->Start(image, ARun.sMac, ARun.sIp, svrIp, -1))
            AState.SkipWithError((QStringLiteral("not started: ") + ARun.FwUp->sStartRefusal()).toStdString().c_str());
    };
    const auto ended = [&](std::initializer_list<size_t> AList) {
        return std::all_of(AList.begin(), AList.end(), [&](size_t i) { return runs[i].iEndMs >= 0; });
    };

    // How late the main thread's 1 ms timer fires, while recording is on.
    std::vector<qint64> intervalsNs;
    bool recording = false;
    qint64 last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (recording)
            intervalsNs.push_back(now - last);
        last = now;
    });
    probe.start(1);

    for (auto _ : AState) {
        start(runs[0]);
        if (!WaitFor([&] { return ended({0}); }, 120000)) {
            AState.SkipWithError("the quiet upgrade did not end");
            return;
        }
        WaitMs(2000);
        const long rssQuiet = VmRssKb();
        const int filesQuiet = OpenFiles();

        start(runs[1]);
        WaitFor([&] { return runs[1].FwUp->CurrentStep() == TDevFwUp::fsTransferFile || ended({1}); }, 120000);
        QProcess generator;
        generator.setProcessChannelMode(QProcess::MergedChannels);
        generator.start(flood.takeFirst(), flood);
        if (!generator.waitForStarted(10000)) {
            AState.SkipWithError("the flood generator did not start");
            return;
        }
        const qint64 floodStartMs = clock.elapsed();
        recording = true;
        WaitFor([&] { return clock.elapsed() - floodStartMs >= duringMs; }, duringMs + 1000);
        start(runs[2]);
        WaitFor([&] { return ended({1, 2}) && generator.state() == QProcess::NotRunning; }, 900000);
        recording = false;
        const qint64 floodMs = clock.elapsed() - floodStartMs;
        const QString said = QString::fromLocal8Bit(generator.readAll()).trimmed();
        // The last summary of refusals comes up to 5 s after the flood; then the level is read.
        WaitMs(7000);

        std::vector<double> lateMs;
        for (qint64 ns : intervalsNs)
            lateMs.push_back(std::max(0.0, double(ns) / 1e6 - 1.0));
        std::sort(lateMs.begin(), lateMs.end());
        const auto &quiet = runs[0];
        const double quietMs = double(quiet.iEndMs - quiet.iStartMs);
        const double quietTftpMs = std::max<qint64>(1, quiet.FwUp->iTransferMs());
        const char *names[] = {"quiet", "before", "during"};
        for (size_t i = 0; i < runs.size(); ++i) {
            const TRun &r = runs[i];
            const std::string n = names[i];
            AState.counters[n + "_ok"] = r.FwUp->bSucceeded() ? 1 : 0;
            AState.counters[n + "_ms"] = double(r.iEndMs - r.iStartMs);
            AState.counters[n + "_tftp_ms"] = double(r.FwUp->iTransferMs());
            if (i > 0) {
                AState.counters[n + "_x_quiet"] = double(r.iEndMs - r.iStartMs) / quietMs;
                AState.counters[n + "_tftp_x_quiet"] = double(r.FwUp->iTransferMs()) / quietTftpMs;
            }
        }
        AState.counters["flood_s"] = double(floodMs) / 1000.0;
        AState.counters["late_p99_ms"] = lateMs.empty() ? 0 : lateMs[size_t(double(lateMs.size() - 1) * 0.99)];
        AState.counters["late_max_ms"] = lateMs.empty() ? 0 : lateMs.back();
        AState.counters["rss_quiet_MiB"] = double(rssQuiet) / 1024.0;
        AState.counters["rss_after_MiB"] = double(VmRssKb()) / 1024.0;
        AState.counters["fds_quiet"] = filesQuiet;
        AState.counters["fds_after"] = OpenFiles();
        AState.counters["log_lines"] = box.LineCount();
        AState.SetLabel(said.toStdString());
    }
    for (TRun &r : runs)
        if (r.FwUp)
            r.FwUp->Close();
}
BENCHMARK(FwUpThroughFlood)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    DefaultToOffscreen();
    return RunBenchmarks<QApplication>(argc, argv);
}
