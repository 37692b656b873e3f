#pragma once
// Waiting on a condition in tests that run an event loop: no fixed sleeps, a generous deadline.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Generous enough for replies that cross processes and namespaces on a loaded machine; a test
// that passes never waits for it.
constexpr int WaitDeadlineMs = 60000;

// Keeps the event loop running until ACond holds or AiMs have passed; returns whether it holds.
inline bool WaitFor(const std::function<bool()> &ACond, int AiMs = WaitDeadlineMs)
{
    QDeadlineTimer deadline(AiMs);
    while (!ACond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
