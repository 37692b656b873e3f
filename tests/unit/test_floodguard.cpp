// The budget of a listener anyone on the LAN may send to: per source, for all sources, the table
// of sources bounded, and the counts of what was refused.

#include "transport/uFloodGuard.h"

#include <gtest/gtest.h>

namespace {
// Sends AiCount datagrams from AsSource at AiNowMs; how many were admitted.
int Offer(TFloodGuard &AGuard, const QString &AsSource, int AiCount, qint64 AiNowMs)
{
    int admitted = 0;
    for (int i = 0; i < AiCount; ++i)
        admitted += AGuard.Admit(AsSource, AiNowMs) ? 1 : 0;
    return admitted;
}
} // namespace

TEST(FloodGuard, EachSourceAndAllTogetherStayWithinTheirBudget)
{
    const TFloodGuard::TrLimits limits{/*source*/ 5, 10, /*total*/ 50, 100, /*sources*/ 1024};
    struct
    {
        const char *sCase;
        int iSources;     // each sends iEach datagrams at once, then iEach again after iLaterMs
        int iEach;
        qint64 iLaterMs;
        int iAdmittedFirst;
        int iAdmittedLater;
    } cases[] = {
        {"one quiet source", 1, 3, 1000, 3, 3},
        {"one flooding source: its burst, then its rate", 1, 1000, 1000, 10, 5},
        {"one flooding source, refilled to its burst only", 1, 1000, 60000, 10, 10},
        {"many sources: the common burst, then the common rate", 40, 1000, 1000, 100, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sCase);
        TFloodGuard guard(limits);
        int first = 0, later = 0;
        for (int s = 0; s < c.iSources; ++s)
            first += Offer(guard, QStringLiteral("10.0.0.%1").arg(s), c.iEach, 0);
        for (int s = 0; s < c.iSources; ++s)
            later += Offer(guard, QStringLiteral("10.0.0.%1").arg(s), c.iEach, c.iLaterMs);
        EXPECT_EQ(first, c.iAdmittedFirst);
        EXPECT_EQ(later, c.iAdmittedLater);
        qint64 refused = 0;
        for (const auto &r : guard.TakeRefused(c.iLaterMs))
            refused += r.iCount;
        EXPECT_EQ(refused, 2 * c.iSources * c.iEach - first - later) << "every refusal counted once";
        EXPECT_FALSE(guard.bRefusedPending());
    }
}

TEST(FloodGuard, RefusalsAreCountedPerSourceAndTheTableStaysBounded)
{
    TFloodGuard guard({5, 10, 1000, 1000, /*sources*/ 3});
    Offer(guard, QStringLiteral("10.0.0.9"), 1234 + 10, 0);
    Offer(guard, QStringLiteral("10.0.0.8"), 11, 0);
    // Sources beyond the table's size share one bucket: their burst once, then refused together.
    Offer(guard, QStringLiteral("10.0.0.7"), 10, 0);
    for (int s = 0; s < 100; ++s)
        Offer(guard, QStringLiteral("10.1.0.%1").arg(s), 1, 0);
    ASSERT_TRUE(guard.bRefusedPending());
    const auto refused = guard.TakeRefused(0);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0].sSource, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(refused[0].iCount, 1234);
    EXPECT_EQ(refused[1].sSource, QStringLiteral("10.0.0.8"));
    EXPECT_EQ(refused[1].iCount, 1);
    EXPECT_EQ(refused[2].sSource, TFloodGuard::OtherSources);
    EXPECT_EQ(refused[2].iCount, 90);
    EXPECT_TRUE(guard.TakeRefused(0).empty()) << "each count is told once";

    // Once the sources are back within their budget they are forgotten, and new ones are told
    // apart again.
    guard.TakeRefused(60000);
    EXPECT_EQ(Offer(guard, QStringLiteral("10.2.0.1"), 11, 60000), 10);
    const auto later = guard.TakeRefused(60000);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].sSource, QStringLiteral("10.2.0.1"));
}
