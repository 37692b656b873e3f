// The command console on widgets of its own: what a send hands to the transceiver, the focus rule
// of Ctrl+Enter, the lock that is undone also when the send raises, the debug switch, the clear
// keys and the recall of sent texts.

#include "app/uAppError.h"
#include "app/uConsole.h"
#include "recording_trx.h"
#include "session/uParamSession.h"
#include "support/uPublic.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

void PrintTo(const QString &AsText, std::ostream *AOut)
{
    QString shown = AsText;
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    *AOut << '"' << shown.toStdString() << '"';
}

namespace {

class ConsoleTest : public ::testing::Test
{
protected:
    ConsoleTest()
    {
        // The console's texts go to the ticked devices.
        Trx.AddDevice(QStringLiteral("0A1B2C3D4E5F"));
        auto *layout = new QHBoxLayout(&Window);
        Box = new QPlainTextEdit(&Window);
        Button = new QToolButton(&Window);
        Clear = new QPushButton(QStringLiteral("清空"), &Window);
        Other = new QLineEdit(&Window);
        Action = new QAction(QStringLiteral("发送(Ctrl+Enter)"), &Window);
        Button->setDefaultAction(Action);
        for (QWidget *w : std::initializer_list<QWidget *>{Box, Button, Clear, Other})
            layout->addWidget(w);
        Console = new TConsole(Box, Button, Action, Clear, [this] { return &Session; }, &Window);
    }

    void SetUp() override
    {
        Window.show();
        QApplication::setActiveWindow(&Window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }

    void Focus(QWidget *AWidget)
    {
        AWidget->setFocus();
        ASSERT_TRUE(AWidget->hasFocus());
    }

    TRecordingTrx Trx;
    TParamSession Session{Trx, nullptr, TrSessionCfg{}};
    QWidget Window;
    QPlainTextEdit *Box;
    QToolButton *Button;
    QPushButton *Clear;
    QLineEdit *Other;
    QAction *Action;
    TConsole *Console;
};

TEST_F(ConsoleTest, CtrlEnterSendsTheWholeBoxOnlyFromTheBoxOrTheButton)
{
    Box->setPlainText(QStringLiteral("at+e=on\nat+ver"));

    Focus(Other);
    QTest::keyClick(Other, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(Trx.Sent.isEmpty()) << "another control had the focus";

    Focus(Box);
    QTest::keyClick(Box, Qt::Key_Return, Qt::ControlModifier);
    // The keypad's Enter counts as Enter.
    QTest::keyClick(Box, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    // A click on the button gives it the focus and sends.
    QTest::mouseClick(Button, Qt::LeftButton);
    const QString sent = QStringLiteral("at+e=on\r\nat+ver\r\n");
    EXPECT_EQ(Trx.Texts(), (QStringList{sent, sent, sent}));
    // The box keeps its text for the next send, and the action is back on the button.
    EXPECT_EQ(Box->toPlainText(), QStringLiteral("at+e=on\nat+ver"));
    EXPECT_EQ(Button->defaultAction(), Action);
    EXPECT_TRUE(Action->isEnabled());

    // An empty box sends nothing and says why, once; "+++" goes without a line end.
    QStringList reported;
    SetErrorSink([&](const QString &AsMessage) { reported << AsMessage; });
    Focus(Box);
    Box->clear();
    Action->trigger();
    SetErrorSink(nullptr);
    EXPECT_EQ(reported, QStringList{QStringLiteral("Nothing sent: the send box is empty")});
    Box->setPlainText(QStringLiteral("+++"));
    Action->trigger();
    EXPECT_EQ(Trx.Texts().mid(3), (QStringList{QStringLiteral("+++")}));
}

TEST_F(ConsoleTest, ASendThatRaisesStillUnlocksTheBoxAndTheAction)
{
    QString reported;
    SetErrorSink([&](const QString &AsMessage) { reported = AsMessage; });
    bool lockedDuringSend = false;
    Trx.AfterSend = [&](TDevice *, const QString &) {
        lockedDuringSend = !Action->isEnabled() && Box->isReadOnly() && Button->defaultAction() == nullptr;
        throw std::runtime_error("port gone");
    };
    Box->setPlainText(QStringLiteral("AT+VER"));
    Focus(Box);
    Action->trigger();
    SetErrorSink(nullptr);

    EXPECT_EQ(Trx.Texts(), QStringList{QStringLiteral("AT+VER\r\n")});
    EXPECT_TRUE(lockedDuringSend);
    EXPECT_TRUE(Action->isEnabled());
    EXPECT_FALSE(Box->isReadOnly());
    EXPECT_EQ(Button->defaultAction(), Action);
    EXPECT_EQ(reported, QStringLiteral("port gone"));
}

TEST_F(ConsoleTest, TraceWordsSwitchTheDebugModeWhenTypedOrSentAndAreNeverSent)
{
    QSignalSpy switched(Console, &TConsole::DebugModeSwitched);
    const bool before = DebugMode;
    // Leaving the box commits a text that was changed; leaving it again unchanged commits nothing.
    // The send key switches at once instead of sending the word.
    enum TStep { stType, stLeaveAgain, stSend };
    const struct
    {
        TStep Step;
        const char *sText;
        int iSignals;
        bool bDebug;
    } steps[] = {
        {stType, "trace=up", 1, true},       {stLeaveAgain, "", 1, true}, {stLeaveAgain, "", 1, true},
        {stType, "trace=up ", 1, true},      {stType, "trace=out", 2, false}, {stType, "TRACE=UP", 2, false},
        {stSend, "trace=up", 3, true},       {stLeaveAgain, "", 3, true},  {stSend, "trace=out", 4, false},
        {stSend, "trace=out", 5, false},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.sText);
        Focus(Box);
        if (s.Step == stType) {
            Box->setPlainText(QString::fromLatin1(s.sText));
        } else if (s.Step == stSend) {
            Box->setPlainText(QString::fromLatin1(s.sText));
            QTest::keyClick(Box, Qt::Key_Return, Qt::ControlModifier);
        }
        Focus(Other);
        EXPECT_EQ(switched.count(), s.iSignals);
        EXPECT_EQ(DebugMode, s.bDebug);
    }
    EXPECT_TRUE(Trx.Sent.isEmpty());
    EXPECT_TRUE(Console->History().Items().isEmpty());
    DebugMode = before;
}

TEST_F(ConsoleTest, ClearKeysEmptyTheBoxAndCtrlUpRecallsSentTexts)
{
    Focus(Box);
    for (const char *text : {"AT+A", "AT+B"}) {
        Box->setPlainText(QString::fromLatin1(text));
        Action->trigger();
    }
    QTest::keyClick(Box, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(Box->toPlainText().isEmpty());
    QTest::keyClicks(Box, QStringLiteral("typing"));

    QTest::keyClick(Box, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Box->toPlainText(), QStringLiteral("AT+B"));
    QTest::keyClick(Box, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(Box, Qt::Key_Up, Qt::ControlModifier); // no older one: stays
    EXPECT_EQ(Box->toPlainText(), QStringLiteral("AT+A"));
    QTest::keyClick(Box, Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(Box, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Box->toPlainText(), QStringLiteral("typing"));
    // The recalled text is typed on at its end.
    QTest::keyClick(Box, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClicks(Box, QStringLiteral("=1"));
    EXPECT_EQ(Box->toPlainText(), QStringLiteral("AT+B=1"));

    Clear->click();
    EXPECT_TRUE(Box->toPlainText().isEmpty());
    EXPECT_EQ(Trx.Sent.size(), 2);
}

} // namespace
