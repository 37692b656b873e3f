#pragma once
// A fake log box that network threads may write into while the test reads it: an entry is
// written between BeginUpdate and EndUpdate under the box's lock, and the test reads copies.

#include "fake_log_box.h"

#include <mutex>

class TLockedLogBox : public IRichEditBox
{
public:
    int LineCount() const override { return FBox.LineCount(); }
    void Clear() override { FBox.Clear(); }
    void BeginUpdate() override
    {
        FLock.lock();
        FBox.BeginUpdate();
    }
    void EndUpdate() override
    {
        FBox.EndUpdate();
        FLock.unlock();
    }
    void AppendLine(const QString &AsText, TLogColor AColor, int AiPointSize, bool AbBold) override
    {
        FBox.AppendLine(AsText, AColor, AiPointSize, AbBold);
    }
    void ScrollToEnd() override {}

    std::vector<TLogEntry> With(const QString &AsPart) const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FBox.With(AsPart);
    }
    std::vector<TLogEntry> Entries() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FBox.Entries;
    }

private:
    mutable std::mutex FLock;
    TFakeLogBox FBox;
};
