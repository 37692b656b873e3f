#include "session/uWriteVerify.h"

#include "session/uParamSheet.h"
#include "support/uProFun.h"

#include <QElapsedTimer>
#include <algorithm>
#include <functional>

namespace {

// How often a wait looks at the statuses; the event loop runs in between.
constexpr int PollMs = 10;

void WaitUntil(const std::function<bool()> &ADone, int AiMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ADone() && clock.elapsed() < AiMs)
        WaitMs(PollMs);
}

} // namespace

bool TrReadBack::bTaken() const
{
    return ReadStatus == osSuccess && SameValues(Values, ValueFields(sWritten));
}

QVector<TrReadBack> WriteAndReadBack(TParamSession &ASession, ISend &ASend,
                                     const QVector<QPair<QString, QString>> &ACmds, int AiWaitMs)
{
    // Every order is found again through watches on its device and order list: a search frees
    // the devices, a read rebuilds a device's orders, both possibly during a wait.
    struct TrTrack
    {
        TrReadBack Result;
        TLifeToken::TWatch Orders;
        TOrder *Order = nullptr;
        bool Alive() const { return !Orders.expired(); }
    };
    QVector<TrTrack> tracks;
    for (const auto &[word, values] : ACmds) {
        for (const TrSentSave &sent : ASession.WriteCmd(word, values)) {
            TrTrack track;
            track.Result.Dev = sent.Dev;
            track.Result.sCmdWord = word;
            track.Result.sWritten = values;
            track.Orders = sent.Dev->Orders().LifeWatch();
            track.Order = sent.Order;
            tracks << track;
        }
    }
    const auto waiting = [&] {
        return std::any_of(tracks.cbegin(), tracks.cend(), [](const TrTrack &ATrack) {
            return ATrack.Alive() && ATrack.Order && ATrack.Order->OrderStatus() == osWaitResult;
        });
    };
    WaitUntil([&] { return !waiting(); }, AiWaitMs);
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const TrTrack &ATrack) { return !ATrack.Alive(); }),
                 tracks.end());

    QVector<TDevice *> echoed;
    for (TrTrack &track : tracks) {
        if (!track.Alive())
            continue;
        track.Result.SaveStatus = track.Order->OrderStatus();
        TDevice *dev = track.Result.Dev;
        // The reply goes to the first query order of the command: the device's own, if it has one.
        TQueryOrder *query = dev->Orders().FindQueryCmd(track.Result.sCmdWord);
        if (!query) {
            query = dev->Orders().AddQuery(track.Result.sCmdWord);
            for (qsizetype i = 0; i < ValueFields(track.Result.sWritten).size(); ++i)
                query->Params().Add();
        }
        query->SetOrderStatus(osWaitResult);
        track.Order = query;
        if (!echoed.contains(dev)) {
            echoed << dev;
            ASend.SendStrToDev(dev, TParamSession::EchoOnText());
        }
        ASend.SendOrderToDev(dev, query);
    }
    WaitUntil([&] { return !waiting(); }, AiWaitMs);

    QVector<TrReadBack> results;
    for (const TrTrack &track : std::as_const(tracks)) {
        if (!track.Alive())
            continue;
        TrReadBack result = track.Result;
        const auto *query = static_cast<const TQueryOrder *>(track.Order);
        result.ReadStatus = query->OrderStatus();
        for (int i = 0; i < query->Params().Count(); ++i)
            result.Values << query->Params().GetItem(i)->GetParamValue(0);
        results << result;
    }
    return results;
}
