// The shared transceiver: merging orders into packets, sending to the selected devices, and the
// reply dispatch, which must stop when a callback frees what it walks.

#include "recording_trx.h"

#include <gtest/gtest.h>

namespace {

// An order list written as a short code: "Q" a shown query, "q" a hidden one, "S" a save order.
void FillOrders(TOrders &AOrders, const QString &AsCode)
{
    for (int i = 0; i < AsCode.size(); ++i) {
        const QString word = QStringLiteral("C%1").arg(i);
        if (AsCode[i] == QLatin1Char('S'))
            AOrders.AddSave(word, QStringLiteral("1"));
        else
            AOrders.AddQuery(word)->SetbExpand(AsCode[i] == QLatin1Char('Q'));
    }
}

int IndexOf(TOrders &AOrders, const TOrder *AOrder)
{
    for (int i = 0; i < AOrders.Count(); ++i)
        if (AOrders.GetItem(i) == AOrder)
            return i;
    return -1;
}
} // namespace

// The packets the read sequence sends: texts merged up to the limit, hidden queries left out.
TEST(TrxPackets, MergesIncludedOrdersIntoPackets)
{
    const struct
    {
        const char *sOrders;
        uint16_t iMax;
        QStringList Packets;
        QVector<QVector<int>> Orders; // the indexes of each packet's orders
    } cases[] = {
        {"QQQQQ", 2, {QStringLiteral("AT+C0\rAT+C1\r"), QStringLiteral("AT+C2\rAT+C3\r"), QStringLiteral("AT+C4\r")},
         {{0, 1}, {2, 3}, {4}}},
        {"QQQ", 1, {QStringLiteral("AT+C0\r"), QStringLiteral("AT+C1\r"), QStringLiteral("AT+C2\r")}, {{0}, {1}, {2}}},
        {"QQQ", 0, {QStringLiteral("AT+C0\rAT+C1\rAT+C2\r")}, {{0, 1, 2}}},
        {"QQq", 5, {QStringLiteral("AT+C0\rAT+C1\r")}, {{0, 1}}},
        {"QqQq", 2, {QStringLiteral("AT+C0\rAT+C2\r")}, {{0, 2}}},
        {"qqq", 1, {}, {}},
        {"qSqS", 1, {QStringLiteral("AT+C1=1\r"), QStringLiteral("AT+C3=1\r")}, {{1}, {3}}},
        {"", 1, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sOrders) + " max " + std::to_string(c.iMax));
        TOrders orders;
        FillOrders(orders, QString::fromLatin1(c.sOrders));
        QStringList texts;
        QVector<QVector<int>> indexes;
        for (const TrOrderPacket &packet : OrderPackets(orders, c.iMax)) {
            texts << packet.sText;
            indexes << QVector<int>{};
            for (TOrder *order : packet.Orders)
                indexes.back() << IndexOf(orders, order);
        }
        EXPECT_EQ(texts, c.Packets);
        EXPECT_EQ(indexes, c.Orders);
        // Building the packets sends nothing and marks nothing.
        for (int i = 0; i < orders.Count(); ++i)
            EXPECT_EQ(orders.GetItem(i)->OrderStatus(), osUnExecuted) << "order " << i;
    }
}

// A reply callback that rebuilds the orders (the window reading again on the first result) ends
// the dispatch of that reply: its later lines find their orders gone.
TEST(TrxDispatch, StopsWhenAReplyCallbackRebuildsTheOrders)
{
    for (const bool rebuild : {false, true}) {
        SCOPED_TRACE(rebuild ? "orders rebuilt by the first callback" : "orders kept");
        TRecordingTrx trx(nullptr);
        TDevice *dev = trx.AddDevice(QStringLiteral("0A1B2C3D4E5F"));
        FillOrders(dev->Orders(), QStringLiteral("QQ"));
        for (int i = 0; i < dev->Orders().Count(); ++i)
            dev->Orders().GetItem(i)->SetOrderStatus(osWaitResult);
        int replies = 0;
        trx.RegisterOnRcvQuery([&](TDevice *ADev, TQueryOrder *) {
            ++replies;
            if (rebuild)
                ADev->Orders().Clear();
        });
        trx.PerformParseOrder(dev, QStringLiteral("AT+C0\r\r\n+C0:1\r\nAT+C1\r\r\n+C1:2\r\n"));
        EXPECT_EQ(replies, rebuild ? 1 : 2);
    }
}

TEST(TrxSend, SingleOrderKeepsItsStatusAndRawTextGoesToSelectedDevices)
{
    TRecordingTrx trx(nullptr);
    TDevice *a = trx.AddDevice(QStringLiteral("0A1B2C3D4E52"));
    trx.AddDevice(QStringLiteral("0A1B2C3D4E53"), false);
    TQueryOrder *q = a->Orders().AddQuery(QStringLiteral("WANN"));
    trx.SendOrderToDev(a, q);
    EXPECT_EQ(q->OrderStatus(), osUnExecuted);
    trx.SendOrderToDevs(q);
    trx.SendStrToDevs(QStringLiteral("AT+Z\r"));
    // Only to the ticked device.
    EXPECT_EQ(trx.Sent, (QStringList{TRecordingTrx::Line(a, QStringLiteral("AT+WANN\r")),
                                     TRecordingTrx::Line(a, QStringLiteral("AT+WANN\r")),
                                     TRecordingTrx::Line(a, QStringLiteral("AT+Z\r"))}));
}

TEST(TrxDispatch, TextMatchingNoOrderCallsNoCallback)
{
    TRecordingTrx trx(nullptr);
    TDevice *dev = trx.AddDevice(QStringLiteral("0A1B2C3D4E5F"));
    FillOrders(dev->Orders(), QStringLiteral("QS"));
    int calls = 0;
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { ++calls; });
    trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *) { ++calls; });
    trx.RegisterOnNewDev([&](TDevice *) { ++calls; });
    trx.PerformParseOrder(dev, QStringLiteral("+C0:1\r\nOK\r\nAT+C9\r\r\n+C9:1\r\n"));
    trx.PerformParseSearch(QStringLiteral("garbage"), TrSocketBinding{});
    EXPECT_EQ(calls, 0);

    trx.PerformParseOrder(dev, QStringLiteral("AT+C1=1\r\r\nOK\r\n"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dev->Orders().GetItem(1)->OrderStatus(), osSuccess);
}
