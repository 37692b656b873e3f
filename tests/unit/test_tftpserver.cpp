// The TFTP server's socket layer on loopback: a test client talks to the transfer sockets while the
// requests are handed over as the port-69 endpoint would. Every case runs with both kinds of I/O
// (io_uring, and the epoll it falls back to).

#include "fwup/uTftpServer.h"
#include "fwup/uTftpPacket.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <mutex>
#include <vector>

namespace {
const QString Lo = QStringLiteral("127.0.0.1");
const QString Lo2 = QStringLiteral("127.0.0.2");

QByteArray Rrq(const char *AsName, std::initializer_list<const char *> AOptions = {})
{
    QByteArray b("\0\1", 2);
    b.append(AsName).append('\0').append("octet").append('\0');
    for (const char *o : AOptions)
        b.append(o).append('\0');
    return b;
}

// Waits on a condition with a generous deadline (the server runs on its own thread).
bool Eventually(const std::function<bool()> &ACond, int AiMs = 20000)
{
    QDeadlineTimer deadline(AiMs);
    while (!ACond()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

int OpenFds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

struct TClient
{
    QUdpSocket Socket;
    TClient() { EXPECT_TRUE(Socket.bind(QHostAddress(Lo), 0)); }
    TrTftpPeer Peer() const { return {Lo, Socket.localPort()}; }
    // The next datagram, or an invalid one after AiMs.
    QNetworkDatagram Next(int AiMs = 20000)
    {
        if (!Socket.hasPendingDatagrams() && !Socket.waitForReadyRead(AiMs))
            return {};
        return Socket.receiveDatagram();
    }
};

// A server whose grants and reports are recorded.
struct TFixture
{
    std::mutex Lock;
    std::vector<std::pair<bool, quint16>> Completed;
    std::vector<QString> Status;
    std::atomic<int> iAsked{0};
    bool bGrant = true;
    QByteArray Image;
    TTftpServer Server; // last: ends its thread before the records above go

    explicit TFixture(TTftpIoKind AIo, qint64 AiSize = 3000, const TrTftpTiming &ATiming = {}) : Server(AIo)
    {
        for (qint64 i = 0; i < AiSize; ++i)
            Image.append(char(i * 13));
        Server.SetTiming(ATiming);
        Server.SetOnReadFile([this](const QString &, const TrTftpPeer &, bool &AbGrant, std::unique_ptr<QIODevice> &AStream) {
            ++iAsked;
            AbGrant = bGrant;
            auto buf = std::make_unique<QBuffer>();
            buf->setData(Image);
            buf->open(QIODevice::ReadOnly);
            AStream = std::move(buf);
        });
        Server.SetOnTransferComplete([this](bool AbOk, const TrTftpPeer &APeer) {
            std::lock_guard l(Lock);
            Completed.emplace_back(AbOk, APeer.iPort);
        });
        Server.SetOnStatus([this](const QString &AsText) {
            std::lock_guard l(Lock);
            Status.push_back(AsText);
        });
    }
    size_t CompletedCount()
    {
        std::lock_guard l(Lock);
        return Completed.size();
    }
};

int ErrorCode(const QNetworkDatagram &AD)
{
    const QByteArray d = AD.data();
    return d.size() >= 4 && d[1] == 5 ? (uint8_t(d[2]) << 8 | uint8_t(d[3])) : -1;
}

// A whole lock-step transfer of 512-byte blocks from the first datagram's port: the data received.
QByteArray Fetch(TClient &AClient)
{
    QByteArray received;
    for (int block = 1;; ++block) {
        const QNetworkDatagram d = AClient.Next();
        if (d.data().left(4) != QByteArray("\0\3\0", 3) + char(block)) {
            ADD_FAILURE() << "block " << block << ": " << d.data().left(8).toHex().constData();
            return received;
        }
        received += d.data().mid(4);
        AClient.Socket.writeDatagram(QByteArray("\0\4\0", 3) + char(block), d.senderAddress(), quint16(d.senderPort()));
        if (d.data().size() < 4 + 512)
            return received;
    }
}

const char *IoName(TTftpIoKind AKind)
{
    return AKind == tkUring ? "io_uring" : "epoll";
}

class TftpServer : public ::testing::TestWithParam<TTftpIoKind>
{
protected:
    void SetUp() override
    {
        static const bool uring = TTftpServer(tkUring).IoKind() == tkUring;
        if (GetParam() == tkUring && !uring)
            GTEST_SKIP() << "the kernel refuses io_uring: the transfers wait with epoll";
    }
};
} // namespace

void PrintTo(const TTftpIoKind &AKind, std::ostream *AOut)
{
    *AOut << IoName(AKind);
}

INSTANTIATE_TEST_SUITE_P(Io, TftpServer, ::testing::Values(tkUring, tkEpoll),
                         [](const auto &AInfo) { return std::string(IoName(AInfo.param)); });

// A whole lock-step transfer, with a stray datagram from another port in the middle: the stray
// gets ERROR 5, the transfer completes from its own port, reported once as a success.
TEST_P(TftpServer, TransferWithStrayTid)
{
    // A time-out no slower step of the test reaches (the stray's exchange comes between a block
    // and its ACK): a resent block would take the place of the next one on a loaded machine.
    TFixture f(GetParam(), 1500, TrTftpTiming{3000, 3000, 3000, 12});
    TClient client, stray;
    f.Server.HandleRequest(Rrq("fw.bin"), Lo, client.Peer());
    QByteArray received;
    quint16 tid = 0;
    for (int block = 1;; ++block) {
        const QNetworkDatagram d = client.Next();
        ASSERT_TRUE(d.isValid());
        if (tid == 0)
            tid = quint16(d.senderPort());
        ASSERT_EQ(d.senderPort(), tid);
        ASSERT_NE(tid, 0);
        ASSERT_EQ(d.data().left(4), QByteArray("\0\3\0", 3) + char(block));
        received += d.data().mid(4);
        if (block == 2) {
            stray.Socket.writeDatagram(QByteArray("\0\4\0\2", 4), QHostAddress(Lo), tid);
            const QNetworkDatagram e = stray.Next();
            EXPECT_EQ(ErrorCode(e), 5);
            EXPECT_EQ(e.senderPort(), tid);
        }
        client.Socket.writeDatagram(QByteArray("\0\4\0", 3) + char(block), QHostAddress(Lo), tid);
        if (d.data().size() < 516)
            break;
    }
    EXPECT_EQ(received, f.Image);
    ASSERT_TRUE(Eventually([&] { return f.CompletedCount() == 1; }));
    EXPECT_EQ(f.Completed[0], std::make_pair(true, client.Socket.localPort()));
    EXPECT_EQ(f.Server.ActiveTransfers(), 0);
    EXPECT_FALSE(client.Next(300).isValid()) << "nothing after the last ACK";
}

// Refusals come from the local address the request arrived on with the right code, and no
// transfer is reported.
TEST_P(TftpServer, Refusals)
{
    TFixture f(GetParam());
    f.bGrant = false;
    struct TCase
    {
        const char *sName;
        QByteArray Data;
        int iCode;
        int iAsked;
    };
    const TCase cases[] = {
        {"not granted", Rrq("fw.bin"), 2, 1},
        {"write request", QByteArray("\0\2f\0octet\0", 10), 2, 0},
        {"netascii", QByteArray("\0\1f\0netascii\0", 13), 4, 0},
        {"bad blksize: left out, the request asked for", Rrq("f", {"blksize", "abc"}), 2, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sName);
        f.iAsked = 0;
        TClient client;
        f.Server.HandleRequest(c.Data, Lo2, client.Peer());
        const QNetworkDatagram d = client.Next();
        EXPECT_EQ(ErrorCode(d), c.iCode);
        EXPECT_EQ(d.senderAddress().toString(), Lo2);
        EXPECT_EQ(f.iAsked.load(), c.iAsked);
    }
    TClient client;
    f.Server.HandleRequest(QByteArray("\0\5\0\0x\0", 6), Lo, client.Peer());
    EXPECT_FALSE(client.Next(300).isValid()) << "an ERROR to port 69 is not answered";
    EXPECT_EQ(f.CompletedCount(), 0u);
    EXPECT_EQ(f.Server.ActiveTransfers(), 0);
}

// Silent clients: each transfer resends its capped number of times, is reported failed once and
// its socket is closed; a repeated request of a running transfer starts nothing new; past the
// limit of concurrent transfers a request is refused.
TEST_P(TftpServer, SilentClientsReapedAndBounded)
{
    TClient warmUp; // Qt opens its event dispatcher's descriptors with the first socket
    warmUp.Next(1);
    const int fdsAtStart = OpenFds();
    {
        // Each transfer lives 6 s (first wait 3 s, one resend): long enough for the requests below
        // to find all of them running on a loaded machine.
        TFixture f(GetParam(), 100000, TrTftpTiming{3000, 10, 3000, 1});
        const int fdsBefore = OpenFds();
        std::vector<std::unique_ptr<TClient>> clients;
        for (int i = 0; i < TTftpServer::MaxTransfers; ++i) {
            clients.push_back(std::make_unique<TClient>());
            f.Server.HandleRequest(Rrq("fw.bin", {"blksize", "1024"}), Lo, clients.back()->Peer());
        }
        f.Server.HandleRequest(Rrq("fw.bin"), Lo, clients[0]->Peer());
        EXPECT_EQ(f.iAsked.load(), TTftpServer::MaxTransfers) << "the repeated request started nothing";
        TClient late;
        f.Server.HandleRequest(Rrq("fw.bin"), Lo, late.Peer());
        EXPECT_EQ(ErrorCode(late.Next()), 0) << "busy";

        ASSERT_TRUE(Eventually([&] { return f.CompletedCount() == size_t(TTftpServer::MaxTransfers); }));
        EXPECT_EQ(f.Server.ActiveTransfers(), 0);
        for (auto &[ok, port] : f.Completed)
            EXPECT_FALSE(ok);
        int oacks = 0;
        while (clients[0]->Next(500).isValid())
            ++oacks;
        EXPECT_EQ(oacks, 1 + 1) << "the OACK and one resend";
        EXPECT_EQ(OpenFds(), fdsBefore + TTftpServer::MaxTransfers + 1) << "only the clients' sockets remain";
    }
    EXPECT_EQ(OpenFds(), fdsAtStart);
}

// A silent client's transfer times out on time while another transfer keeps the server awake with
// an acknowledgement after every block (of 8 bytes, so that it runs far longer than the other's
// time-out however fast the machine).
TEST_P(TftpServer, SilentClientTimesOutBesideABusyOne)
{
    TFixture f(GetParam(), 1000000, TrTftpTiming{3000, 10, 3000, 12});
    TClient busy, silent;
    f.Server.HandleRequest(Rrq("fw.bin", {"blksize", "8"}), Lo, busy.Peer());
    f.Server.SetTiming(TrTftpTiming{200, 10, 200, 1});
    f.Server.HandleRequest(Rrq("fw.bin"), Lo, silent.Peer());
    QDeadlineTimer deadline(20000);
    int blocks = 0;
    while (f.CompletedCount() == 0 && !deadline.hasExpired()) {
        const QNetworkDatagram d = busy.Next();
        ASSERT_TRUE(d.isValid());
        const QByteArray p = d.data();
        ASSERT_TRUE(p.size() >= 4 && (p[1] == toOACK || p[1] == toDATA)) << p.toHex().constData();
        blocks += p[1] == toDATA;
        // ACK 0 answers the OACK; a DATA block is acknowledged with its own number.
        const QByteArray ack = QByteArray("\0\4", 2) + (p[1] == toOACK ? QByteArray(2, '\0') : p.mid(2, 2));
        busy.Socket.writeDatagram(ack, d.senderAddress(), quint16(d.senderPort()));
    }
    ASSERT_EQ(f.CompletedCount(), 1u);
    {
        std::lock_guard l(f.Lock);
        EXPECT_EQ(f.Completed[0], std::make_pair(false, silent.Socket.localPort()));
    }
    EXPECT_EQ(f.Server.ActiveTransfers(), 1) << "the busy transfer still runs";
    EXPECT_GT(blocks, 0);
    int sent = 0;
    while (silent.Next(300).isValid())
        ++sent;
    EXPECT_EQ(sent, 2) << "DATA 1 and its one resend";
}

// The user stops an upgrade: its transfers end at once, each reported as failed before
// EndTransfers returns, their clients told; another client's transfer goes on, and a client
// without a transfer costs nothing.
TEST_P(TftpServer, EndTransfersEndsThemAtOnceAndOnlyThem)
{
    TFixture f(GetParam(), 100000);
    TClient stopped, other, none;
    f.Server.HandleRequest(Rrq("fw.bin"), Lo, stopped.Peer());
    f.Server.HandleRequest(Rrq("fw.bin"), Lo, other.Peer());
    ASSERT_EQ(stopped.Next().data().left(4), QByteArray("\0\3\0\1", 4));
    ASSERT_TRUE(other.Next().isValid());
    f.Server.EndTransfers({stopped.Peer(), none.Peer()}, QStringLiteral("stopped by the user"));
    {
        std::lock_guard l(f.Lock);
        EXPECT_EQ(f.Completed, (std::vector<std::pair<bool, quint16>>{{false, stopped.Socket.localPort()}}));
    }
    EXPECT_EQ(f.Server.ActiveTransfers(), 1);
    QNetworkDatagram told = stopped.Next();
    while (told.isValid() && ErrorCode(told) < 0) // a resend of DATA 1 may come first
        told = stopped.Next();
    EXPECT_EQ(ErrorCode(told), 0);
    EXPECT_EQ(told.data().mid(4, 19), QByteArray("stopped by the user"));
    f.Server.EndTransfers({}, QString());
    EXPECT_EQ(f.CompletedCount(), 1u);
}

// The server's end finishes running transfers: each reported as failed, exactly once.
TEST_P(TftpServer, DestructionReportsRunningTransfers)
{
    std::vector<bool> outcomes;
    TClient client;
    {
        TFixture f(GetParam(), 100000);
        f.Server.SetOnTransferComplete([&](bool AbOk, const TrTftpPeer &) { outcomes.push_back(AbOk); });
        f.Server.HandleRequest(Rrq("fw.bin"), Lo, client.Peer());
        ASSERT_TRUE(client.Next().isValid());
        EXPECT_EQ(f.Server.ActiveTransfers(), 1);
    }
    EXPECT_EQ(outcomes, std::vector<bool>{false});
}

// A client that refuses the OACK and asks again without options is served from the same transfer,
// whose end is reported once: as a success. Its refusal may be read before or after its new
// request arrives.
TEST_P(TftpServer, ClientThatRefusesTheOackIsServedWhenItAsksAgain)
{
    for (const bool requestFirst : {false, true}) {
        SCOPED_TRACE(requestFirst ? "new request first" : "refusal first");
        TFixture f(GetParam(), 1500);
        TClient client;
        f.Server.HandleRequest(Rrq("fw.bin", {"blksize", "1024"}), Lo, client.Peer());
        const QNetworkDatagram oack = client.Next();
        ASSERT_EQ(oack.data().left(2), QByteArray("\0\6", 2));
        const auto refuse = [&] {
            client.Socket.writeDatagram(TTftpPacket::Error(teOptionRefused, QStringLiteral("no options")),
                                        QHostAddress(Lo), quint16(oack.senderPort()));
        };
        if (!requestFirst)
            refuse();
        f.Server.HandleRequest(Rrq("fw.bin"), Lo, client.Peer());
        if (requestFirst)
            refuse();
        EXPECT_EQ(Fetch(client), f.Image);
        ASSERT_TRUE(Eventually([&] { return f.CompletedCount() == 1; }));
        EXPECT_TRUE(f.Completed[0].first);
        EXPECT_EQ(f.iAsked.load(), 1) << "the grant stands for the new request";
    }
}

// Transfers one after another on one server: each new socket may take the number of the one
// before it, whose receive the I/O may still hold; every transfer gets all of its datagrams.
TEST_P(TftpServer, ConsecutiveTransfersEachGetTheirDatagrams)
{
    TFixture f(GetParam(), 1500);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TClient client;
        f.Server.HandleRequest(Rrq("fw.bin"), Lo, client.Peer());
        EXPECT_EQ(Fetch(client), f.Image);
        ASSERT_TRUE(Eventually([&] { return f.CompletedCount() == i + 1; }));
        EXPECT_TRUE(f.Completed[i].first);
    }
}
