#include "transport/uParseImpl.h"

#include <gtest/gtest.h>

namespace {
const QString Word = QStringLiteral("ORVCFGSCAN");
const TrSocketBinding Bind{QStringLiteral("10.1.0.1"), 48899, QStringLiteral("10.1.0.7"), 48899, 0};

QString Lines(std::initializer_list<const char *> AParts)
{
    QString s;
    for (const char *p : AParts)
        s += QString::fromLatin1(p);
    return s;
}

struct Fixture
{
    TOrders orders;
    TMultiOrderParse parse{Word};
    TQueryOrder *a = orders.AddQuery(QStringLiteral("A"));
    TQueryOrder *b = orders.AddQuery(QStringLiteral("B"));
};
} // namespace

TEST(Parse, PacketLineSplit)
{
    EXPECT_TRUE(TMultiOrderParse::SplitPacketLines(QString()).isEmpty());
    EXPECT_EQ(TMultiOrderParse::SplitPacketLines(Lines({"AT+A\r\r\n+A:1\r\n"})),
              (QStringList{QStringLiteral("AT+A\r"), QStringLiteral("+A:1"), QString()}));
    EXPECT_EQ(TMultiOrderParse::SplitPacketLines(Lines({"a\nb\rc"})), QStringList{QStringLiteral("a\nb\rc")});
}

TEST(Parse, EchoMatchingWorkedExample)
{
    Fixture f;
    const auto got = f.parse.GetArrOrder(f.orders, Lines({"AT+A\r\r\n+A:1,2\r\nAT+B\r\r\n+B:x\r\n"}));
    ASSERT_EQ(got, (QVector<TOrder *>{f.a, f.b}));
    EXPECT_EQ(f.a->sNewRcv(), QStringLiteral("+A:1,2"));
    EXPECT_EQ(f.b->sNewRcv(), QStringLiteral("+B:x"));
    EXPECT_EQ(f.orders.sPriorRcv(), QStringLiteral("+B:x"));
    EXPECT_EQ(f.a->OrderStatus(), osUnExecuted); // matching sets no status
}

TEST(Parse, EchoMatchingEdgeCases)
{
    {   // no echo: nothing matches
        Fixture f;
        EXPECT_TRUE(f.parse.GetArrOrder(f.orders, Lines({"+A:1\r\n"})).isEmpty());
    }
    {   // the echo came in the previous packet; the empty first line of the next is skipped
        Fixture f;
        EXPECT_TRUE(f.parse.GetArrOrder(f.orders, Lines({"AT+A\r"})).isEmpty());
        EXPECT_EQ(f.parse.GetArrOrder(f.orders, Lines({"\r\n+A:1\r\n"})), QVector<TOrder *>{f.a});
        EXPECT_EQ(f.a->sNewRcv(), QStringLiteral("+A:1"));
    }
    {   // a CR LF cut between two packets: the LF that starts the next is no part of the reply
        Fixture f;
        EXPECT_TRUE(f.parse.GetArrOrder(f.orders, Lines({"AT+A\r\r"})).isEmpty());
        EXPECT_EQ(f.parse.GetArrOrder(f.orders, Lines({"\n+A:1\r\n"})), QVector<TOrder *>{f.a});
        EXPECT_EQ(f.a->sNewRcv(), QStringLiteral("+A:1"));
        EXPECT_EQ(f.parse.GetQueryOrder(f.a, f.a->Params(), f.a->sNewRcv()), osSuccess);
        TSaveOrder *save = f.orders.AddSave(QStringLiteral("B"), QStringLiteral("2"));
        EXPECT_TRUE(f.parse.GetArrOrder(f.orders, Lines({"AT+B=2\r\r"})).isEmpty());
        EXPECT_EQ(f.parse.GetArrOrder(f.orders, Lines({"\nOK\r\n"})), QVector<TOrder *>{save});
        EXPECT_EQ(f.parse.GetSaveOrder(save, save->sNewRcv()), osSuccess);
        // A lone LF after a line that did not end in CR stays in its line.
        EXPECT_EQ(f.parse.GetArrOrder(f.orders, Lines({"AT+A\r\n"})), QVector<TOrder *>{});
        EXPECT_EQ(f.parse.GetArrOrder(f.orders, Lines({"\n+A:2\r\n"})), QVector<TOrder *>{f.a});
        EXPECT_EQ(f.a->sNewRcv(), QStringLiteral("\n+A:2"));
    }
    {   // two echoes in a row: the second is taken as the reply, and the query then fails
        Fixture f;
        EXPECT_EQ(f.parse.GetArrOrder(f.orders, Lines({"AT+A\r\r\nAT+A\r\r\n"})), QVector<TOrder *>{f.a});
        EXPECT_EQ(f.parse.GetQueryOrder(f.a, f.a->Params(), f.a->sNewRcv()), osFailure);
    }
    {   // the same query answered twice is listed twice and both see the later line
        Fixture f;
        const auto got = f.parse.GetArrOrder(f.orders, Lines({"AT+A\r\r\n+A:1\r\nAT+A\r\r\n+A:2\r\n"}));
        EXPECT_EQ(got, (QVector<TOrder *>{f.a, f.a}));
        EXPECT_EQ(f.a->sNewRcv(), QStringLiteral("+A:2"));
    }
    {   // two orders with the same text: the line always goes to the first
        Fixture f;
        TSaveOrder *s1 = f.orders.AddSave(QStringLiteral("A"), QStringLiteral("1"));
        f.orders.AddSave(QStringLiteral("A"), QStringLiteral("1"));
        EXPECT_EQ(f.parse.GetArrOrder(f.orders, Lines({"AT+A=1\r\r\nOK\r\n"})), QVector<TOrder *>{s1});
    }
}

TEST(Parse, QueryReplies)
{
    Fixture f;
    f.a->Params().Add();
    f.a->Params().Add();
    struct Case { const char *line; TOrderStatus status; const char *first; const char *second; };
    const Case cases[] = {
        {"+A:1,2", osSuccess, "1", "2"},
        // Another count of values than the command has parameters is no answer: nothing changes.
        {"+A: 1", osFailure, "1", "2"},
        {"+A:7,8,9", osFailure, "1", "2"},
        {"+A:\"7,8\",9", osSuccess, "\"7,8\"", "9"},
        {"+A:1,+A:2", osSuccess, "1", "2"},
        {"+a:9", osFailure, "1", "2"},
        {"+ERR=-2", osFailure, "1", "2"},
        // An empty value keeps its position: the module's second value never lands on the first.
        {"+A:,5", osSuccess, "", "5"},
        {"+A:6,", osSuccess, "6", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.parse.GetQueryOrder(f.a, f.a->Params(), QString::fromLatin1(c.line)), c.status) << c.line;
        EXPECT_EQ(f.a->OrderStatus(), c.status);
        EXPECT_EQ(f.a->Params().GetItem(0)->sParamQueried(), QString::fromLatin1(c.first)) << c.line;
        EXPECT_EQ(f.a->Params().GetItem(1)->sParamQueried(), QString::fromLatin1(c.second)) << c.line;
    }
}

TEST(Parse, SaveReplies)
{
    Fixture f;
    TSaveOrder *s = f.orders.AddSave(QStringLiteral("A"), QStringLiteral("1"));
    struct Case { const char *line; TOrderStatus status; };
    for (const Case &c : {Case{"OK", osSuccess}, Case{"OK=1", osSuccess}, Case{"+OK", osFailure}, Case{"ok", osFailure},
                          Case{"+ERR=-4", osFailure}, Case{"", osFailure}}) {
        EXPECT_EQ(f.parse.GetSaveOrder(s, QString::fromLatin1(c.line)), c.status) << c.line;
        EXPECT_EQ(s->OrderStatus(), c.status);
    }
}

TEST(Parse, SearchReplies)
{
    struct Case { QString text; bool added; const char *name; };
    const Case cases[] = {
        {QStringLiteral("10.0.0.7,Module1,0A1B2C3D4E5F,V1.0\r\n"), true, "Module1"},
        {Word + QStringLiteral("10.0.0.7,Module1,0A1B2C3D4E5F,V1.0"), true, "Module1"},
        {QStringLiteral("10.0.0.7,,0A1B2C3D4E5F,V1.0"), false, nullptr},
        {QStringLiteral("10.0.0.7,Module1,0A1B2C3D4E5F"), false, nullptr},
        {QStringLiteral("10.0.0.7,Mod") + Word + QStringLiteral(",0A1B2C3D4E5F,V1.0"), true, "ModORVCFGSCAN"},
        {QStringLiteral("10.0.0.7,\"Hall, east\",0A1B2C3D4E5F,V1.0"), true, "\"Hall, east\""},
        {Word, false, nullptr},
        {QStringLiteral("10.0.0.7,Module1,0A1B2C3D4E,V1.0"), false, nullptr},
    };
    for (const Case &c : cases) {
        TDevices devs;
        TMultiOrderParse parse(Word);
        TDevice *d = parse.AddNewDev(devs, c.text, Bind);
        EXPECT_EQ(d != nullptr, c.added) << c.text.toStdString();
        if (d && c.name) {
            EXPECT_EQ(d->DsName(), QString::fromLatin1(c.name));
        }
    }
    // The word is removed everywhere only when the reply begins with it.
    TDevices devs;
    TMultiOrderParse parse(Word);
    TDevice *d = parse.AddNewDev(devs, Word + QStringLiteral("10.0.0.7,A") + Word + QStringLiteral(",0A1B2C3D4E5F,V1"), Bind);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DsName(), QStringLiteral("A"));
}
