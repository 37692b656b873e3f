#pragma once
// The application's general error handling. An error raised inside a user-interface handler
// (the catalogue's EDatabaseError, for one) ends that handler only: it is reported and the window
// keeps running. Messages for the user go to the main window's log, never to a dialog box.

#include <QString>

#include <exception>
#include <functional>

// Where reports go besides stderr; the main window points it at its log while it exists.
using TErrorSink = std::function<void(const QString &AsMessage)>;
void SetErrorSink(TErrorSink ASink);

void ReportHandlerError(const QString &AsMessage);

// Runs a handler body; an exception it raises is reported instead of leaving the handler.
template <class F> void RunGuarded(F &&AHandler)
{
    try {
        AHandler();
    } catch (const std::exception &e) {
        ReportHandlerError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportHandlerError(QStringLiteral("Unknown error"));
    }
}
