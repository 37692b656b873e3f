#pragma once
// The command console below the log: the send box, the send action (Ctrl+Enter, the keypad's
// Enter too) and the clear button. Whatever the box holds goes as one text to the selected
// devices, as a sequence of the parameter session; an AT text gets its line end
// (ConsoleSendText). The console works on the window's widgets; it owns none of them.

#include "session/uConsoleText.h"

#include <QObject>

#include <functional>

class QAbstractButton;
class QAction;
class QPlainTextEdit;
class QToolButton;
class TParamSession;

class TConsole : public QObject
{
    Q_OBJECT
public:
    // AGetSession gives the parameter session over the active transceiver (null before the
    // first one).
    TConsole(QPlainTextEdit *ASendBox, QToolButton *ASendButton, QAction *ASendAction, QAbstractButton *AClearButton,
             std::function<TParamSession *()> AGetSession, QObject *AParent);

    // The send: the box and the action stay locked while the transceiver sends, and are unlocked
    // again in every case, also when the send raises (the error itself goes on to the caller).
    // Sends nothing unless the send box or the send button has the keyboard focus. A debug
    // switch word is not sent: it switches at once.
    void ActionSendExecute();

    // While another exchange runs the send waits (its action is disabled), so that the console's
    // bytes cannot land inside that exchange.
    void SetExchangeRunning(bool AbRunning);

    const TSendHistory &History() const { return FHistory; }

signals:
    // "trace=up" / "trace=out" committed in the send box (it lost the focus after its text was
    // changed to the word) or sent: the debug switch.
    void DebugModeSwitched(bool AbOn);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // Switches the debug mode when the box holds a switch word; true when it did.
    bool CommitText();
    void ShowRecalled(const QString &AsText);

    QPlainTextEdit *FSendBox;
    QToolButton *FSendButton;
    QAction *FSendAction;
    std::function<TParamSession *()> FGetSession;
    TSendHistory FHistory;
    bool FbExchangeRunning = false;
    bool FbSending = false;
    // The box's text changed since it was last committed.
    bool FbEdited = false;
};
