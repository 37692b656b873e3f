/*
 * Checks the order model against the texts and states it must produce. It covers the AT text of
 * each order kind and a new query's starting state. It shows that an order's kind comes from the
 * class it was added with, not from its text. It also covers finding the first query by its exact
 * command word, a parameter's indexed values, how a reply's values are spread over parameters, and
 * what Clear resets. The orders come from TOrders' Add methods, which return the order they
 * appended, so each test reads its results straight off that pointer.
 */
#include "model/uDevice.h"
#include "model/uOrder.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(Orders, AtTextsOfEveryKind)
{
    TOrders orders;
    // A query is "AT+" plus the word plus CR. A save adds "=" and the value, and an empty value
    // still keeps the "=".
    EXPECT_EQ(orders.AddQuery(QStringLiteral("E"))->sToSendText(), QStringLiteral("AT+E\r"));
    EXPECT_EQ(orders.AddSave(QStringLiteral("E"), QStringLiteral("ON"))->sToSendText(), QStringLiteral("AT+E=ON\r"));
    EXPECT_EQ(orders.AddSave(QStringLiteral("W"), QString())->sToSendText(), QStringLiteral("AT+W=\r"));
    // EncodeToSend neither trims the word nor quotes the value: the spaces and the comma go out as
    // given.
    EXPECT_EQ(TSaveOrder::EncodeToSend(QStringLiteral(" w "), QStringLiteral("a, b")), QStringLiteral("AT+ w =a, b\r"));
    EXPECT_EQ(TManagerOrder::EncodeToSend(QStringLiteral("VER")), QStringLiteral("AT+VER\r"));
    // A search order sends its word bare, with no "AT+" and no CR, so an empty word sends nothing.
    EXPECT_EQ(TSearchOrder::EncodeToSend(QStringLiteral("WORD")), QStringLiteral("WORD"));
    EXPECT_EQ(TSearchOrder::EncodeToSend(QString()), QString());
    EXPECT_EQ(TQueryOrder::GetCmdRowName(QStringLiteral("UART")), QStringLiteral("cxGrid_Cmd_UART"));

    // AddEx makes an order of the class passed to it and returns it as TOrder*. The static_cast
    // relies on that. Setting the word rebuilds the text to send.
    auto *manager = static_cast<TManagerOrder *>(orders.AddEx(TManagerOrder::Class()));
    manager->SetsCmdWord(QStringLiteral("Z"));
    EXPECT_EQ(manager->sToSendText(), QStringLiteral("AT+Z\r"));
    EXPECT_EQ(manager->OrderClass(), TManagerOrder::Class());
}

TEST(Orders, NewQueryOrderState)
{
    TOrders orders;
    TQueryOrder *q = orders.AddQuery(QStringLiteral("A"));
    EXPECT_EQ(q->OrderStatus(), osUnExecuted);
    EXPECT_TRUE(q->sNewRcv().isEmpty());
    EXPECT_FALSE(q->bExpand());
    EXPECT_EQ(q->iSendedNum(), 0);
    EXPECT_EQ(q->OrderClass(), TQueryOrder::Class());
}

TEST(Orders, KindIsTheStoredClassReference)
{
    TOrders orders;
    // A base-class order whose text looks like a query is still not a query order.
    TOrder *plain = orders.AddEx(TOrder::Class());
    // This order is a plain TOrder whose text merely looks like a query. Neither OrderAs nor
    // FindQueryCmd treats it as one.
    plain->SetsToSendText(QStringLiteral("AT+A\r"));
    EXPECT_EQ(OrderAs<TQueryOrder>(plain), nullptr);
    EXPECT_EQ(orders.FindQueryCmd(QStringLiteral("A")), nullptr);
}

TEST(Orders, FindQueryCmd)
{
    TOrders orders;
    EXPECT_EQ(orders.FindQueryCmd(QStringLiteral("VER")), nullptr);
    // The save order of the same word is passed over. Of the two queries, the first added is
    // returned, and the word must match in case.
    orders.AddSave(QStringLiteral("VER"), QString());
    TQueryOrder *first = orders.AddQuery(QStringLiteral("VER"));
    orders.AddQuery(QStringLiteral("VER"));
    EXPECT_EQ(orders.FindQueryCmd(QStringLiteral("VER")), first);
    EXPECT_EQ(orders.FindQueryCmd(QStringLiteral("ver")), nullptr);
}

TEST(Orders, ParamValueIndexes)
{
    TOdrParam p;
    // Index -1 holds the default, 0 the queried value and 1 the changed value. Index 2 stores
    // nothing, and reading any index outside -1..1 (2, -7) gives the default.
    p.SetParamValue(-1, QStringLiteral("def"));
    p.SetParamValue(0, QStringLiteral("queried"));
    p.SetParamValue(1, QStringLiteral("changed"));
    p.SetParamValue(2, QStringLiteral("ignored"));
    EXPECT_EQ(p.GetParamValue(-1), QStringLiteral("def"));
    EXPECT_EQ(p.GetParamValue(0), QStringLiteral("queried"));
    EXPECT_EQ(p.GetParamValue(1), QStringLiteral("changed"));
    EXPECT_EQ(p.GetParamValue(2), QStringLiteral("def"));
    EXPECT_EQ(p.GetParamValue(-7), QStringLiteral("def"));

    // The current value: the default until another is made current; storing changes nothing.
    TOdrParam q;
    q.SetParamValue(-1, QStringLiteral("def"));
    q.SetParamValue(0, QStringLiteral("queried"));
    EXPECT_EQ(q.sParamValue(), QStringLiteral("def"));
    q.SetiCurrent(0);
    EXPECT_EQ(q.sParamValue(), QStringLiteral("queried"));
    q.EnterValue(QStringLiteral("typed"));
    EXPECT_EQ(q.sParamChanged(), QStringLiteral("typed"));
    EXPECT_EQ(q.sParamValue(), QStringLiteral("typed"));
    // Index 2 is no slot. iCurrent still reads 1 afterwards, since EnterValue had made the changed
    // value current.
    q.SetiCurrent(2);
    EXPECT_EQ(q.iCurrent(), 1);
    q.SetiCurrent(0);
    EXPECT_EQ(q.sParamValue(), QStringLiteral("queried"));
}

TEST(Orders, ValueSplitRule)
{
    struct Case { int params; QString text; QStringList expected; };
    const QString keep = QStringLiteral("old");
    // Values go to parameters by position, split at commas outside single or double quotes; the
    // quotes stay in the value. Values beyond the parameter count are dropped, and parameters
    // beyond the values keep their earlier value. For example, 4 parameters with "a,b,c" give a,
    // b, c, old.
    const Case cases[] = {
        {2, QStringLiteral("a,b,c"), {QStringLiteral("a"), QStringLiteral("b")}},
        {4, QStringLiteral("a,b,c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), keep}},
        // Values go by position: an empty one is the value of its parameter.
        {3, QStringLiteral("a,,c"), {QStringLiteral("a"), QString(), QStringLiteral("c")}},
        {2, QStringLiteral(",5"), {QString(), QStringLiteral("5")}},
        {3, QStringLiteral("a,"), {QStringLiteral("a"), QString(), keep}},
        {2, QStringLiteral("'x,y',z"), {QStringLiteral("'x,y'"), QStringLiteral("z")}},
        {2, QStringLiteral("\"p,\r\nq\",r"), {QStringLiteral("\"p,\r\nq\""), QStringLiteral("r")}},
        // A one-value reply with nothing after its colon: the value is empty.
        {2, QString(), {QString(), keep}},
    };
    for (const Case &c : cases) {
        TOrders orders;
        TQueryOrder *q = orders.AddQuery(QStringLiteral("W"));
        for (int i = 0; i < c.params; ++i)
            q->Params().Add()->SetParamValue(0, keep);
        q->Params().SetsParamsQueried(c.text);
        QStringList got;
        for (int i = 0; i < q->Params().Count(); ++i)
            got << q->Params().GetItem(i)->sParamQueried();
        EXPECT_EQ(got, c.expected) << c.text.toStdString();
    }
}

TEST(Orders, ClearExpiresWatchesAndResetsMatching)
{
    TOrders orders;
    orders.AddQuery(QStringLiteral("A"));
    orders.SetsPriorRcv(QStringLiteral("AT+A\r"));
    // LifeWatch is a weak handle. It expires on Clear, while the watch taken after Clear is a new,
    // live one. The text of the last reply (sPriorRcv) is emptied as well.
    const auto watch = orders.LifeWatch();
    orders.Clear();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(orders.Count(), 0);
    EXPECT_TRUE(orders.sPriorRcv().isEmpty());
    EXPECT_FALSE(orders.LifeWatch().expired());
}
