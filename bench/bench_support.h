#pragma once
// What the benchmarks share: their main, waits, the resident memory, catalogues of their own
// shape and the timed parameter read.

#include "../tests/support/catalogue_file.h"
#include "model/uDevice.h"
#include "model/uDmSql.h"
#include "session/uParamSession.h"
#include "support/uProFun.h"
#include "support/uPublic.h"
#include "transport/uSendIntf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

// Runs the benchmarks named on the command line inside a TApp (QCoreApplication or QApplication).
template <class TApp>
int RunBenchmarks(int argc, char **argv)
{
    TApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Widget benchmarks run on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
inline void DefaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Keeps the event loop running until APred holds or AiMs have passed; returns APred(). Polls every
// millisecond, so the wait adds little to a measured time.
inline bool WaitFor(const std::function<bool()> &APred, int AiMs)
{
    QElapsedTimer t;
    t.start();
    while (!APred() && t.elapsed() < AiMs)
        WaitMs(1);
    return APred();
}

// Resident set size of this process in kB, from /proc/self/status; -1 when it cannot be read.
inline long VmRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writes a catalogue of the given rows (INSERT statements) into ADir and returns its path.
inline QString MakeBenchCatalogue(const QTemporaryDir &ADir, const std::string &AsRowsSql)
{
    const QString path = ADir.filePath(QStringLiteral("VozIzed.db"));
    const std::string error =
        WriteCatalogue(path, "BEGIN;" + std::string(CatalogueSchema) + AsRowsSql + "COMMIT;");
    if (!error.empty())
        throw EDatabaseError(error);
    return path;
}

// True once no order of ADev waits for its reply.
inline bool Settled(TDevice *ADev)
{
    for (int i = 0; i < ADev->Orders().Count(); ++i)
        if (ADev->Orders().GetItem(i)->OrderStatus() == osWaitResult)
            return false;
    return true;
}

// A parameter read per iteration with the default settings: AFillOrders puts the shown commands
// on ADev, and the iteration's time runs from the start of the read's sequence (its echo on first)
// until the sequence has ended and the last reply has been handled. Sets the counters floor_ms
// (AdFloorMs), overhead_ms (above the floor) and, under AsAfterReturnCounter, how long after the
// sequence's end the last reply came. Returns false when a reply never came (the benchmark then
// reports an error).
inline bool TimeParameterReads(benchmark::State &AState, ISend &ATrx, TDevice *ADev,
                               const std::function<void(TOrders &)> &AFillOrders, double AdFloorMs,
                               const char *AsAfterReturnCounter)
{
    // As the tool reads: the session's read sequence, with the default [AT] settings.
    TParamSession session(ATrx, nullptr, TrSessionCfg{});
    double overheadSum = 0, afterReturnSum = 0;
    for (auto _ : AState) {
        ADev->Orders().Clear();
        AFillOrders(ADev->Orders());
        QElapsedTimer t;
        t.start();
        double ended = -1;
        session.Run(session.ReadSequence(ADev), [&](bool) { ended = double(t.nsecsElapsed()) / 1e6; });
        if (!WaitFor([&] { return ended >= 0 && Settled(ADev); }, 20000)) {
            AState.SkipWithError("a reply never came");
            return false;
        }
        const double total = double(t.nsecsElapsed()) / 1e6;
        AState.SetIterationTime(total / 1000.0);
        overheadSum += total - AdFloorMs;
        afterReturnSum += total - ended;
    }
    const double n = double(AState.iterations());
    AState.counters["floor_ms"] = AdFloorMs;
    AState.counters["overhead_ms"] = overheadSum / n;
    AState.counters[AsAfterReturnCounter] = afterReturnSum / n;
    return true;
}
