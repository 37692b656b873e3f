/*
 * Turns the send box's text into what goes on the wire and recognises the two trace words. It also
 * keeps a capped send history; Add, Older and Newer share its browse position and draft.
 */
#include "session/uConsoleText.h"

QString ConsoleSendText(const QString &AsBoxText)
{
    QString text;
    text.reserve(AsBoxText.size() + 2);
    for (qsizetype i = 0; i < AsBoxText.size(); ++i) {
        const QChar c = AsBoxText.at(i);
        // Only a bare LF gets a CR, so "a\nb" becomes "a\r\nb" while "a\r\nb" stays as it is.
        if (c == QLatin1Char('\n') && (i == 0 || AsBoxText.at(i - 1) != QLatin1Char('\r')))
            text += QLatin1Char('\r');
        text += c;
    }
    // This is tested after the conversion, so a text that ended in LF now ends in CR LF and gets
    // nothing more. "AT" gets "AT\r\n".
    if (text.startsWith(QLatin1String("AT"), Qt::CaseInsensitive) && !text.endsWith(QLatin1Char('\r')) &&
        !text.endsWith(QLatin1String("\r\n")))
        text += QStringLiteral("\r\n");
    return text;
}

bool IsDebugSwitch(const QString &AsText, bool &AbOn)
{
    // The match is exact: "Trace=up" or "trace=up " is not a switch.
    if (AsText != QLatin1String("trace=up") && AsText != QLatin1String("trace=out"))
        return false;
    AbOn = AsText == QLatin1String("trace=up");
    return true;
}

void TSendHistory::Add(const QString &AsText)
{
    // Only a repeat of the newest entry collapses, so sending a, b, a keeps three entries.
    if (FItems.isEmpty() || FItems.constLast() != AsText)
        FItems << AsText;
    while (FItems.size() > MaxCount)
        FItems.removeFirst();
    FiPos = FItems.size();
    FsDraft.clear();
}

bool TSendHistory::Older(const QString &AsCurrent, QString &AText)
{
    if (FiPos == 0)
        return false;
    // The draft is taken only on the first step back from the not-browsing position.
    if (FiPos == FItems.size())
        FsDraft = AsCurrent;
    AText = FItems.at(--FiPos);
    return true;
}

bool TSendHistory::Newer(QString &AText)
{
    if (FiPos >= FItems.size())
        return false;
    ++FiPos;
    // Stepping past the newest sets FiPos back to FItems.size(), which returns the draft and ends
    // browsing.
    AText = FiPos == FItems.size() ? FsDraft : FItems.at(FiPos);
    return true;
}
