#pragma once
// The mouse and key input a window received, for tests that click quickly into a running exchange
// and must know that each click came while it ran.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

// Every mouse button release inside one of the watched widgets and every Return typed into the
// focused widget, as the window received them, each with whether a sequence was running at that
// moment.
class TInputLog : public QObject
{
public:
    struct TrInput
    {
        QString sWhat;
        bool bBusy;
    };

    explicit TInputLog(std::function<bool()> ABusy) : FBusy(std::move(ABusy)) { qApp->installEventFilter(this); }
    ~TInputLog() override { qApp->removeEventFilter(this); }

    // A release on AWidget or on any widget inside it counts as AsName.
    void Watch(QWidget *AWidget, const QString &AsName) { FNames.append({AWidget, AsName}); }
    const QVector<TrInput> &Inputs() const { return FInputs; }
    // The inputs by name, in the order they came.
    QString Names() const
    {
        QStringList names;
        for (const TrInput &input : FInputs)
            names << input.sWhat;
        return names.join(QLatin1String(", "));
    }
    // The inputs after the first (the one that starts the sequence) that found none running.
    QStringList Idle() const
    {
        QStringList idle;
        for (qsizetype i = 1; i < FInputs.size(); ++i)
            if (!FInputs.at(i).bBusy)
                idle << QStringLiteral("%1 (input %2)").arg(FInputs.at(i).sWhat).arg(i);
        return idle;
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (!AEvent->spontaneous())
            return false;
        if (AEvent->type() == QEvent::MouseButtonRelease) {
            // Counted once, where it arrives first: at the widget under the pointer, which passes
            // it on to its parents when it does not take it.
            auto *widget = qobject_cast<QWidget *>(AWatched);
            const QPoint at = static_cast<QMouseEvent *>(AEvent)->globalPosition().toPoint();
            if (!widget || QApplication::widgetAt(at) != widget)
                return false;
            for (const auto &[watched, name] : std::as_const(FNames))
                if (watched == widget || watched->isAncestorOf(widget)) {
                    FInputs.append({name, FBusy()});
                    break;
                }
        } else if (AEvent->type() == QEvent::KeyPress && AWatched == QApplication::focusWidget() &&
                 static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Return)
            FInputs.append({QStringLiteral("Return in %1").arg(QLatin1String(AWatched->metaObject()->className())), FBusy()});
        return false;
    }

private:
    std::function<bool()> FBusy;
    QVector<QPair<QWidget *, QString>> FNames;
    QVector<TrInput> FInputs;
};
