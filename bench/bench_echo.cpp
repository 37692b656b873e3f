// Echo matching: a 1,000-line packet against a device with 200 orders.
#include "transport/uParseImpl.h"

#include <benchmark/benchmark.h>

// The 500 answers cycle through 200 queries with i % 200, so CMD0 to CMD99 are answered three
// times and the others twice.
static void BM_EchoMatching(benchmark::State &AState)
{
    TMultiOrderParse parse(QStringLiteral("ORVCFGSCAN"));
    TOrders orders;
    for (int i = 0; i < 200; ++i)
        orders.AddQuery(QStringLiteral("CMD%1").arg(i))->Params().Add();

    // 500 commands answered: echo line + reply line each.
    QString packet;
    for (int i = 0; i < 500; ++i) {
        const QString word = QStringLiteral("CMD%1").arg(i % 200);
        // Each answer adds two lines, for example "AT+CMD5\r\r\n" and "+CMD5:5\r\n", which gives
        // 1,000 lines per packet.
        packet += QStringLiteral("AT+") + word + QStringLiteral("\r\r\n+") + word + QStringLiteral(":%1\r\n").arg(i);
    }
    for (auto _ : AState) {
        auto matched = parse.GetArrOrder(orders, packet);
        benchmark::DoNotOptimize(matched);
    }
    // The 1,000 lines parsed per iteration, reported as a rate, give lines per second.
    AState.counters["lines/s"] = benchmark::Counter(1000.0 * double(AState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EchoMatching)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
