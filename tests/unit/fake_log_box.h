#pragma once
// A log box that keeps what the log controller writes, grouped into entries (head line, then the
// message lines), for tests that check what the transport logged.

#include "support/uProFun.h"
#include "support/uRichEditCtrl.h"

#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <vector>

struct TLogEntry
{
    QString sHead;    // empty when the entry had no head line
    QStringList Msg;  // the message lines
    TLogColor Color;
    bool bBold = false;
    QString Text() const { return Msg.join(QLatin1Char('\n')); }
};

class TFakeLogBox : public IRichEditBox
{
public:
    // Head lines are written at the controller's head size (8 points by default).
    explicit TFakeLogBox(int AiHeadSize = 8) : FiHeadSize(AiHeadSize) {}

    int LineCount() const override { return FiLines; }
    void Clear() override
    {
        FiLines = 0;
        Entries.clear();
    }
    void BeginUpdate() override { FbNewEntry = true; }
    void EndUpdate() override {}
    void AppendLine(const QString &AsText, TLogColor AColor, int AiPointSize, bool AbBold) override
    {
        ++FiLines;
        if (FbNewEntry)
            Entries.push_back({});
        FbNewEntry = false;
        if (AiPointSize == FiHeadSize && Entries.back().Msg.isEmpty() && Entries.back().sHead.isEmpty()) {
            Entries.back().sHead = AsText;
            return;
        }
        Entries.back().Msg << AsText;
        Entries.back().Color = AColor;
        Entries.back().bBold = AbBold;
    }
    void ScrollToEnd() override {}

    // The entries whose head holds AsPart (for example "[Warn]" or a traffic source).
    std::vector<TLogEntry> With(const QString &AsPart) const
    {
        std::vector<TLogEntry> found;
        for (const TLogEntry &e : Entries)
            if (e.sHead.contains(AsPart))
                found.push_back(e);
        return found;
    }

    std::vector<TLogEntry> Entries;

private:
    int FiHeadSize;
    int FiLines = 0;
    bool FbNewEntry = true;
};

// Keeps the event loop running until APred holds or AiMs have passed; returns APred().
inline bool WaitUntil(const std::function<bool()> &APred, int AiMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!APred() && t.elapsed() < AiMs)
        WaitMs(5);
    return APred();
}
