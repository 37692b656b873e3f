#include "session/uSequence.h"

#include <algorithm>

TrSeqStep TrSeqStep::Send(TSeqTarget ATarget, TDevice *ADev, const QString &AsText, int AiPauseMs,
                          std::function<bool()> AOnSend)
{
    TrSeqStep step;
    step.Target = ATarget;
    step.Dev = ADev;
    step.sText = AsText;
    // A pause of zero or less is none: it never takes from the transport's own pause after the
    // text (a negative SendOrdersDelayMs must not let serial writes run together).
    step.iPauseMs = std::max(0, AiPauseMs);
    step.OnSend = std::move(AOnSend);
    return step;
}

TrSeqStep TrSeqStep::Wait(std::function<bool()> AUntil, int AiDeadlineMs)
{
    TrSeqStep step;
    step.Until = std::move(AUntil);
    step.iPauseMs = AiDeadlineMs;
    return step;
}

TrSeqStep TrSeqStep::Turn(std::function<std::vector<TrSeqStep>()> AThen)
{
    TrSeqStep step;
    step.Then = std::move(AThen);
    return step;
}

TSequence::TItem TSequence::Item(TrSeqStep AStep)
{
    TLifeToken::TWatch alive;
    if (AStep.Target == stDevice && AStep.Dev && !AStep.Until && !AStep.Then)
        alive = AStep.Dev->LifeWatch();
    return {std::move(AStep), std::move(alive)};
}

void TSequence::Add(TrSeqStep AStep)
{
    if (FState == ssReady)
        FItems.push_back(Item(std::move(AStep)));
}

void TSequence::Stop()
{
    if (FState == ssReady || FState == ssRunning)
        FState = ssStopped;
}

void TSequence::Start(qint64 AiNowMs)
{
    if (FState != ssReady)
        return;
    FState = ssRunning;
    Advance(AiNowMs);
}

void TSequence::HandleTimer(qint64 AiNowMs)
{
    if (FState != ssRunning || AiNowMs < FiDeadlineMs)
        return;
    FbWaiting = false;
    ++FiNext;
    Advance(AiNowMs);
}

void TSequence::Poll(qint64 AiNowMs)
{
    if (FState != ssRunning || !FbWaiting || !FItems[FiNext].Step.Until())
        return;
    FbWaiting = false;
    ++FiNext;
    Advance(AiNowMs);
}

std::vector<TrSeqSend> TSequence::TakeOutput()
{
    return std::exchange(FOutput, {});
}

void TSequence::OutputSent(qint64 AiNowMs, int AiTransportPauseMs)
{
    if (FState == ssRunning && !FbWaiting)
        FiDeadlineMs = std::max(FiDeadlineMs, AiNowMs + AiTransportPauseMs + FiPauseMs);
}

void TSequence::Advance(qint64 AiNowMs)
{
    while (FiNext < FItems.size()) {
        if (FItems[FiNext].Step.Then) {
            // The steps it decides on take its place; the list may grow, so no reference is kept.
            std::vector<TItem> items;
            for (TrSeqStep &step : FItems[FiNext].Step.Then())
                items.push_back(Item(std::move(step)));
            const auto at = FItems.erase(FItems.begin() + qsizetype(FiNext));
            FItems.insert(at, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
            continue;
        }
        const TItem &item = FItems[FiNext];
        const TrSeqStep &step = item.Step;
        if (step.Until) {
            if (step.Until()) {
                ++FiNext;
                continue;
            }
            FbWaiting = true;
            FiDeadlineMs = AiNowMs + step.iPauseMs;
            return;
        }
        // A device that was not there at Add has no watch; one freed since stops everything.
        if ((step.Target == stDevice && (!step.Dev || item.DevAlive.expired())) || (step.OnSend && !step.OnSend())) {
            FState = ssStopped;
            return;
        }
        FOutput.push_back({step.Target, step.Target == stDevice ? step.Dev : nullptr, step.sText});
        // The next step waits for the timer, after no pause too: a wait that follows a text looks
        // at the world after the text went out.
        FiPauseMs = step.iPauseMs;
        FiDeadlineMs = AiNowMs + step.iPauseMs;
        return;
    }
    FState = ssDone;
}
