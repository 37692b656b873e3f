// Rebuilding a device's order list from a large catalogue: 500 commands with 3 parameters each,
// spread over leaf categories two levels below the device.

#include "bench_support.h"

#include <string>

namespace {

// Commands are spread over Parents × LeavesPerParent = 20 leaf categories, so each leaf holds 25
// commands, and each command contributes ParamsPerCommand parameters.
constexpr int Parents = 5, LeavesPerParent = 4, Commands = 500, ParamsPerCommand = 3;

// Groups hang under 'Dev' and leaves under their group, so every command sits two levels below the
// device.
QString MakeCatalogue(const QTemporaryDir &ADir)
{
    std::string sql;
    for (int p = 0; p < Parents; ++p) {
        const std::string parent = "Grp" + std::to_string(p);
        sql += "INSERT INTO category VALUES ('" + parent + "','Dev','Group','1','Group hint'," +
               std::to_string(p) + ");";
        for (int l = 0; l < LeavesPerParent; ++l)
            sql += "INSERT INTO category VALUES ('" + parent + "L" + std::to_string(l) + "','" + parent +
                   "','Leaf',1,'Leaf hint'," + std::to_string(l) + ");";
    }
    const int leaves = Parents * LeavesPerParent;
    for (int c = 0; c < Commands; ++c) {
        const std::string word = "CMD" + std::to_string(c);
        // The leaf is chosen round-robin: for c = 37, leaf is 17, which gives group 17 / 4 = 4 and
        // leaf 17 % 4 = 1, so "Grp4L1".
        const int leaf = c % leaves;
        const std::string catg = "Grp" + std::to_string(leaf / LeavesPerParent) + "L" +
                                 std::to_string(leaf % LeavesPerParent);
        sql += "INSERT INTO cmd VALUES ('" + word + "','" + catg + "'," + std::to_string(c) + ");";
        // The parameters are named after the command plus an index (CMD7P0 to CMD7P2), and the
        // index is also their order.
        for (int i = 0; i < ParamsPerCommand; ++i)
            sql += "INSERT INTO param VALUES ('" + word + "P" + std::to_string(i) +
                   "','Caption','A hint of some length for the editor','TcxComboBoxProperties',"
                   "'9600,19200,38400,57600,115200','115200','" + word + "'," + std::to_string(i) + ");";
    }
    return MakeBenchCatalogue(ADir, sql);
}

void BM_DefQueryOrders(benchmark::State &AState)
{
    QTemporaryDir dir;
    TDataModuleSql dm(MakeCatalogue(dir));
    TOrders orders;
    for (auto _ : AState) {
        dm.DefQueryOrders(orders);
        benchmark::DoNotOptimize(orders.Count());
    }
    // The same orders object is filled on every iteration, so this check catches a count other
    // than Commands after the last fill.
    if (orders.Count() != Commands)
        AState.SkipWithError("unexpected number of orders");
    AState.counters["orders"] = orders.Count();
    // This reads the first order's parameter count, expected to be ParamsPerCommand. The guard
    // gives 0 for an empty list.
    AState.counters["params"] = orders.Count() ? OrderAs<TQueryOrder>(orders.GetItem(0))->Params().Count() : 0;
}
BENCHMARK(BM_DefQueryOrders)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
