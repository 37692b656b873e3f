#include "cli/uCliSignals.h"

namespace {
volatile std::sig_atomic_t GiSignal = 0;

extern "C" void OnStopSignal(int AiSignal)
{
    GiSignal = AiSignal;
}
} // namespace

TStopSignals::TStopSignals()
{
    GiSignal = 0;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGHUP ignored when orvctl started (under nohup) stays ignored. SIGINT is taken even then: a
    // script's background job starts with it ignored and still means to stop it.
    for (size_t i = 0; i < std::size(Signals); ++i) {
        sigaction(Signals[i], nullptr, &FOld[i]);
        if (Signals[i] != SIGHUP || FOld[i].sa_handler != SIG_IGN)
            sigaction(Signals[i], &action, nullptr);
    }
}

TStopSignals::~TStopSignals()
{
    for (size_t i = 0; i < std::size(Signals); ++i)
        sigaction(Signals[i], &FOld[i], nullptr);
}

bool TStopSignals::bStopped()
{
    return GiSignal != 0;
}
