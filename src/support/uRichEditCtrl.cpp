#include "support/uRichEditCtrl.h"

#include <QDateTime>

#include <limits>

namespace {
bool InFilter(TsetHeadType AFilter, TeHeadType AItem)
{
    return (AFilter & (1u << AItem)) != 0;
}

QString HexAscTag(THexAscType aHat)
{
    switch (aHat) {
    case haHex:
        return QStringLiteral("[Hex]");
    case haAsc:
        return QStringLiteral("[Asc]");
    default:
        return QString();
    }
}

// Appends AiValue with AiWidth decimal digits, zero-filled: the head's date and time are built
// without parsing a format for every entry.
void AppendDigits(QString &AsOut, int AiValue, int AiWidth)
{
    char16_t digits[4];
    for (int i = AiWidth - 1; i >= 0; --i) {
        digits[i] = char16_t(u'0' + AiValue % 10);
        AiValue /= 10;
    }
    AsOut.append(reinterpret_cast<const QChar *>(digits), AiWidth);
}

// The local date and time now. Converting to local time costs microseconds, more than the rest of
// an entry, so each thread converts once per second and adds the milliseconds within it.
void LocalNow(QDate &ADate, QTime &ATime)
{
    struct TLocalSecond
    {
        qint64 iSecond = std::numeric_limits<qint64>::min();
        QDate Date;
        QTime Time;
    };
    thread_local TLocalSecond cached;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms / 1000;
    if (second != cached.iSecond) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
        cached = {second, local.date(), local.time()};
    }
    ADate = cached.Date;
    ATime = cached.Time.addMSecs(int(ms - second * 1000)); // within the second: never past midnight
}

// Resumes repainting of the box when an entry is done, however it ended.
class TUpdateScope
{
public:
    explicit TUpdateScope(IRichEditBox &ABox) : FBox(ABox) { FBox.BeginUpdate(); }
    ~TUpdateScope()
    {
        try {
            FBox.EndUpdate();
        } catch (...) {
        }
    }
    TUpdateScope(const TUpdateScope &) = delete;
    TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
    IRichEditBox &FBox;
};
} // namespace

TRichEditCtrl::TRichEditCtrl(IRichEditBox *AOwner, const QString &aWhois)
    : FEdt(AOwner), FEdtAlive(AOwner ? AOwner->LifeWatch() : TLifeToken::TWatch()), FWhois(aWhois)
{
}

QString TRichEditCtrl::LineTypeHead(TeLineType aLineType)
{
    switch (aLineType) {
    case ltTx:
        return QStringLiteral("Tx ->");
    case ltRxOk:
    case ltRxErr:
    case ltRxOther:
        return QStringLiteral("Rx <-");
    case ltHint:
        return QStringLiteral("Hint");
    case ltWarn:
        return QStringLiteral("Warn");
    case ltOk:
        return QStringLiteral("Success");
    case ltCustom:
        return QStringLiteral("Custom");
    }
    return QString();
}

QString TRichEditCtrl::BuildHead(TeLineType aLineType, const QString &asWhois, THexAscType aHat) const
{
    QString head = QStringLiteral(">");
    if (InFilter(FHeadFilter, htNull))
        return head;
    if (InFilter(FHeadFilter, htLineType))
        head += QLatin1Char('[') + LineTypeHead(aLineType) + QLatin1Char(']');
    if (!asWhois.isEmpty() && InFilter(FHeadFilter, htWhois))
        head += QLatin1Char('[') + asWhois + QLatin1Char(']');
    // One clock reading for date and time, so an entry at midnight cannot mix two days.
    QDate date;
    QTime time;
    LocalNow(date, time);
    if (InFilter(FHeadFilter, htDate)) {
        head += QLatin1Char('[');
        AppendDigits(head, date.year(), 4);
        head += QLatin1Char('-');
        AppendDigits(head, date.month(), 2);
        head += QLatin1Char('-');
        AppendDigits(head, date.day(), 2);
        head += QLatin1Char(']');
    }
    if (InFilter(FHeadFilter, htTime)) {
        head += QLatin1Char('[');
        AppendDigits(head, time.hour(), 2);
        head += QLatin1Char(':');
        AppendDigits(head, time.minute(), 2);
        head += QLatin1Char(':');
        AppendDigits(head, time.second(), 2);
        head += QLatin1Char(':');
        AppendDigits(head, time.msec(), 3);
        head += QLatin1Char(']');
    }
    if (InFilter(FHeadFilter, htHexAscType))
        head += HexAscTag(aHat);
    return head;
}

void TRichEditCtrl::AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois, THexAscType aHat,
                            const QString &asMd)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The box may have been destroyed before its controllers; they then write nothing.
    if (!FEdt || FEdtAlive.expired())
        return;
    try {
        TUpdateScope update(*FEdt);
        if (FEdt->LineCount() > MaxLineCount)
            FEdt->Clear();

        const QString head = BuildHead(aLineType, asWhois, aHat);
        if (head.size() > 1)
            FEdt->AppendLine(head, {aLineType, lpHead, aHat}, FHeadFontSize);

        // CR LF, CR and LF each end a line; a break at the end leaves an empty last line.
        const QString msg = asMd + asMsg;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= msg.size(); ++i) {
            if (i < msg.size() && msg[i] != QLatin1Char('\r') && msg[i] != QLatin1Char('\n'))
                continue;
            FEdt->AppendLine(msg.mid(start, i - start), {aLineType, lpMsg, aHat}, FMsgFontSize);
            if (i + 1 < msg.size() && msg[i] == QLatin1Char('\r') && msg[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }

        FEdt->ScrollToEnd();
    } catch (...) {
        // A log entry that cannot be written is dropped: logging never disturbs its caller.
    }
}

void TRichEditCtrl::AddTx(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    AddLine(asMd + sStr, ltTx, FWhois, aHat);
}

void TRichEditCtrl::AddRxOk(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    AddLine(asMd + sStr, ltRxOk, FWhois, aHat);
}

void TRichEditCtrl::AddWarn(const QString &sStr, const QString &aTmpWhois, const QString &asMd)
{
    AddLine(asMd + sStr, ltWarn, aTmpWhois.isEmpty() ? FWhois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddHint(const QString &sStr, const QString &aTmpWhois, const QString &asMd)
{
    AddLine(asMd + sStr, ltHint, aTmpWhois.isEmpty() ? FWhois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddOk(const QString &sStr, const QString &aTmpWhois, const QString &asMd)
{
    AddLine(asMd + sStr, ltOk, aTmpWhois.isEmpty() ? FWhois : aTmpWhois, haUnknow);
}
