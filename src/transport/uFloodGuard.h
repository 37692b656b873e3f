#pragma once
// A budget for the datagrams of a listener that anyone on the LAN may send to. Each source may
// take a few a second (a token bucket of its own) and all sources together a few more (one common
// bucket), so that a flood costs bounded work however many sources it comes from; what is beyond
// the budget is counted per source and told as one sum per period instead of one line per
// datagram. Used on one thread.

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

class TFloodGuard
{
public:
    struct TrLimits
    {
        double dSourceRate = 5;    // datagrams a second per source
        double dSourceBurst = 10;
        double dTotalRate = 50;    // all sources together
        double dTotalBurst = 100;
        int iMaxSources = 1024;    // sources tracked one by one; the rest share one bucket
    };
    // The datagrams of one source beyond the budget since the last Take.
    struct TrRefused
    {
        QString sSource;
        qint64 iCount = 0;
    };

    // The source that stands for every source beyond TrLimits::iMaxSources.
    static const QString OtherSources;

    explicit TFloodGuard(const TrLimits &ALimits);
    TFloodGuard() : TFloodGuard(TrLimits()) {}

    // True when a datagram from AsSource at AiNowMs is within the budget (and takes its share);
    // false when it is not, and it is counted.
    bool Admit(const QString &AsSource, qint64 AiNowMs);
    // The counts since the last call, by source in the order they were first refused, and forgets
    // the sources that are back within their budget.
    std::vector<TrRefused> TakeRefused(qint64 AiNowMs);
    bool bRefusedPending() const { return !FRefusedOrder.empty(); }

private:
    struct TBucket
    {
        double dTokens = 0;
        qint64 iAtMs = 0;
        qint64 iRefused = 0;
    };
    static void Refill(TBucket &ABucket, double ADRate, double ADBurst, qint64 AiNowMs);

    const TrLimits FLimits;
    TBucket FTotal;
    QHash<QString, TBucket> FSources;
    std::vector<QString> FRefusedOrder;
};
