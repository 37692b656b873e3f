// The sequence engine on a clock of the test's own: what goes out when, pauses and waits with
// their deadlines, and a sequence that stops when its device is freed.

#include "session/uSequence.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

// Lets gtest print QString values, and QStringList elements, as quoted text in failure messages.
void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

namespace {

// What the driver does next, as a script: start, let the clock reach a time and fire the timer,
// or report an event (a reply) at a time.
enum TAct : uint8_t { aStart, aTimer, aPoll, aFree };

struct TrAct
{
    // What the driver does at this step of the script.
    TAct Act;
    // The clock value given to the sequence; it is also the time stamped on anything sent after
    // this step.
    qint64 iNowMs = 0;
};

// Runs the script and returns what went out, each as "time target text".
QStringList Drive(TSequence &ASeq, const std::vector<TrAct> &AScript, const std::function<void()> &AFree = {})
{
    // Each line reads "time target text", such as "80 ticked 2". An empty text leaves a trailing
    // space, as in "0 search ".
    QStringList log;
    for (const TrAct &a : AScript) {
        switch (a.Act) {
        case aStart:
            ASeq.Start(a.iNowMs);
            break;
        case aTimer:
            ASeq.HandleTimer(a.iNowMs);
            break;
        case aPoll:
            ASeq.Poll(a.iNowMs);
            break;
        case aFree:
            // aFree runs the caller's callback and sends nothing itself; it is how a script sets a
            // reply flag or clears the device registry at a given time.
            AFree();
            break;
        }
        // Output is taken after every action, so each text is logged with the time of the action
        // that released it.
        for (const TrSeqSend &out : ASeq.TakeOutput()) {
            const QString to = out.Target == stTicked ? QStringLiteral("ticked")
                               : out.Target == stLine ? QStringLiteral("line")
                               : out.Target == stSearch ? QStringLiteral("search")
                                                        : out.Dev->DsName();
            log << QStringLiteral("%1 %2 %3").arg(a.iNowMs).arg(to, out.sText);
        }
    }
    return log;
}

TEST(Sequence, TextsGoOutAtTheirTimesWithThePausesBetween)
{
    TDevices devs;
    TDevice *a = devs.AddEx(QStringLiteral("10.0.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"), QString(), {});
    bool replied = false;
    const struct
    {
        const char *sName;
        std::function<void(TSequence &S)> Build;
        std::vector<TrAct> Script;
        QStringList Sent;
    } cases[] = {
        {"pauses after each send; the timer before a deadline does nothing",
         [&](TSequence &S) {
             // Trace: start at 0 sends "1" and sets the deadline to 80. The timer at 79 does
             // nothing. At 80 "2" goes and the deadline becomes 160. The timer at 150 does
             // nothing, and the late timer at 165 sends "3". A timer after the last step sends
             // nothing.
             S.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("1"), 80));
             S.Add(TrSeqStep::Send(stTicked, nullptr, QStringLiteral("2"), 80));
             S.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("3")));
         },
         {{aStart, 0}, {aTimer, 79}, {aTimer, 80}, {aTimer, 150}, {aTimer, 165}, {aTimer, 165}},
         {QStringLiteral("0 A 1"), QStringLiteral("80 ticked 2"), QStringLiteral("165 line 3")}},
        {"no pause: the next step goes at the next timer, without waiting",
         [&](TSequence &S) {
             // "+++" at 5 holds until 305. Each timer runs one step, so "a" and "b" need separate
             // timers even at the same time.
             S.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("+++"), 300));
             S.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("a")));
             S.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("b")));
         },
         {{aStart, 5}, {aTimer, 304}, {aTimer, 305}, {aTimer, 305}, {aTimer, 305}},
         {QStringLiteral("5 line +++"), QStringLiteral("305 line a"), QStringLiteral("305 line b")}},
        {"a wait ends with its condition, polled after an event",
         [&](TSequence &S) {
             // The timer at 0 enters the wait, and the poll at 10 finds no reply. The reply
             // arrives at 20, but the timer at 30 sends nothing; the poll at 40 ends the wait, and
             // the timer at 40 sends "next".
             S.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("q")));
             S.Add(TrSeqStep::Wait([&] { return replied; }, 500));
             S.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("next")));
         },
         {{aStart, 0}, {aTimer, 0}, {aPoll, 10}, {aFree, 20}, {aTimer, 30}, {aPoll, 40}, {aTimer, 40}},
         {QStringLiteral("0 A q"), QStringLiteral("40 A next")}},
        {"a wait after a text looks at its condition only once the text went out",
         [&](TSequence &S) {
             // The reply is set at 0, after the search went out; the timer at 0 then finds the
             // condition true and ends the wait, and the next timer sends "found".
             S.Add(TrSeqStep::Send(stSearch, nullptr, QString()));
             S.Add(TrSeqStep::Wait([&] { return replied; }, 500));
             S.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("found")));
         },
         {{aStart, 0}, {aFree, 0}, {aTimer, 0}, {aTimer, 0}},
         {QStringLiteral("0 search "), QStringLiteral("0 A found")}},
        {"a wait ends at its deadline when its condition never holds",
         [&](TSequence &S) {
             // The wait starts at 0 with a 500 ms limit. The timer at 499 is early, the timer at
             // 500 ends the wait, and a further timer sends "after".
             S.Add(TrSeqStep::Wait([] { return false; }, 500));
             S.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("after")));
         },
         {{aStart, 0}, {aTimer, 499}, {aTimer, 500}, {aTimer, 500}},
         {QStringLiteral("500 A after")}},
        {"a turn decides the steps after it from what came back, and may end in another turn",
         [&](TSequence &S) {
             // A turn is replaced by the steps it returns and takes no timer of its own. The first
             // timer at 10 runs the turn and sends "yes". The second runs the empty turn, then the
             // nested one, and sends "last".
             S.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("q")));
             S.Add(TrSeqStep::Wait([&] { return replied; }, 500));
             S.Add(TrSeqStep::Turn([&] {
                 return std::vector<TrSeqStep>{
                     TrSeqStep::Send(stDevice, a, replied ? QStringLiteral("yes") : QStringLiteral("no")),
                     TrSeqStep::Turn([] { return std::vector<TrSeqStep>{}; }),
                     TrSeqStep::Turn([&] { return std::vector<TrSeqStep>{TrSeqStep::Send(stDevice, a, QStringLiteral("last"))}; })};
             }));
         },
         {{aStart, 0}, {aTimer, 0}, {aFree, 10}, {aPoll, 10}, {aTimer, 10}, {aTimer, 10}},
         {QStringLiteral("0 A q"), QStringLiteral("10 A yes"), QStringLiteral("10 A last")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        replied = false;
        TSequence seq;
        c.Build(seq);
        // In these scripts aFree sets replied.
        EXPECT_EQ(Drive(seq, c.Script, [&] { replied = true; }), c.Sent);
        // Every case must finish done with no deadline left, shown as -1.
        EXPECT_EQ(seq.State(), ssDone);
        EXPECT_EQ(seq.Deadline(), -1);
    }
}

TEST(Sequence, AFreedDeviceStopsTheSequenceBeforeItsStep)
{
    TDevices devs;
    TDevice *a = devs.AddEx(QStringLiteral("10.0.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"), QString(), {});
    TDevice *b = devs.AddEx(QStringLiteral("10.0.0.3"), QStringLiteral("B"), QStringLiteral("0A0000000002"), QString(), {});
    TSequence seq;
    seq.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("to a"), 80));
    seq.Add(TrSeqStep::Send(stDevice, b, QStringLiteral("to b"), 80));
    seq.Add(TrSeqStep::Send(stTicked, nullptr, QStringLiteral("to all")));
    // A search clears the registry during the first pause; b is never touched.
    EXPECT_EQ(Drive(seq, {{aStart, 0}, {aFree, 40}, {aTimer, 80}}, [&] { devs.Clear(); }),
              QStringList{QStringLiteral("0 A to a")});
    // Clearing the registry while a is pausing stops the sequence at the next timer, before any
    // text goes to b or to the ticked devices.
    EXPECT_EQ(seq.State(), ssStopped);
    EXPECT_EQ(seq.Deadline(), -1);
}

TEST(Sequence, AStepsHookRunsAsItsTextGoesAndStopsTheSequenceWhenItsOrdersAreGone)
{
    TDevices devs;
    TDevice *a = devs.AddEx(QStringLiteral("10.0.0.2"), QStringLiteral("A"), QStringLiteral("0A0000000001"), QString(), {});
    bool ordersAlive = true;
    QStringList marked;
    // mark returns the hook itself. AsWhat is copied into it because the parameter is gone by the
    // time the hook runs; the flag and list are shared by reference so the test can change and
    // read them.
    const auto mark = [&](const QString &AsWhat) {
        return [&, AsWhat] {
            if (ordersAlive)
                marked << AsWhat;
            return ordersAlive;
        };
    };
    TSequence seq;
    seq.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("1"), 50, mark(QStringLiteral("1"))));
    seq.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("2"), 50, mark(QStringLiteral("2"))));
    seq.Add(TrSeqStep::Send(stDevice, a, QStringLiteral("3"), 50, mark(QStringLiteral("3"))));
    seq.Start(0);
    // Discards the first text so that Drive below sees only later sends.
    seq.TakeOutput();
    // The hook runs when its own text goes out, not when the step is added.
    EXPECT_EQ(marked, QStringList{QStringLiteral("1")}); // not the texts still to come
    EXPECT_EQ(Drive(seq, {{aTimer, 50}}), QStringList{QStringLiteral("50 A 2")});
    EXPECT_EQ(marked, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    ordersAlive = false; // a newer read rebuilt them during the pause
    // With the hook returning false, "3" never goes out and the sequence stops.
    EXPECT_EQ(Drive(seq, {{aTimer, 100}}), QStringList{});
    EXPECT_EQ(seq.State(), ssStopped);
}

TEST(Sequence, TheTransportsPauseComesBeforeTheStepsOwn)
{
    TSequence seq;
    seq.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("+++"), 300));
    seq.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("a")));
    seq.Start(0);
    ASSERT_EQ(seq.TakeOutput().size(), 1u);
    // The serial line's write returned at 5 and owes 200 ms before anything else.
    seq.OutputSent(5, 200);
    EXPECT_EQ(seq.Deadline(), 505);
    // One millisecond short of the deadline, so nothing goes.
    seq.HandleTimer(504);
    EXPECT_TRUE(seq.TakeOutput().empty());
    seq.HandleTimer(505);
    const std::vector<TrSeqSend> out = seq.TakeOutput();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().sText, QStringLiteral("a"));
}

// A pause of zero or less after a text is no pause of its own: the transport's still comes
// whole (a negative SendOrdersDelayMs once cancelled the serial line's 200 ms).
TEST(Sequence, APauseOfZeroOrLessLeavesTheTransportsPauseWhole)
{
    for (const int pause : {0, -1, -1000}) {
        TSequence seq;
        seq.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("AT+UART\r"), pause));
        seq.Add(TrSeqStep::Send(stLine, nullptr, QStringLiteral("AT+MID\r"), pause));
        seq.Start(0);
        ASSERT_EQ(seq.TakeOutput().size(), 1u);
        seq.OutputSent(5, 200);
        // With 0, -1 or -1000 the deadline is 5 + 200 = 205: a non-positive pause adds nothing and
        // takes nothing away.
        EXPECT_EQ(seq.Deadline(), 205) << pause;
        seq.HandleTimer(204);
        EXPECT_TRUE(seq.TakeOutput().empty()) << pause;
        seq.HandleTimer(205);
        EXPECT_EQ(seq.TakeOutput().size(), 1u) << pause;
    }
}

} // namespace
