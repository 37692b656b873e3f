#pragma once
// SIGINT, SIGTERM and SIGHUP while orvctl works on many modules: from the start of that work until
// its report is written they only note the signal. The work stops (no module starts, the running
// ones end), the report is written whatever signals come meanwhile (a second Ctrl+C during the
// shutdown included), and orvctl exits with 130. The handlers before are back afterwards.

#include <csignal>
#include <iterator>

class TStopSignals
{
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals &) = delete;
    TStopSignals &operator=(const TStopSignals &) = delete;
    // A signal came since the last TStopSignals was made.
    static bool bStopped();

    // The exit status of a run that a signal ended.
    static constexpr int InterruptedExit = 130;

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction FOld[std::size(Signals)];
};
