#include "session/uSequence.h"

#include <algorithm>

TrSeqStep TrSeqStep::Send(TSeqTarget ATarget, TDevice *ADev, const QString &AsText, int AiPauseMs)
{
    TrSeqStep step;
    step.Target = ATarget;
    step.Dev = ADev;
    step.sText = AsText;
    step.iPauseMs = AiPauseMs;
    return step;
}

TrSeqStep TrSeqStep::Wait(std::function<bool()> AUntil, int AiDeadlineMs)
{
    TrSeqStep step;
    step.Until = std::move(AUntil);
    step.iPauseMs = AiDeadlineMs;
    return step;
}

void TSequence::Add(TrSeqStep AStep)
{
    if (FState != ssReady)
        return;
    TLifeToken::TWatch alive;
    if (AStep.Target == stDevice && AStep.Dev)
        alive = AStep.Dev->LifeWatch();
    FItems.push_back({std::move(AStep), std::move(alive)});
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

void TSequence::OutputSent(qint64 AiNowMs)
{
    if (FState == ssRunning && !FbWaiting)
        FiDeadlineMs = std::max(FiDeadlineMs, AiNowMs + FiPauseMs);
}

void TSequence::Advance(qint64 AiNowMs)
{
    for (; FiNext < FItems.size(); ++FiNext) {
        const TItem &item = FItems[FiNext];
        const TrSeqStep &step = item.Step;
        if (step.Until) {
            if (step.Until())
                continue;
            FbWaiting = true;
            FiDeadlineMs = AiNowMs + step.iPauseMs;
            return;
        }
        // A device that was not there at Add has no watch; one freed since stops everything.
        if (step.Target == stDevice && (!step.Dev || item.DevAlive.expired())) {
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
