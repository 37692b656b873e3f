// The network transceiver against simulated modules. Run by bench/run_bench_udp.sh inside network
// namespaces of its own (root); elsewhere only the in-process benchmark runs.
//
// BM_ReadVisibleCommands: a parameter read of 20 shown commands with the default settings (one
//   command per packet, 80 ms pause): total time against the floor of 20 x 80 ms.
// BM_SearchHundredModules: one search answered by 100 modules: how many are listed within the
//   tool's 500 ms pause, and when the last reply was handled.
// BM_HandleSearchReply: the cost of handling one search reply (parse, registry, callback).

#include "../tests/integration/netns/netns_guard.h"
#include "bench_support.h"
#include "transport/uUdpTrx.h"

#include <QCoreApplication>
#include <sqlite3.h>

namespace {
constexpr int ReadCommands = 20;
constexpr int SearchWaitMs = 500;
constexpr int SimulatedModules = 100;
// The read benchmark's module answers only this word; the hundred answer the default one.
const QString ReadModuleWord = QStringLiteral("READWORD01");

bool NetworkReady(benchmark::State &AState)
{
    QString why;
    if (InOwnTestNetns(QStringLiteral("10.202."), why))
        return true;
    AState.SkipWithError(qPrintable(QStringLiteral("needs bench/run_bench_udp.sh: this process %1").arg(why)));
    return false;
}

// The catalogue's command words in their order, padded with unknown words (answered with an
// error) up to ACount.
QStringList CommandWords(int ACount)
{
    QStringList words;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(ORV_CATALOGUE_DB, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT cmd_name FROM cmd ORDER BY cmd_order", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW && words.size() < ACount)
                words << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    for (int i = 0; words.size() < ACount; ++i)
        words << QStringLiteral("BENCH%1").arg(i);
    return words;
}

void SetWord(TUdpTrx &ATrx, const QString &AsWord)
{
    TrUdpTrxParam param;
    param._sSearchWord = AsWord;
    param._iSearchPort = DefSearchPort;
    param._iBindPort = DefSearchPort;
    ATrx.SetTrxParam(&param);
}
} // namespace

static void BM_ReadVisibleCommands(benchmark::State &AState)
{
    if (!NetworkReady(AState))
        return;
    TUdpTrx trx(nullptr);
    SetWord(trx, ReadModuleWord);
    trx.Search();
    if (!WaitFor([&] { return trx.Devices().Count() == 1; }, 10000)) {
        AState.SkipWithError("the read benchmark's module did not answer");
        return;
    }
    const QStringList words = CommandWords(ReadCommands);
    const auto fill = [&words](TOrders &AOrders) {
        for (const QString &w : words) {
            TQueryOrder *q = AOrders.AddQuery(w);
            q->Params().Add();
            q->SetbExpand(true);
        }
    };
    TimeParameterReads(AState, trx, trx.Devices().GetItem(0), fill, ReadCommands * DefSendDelayMs,
                       "settled_after_return_ms");
}
BENCHMARK(BM_ReadVisibleCommands)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_SearchHundredModules(benchmark::State &AState)
{
    if (!NetworkReady(AState))
        return;
    TUdpTrx trx(nullptr);
    QElapsedTimer t;
    double lastReplyMs = 0, handleNs = 0;
    int handled = 0;
    trx.RegisterOnNewDev([&](TDevice *) { lastReplyMs = double(t.nsecsElapsed()) / 1e6; });
    // Times the transceiver's handling of each datagram (parse, registry, callback).
    TUdpSvr::TUdpReadEvent handle = trx.UdpSvr()->OnUDPRead;
    trx.UdpSvr()->OnUDPRead = [&](const QByteArray &AData, const TrSocketBinding &ABinding) {
        QElapsedTimer h;
        h.start();
        handle(AData, ABinding);
        handleNs += double(h.nsecsElapsed());
        ++handled;
    };
    double inPauseSum = 0, lastSum = 0, allSum = 0;
    for (auto _ : AState) {
        t.start();
        trx.Search();
        WaitMs(SearchWaitMs);
        const int inPause = trx.Devices().Count();
        WaitFor([&] { return trx.Devices().Count() == SimulatedModules; }, 10000);
        AState.SetIterationTime(lastReplyMs / 1000.0);
        inPauseSum += inPause;
        lastSum += lastReplyMs;
        allSum += trx.Devices().Count();
    }
    const double n = double(AState.iterations());
    AState.counters["listed_in_500ms"] = inPauseSum / n;
    AState.counters["listed_in_all"] = allSum / n;
    AState.counters["last_reply_ms"] = lastSum / n;
    AState.counters["handle_one_us"] = handled ? handleNs / handled / 1000.0 : 0;
}
BENCHMARK(BM_SearchHundredModules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_HandleSearchReply(benchmark::State &AState)
{
    TUdpTrx trx(nullptr);
    int added = 0;
    trx.RegisterOnNewDev([&](TDevice *) { ++added; });
    int i = 0;
    for (auto _ : AState) {
        // A registry of up to 100 modules, each reply from its own source.
        if (i % SimulatedModules == 0)
            trx.Devices().Clear();
        const QByteArray reply = QStringLiteral("10.202.1.%1,Module%1,0A1B2C3D%2,V1.0")
                                     .arg(i % SimulatedModules)
                                     .arg(i % SimulatedModules, 4, 16, QLatin1Char('0'))
                                     .toLatin1();
        trx.HandleUdpRead(reply, TrSocketBinding{QStringLiteral("10.202.1.1"), DefSearchPort,
                                                 QStringLiteral("10.202.1.%1").arg(i % SimulatedModules),
                                                 DefSearchPort, 0});
        ++i;
    }
    if (added != i)
        AState.SkipWithError("a reply was not taken");
}
BENCHMARK(BM_HandleSearchReply)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
