// The serial transceiver reading parameters over a pseudo-terminal, with a module played in this
// process on the master end (echo on, an immediate reply to every query).
//
// BM_SerialReadVisibleCommands: a parameter read of 20 shown commands with the default settings
//   (one command per packet, 80 ms after each packet, 200 ms after each write): total time
//   against the floor of 200 ms after the echo plus 20 x 280 ms, and the overhead above it.

#include "../tests/unit/pty_module.h"
#include "bench_support.h"
#include "transport/uUartTrx.h"

#include <QCoreApplication>

namespace {
constexpr int ReadCommands = 20;
constexpr int FloorMs = TUartTrx::WriteWaitMs + ReadCommands * (DefSendDelayMs + TUartTrx::WriteWaitMs);

// A log box that keeps nothing: the benchmark measures the transport, not the widget.
class TNullLogBox : public IRichEditBox
{
public:
    int LineCount() const override { return 0; }
    void Clear() override {}
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void AppendLine(const QString &, TLogLineKind, int) override {}
    void ScrollToEnd() override {}
};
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
    const auto fill = [](TOrders &AOrders) {
        for (int i = 0; i < ReadCommands; ++i) {
            TQueryOrder *q = AOrders.AddQuery(QStringLiteral("CMD%1").arg(i));
            for (int p = 0; p < 5; ++p)
                q->Params().Add();
            q->SetbExpand(true);
        }
    };
    if (TimeParameterReads(AState, trx, trx.GetCurrentDev(), fill, FloorMs, "settle_after_return_ms"))
        AState.counters["overhead_per_cmd_ms"] = AState.counters["overhead_ms"] / ReadCommands;
}
BENCHMARK(BM_SerialReadVisibleCommands)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
