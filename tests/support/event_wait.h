#pragma once
// Waiting on a condition in tests that run an event loop: no fixed sleeps, a generous deadline.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Keeps the event loop running until ACond holds or AiMs have passed; returns whether it holds.
inline bool WaitFor(const std::function<bool()> &ACond, int AiMs = 20000)
{
    QDeadlineTimer deadline(AiMs);
    while (!ACond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
