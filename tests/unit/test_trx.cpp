// The shared transceiver: merging orders into packets, sending to the selected devices, the reply
// dispatch, and a batch send that must stop when what it walks is freed during one of its pauses.

#include "recording_trx.h"

#include <QTimer>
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
} // namespace

TEST(TrxBatch, MergesIncludedOrdersIntoPackets)
{
    const struct
    {
        const char *sOrders;
        uint16_t iMax;
        QStringList Packets;
    } cases[] = {
        {"QQQQQ", 2, {QStringLiteral("AT+C0\rAT+C1\r"), QStringLiteral("AT+C2\rAT+C3\r"), QStringLiteral("AT+C4\r")}},
        {"QQQ", 1, {QStringLiteral("AT+C0\r"), QStringLiteral("AT+C1\r"), QStringLiteral("AT+C2\r")}},
        {"QQQ", 0, {QStringLiteral("AT+C0\rAT+C1\rAT+C2\r")}},
        {"QQq", 5, {QStringLiteral("AT+C0\rAT+C1\r")}},
        {"QqQq", 2, {QStringLiteral("AT+C0\rAT+C2\r")}},
        {"qqq", 1, {}},
        {"qSqS", 1, {QStringLiteral("AT+C1=1\r"), QStringLiteral("AT+C3=1\r")}},
        {"", 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sOrders) + " max " + std::to_string(c.iMax));
        TRecordingTrx trx(nullptr);
        TDevice *dev = trx.AddDevice(QStringLiteral("0A1B2C3D4E5F"));
        FillOrders(dev->Orders(), QString::fromLatin1(c.sOrders));
        trx.SendOrdersToDev(dev, dev->Orders(), c.iMax, 0);
        EXPECT_EQ(trx.Texts(), c.Packets);
        for (int i = 0; i < dev->Orders().Count(); ++i) {
            TOrder *o = dev->Orders().GetItem(i);
            const bool included = c.sOrders[i] != 'q';
            EXPECT_EQ(o->OrderStatus(), included ? osWaitResult : osUnExecuted) << "order " << i;
        }
    }
}

TEST(TrxBatch, RepliesArrivingDuringThePauseAreParsedBeforeTheNextPacket)
{
    TRecordingTrx trx(nullptr);
    TDevice *dev = trx.AddDevice(QStringLiteral("0A1B2C3D4E5F"));
    FillOrders(dev->Orders(), QStringLiteral("QQ"));
    TOrder *first = dev->Orders().GetItem(0);
    std::vector<TOrderStatus> firstStatusAtSend;
    trx.AfterSend = [&](TDevice *ADev, const QString &AsStr) {
        firstStatusAtSend.push_back(first->OrderStatus());
        // The module answers a moment later: through the event loop, as a datagram would.
        const QString word = AsStr.mid(3).chopped(1); // "AT+" word CR
        QTimer::singleShot(0, &trx, [&trx, ADev, AsStr, word] {
            trx.PerformParseOrder(ADev, AsStr + QStringLiteral("\r\n+%1:1\r\n").arg(word));
        });
    };
    int replies = 0;
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { ++replies; });
    trx.SendOrdersToDev(dev, dev->Orders(), 1, 50);
    // The first reply was handled during the first pause, before the second packet left.
    EXPECT_EQ(firstStatusAtSend, (std::vector<TOrderStatus>{osWaitResult, osSuccess}));
    EXPECT_EQ(replies, 2);
}

TEST(TrxBatch, StopsWhenWhatItWalksIsFreedDuringAPause)
{
    // Each case frees something from a timer that fires during the first pause, as a search or a
    // new read started by the user would. Under AddressSanitizer any later use of it would show.
    const struct
    {
        const char *sName;
        std::function<void(TRecordingTrx *&ATrx, TDevice *ADev)> Free;
    } cases[] = {
        {"registry cleared", [](TRecordingTrx *&ATrx, TDevice *) { ATrx->Search(); }},
        {"orders rebuilt", [](TRecordingTrx *&, TDevice *ADev) { ADev->Orders().Clear(); }},
        {"transceiver freed", [](TRecordingTrx *&ATrx, TDevice *) {
             delete ATrx;
             ATrx = nullptr;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sName);
        auto *trx = new TRecordingTrx(nullptr);
        TDevice *dev = trx->AddDevice(QStringLiteral("0A1B2C3D4E5F"));
        FillOrders(dev->Orders(), QStringLiteral("QQQQ"));
        int sends = 0;
        trx->AfterSend = [&sends](TDevice *, const QString &) { ++sends; };
        QTimer::singleShot(0, [&] { c.Free(trx, dev); });
        trx->SendOrdersToDev(dev, dev->Orders(), 1, 200);
        EXPECT_EQ(sends, 1);
        delete trx;
    }
}

TEST(TrxBatch, StopsWhenAReplyCallbackRebuildsTheOrders)
{
    TRecordingTrx trx(nullptr);
    TDevice *dev = trx.AddDevice(QStringLiteral("0A1B2C3D4E5F"));
    FillOrders(dev->Orders(), QStringLiteral("QQQ"));
    // The module answers at once; the window reacts to the first result by reading again.
    trx.AfterSend = [&](TDevice *ADev, const QString &AsStr) {
        trx.PerformParseOrder(ADev, AsStr + QStringLiteral("\r\n+C0:1\r\n+C0:2\r\n"));
    };
    int replies = 0;
    trx.RegisterOnRcvQuery([&](TDevice *ADev, TQueryOrder *) {
        ++replies;
        ADev->Orders().Clear();
    });
    trx.SendOrdersToDev(dev, dev->Orders(), 1, 0);
    EXPECT_EQ(trx.Sent.size(), 1);
    EXPECT_EQ(replies, 1); // the second reply line found its order gone
}

TEST(TrxBatch, SendsToEverySelectedDeviceInTurn)
{
    TRecordingTrx trx(nullptr);
    TOrders orders;
    FillOrders(orders, QStringLiteral("QqS"));
    trx.AddDevice(QStringLiteral("0A1B2C3D4E51"), false);
    trx.SendOrdersToDevs(orders, 1, 0);
    EXPECT_TRUE(trx.Sent.isEmpty());

    trx.AddDevice(QStringLiteral("0A1B2C3D4E52"));
    trx.AddDevice(QStringLiteral("0A1B2C3D4E53"));
    trx.SendOrdersToDevs(orders, 1, 0);
    const QStringList expected{
        QStringLiteral("0A1B2C3D4E52: AT+C0\r"), QStringLiteral("0A1B2C3D4E52: AT+C2=1\r"),
        QStringLiteral("0A1B2C3D4E53: AT+C0\r"), QStringLiteral("0A1B2C3D4E53: AT+C2=1\r")};
    EXPECT_EQ(trx.Sent, expected);

    // A search during the first device's batch ends the whole round.
    trx.Sent.clear();
    QTimer::singleShot(0, [&] { trx.Search(); });
    trx.SendOrdersToDevs(orders, 1, 200);
    EXPECT_EQ(trx.Sent.size(), 1);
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
