/*
 * Charges each datagram one token from its source's bucket and one from the common bucket,
 * refusing it unless both hold a whole token. Admit records refused sources, and TakeRefused
 * reports their counts and drops buckets that have refilled.
 */
#include "transport/uFloodGuard.h"

#include <algorithm>

const QString TFloodGuard::OtherSources = QStringLiteral("*");

TFloodGuard::TFloodGuard(const TrLimits &ALimits) : FLimits(ALimits)
{
    // The common bucket starts full; its time 0 only adds tokens that the burst cap removes.
    FTotal.dTokens = FLimits.dTotalBurst;
}

void TFloodGuard::Refill(TBucket &ABucket, double ADRate, double ADBurst, qint64 AiNowMs)
{
    // Example: at 5 a second, 400 ms adds 2 tokens, capped at the burst. A clock that steps back
    // adds nothing but still moves the time.
    if (AiNowMs > ABucket.iAtMs)
        ABucket.dTokens = std::min(ADBurst, ABucket.dTokens + double(AiNowMs - ABucket.iAtMs) * ADRate / 1000.0);
    ABucket.iAtMs = AiNowMs;
}

bool TFloodGuard::Admit(const QString &AsSource, qint64 AiNowMs)
{
    // A flood from ever new (forged) sources must not grow the table without end.
    auto it = FSources.find(AsSource);
    if (it == FSources.end()) {
        // With the table full, a new source is charged to the shared "*" bucket.
        const bool full = FSources.size() >= FLimits.iMaxSources;
        const QString &key = full ? OtherSources : AsSource;
        it = FSources.find(key);
        if (it == FSources.end())
            it = FSources.insert(key, TBucket{FLimits.dSourceBurst, AiNowMs, 0});
    }
    TBucket &source = *it;
    Refill(source, FLimits.dSourceRate, FLimits.dSourceBurst, AiNowMs);
    Refill(FTotal, FLimits.dTotalRate, FLimits.dTotalBurst, AiNowMs);
    if (source.dTokens >= 1 && FTotal.dTokens >= 1) {
        source.dTokens -= 1;
        FTotal.dTokens -= 1;
        return true;
    }
    // Only a source's first refusal since the last take queues its key, so each appears once.
    if (source.iRefused++ == 0)
        FRefusedOrder.push_back(it.key());
    return false;
}

std::vector<TFloodGuard::TrRefused> TFloodGuard::TakeRefused(qint64 AiNowMs)
{
    std::vector<TrRefused> refused;
    refused.reserve(FRefusedOrder.size());
    for (const QString &key : FRefusedOrder) {
        TBucket &b = FSources[key];
        refused.push_back({key, b.iRefused});
        b.iRefused = 0;
    }
    FRefusedOrder.clear();
    for (auto it = FSources.begin(); it != FSources.end();) {
        Refill(*it, FLimits.dSourceRate, FLimits.dSourceBurst, AiNowMs);
        // A bucket back at its full burst holds nothing worth keeping; its refusals were already
        // taken above.
        it = it->dTokens >= FLimits.dSourceBurst ? FSources.erase(it) : std::next(it);
    }
    return refused;
}
