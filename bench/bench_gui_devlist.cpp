// The device list of the main window filling up. Run by bench/run_bench_gui_devlist.sh inside
// network namespaces of its own (root); elsewhere only the in-process benchmark runs.
//
// BM_SearchListsManyModules: "刷新设备列表" answered by 250 simulated modules: how many rows the
//   list shows when the search's 500 ms wait ends and in all, and the time the window spent
//   appending them (its new-device callback: row, tick, summary row, label), which is the
//   benchmark's time.
// BM_AppendRows: the same 250 rows from search replies handed over in process, without a network.

#include "../tests/integration/netns/netns_guard.h"
#include "bench_support.h"
#include "app/uDevList.h"
#include "app/uMain.h"
#include "settings/uSettingsUnits.h"
#include "transport/uUdpTrx.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

namespace {
constexpr int Modules = 250;

// The main window in network operation, in a directory of its own; the window's new-device
// callback is timed.
class TNetWindow
{
public:
    TNetWindow()
    {
        QDir::setCurrent(FDir.path());
        FSettings = std::make_unique<TSettingsUnits>(FDir.filePath(QStringLiteral("Cfg.ini")));
        FWindow = std::make_unique<TfrmMain>(FDir.path());
        FWindow->show();
        WaitFor([&] { return FWindow->Send() != nullptr; }, 10000);
        Action("ActionUseUdp")->trigger();
        Udp = dynamic_cast<TUdpTrx *>(FWindow->Send());
        List = FWindow->findChild<TDevList *>()->ListView();
        Udp->RegisterOnNewDev([this](TDevice *ADev) {
            QElapsedTimer t;
            t.start();
            FWindow->DoNewDev(ADev);
            dAppendNs += double(t.nsecsElapsed());
        });
    }
    ~TNetWindow()
    {
        FWindow.reset();
        FSettings.reset();
    }

    QAction *Action(const char *AsName) const { return FWindow->findChild<QAction *>(QString::fromLatin1(AsName)); }
    TfrmMain &Window() const { return *FWindow; }
    int Rows() const { return List->topLevelItemCount(); }

    TUdpTrx *Udp = nullptr;
    QTreeWidget *List = nullptr;
    double dAppendNs = 0;

private:
    QTemporaryDir FDir;
    std::unique_ptr<TSettingsUnits> FSettings;
    std::unique_ptr<TfrmMain> FWindow;
};
} // namespace

static void BM_SearchListsManyModules(benchmark::State &AState)
{
    QString why;
    if (!InOwnTestNetns(QStringLiteral("10.204."), why)) {
        AState.SkipWithError(qPrintable(QStringLiteral("needs bench/run_bench_gui_devlist.sh: this process %1").arg(why)));
        return;
    }
    TNetWindow w;
    double inWaitSum = 0, listedSum = 0, appendSum = 0;
    for (auto _ : AState) {
        w.dAppendNs = 0;
        w.Action("ActionSearch")->trigger(); // returns after the 500 ms wait
        const int inWait = w.Rows();
        if (!WaitFor([&] { return w.Rows() == Modules; }, 10000)) {
            AState.SkipWithError(qPrintable(QStringLiteral("only %1 of %2 modules listed").arg(w.Rows()).arg(Modules)));
            return;
        }
        AState.SetIterationTime(w.dAppendNs / 1e9);
        inWaitSum += inWait;
        listedSum += w.Rows();
        appendSum += w.dAppendNs / 1e6;
    }
    const double n = double(AState.iterations());
    AState.counters["listed_in_500ms"] = inWaitSum / n;
    AState.counters["listed"] = listedSum / n;
    AState.counters["append_all_ms"] = appendSum / n;
    AState.counters["append_row_us"] = appendSum / n / Modules * 1000.0;
}
BENCHMARK(BM_SearchListsManyModules)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_AppendRows(benchmark::State &AState)
{
    TNetWindow w;
    for (auto _ : AState) {
        AState.PauseTiming();
        w.Window().ClearDevsAndGrid(); // as a search does, before the registry frees its devices
        w.Udp->Devices().Clear();
        AState.ResumeTiming();
        for (int i = 0; i < Modules; ++i) {
            const QString ip = QStringLiteral("10.204.1.%1").arg(i);
            const QString mac = QStringLiteral("0A0000%1").arg(QString::number(i, 16).toUpper(), 6, QLatin1Char('0'));
            const QByteArray reply = QStringLiteral("%1,Sim%2,%3,V1.0").arg(ip).arg(i).arg(mac).toLatin1();
            w.Udp->HandleUdpRead(reply, TrSocketBinding{QStringLiteral("10.204.0.1"), DefSearchPort, ip, DefSearchPort, 0});
        }
    }
    if (w.Rows() != Modules)
        AState.SkipWithError("not every reply became a row");
}
BENCHMARK(BM_AppendRows)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    DefaultToOffscreen();
    return RunBenchmarks<QApplication>(argc, argv);
}
