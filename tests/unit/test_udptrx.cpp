// The network transceiver on loopback: search replies, order replies and sends over real sockets
// bound to 127.0.0.1. The broadcast search itself runs only in the network-namespace tests.

#include "fake_log_box.h"
#include "transport/uUdpTrx.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {
const QString Lo = QStringLiteral("127.0.0.1");
const QString Word = QStringLiteral("NEWWORD");

class UdpTrxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Trx = new TUdpTrx(&Owner);
        Trx->UdpSvr()->SetLocalIPv4Source([](QStringList &AList) {
            AList = QStringList{Lo};
            return 1;
        });
        Trx->RegisterOnNewDev([this](TDevice *ADev) { NewDevs.push_back(ADev); });
        Trx->RegisterOnRcvQuery([this](TDevice *, TQueryOrder *AOrder) { Queries.push_back(AOrder); });
        ASSERT_TRUE(Module.bind(QHostAddress(Lo), 0));
    }

    // Binds the endpoint on loopback (what a search would do, without its broadcast).
    void Bind()
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress(Lo), 0));
        const uint16_t port = probe.localPort();
        probe.close();
        ASSERT_TRUE(Trx->UdpSvr()->F5Bindings(port));
        Port = port;
    }
    // A datagram as the endpoint would hand it over, from the module's address and AiPeerPort.
    void Deliver(const QByteArray &AData, uint16_t AiPeerPort)
    {
        Trx->HandleUdpRead(AData, TrSocketBinding{Lo, Port, Lo, AiPeerPort, 0});
    }

    QObject Owner;
    TUdpTrx *Trx = nullptr;
    QUdpSocket Module;
    uint16_t Port = 0;
    std::vector<TDevice *> NewDevs;
    std::vector<TQueryOrder *> Queries;
};
} // namespace

TEST_F(UdpTrxTest, StartsWithDefaultsAndTakesOnlyItsOwnRecord)
{
    EXPECT_EQ(Trx->sSearchWord(), DefSearchWord);
    EXPECT_EQ(Trx->iSearchPort(), DefSearchPort);
    EXPECT_EQ(Trx->UdpSvr()->parent(), &Owner);
    EXPECT_TRUE(Trx->UdpSvr()->objectName().isEmpty());

    Trx->SetTrxParam(nullptr);
    TrTrxParam other;
    Trx->SetTrxParam(&other);
    EXPECT_EQ(Trx->sSearchWord(), DefSearchWord);

    TrUdpTrxParam param;
    param._sSearchWord = Word;
    param._iSearchPort = 40000;
    param._iBindPort = 40001; // not used: bindings take the search port
    Trx->SetTrxParam(&param);
    EXPECT_EQ(Trx->sSearchWord(), Word);
    EXPECT_EQ(Trx->iSearchPort(), 40000);
}

TEST_F(UdpTrxTest, SearchReplyMustBeginWithTheCurrentWord)
{
    Bind();
    const QByteArray reply = "10.0.0.7,Module1,0A1B2C3D4E5F,V1.0\r\n";
    Deliver(DefSearchWord.toLatin1() + reply, 5000);
    ASSERT_EQ(NewDevs.size(), 1u);

    TrUdpTrxParam param;
    param._sSearchWord = Word;
    param._iSearchPort = DefSearchPort;
    Trx->SetTrxParam(&param);
    Trx->Devices().Clear();
    Deliver(DefSearchWord.toLatin1() + reply, 5001); // the old word stays and spoils the IP field
    EXPECT_EQ(Trx->Devices().Count(), 0);
    Deliver(Word.toLatin1() + reply, 5002);
    ASSERT_EQ(Trx->Devices().Count(), 1);
    TDevice *dev = Trx->Devices().GetItem(0);
    EXPECT_EQ(dev->DsName(), QStringLiteral("Module1"));
    EXPECT_EQ(dev->BindPeerPort(), 5002);
    EXPECT_EQ(NewDevs.size(), 2u);
}

TEST_F(UdpTrxTest, KnownSourceGoesToTheOrderParserOthersToTheSearchParser)
{
    Bind();
    Deliver("10.0.0.7,M1,0A1B2C3D4E5F,V1", 5000);
    ASSERT_EQ(Trx->Devices().Count(), 1);
    TDevice *dev = Trx->Devices().GetItem(0);
    TQueryOrder *q = dev->Orders().AddQuery(QStringLiteral("WANN"));
    q->Params().Add();

    // The same reply again from the same source is not a second device: it is order text
    // without an echo, which changes nothing.
    Deliver("10.0.0.7,M1,0A1B2C3D4E5F,V1", 5000);
    EXPECT_EQ(Trx->Devices().Count(), 1);
    EXPECT_TRUE(Queries.empty());

    Deliver("AT+WANN\r\r\n+WANN:DHCP\r\n", 5000);
    ASSERT_EQ(Queries.size(), 1u);
    EXPECT_EQ(q->OrderStatus(), osSuccess);
    EXPECT_EQ(q->Params().GetItem(0)->sParamQueried(), QStringLiteral("DHCP"));

    // Same address, other port: a different source, so a possible new device.
    Deliver("10.0.0.8,M2,0A1B2C3D4E60,V1", 5001);
    EXPECT_EQ(Trx->Devices().Count(), 2);
    EXPECT_EQ(NewDevs.size(), 2u);
}

TEST_F(UdpTrxTest, ModulesAnsweringFromOneAddressAreAllListedAndKnowEachOther)
{
    // Modules fresh from the factory share their address: every MAC that answers is a device, in
    // the order of the replies, each knowing the others at its address; a module that answers
    // again stays one device.
    Bind();
    const QByteArray first = "10.10.100.254,M1,0A1B2C3D4E5F,V1";
    const QByteArray second = "10.10.100.254,M2,0A1B2C3D4E60,V1";
    const QByteArray third = "10.10.100.254,M3,0A1B2C3D4E61,V1";
    for (const QByteArray &reply : {first, second, second, first, third, second})
        Deliver(reply, DefSearchPort);
    // Same address, its own port: a source of its own, so an address of its own.
    Deliver("10.10.100.254,M4,0A1B2C3D4E62,V1", 5000);
    const TDevices &devs = Trx->Devices();
    ASSERT_EQ(devs.Count(), 4);
    EXPECT_EQ(NewDevs.size(), 4u);
    const struct
    {
        const char *sMac;
        QStringList Others;
    } cases[] = {
        {"0A1B2C3D4E5F", {QStringLiteral("0A1B2C3D4E60"), QStringLiteral("0A1B2C3D4E61")}},
        {"0A1B2C3D4E60", {QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("0A1B2C3D4E61")}},
        {"0A1B2C3D4E61", {QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("0A1B2C3D4E60")}},
        {"0A1B2C3D4E62", {}},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(devs.GetItem(i)->DsMac(), QLatin1String(cases[i].sMac));
        EXPECT_EQ(devs.MacsSharingAddress(devs.GetItem(i)), cases[i].Others) << cases[i].sMac;
    }

    // Order text from the shared source still goes to the first device's orders.
    TQueryOrder *q = devs.GetItem(0)->Orders().AddQuery(QStringLiteral("WANN"));
    q->Params().Add();
    Deliver("AT+WANN\r\r\n+WANN:DHCP\r\n", DefSearchPort);
    EXPECT_EQ(q->OrderStatus(), osSuccess);
    EXPECT_EQ(devs.Count(), 4);

    // A new search empties the registry: the order is that of the new replies.
    Trx->Devices().Clear();
    Deliver(second, DefSearchPort);
    Deliver(first, DefSearchPort);
    ASSERT_EQ(devs.Count(), 2);
    EXPECT_EQ(devs.GetItem(0)->DsMac(), QStringLiteral("0A1B2C3D4E60"));
    EXPECT_EQ(devs.MacsSharingAddress(devs.GetItem(0)), QStringList{QStringLiteral("0A1B2C3D4E5F")});
}

TEST_F(UdpTrxTest, TalksToTheReplySourceThroughItsBinding)
{
    Bind();
    Module.writeDatagram("10.0.0.7,M1,0A1B2C3D4E5F,V1", QHostAddress(Lo), Port);
    ASSERT_TRUE(WaitUntil([&] { return Trx->Devices().Count() == 1; }));
    TDevice *dev = Trx->Devices().GetItem(0);
    EXPECT_EQ(dev->BindPeerPort(), Module.localPort());
    // Two parameters, as the reply below has two values.
    TQueryOrder *q = dev->Orders().AddQuery(QStringLiteral("WANN"));
    q->Params().Add();
    q->Params().Add();
    q->SetbExpand(true);

    // Marked as a read marks it when its packet goes.
    q->SetOrderStatus(osWaitResult);
    Trx->SendOrderToDev(dev, q);
    QNetworkDatagram got;
    ASSERT_TRUE(WaitUntil([&] {
        if (Module.hasPendingDatagrams())
            got = Module.receiveDatagram();
        return got.isValid();
    }));
    EXPECT_EQ(got.data(), "AT+WANN\r");
    EXPECT_EQ(got.senderPort(), Port);

    Module.writeDatagram(got.makeReply("AT+WANN\r\r\n+WANN:STATIC,10.0.0.7\r\n").data(), got.senderAddress(),
                         got.senderPort());
    ASSERT_TRUE(WaitUntil([&] { return q->OrderStatus() == osSuccess; }));
    EXPECT_EQ(Queries.size(), 1u);
}

TEST_F(UdpTrxTest, CurrentDeviceIsForgottenWithTheRegistry)
{
    Deliver("10.0.0.7,M1,0A1B2C3D4E5F,V1", 5000);
    TDevice *dev = Trx->Devices().GetItem(0);
    Trx->SetCurrentDev(dev);
    EXPECT_EQ(Trx->GetCurrentDev(), dev);
    Trx->Devices().Clear();
    EXPECT_EQ(Trx->GetCurrentDev(), nullptr);
    Trx->SetCurrentDev(nullptr);
    EXPECT_EQ(Trx->GetCurrentDev(), nullptr);
}

TEST_F(UdpTrxTest, ActiveStateAndCaptionFollowTheEndpointAndRegistry)
{
    EXPECT_FALSE(Trx->GetIsActive());
    Bind();
    EXPECT_TRUE(Trx->GetIsActive());
    EXPECT_TRUE(Trx->SetIsActive(false));
    EXPECT_FALSE(Trx->GetIsActive());
    EXPECT_TRUE(Trx->SetIsActive(true));
    EXPECT_TRUE(Trx->GetIsActive());

    Deliver("10.0.0.7,M1,0A1B2C3D4E5F,V1", 5000);
    Trx->Devices().GetItem(0)->SetDbChecked(true);
    EXPECT_EQ(Trx->GetDevsCaption(), TDevices::GetDevsRowCaption(Trx->Devices()));
    EXPECT_TRUE(Trx->GetDevsCaption().contains(QStringLiteral("0A1B2C3D4E5F")));

    TFakeLogBox box;
    TRichEditCtrl *ctrl = Trx->CreatLogCtrl(&box);
    EXPECT_EQ(ctrl, Trx->UdpSvr()->LogCtrl());
    EXPECT_EQ(ctrl->HeadFilter(), HexHeadFilter);
    EXPECT_EQ(ctrl->MsgFontSize(), 12);
}

TEST(UdpTrx, WithoutOwnerFreesItsEndpoint)
{
    QPointer<TUdpSvr> svr;
    {
        TUdpTrx trx(nullptr);
        svr = trx.UdpSvr();
        ASSERT_TRUE(svr);
    }
    EXPECT_FALSE(svr);
}
