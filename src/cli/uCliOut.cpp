/*
 * Gives the orvctl commands their shared output and lookup helpers. Lines are written as UTF-8,
 * and module text is escaped for a terminal. RunSequence waits on a session sequence inside a
 * nested event loop. Query lookup tries an exact match, then a case-insensitive one. JSON is
 * written compact and in the given order, and save lines of a parameter file yield their word.
 */
#include "cli/uCliOut.h"

#include "support/uProFun.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

void PrintLine(const QString &AsLine, FILE *AFile)
{
    std::fputs((AsLine + QLatin1Char('\n')).toUtf8().constData(), AFile);
}

QString PlainText(const QString &AsText)
{
    QString out;
    out.reserve(AsText.size());
    for (const QChar c : AsText) {
        // Doubling the backslash keeps an escape apart from literal text, e.g. a tab becomes \x09
        // and a real "\x09" becomes \\x09.
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString StatusName(TOrderStatus AStatus)
{
    switch (AStatus) {
    case osUnExecuted:
        return QStringLiteral("osUnExecuted");
    case osFailure:
        return QStringLiteral("osFailure");
    case osSuccess:
        return QStringLiteral("osSuccess");
    case osWaitResult:
        return QStringLiteral("osWaitResult");
    }
    return QString();
}

bool RunSequence(const std::function<bool(const TParamSession::TSeqEnd &AOnEnd)> &AStart)
{
    QEventLoop loop;
    bool done = false;
    bool ended = false;
    // The end callback may run inside AStart before it returns; ended then keeps exec from waiting
    // for a quit that already happened.
    const bool started = AStart([&](bool AbDone) {
        done = AbDone;
        ended = true;
        loop.quit();
    });
    if (started && !ended)
        loop.exec();
    return started && done;
}

TQueryOrder *FindQuery(const TOrders &AOrders, const QString &AsWord)
{
    if (TQueryOrder *exact = AOrders.FindQueryCmd(AsWord))
        return exact;
    for (int i = 0; i < AOrders.Count(); ++i) {
        TQueryOrder *query = OrderAs<TQueryOrder>(AOrders.GetItem(i));
        if (query && query->sCmdWord().compare(AsWord, Qt::CaseInsensitive) == 0)
            return query;
    }
    return nullptr;
}

QStringList QueriedValues(const TQueryOrder &AQuery)
{
    QStringList values;
    // Only the first value of each parameter is taken.
    for (int i = 0; i < AQuery.Params().Count(); ++i)
        values << AQuery.Params().GetItem(i)->GetParamValue(0);
    return values;
}

QString JsonText(const QJsonValue &AValue)
{
    // QJsonDocument serializes only arrays and objects, so the value is wrapped and the brackets
    // cut: ["a"] gives "a".
    const QByteArray array = QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1).chopped(1));
}

QString OrderedJsonObject(const QList<QPair<QString, QJsonValue>> &AMembers)
{
    QStringList members;
    for (const auto &[key, value] : AMembers)
        members << JsonText(key) + QLatin1Char(':') + JsonText(value);
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString SaveLineWord(const QString &AsLine)
{
    const qsizetype eq = AsLine.indexOf(QLatin1Char('='));
    // eq <= 3 rejects an empty word: "AT+=1" has eq 3, while "AT+BAUD=9600" has eq 7 and gives
    // "BAUD".
    if (eq <= 3 || !AsLine.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive))
        return QString();
    return AsLine.mid(3, eq - 3);
}

