#pragma once
// The command console's rules that need no window: the text a send transmits for what the send
// box holds, the debug switch words, and the recall of earlier sent texts.

#include <QString>
#include <QStringList>

// The text sent for the send box's text. A line break of the box (LF) travels as CR LF. A text
// whose upper-case form begins with "AT" and that ends neither in CR nor in CR LF gets CR LF; any
// other text goes exactly as typed ("+++", "a"). The letter case is kept; the whole text is one
// transmission, line breaks included.
QString ConsoleSendText(const QString &AsBoxText);

// The debug switch: a box holding exactly "trace=up" (on) or "trace=out" (off). True when
// AsText is one of the two words, with the state it asks for in AbOn. The words switch; they are
// never sent to a module.
bool IsDebugSwitch(const QString &AsText, bool &AbOn);

// The last sent texts, recalled newest first as a terminal's history does. Browsing starts
// below the newest entry; going down past the newest brings back the text that was being typed.
class TSendHistory
{
public:
    static constexpr int MaxCount = 50;

    // A sent text becomes the newest entry (a repeat of the newest is kept once); the oldest
    // goes when there are more than MaxCount. Ends any browsing.
    void Add(const QString &AsText);
    // The next older entry; AsCurrent is the box's text, kept as the draft when browsing starts.
    // False when there is no older entry (the box keeps its text).
    bool Older(const QString &AsCurrent, QString &AText);
    // The next newer entry, or the draft after the newest. False when not browsing.
    bool Newer(QString &AText);
    const QStringList &Items() const { return FItems; }

private:
    QStringList FItems; // oldest first
    qsizetype FiPos = 0; // FItems.size(): not browsing
    QString FsDraft;
};
