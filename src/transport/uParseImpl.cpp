#include "transport/uParseImpl.h"

#include "support/uProFun.h"
#include "support/uPublic.h"

#include <QHash>

namespace {
const QStringList LineBreaks{QStringLiteral("\r"), QStringLiteral("\n")};

QString WithoutLineBreaks(const QString &AsText)
{
    return StrRemoveEach(AsText, LineBreaks);
}

} // namespace

TMultiOrderParse::TMultiOrderParse(const QString &AsSearchWord) : FsSearchWord(AsSearchWord) {}

TDevice *TMultiOrderParse::AddNewDev(TDevices &ADevs, const QString &AsText, const TrSocketBinding &ABinding)
{
    QString text = AsText;
    if (AnsiStartsWith(ToAnsi(text), ToAnsi(FsSearchWord)))
        text = StrRemoveAll(text, FsSearchWord);
    const QStringList fields = SplitByComma(text);
    if (fields.size() != 4)
        return nullptr;
    return ADevs.AddEx(fields[0], fields[1], fields[2], fields[3], ABinding);
}

QStringList TMultiOrderParse::SplitPacketLines(const QString &AsText)
{
    if (AsText.isEmpty())
        return {};
    return AsText.split(CRLF, Qt::KeepEmptyParts);
}

QVector<TOrder *> TMultiOrderParse::GetArrOrder(TOrders &AOrders, const QString &AsText)
{
    QVector<TOrder *> matched;
    // A CR LF cut between two packets (a serial chunk may end anywhere): the LF that starts this
    // packet completes the line break of the previous line, which ended in its CR. Left in, it
    // would begin the reply line and fail it.
    const bool splitLineBreak = AsText.startsWith(u'\n') && AOrders.sPriorRcv().endsWith(u'\r');
    const QStringList lines = SplitPacketLines(splitLineBreak ? AsText.mid(1) : AsText);
    if (lines.isEmpty())
        return matched;

    // The first order for each command text (CR and LF removed): a line goes to the first order
    // whose text the previous line echoed. The orders do not change during one packet.
    // Filled from the last order to the first, so the first order of a text wins.
    QHash<QString, TOrder *> byEcho;
    for (int i = AOrders.Count() - 1; i >= 0; --i) {
        TOrder *order = AOrders.GetItem(i);
        byEcho.insert(WithoutLineBreaks(order->sToSendText()), order);
    }

    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        const QString prior = WithoutLineBreaks(AOrders.sPriorRcv());
        if (TOrder *order = byEcho.value(prior)) {
            order->SetsNewRcv(line);
            matched << order;
        }
        AOrders.SetsPriorRcv(line);
    }
    return matched;
}

TOrderStatus TMultiOrderParse::GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams, const QString &AsText)
{
    const QString prefix = QStringLiteral("+%1:").arg(AOrder->sCmdWord());
    TOrderStatus status = osFailure;
    // A reply with another count of values than the command has parameters is no answer to it:
    // its values would land on the wrong parameters, or leave the others as they were. (A command
    // without parameters keeps none of its reply.)
    const QString values = StrRemoveEach(AsText, {prefix, QStringLiteral("\r"), QStringLiteral("\n")});
    if (AnsiStartsWith(ToAnsi(AsText), ToAnsi(prefix)) && (AParams.Count() == 0 || SplitValues(values).size() == AParams.Count())) {
        AParams.SetsParamsQueried(values);
        status = osSuccess;
    }
    AOrder->SetOrderStatus(status);
    return status;
}

TOrderStatus TMultiOrderParse::GetSaveOrder(TOrder *AOrder, const QString &AsText)
{
    const TOrderStatus status = AnsiStartsWith(ToAnsi(AsText), QByteArrayLiteral("OK")) ? osSuccess : osFailure;
    AOrder->SetOrderStatus(status);
    return status;
}
