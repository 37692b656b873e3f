#include "app/uConsole.h"

#include "app/uAppError.h"
#include "session/uParamSession.h"
#include "settings/uLanguageRes.h"
#include "support/uPublic.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QToolButton>

TConsole::TConsole(QPlainTextEdit *ASendBox, QToolButton *ASendButton, QAction *ASendAction,
                   QAbstractButton *AClearButton, std::function<TParamSession *()> AGetSession, QObject *AParent)
    : QObject(AParent), FSendBox(ASendBox), FSendButton(ASendButton), FSendAction(ASendAction),
      FGetSession(std::move(AGetSession))
{
    // Ctrl+Enter from the main keys or from the keypad; the keypad's Enter is Qt's Key_Enter.
    FSendAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // A click on the button gives it the focus, so that the focus rule lets the click send.
    FSendButton->setFocusPolicy(Qt::StrongFocus);
    FSendBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    FSendBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FSendBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FSendBox->installEventFilter(this);
    connect(FSendBox, &QPlainTextEdit::textChanged, this, [this] { FbEdited = true; });
    connect(FSendAction, &QAction::triggered, this, [this] { RunGuarded([this] { ActionSendExecute(); }); });
    // Empties the send box only; the log keeps its lines.
    connect(AClearButton, &QAbstractButton::clicked, FSendBox, &QPlainTextEdit::clear);
}

void TConsole::SetExchangeRunning(bool AbRunning)
{
    FbExchangeRunning = AbRunning;
    FSendAction->setEnabled(!FbSending && !FbExchangeRunning);
}

void TConsole::ActionSendExecute()
{
    if (FbSending || FbExchangeRunning)
        return;
    FbSending = true;
    FSendButton->setDefaultAction(nullptr);
    FSendAction->setEnabled(false);
    FSendBox->setReadOnly(true);
    const auto unlock = qScopeGuard([this] {
        FbSending = false;
        FSendAction->setEnabled(!FbExchangeRunning);
        FSendButton->setDefaultAction(FSendAction);
        FSendBox->setReadOnly(false);
    });
    if (!FSendBox->hasFocus() && !FSendButton->hasFocus())
        return;
    if (CommitText())
        return;
    TParamSession *session = FGetSession ? FGetSession() : nullptr;
    if (!session)
        return;
    const QString typed = FSendBox->toPlainText();
    // The transport would only say that sending failed.
    if (typed.isEmpty()) {
        ReportHandlerError(GetResStr(resSendEmpty));
        return;
    }
    FHistory.Add(typed);
    session->SendText(ConsoleSendText(typed));
}

bool TConsole::CommitText()
{
    FbEdited = false;
    bool on = false;
    if (!IsDebugSwitch(FSendBox->toPlainText(), on))
        return false;
    DebugMode = on;
    emit DebugModeSwitched(on);
    return true;
}

void TConsole::ShowRecalled(const QString &AsText)
{
    FSendBox->setPlainText(AsText);
    FSendBox->moveCursor(QTextCursor::End);
}

bool TConsole::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FSendBox) {
        if (AEvent->type() == QEvent::FocusOut) {
            // Only a change commits: leaving the box again with the same word switches nothing.
            if (FbEdited)
                CommitText();
        } else if (AEvent->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(AEvent);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if (mods == Qt::ControlModifier) {
                QString text;
                switch (key->key()) {
                case Qt::Key_Delete:
                    if (!FSendBox->isReadOnly())
                        FSendBox->clear();
                    return true;
                case Qt::Key_Up:
                    if (!FSendBox->isReadOnly() && FHistory.Older(FSendBox->toPlainText(), text))
                        ShowRecalled(text);
                    return true;
                case Qt::Key_Down:
                    if (!FSendBox->isReadOnly() && FHistory.Newer(text))
                        ShowRecalled(text);
                    return true;
                default:
                    break;
                }
            }
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}
