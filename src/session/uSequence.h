#pragma once
// One sequence of exchanges with modules, without I/O: a queue of steps, each a text for a device
// (or for every ticked device, or for the line) with the pause that follows it, a wait for a
// condition with a deadline, or a turn that decides the steps after it from what came back so far. The time and the events go in, the texts to send come out: its
// owner calls Start, sends what TakeOutput returns, calls HandleTimer once Deadline() has passed
// and Poll whenever something a wait may be waiting for has happened (a reply). Nothing here
// blocks or runs an event loop, so a test drives it with a clock of its own.
//
// A step for one device stops the sequence when that device has been freed before the step's
// turn (a search cleared the registry), and so does a step whose OnSend finds what it was built
// from gone; the steps never touch a freed device.

#include "model/uDevice.h"
#include "support/uLifeToken.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Where a step's text goes.
enum TSeqTarget : uint8_t {
    stDevice, // the step's device
    stTicked, // every ticked device of the registry, in list order
    stLine,   // no device: the serial line, whatever is on it
    stSearch, // the search: the transceiver broadcasts its search word (the text is not used)
};

struct TrSeqStep
{
    TSeqTarget Target = stDevice;
    TDevice *Dev = nullptr;
    QString sText;
    // After the send: the pause before the next step (Send makes one of zero or less none). For a
    // wait: its deadline.
    int iPauseMs = 0;
    // Set for a wait: no text; the wait is over once Until() holds, or when its deadline passes.
    std::function<bool()> Until;
    // Runs as the text is given out, when the step's device is known to live: marks what the text
    // asks for as waiting for its reply, no earlier than it goes. False: what the text was built
    // from is gone (the orders were rebuilt), and the sequence stops instead.
    std::function<bool()> OnSend;
    // Set for a turn: no text; the steps it returns come next. It runs when the sequence reaches
    // it, so it sees the replies to everything before.
    std::function<std::vector<TrSeqStep>()> Then;

    static TrSeqStep Send(TSeqTarget ATarget, TDevice *ADev, const QString &AsText, int AiPauseMs = 0,
                          std::function<bool()> AOnSend = {});
    static TrSeqStep Wait(std::function<bool()> AUntil, int AiDeadlineMs);
    static TrSeqStep Turn(std::function<std::vector<TrSeqStep>()> AThen);
};

// A text to send now.
struct TrSeqSend
{
    TSeqTarget Target = stDevice;
    TDevice *Dev = nullptr;
    QString sText;

    bool operator==(const TrSeqSend &) const = default;
};

enum TSeqState : uint8_t {
    ssReady,   // not started
    ssRunning,
    ssDone,    // every step taken
    ssStopped, // ended early: a step's device or orders were freed, or Stop
};

class TSequence
{
public:
    // Appends a step; only before Start.
    void Add(TrSeqStep AStep);
    // Ends it where it is: nothing more goes out, and it counts as stopped.
    void Stop();

    // Takes the steps up to the first text, or the first wait that has not ended. After a text
    // the sequence goes on only at HandleTimer, after its pause (at once when it has none), so
    // that the text is sent before a wait that follows it looks at its condition.
    void Start(qint64 AiNowMs);
    // Ends the pause or the wait once its deadline has passed and goes on; nothing before.
    void HandleTimer(qint64 AiNowMs);
    // Something happened: a wait whose condition holds now ends, and the sequence goes on.
    void Poll(qint64 AiNowMs);

    // When HandleTimer wants to be called next; -1 while not running.
    qint64 Deadline() const { return FState == ssRunning ? FiDeadlineMs : -1; }
    // The texts to send, in order, since the last call.
    std::vector<TrSeqSend> TakeOutput();
    // The owner has sent what TakeOutput gave: the pause after a text counts from here, since a
    // send may itself take time, and the pause is what the module sees. AiTransportPauseMs is the
    // transport's own pause after what it wrote (the serial line's), which comes first.
    void OutputSent(qint64 AiNowMs, int AiTransportPauseMs = 0);
    TSeqState State() const { return FState; }
    bool IsRunning() const { return FState == ssRunning; }

private:
    struct TItem
    {
        TrSeqStep Step;
        TLifeToken::TWatch DevAlive;
    };
    static TItem Item(TrSeqStep AStep);
    // Takes steps from FiNext on until one leaves a pause or an unfinished wait.
    void Advance(qint64 AiNowMs);

    std::vector<TItem> FItems;
    size_t FiNext = 0;
    TSeqState FState = ssReady;
    qint64 FiDeadlineMs = 0;
    // FItems[FiNext] is a wait in progress (not a pause after a send).
    bool FbWaiting = false;
    // The pause after the last text given, until OutputSent starts it again from the send.
    int FiPauseMs = 0;
    std::vector<TrSeqSend> FOutput;
};
