// The serial transceiver reading parameters over a pseudo-terminal, with a module played in this
// process on the master end (echo on, an immediate reply to every query).
//
// BM_SerialReadVisibleCommands: a parameter read of 20 shown commands with the default settings
//   (one command per packet, 80 ms after each packet, 200 ms after each write): total time
//   against the floor of 20 x 280 ms, and the overhead above it.

#include "../tests/unit/pty_module.h"
#include "uProFun.h"
#include "uPublic.h"
#include "uUartTrx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {
constexpr int ReadCommands = 20;
constexpr int FloorMs = ReadCommands * (DefSendDelayMs + TUartTrx::WriteWaitMs);

// A log box that keeps nothing: the benchmark measures the transport, not the widget.
class TNullLogBox : public IRichEditBox
{
public:
    int LineCount() const override { return 0; }
    void Clear() override {}
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void AppendLine(const QString &, TLogColor, int, bool) override {}
    void ScrollToEnd() override {}
};

bool WaitFor(const std::function<bool()> &APred, int AiMs)
{
    QElapsedTimer t;
    t.start();
    while (!APred() && t.elapsed() < AiMs)
        WaitMs(1);
    return APred();
}

bool Settled(TDevice *ADev)
{
    for (int i = 0; i < ADev->Orders().Count(); ++i)
        if (ADev->Orders().GetItem(i)->OrderStatus() == osWaitResult)
            return false;
    return true;
}
} // namespace

static void BM_SerialReadVisibleCommands(benchmark::State &AState)
{
    TPtyModule module;
    module.OnCommand = [&module](const QByteArray &ACommand) {
        const QByteArray word = ACommand.mid(3, ACommand.size() - 4);
        module.Write(ACommand + "\r\n+" + word + ":115200,8,NONE,1,NFC\r\n");
    };
    QObject owner;
    TUartTrx trx(&owner);
    TNullLogBox box;
    trx.CreatLogCtrl(&box);
    TrOpenCom param;
    param.sComName = module.SlavePath().toLocal8Bit();
    param.BaudRate = 115200;
    trx.SetTrxParam(&param);
    if (!trx.SetIsActive(true)) {
        AState.SkipWithError("the pseudo-terminal did not open");
        return;
    }
    TDevice *dev = trx.GetCurrentDev();
    double overheadSum = 0, afterReturnSum = 0;
    for (auto _ : AState) {
        dev->Orders().Clear();
        for (int i = 0; i < ReadCommands; ++i) {
            TQueryOrder *q = dev->Orders().AddQuery(QStringLiteral("CMD%1").arg(i));
            for (int p = 0; p < 5; ++p)
                q->Params().Add();
            q->SetbExpand(true);
        }
        trx.SendStrToDev(dev, QStringLiteral("AT+E=ON\r"));
        QElapsedTimer t;
        t.start();
        trx.SendOrdersToDev(dev, dev->Orders(), 1, DefSendDelayMs);
        const double returned = double(t.nsecsElapsed()) / 1e6;
        if (!WaitFor([&] { return Settled(dev); }, 10000)) {
            AState.SkipWithError("a reply never came");
            return;
        }
        const double total = double(t.nsecsElapsed()) / 1e6;
        AState.SetIterationTime(total / 1000.0);
        overheadSum += total - FloorMs;
        afterReturnSum += total - returned;
    }
    const double n = double(AState.iterations());
    AState.counters["floor_ms"] = FloorMs;
    AState.counters["overhead_ms"] = overheadSum / n;
    AState.counters["overhead_per_cmd_ms"] = overheadSum / n / ReadCommands;
    AState.counters["settle_after_return_ms"] = afterReturnSum / n;
}
BENCHMARK(BM_SerialReadVisibleCommands)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
