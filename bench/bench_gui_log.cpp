// A long session's log.
//
// LogEntries: 100,000 entries (head line and message) through a controller into the Qt log box,
// shown offscreen, and once more into a box that is not shown. Reports entries per second and the
// resident memory afterwards.
// MillionLines: fills a shown box with 1,000,000 lines and reports the resident memory per line;
// then, while another thread appends 20,000 entries per second for 5 seconds to the full box
// (scrolled to the end and repainted as they come), how late a 1 ms repeating timer fires on the
// box's thread (max and 99th percentile of its intervals minus 1 ms).

#include "bench_support.h"
#include "app/uRichEditBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// CPU seconds this process has used: on a machine busy with other work the rates per CPU second
// show the box's own cost.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The entry of a busy exchange: the window's head filter, a traffic source and a reply.
void AddTraffic(TRichEditCtrl &ACtrl, int AiIndex)
{
    static const QString source = QStringLiteral("192.168.1.10:48899->192.168.1.200:48899");
    const QString msg = QStringLiteral("+UART:115200,8,NONE,1,NFC  #%1").arg(AiIndex);
    ACtrl.AddLine(msg, AiIndex % 2 ? ltRxOk : ltTx, source, haAsc);
}

void BM_LogEntries(benchmark::State &AState)
{
    const int entries = int(AState.range(0));
    const bool shown = AState.range(1) != 0;
    for (auto _ : AState) {
        const long rssBefore = VmRssKb();
        const double cpuBefore = CpuSeconds();
        TRichEditBox box;
        box.resize(900, 600);
        if (shown)
            box.show();
        TRichEditCtrl ctrl(&box, QString());
        ctrl.SetHeadFilter(HexHeadFilter);
        ctrl.SetMsgFontSize(12);
        for (int i = 0; i < entries; ++i) {
            AddTraffic(ctrl, i);
            // The event loop runs now and then, as it does between datagrams: scrolls and paints.
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const long rssAfter = VmRssKb();

        AState.counters["entries_per_s"] = benchmark::Counter(entries, benchmark::Counter::kIsRate);
        AState.counters["entries_per_cpu_s"] = double(entries) / (CpuSeconds() - cpuBefore);
        AState.counters["rss_kB"] = double(rssAfter);
        AState.counters["rss_growth_kB"] = double(rssAfter - rssBefore);
        AState.counters["lines"] = box.LineCount();
        std::printf("log (%s box): %d entries, %d lines, RSS before %ld kB, after %ld kB\n",
                    shown ? "shown" : "hidden", entries, box.LineCount(), rssBefore, rssAfter);
    }
}
BENCHMARK(BM_LogEntries)->ArgNames({"entries", "shown"})->Args({100000, 1})->Args({100000, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void MillionLines(benchmark::State &AState)
{
    constexpr int Lines = 1000000;
    constexpr int EntriesPerSecond = 20000;
    constexpr int DurationMs = 5000;
    for (auto _ : AState) {
        const long rssBefore = VmRssKb();
        TRichEditBox box;
        box.resize(900, 600);
        box.show();
        TRichEditCtrl ctrl(&box, QString());
        ctrl.SetHeadFilter(HexHeadFilter);
        ctrl.SetMsgFontSize(12);
        QElapsedTimer fill;
        fill.start();
        const double cpuBefore = CpuSeconds();
        for (int i = 0; box.LineCount() < Lines; ++i) {
            AddTraffic(ctrl, i);
            if (i % 1000 == 999)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const double fillSeconds = double(fill.nsecsElapsed()) / 1e9;
        const double fillCpuSeconds = CpuSeconds() - cpuBefore;
        const long rssFull = VmRssKb();

        // Another thread appends at a steady rate: every millisecond as many as the time calls for.
        std::vector<qint64> intervalsNs;
        intervalsNs.reserve(DurationMs + 1000);
        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> stop{false};
        std::atomic<int> added{0};
        std::thread producer([&] {
            TRichEditCtrl worker(&box, QStringLiteral("worker"));
            worker.SetHeadFilter(HexHeadFilter);
            worker.SetMsgFontSize(12);
            while (!stop.load()) {
                const int due = int(clock.elapsed() * EntriesPerSecond / 1000);
                for (int i = added.load(); i < due; ++i)
                    AddTraffic(worker, i);
                added = std::max(added.load(), due);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        qint64 last = clock.nsecsElapsed();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            const qint64 now = clock.nsecsElapsed();
            intervalsNs.push_back(now - last);
            last = now;
        });
        QEventLoop loop;
        QTimer::singleShot(DurationMs, &loop, &QEventLoop::quit);
        probe.start(1);
        loop.exec();
        stop = true;
        producer.join();
        QCoreApplication::processEvents();

        std::vector<double> lateMs;
        for (qint64 ns : intervalsNs)
            lateMs.push_back(std::max(0.0, double(ns) / 1e6 - 1.0));
        std::sort(lateMs.begin(), lateMs.end());
        const double bytesPerLine = double(rssFull - rssBefore) * 1024.0 / double(Lines);
        AState.counters["fill_lines_per_s"] = double(Lines) / fillSeconds;
        AState.counters["fill_lines_per_cpu_s"] = double(Lines) / fillCpuSeconds;
        AState.counters["bytes_per_line"] = bytesPerLine;
        AState.counters["appended_entries"] = added.load();
        AState.counters["late_max_ms"] = lateMs.empty() ? 0 : lateMs.back();
        AState.counters["late_p99_ms"] = lateMs.empty() ? 0 : lateMs[size_t(double(lateMs.size() - 1) * 0.99)];
        std::printf("log of %d lines: %.0f bytes resident per line, %d entries appended meanwhile, "
                    "%d lines at the end\n",
                    Lines, bytesPerLine, added.load(), box.LineCount());
    }
}
BENCHMARK(MillionLines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    DefaultToOffscreen();
    return RunBenchmarks<QApplication>(argc, argv);
}
