#include "session/uWriteVerify.h"

#include "session/uParamSheet.h"

#include <algorithm>
#include <memory>

bool TrReadBack::bTaken() const
{
    return ReadStatus == osSuccess && SameValues(Values, ValueFields(sWritten));
}

namespace {

// One device and command on its way: the order it waits for (the save, then the query), found
// again only through a watch on its device's order list, which a search or a read may free.
struct TrTrack
{
    TrReadBack Result;
    TLifeToken::TWatch Orders;
    TOrder *Order = nullptr;
    bool Alive() const { return !Orders.expired(); }
    bool Waiting() const { return Alive() && Order && Order->OrderStatus() == osWaitResult; }
};

using TTracks = QVector<TrTrack>;

bool AnyWaiting(const TTracks &ATracks)
{
    return std::any_of(ATracks.cbegin(), ATracks.cend(), [](const TrTrack &ATrack) { return ATrack.Waiting(); });
}

// The read-back of what the saves left: each living device's echo, then its queries.
std::vector<TrSeqStep> ReadBackSteps(TTracks &ATracks)
{
    ATracks.erase(std::remove_if(ATracks.begin(), ATracks.end(), [](const TrTrack &ATrack) { return !ATrack.Alive(); }),
                  ATracks.end());
    std::vector<TrSeqStep> steps;
    QVector<TDevice *> echoed;
    for (TrTrack &track : ATracks) {
        track.Result.SaveStatus = track.Order->OrderStatus();
        TDevice *dev = track.Result.Dev;
        // The reply goes to the first query order of the command: the device's own, if it has one.
        TQueryOrder *query = dev->Orders().FindQueryCmd(track.Result.sCmdWord);
        if (!query) {
            query = dev->Orders().AddQuery(track.Result.sCmdWord);
            for (qsizetype i = 0; i < ValueFields(track.Result.sWritten).size(); ++i)
                query->Params().Add();
        }
        query->MarkWaiting();
        track.Order = query;
        if (!echoed.contains(dev)) {
            echoed << dev;
            steps.push_back(TrSeqStep::Send(stDevice, dev, TParamSession::EchoOnText()));
        }
        steps.push_back(TrSeqStep::Send(stDevice, dev, query->sToSendText()));
    }
    return steps;
}

QVector<TrReadBack> Results(const TTracks &ATracks, bool AbReadBack)
{
    QVector<TrReadBack> results;
    for (const TrTrack &track : ATracks) {
        if (!track.Alive())
            continue;
        TrReadBack result = track.Result;
        if (AbReadBack) {
            const auto *query = static_cast<const TQueryOrder *>(track.Order);
            result.ReadStatus = query->OrderStatus();
            for (int i = 0; i < query->Params().Count(); ++i)
                result.Values << query->Params().GetItem(i)->GetParamValue(0);
        } else if (track.Order) {
            result.SaveStatus = track.Order->OrderStatus();
        }
        results << result;
    }
    return results;
}

} // namespace

bool WriteAndReadBack(TParamSession &ASession, const QVector<QPair<QString, QString>> &ACmds, int AiWaitMs,
                      TReadBackEnd AOnEnd)
{
    if (ASession.IsBusy() || !ASession.MayWriteTicked())
        return false;
    const auto tracks = std::make_shared<TTracks>();
    // Set once the read-back's queries are the orders the tracks follow.
    const auto readBack = std::make_shared<bool>(false);
    std::vector<TrSeqStep> saves;
    for (const auto &[word, values] : ACmds) {
        for (const TrSentSave &sent : ASession.AddSaveOrders(word, values, saves)) {
            TrTrack track;
            track.Result.Dev = sent.Dev;
            track.Result.sCmdWord = word;
            track.Result.sWritten = values;
            track.Orders = sent.Dev->Orders().LifeWatch();
            track.Order = sent.Order;
            *tracks << track;
        }
    }
    auto seq = std::make_unique<TSequence>();
    for (TrSeqStep &step : saves)
        seq->Add(std::move(step));
    seq->Add(TrSeqStep::Wait([tracks] { return !AnyWaiting(*tracks); }, AiWaitMs));
    seq->Add(TrSeqStep::Turn([tracks, readBack] {
        *readBack = true;
        return ReadBackSteps(*tracks);
    }));
    seq->Add(TrSeqStep::Wait([tracks] { return !AnyWaiting(*tracks); }, AiWaitMs));
    return ASession.Run(std::move(seq), [tracks, readBack, end = std::move(AOnEnd)](bool AbDone) {
        if (end)
            end(Results(*tracks, *readBack), AbDone);
    });
}
