// Building the parameter grid for a large catalogue: 500 commands of 3 parameters each (combo
// box, radio group, text editor) in 10 categories under the device, shown offscreen. Reports the
// time of CreateGridByDev alone and of CreateGridByDev until the grid has been laid out and drawn.

#include "bench_support.h"
#include "app/uParamGrid.h"

#include <QApplication>

#include <string>

namespace {

constexpr int CommandCount = 500;
constexpr int CategoryCount = 10;

// Writes the catalogue into ADir and returns its path.
QString MakeCatalogue(const QTemporaryDir &ADir)
{
    std::string sql;
    for (int c = 0; c < CategoryCount; ++c) {
        const std::string n = std::to_string(c);
        sql += "INSERT INTO category VALUES('Catg" + n + "','Dev','Category " + n + "',1,'Hint " + n + "'," + n + ");";
    }
    for (int i = 0; i < CommandCount; ++i) {
        const std::string cmd = "CMD" + std::to_string(i);
        const std::string catg = "Catg" + std::to_string(i % CategoryCount);
        sql += "INSERT INTO cmd VALUES('" + cmd + "','" + catg + "'," + std::to_string(i) + ");";
        sql += "INSERT INTO param VALUES('" + cmd + "_mode','Mode','Working mode','TcxComboBoxProperties',"
               "'NONE,ODD,EVEN,MARK,SPACE','NONE','" + cmd + "',1);";
        sql += "INSERT INTO param VALUES('" + cmd + "_proto','Protocol','Transport','TcxRadioGroupProperties',"
               "'TCP,UDP','TCP','" + cmd + "',2);";
        sql += "INSERT INTO param VALUES('" + cmd + "_addr','Address','Peer address','TcxTextEditProperties',"
               "'','10.0.0.7','" + cmd + "',3);";
    }
    return MakeBenchCatalogue(ADir, sql);
}

struct TFixture
{
    QTemporaryDir Dir;
    TDataModuleSql Dm{MakeCatalogue(Dir)};
    TDevice Dev;
    TParamGrid Grid;

    TFixture()
    {
        Dm.DefQueryOrders(Dev.Orders());
        Grid.resize(900, 700);
        Grid.show();
    }
    // The rows of the previous build go with their widgets, outside the measured time.
    void DropOldRows()
    {
        Grid.ClearRows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

void BM_CreateGridByDev(benchmark::State &AState)
{
    TFixture f;
    for (auto _ : AState) {
        AState.PauseTiming();
        f.DropOldRows();
        AState.ResumeTiming();
        f.Grid.CreateGridByDev(&f.Dev, f.Dm.Catgs());
    }
    AState.counters["rows"] = double(f.Grid.Rows().size());
}

void BM_CreateGridByDevAndDraw(benchmark::State &AState)
{
    TFixture f;
    for (auto _ : AState) {
        AState.PauseTiming();
        f.DropOldRows();
        AState.ResumeTiming();
        f.Grid.CreateGridByDev(&f.Dev, f.Dm.Catgs());
        f.Grid.repaint();
        QCoreApplication::processEvents();
    }
}

// The same build again without dropping the rows first: what a second read of a device costs,
// the removal of the old rows included.
void BM_RebuildGrid(benchmark::State &AState)
{
    TFixture f;
    f.Grid.CreateGridByDev(&f.Dev, f.Dm.Catgs());
    for (auto _ : AState) {
        f.Grid.CreateGridByDev(&f.Dev, f.Dm.Catgs());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

BENCHMARK(BM_CreateGridByDev)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CreateGridByDevAndDraw)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RebuildGrid)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    DefaultToOffscreen();
    return RunBenchmarks<QApplication>(argc, argv);
}
