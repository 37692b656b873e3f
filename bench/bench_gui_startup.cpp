// The main window's start-up and responsiveness.
//
// StartUp: from the process's start (and from main()) to the first shown main window, with the
// resident memory then; WindowCreateShow: creating and showing one more window, warm.
// EventLoopLatency: while 1,000 log entries per second arrive in the window's log for 10 seconds,
// how late a 1 ms repeating timer fires (max and 99th percentile of its intervals minus 1 ms).
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "bench_support.h"
#include "model/uDmSql.h"
#include "app/uMain.h"
#include "app/uRichEditBox.h"
#include "settings/uSettingsUnits.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

QElapsedTimer MainClock; // started first thing in main()

// Milliseconds since the process started, from its start time in /proc (10 ms resolution).
double MsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    // Field 22 (start time in clock ticks after boot) follows the command name in parentheses.
    const QByteArray fields = stat.readAll().split(')').last().trimmed();
    const double startTicks = fields.split(' ').value(19).toDouble();
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    return (upSeconds - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

double RssMiB()
{
    const long kb = VmRssKb();
    return kb < 0 ? -1 : double(kb) / 1024.0;
}

void WaitShown(QWidget &AWindow)
{
    while (!AWindow.isVisible() || !AWindow.windowHandle() || !AWindow.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents(); // the first paint
}

// The working directory, settings and catalogue a window expects.
struct TWindowWorld
{
    TWindowWorld()
    {
        FsOldDir = QDir::currentPath();
        QDir::setCurrent(FDir.path());
        QFile::copy(QStringLiteral(ORV_CATALOGUE_DB), FDir.filePath(QStringLiteral("VozIzed.db")));
        FSettings = std::make_unique<TSettingsUnits>(FDir.filePath(QStringLiteral("Cfg.ini")));
    }
    ~TWindowWorld()
    {
        DataModuleSql = nullptr;
        FCatalogue.reset();
        FSettings.reset();
        QDir::setCurrent(FsOldDir);
    }
    std::unique_ptr<TfrmMain> NewShownWindow()
    {
        auto window = std::make_unique<TfrmMain>(FDir.path());
        if (!FCatalogue) {
            FCatalogue = std::make_unique<TDataModuleSql>();
            DataModuleSql = FCatalogue.get();
        }
        window->show();
        WaitShown(*window);
        return window;
    }

    QTemporaryDir FDir;
    QString FsOldDir;
    std::unique_ptr<TSettingsUnits> FSettings;
    std::unique_ptr<TDataModuleSql> FCatalogue;
};

void StartUp(benchmark::State &AState)
{
    // Only the first window of the process is a cold start.
    static bool measured = false;
    static double fromProcessMs = 0, fromMainMs = 0, rss = 0;
    if (!measured) {
        TWindowWorld world;
        auto window = world.NewShownWindow();
        fromMainMs = double(MainClock.nsecsElapsed()) / 1e6;
        fromProcessMs = MsSinceProcessStart();
        rss = RssMiB();
        measured = true;
    }
    for (auto _ : AState)
        AState.SetIterationTime(fromMainMs / 1000.0);
    AState.counters["from_process_start_ms"] = fromProcessMs;
    AState.counters["from_main_ms"] = fromMainMs;
    AState.counters["rss_MiB"] = rss;
}
BENCHMARK(StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void WindowCreateShow(benchmark::State &AState)
{
    TWindowWorld world;
    for (auto _ : AState) {
        auto window = world.NewShownWindow();
        benchmark::DoNotOptimize(window.get());
    }
    AState.counters["rss_MiB"] = RssMiB();
}
BENCHMARK(WindowCreateShow)->Iterations(10)->Unit(benchmark::kMillisecond);

void EventLoopLatency(benchmark::State &AState)
{
    constexpr int EntriesPerSecond = 1000;
    constexpr int DurationMs = 10000;
    TWindowWorld world;
    auto window = world.NewShownWindow();
    auto *box = window->findChild<TRichEditBox *>(QStringLiteral("cxRichEditLog"));
    TRichEditCtrl log(box, QStringLiteral("127.0.0.1:48899->127.0.0.1:48899"));
    log.SetHeadFilter(HexHeadFilter);
    log.SetMsgFontSize(12);

    for (auto _ : AState) {
        std::vector<qint64> intervalsNs;
        intervalsNs.reserve(DurationMs + 1000);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        int added = 0;

        // The entries arrive at a steady rate: every 10 ms as many as the elapsed time calls for.
        QTimer producer;
        producer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&producer, &QTimer::timeout, &producer, [&] {
            const int due = int(clock.elapsed() * EntriesPerSecond / 1000);
            for (; added < due; ++added)
                log.AddRxOk(QStringLiteral("+NETP:TCP,SERVER,8899,192.168.1.100 #%1").arg(added), haAsc);
        });
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            const qint64 now = clock.nsecsElapsed();
            intervalsNs.push_back(now - last);
            last = now;
        });
        QEventLoop loop;
        QTimer::singleShot(DurationMs, &loop, &QEventLoop::quit);
        producer.start(10);
        probe.start(1);
        last = clock.nsecsElapsed();
        loop.exec();

        std::vector<double> lateMs;
        for (qint64 ns : intervalsNs)
            lateMs.push_back(std::max(0.0, double(ns) / 1e6 - 1.0));
        std::sort(lateMs.begin(), lateMs.end());
        AState.counters["entries"] = added;
        AState.counters["ticks"] = double(lateMs.size());
        AState.counters["late_max_ms"] = lateMs.empty() ? 0 : lateMs.back();
        AState.counters["late_p99_ms"] = lateMs.empty() ? 0 : lateMs[size_t(double(lateMs.size() - 1) * 0.99)];
        AState.counters["late_p50_ms"] = lateMs.empty() ? 0 : lateMs[lateMs.size() / 2];
    }
}
BENCHMARK(EventLoopLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    MainClock.start();
    DefaultToOffscreen();
    return RunBenchmarks<QApplication>(argc, argv);
}
