#include "app/uAppError.h"

#include <QDebug>

namespace {
TErrorSink &ErrorSink()
{
    static TErrorSink sink;
    return sink;
}
} // namespace

void SetErrorSink(TErrorSink ASink)
{
    ErrorSink() = std::move(ASink);
}

void ReportHandlerError(const QString &AsMessage)
{
    qWarning().noquote() << AsMessage;
    // A sink that fails itself must not turn one report into a crash.
    if (const TErrorSink sink = ErrorSink()) {
        try {
            sink(AsMessage);
        } catch (...) {
        }
    }
}
