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
    QString sHead;   // empty when the entry had no head line
    QStringList Msg; // the message lines
    TeLineType LineType = ltCustom;
    THexAscType Hat = haUnknow;
    QString Text() const { return Msg.join(QLatin1Char('\n')); }
};

class TFakeLogBox : public IRichEditBox
{
public:
    int LineCount() const override { return FiLines; }
    void Clear() override
    {
        FiLines = 0;
        Entries.clear();
    }
    void BeginUpdate() override { FbNewEntry = true; }
    void EndUpdate() override {}
    void AppendLine(const QString &AsText, TLogLineKind AKind, int) override
    {
        ++FiLines;
        if (FbNewEntry)
            Entries.push_back({});
        FbNewEntry = false;
        TLogEntry &entry = Entries.back();
        entry.LineType = AKind.LineType;
        entry.Hat = AKind.Hat;
        if (AKind.Part == lpHead)
            entry.sHead = AsText;
        else
            entry.Msg << AsText;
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
