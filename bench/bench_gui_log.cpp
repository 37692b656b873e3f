// A long session's log: 100,000 entries (head line and message) through a controller into the
// Qt log box, shown offscreen, and once more into a box that is not shown (a hidden text view
// measures its lines differently; appending must stay cheap there too). Reports entries per
// second and the resident memory afterwards.

#include "bench_support.h"
#include "app/uRichEditBox.h"

#include <QApplication>

#include <cstdio>

namespace {

void BM_LogEntries(benchmark::State &AState)
{
    const int entries = int(AState.range(0));
    const bool shown = AState.range(1) != 0;
    for (auto _ : AState) {
        const long rssBefore = VmRssKb();
        TRichEditBox box;
        box.resize(900, 600);
        if (shown)
            box.show();
        TRichEditCtrl ctrl(&box, QString());
        ctrl.SetHeadFilter(HexHeadFilter);
        ctrl.SetMsgFontSize(12);
        const QString source = QStringLiteral("192.168.1.10:48899->192.168.1.200:48899");
        for (int i = 0; i < entries; ++i) {
            const QString msg = QStringLiteral("+UART:115200,8,NONE,1,NFC  #%1").arg(i);
            if (i % 2)
                ctrl.AddLine(msg, ltRxOk, source, haAsc);
            else
                ctrl.AddLine(msg, ltTx, source, haAsc);
            // The event loop runs now and then, as it does between datagrams: scrolls and paints.
            if (i % 100 == 99)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        const long rssAfter = VmRssKb();

        AState.counters["entries_per_s"] = benchmark::Counter(entries, benchmark::Counter::kIsRate);
        AState.counters["rss_kB"] = double(rssAfter);
        AState.counters["rss_growth_kB"] = double(rssAfter - rssBefore);
        AState.counters["lines"] = box.LineCount();
        std::printf("log (%s box): %d entries, %d lines, RSS before %ld kB, after %ld kB\n",
                    shown ? "shown" : "hidden", entries, box.LineCount(), rssBefore, rssAfter);
    }
}
BENCHMARK(BM_LogEntries)->ArgNames({"entries", "shown"})->Args({100000, 1})->Args({100000, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    DefaultToOffscreen();
    return RunBenchmarks<QApplication>(argc, argv);
}
