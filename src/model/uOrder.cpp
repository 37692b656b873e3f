/*
 * Builds the orders of one device's list and keeps each order's transmit text in step with its
 * command word. Each order kind has one static class record pairing a name with a factory;
 * TOrders::AddEx creates an order through a record and stores that record in it, and OrderAs and
 * FindQueryCmd recognise a kind only by comparing the stored record. Clear expires the list's life
 * token, frees the orders and forgets the last reply line.
 */
#include "model/uOrder.h"

namespace {
// Factory for one kind: constructs a T bound to the list that will own it.
template <class T> std::unique_ptr<TOrder> CreateOrder(TOrders &ACollection)
{
    return std::make_unique<T>(ACollection);
}
const TOrderClassInfo OrderClassInfo{"TOrder", &CreateOrder<TOrder>};
const TOrderClassInfo SearchOrderClassInfo{"TSearchOrder", &CreateOrder<TSearchOrder>};
const TOrderClassInfo QueryOrderClassInfo{"TQueryOrder", &CreateOrder<TQueryOrder>};
const TOrderClassInfo SaveOrderClassInfo{"TSaveOrder", &CreateOrder<TSaveOrder>};
const TOrderClassInfo ManagerOrderClassInfo{"TManagerOrder", &CreateOrder<TManagerOrder>};
} // namespace

TOrder::TOrder(TOrders &ACollection) : FCollection(ACollection) {}

// Each Class returns the address of its own static record, fixed for the whole run, so kinds
// compare by pointer.
TOrderClass TOrder::Class() { return &OrderClassInfo; }
TOrderClass TSearchOrder::Class() { return &SearchOrderClassInfo; }
TOrderClass TQueryOrder::Class() { return &QueryOrderClassInfo; }
TOrderClass TSaveOrder::Class() { return &SaveOrderClassInfo; }
TOrderClass TManagerOrder::Class() { return &ManagerOrderClassInfo; }

void TSearchOrder::SetsSearchWord(const QString &v)
{
    FsSearchWord = v;
    // Each setter of a word also rewrites the transmit text, so the two cannot drift apart.
    SetsToSendText(EncodeToSend(v));
}

QString TQueryOrder::EncodeToSend(const QString &AsCmdWord)
{
    // For the word VER this gives "AT+VER\r".
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('\r');
}

QString TQueryOrder::GetCmdRowName(const QString &AsCmdWord)
{
    return QStringLiteral("cxGrid_Cmd_") + AsCmdWord;
}

void TQueryOrder::SetsCmdWord(const QString &v)
{
    FsCmdWord = v;
    SetsToSendText(EncodeToSend(v));
}

QString TSaveOrder::EncodeToSend(const QString &AsCmdWord, const QString &AsParams)
{
    // With word X and parameters "1,2" this gives "AT+X=1,2\r".
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('=') + AsParams + QLatin1Char('\r');
}

void TSaveOrder::SetCmdParams(const QString &AsCmdWord, const QString &AsParams)
{
    FsCmdWord = AsCmdWord;
    FParams.SetsParamsChanged(AsParams);
    SetsToSendText(EncodeToSend(AsCmdWord, AsParams));
}

QString TManagerOrder::EncodeToSend(const QString &AsCmdWord)
{
    return QStringLiteral("AT+") + AsCmdWord + QLatin1Char('\r');
}

void TManagerOrder::SetsCmdWord(const QString &v)
{
    FsCmdWord = v;
    SetsToSendText(EncodeToSend(v));
}

TOrder *TOrders::AddEx(TOrderClass AOrderClass)
{
    FItems.push_back(AOrderClass->Create(*this));
    TOrder *order = FItems.back().get();
    // The factory does not set the class; without this the order keeps a null class and OrderAs
    // accepts it as no kind.
    order->SetOrderClass(AOrderClass);
    return order;
}

TQueryOrder *TOrders::AddQuery(const QString &AsCmdWord)
{
    // The cast holds because AddEx built this order from TQueryOrder's record.
    auto *order = static_cast<TQueryOrder *>(AddEx(TQueryOrder::Class()));
    order->SetsCmdWord(AsCmdWord);
    return order;
}

TSaveOrder *TOrders::AddSave(const QString &AsCmdWord, const QString &AsParams)
{
    auto *order = static_cast<TSaveOrder *>(AddEx(TSaveOrder::Class()));
    order->SetCmdParams(AsCmdWord, AsParams);
    return order;
}

TQueryOrder *TOrders::FindQueryCmd(const QString &AsCmdWord) const
{
    for (const auto &item : FItems) {
        auto *query = OrderAs<TQueryOrder>(item.get());
        // Orders of other kinds yield null from OrderAs and are passed over; the word compares
        // case-sensitively.
        if (query && query->sCmdWord() == AsCmdWord)
            return query;
    }
    return nullptr;
}

void TOrders::Clear()
{
    FLife.Renew();
    FItems.clear();
    // A rebuilt list starts its echo matching afresh.
    FsPriorRcv.clear();
}
