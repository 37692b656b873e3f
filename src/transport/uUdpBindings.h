#pragma once
// A list of UDP bindings, one per local IPv4 address, all on one port, that hears unicast as
// well as broadcasts (to 255.255.255.255 and to the subnet's broadcast address), tells on which
// binding each datagram arrived, and sends from a binding's own address and port.
//
// A socket bound to a local address never receives a broadcast, so each binding has its own
// socket (it sends, and it receives the unicast to its address: the most specific socket wins),
// and one more socket on 0.0.0.0 and the same port receives the broadcasts; the interface a
// broadcast came in on (IP_PKTINFO) names the binding whose address lives there. All sockets
// share the port through SO_REUSEADDR, which another process must also set to join in.
//
// The object works on the thread it lives on: its sockets deliver there through that thread's
// event loop, a few datagrams per socket and pass of the loop.

#include "model/uDevice.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUdpSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One local binding: a socket on a local address and port, and the source of the last datagram
// that arrived on the binding.
struct TUdpBinding
{
    QString sIP;
    QHostAddress Ip; // sIP, parsed once: each datagram on the broadcast listener is matched against it
    uint16_t iPort = 0;
    QString sPeerIP;
    uint16_t iPeerPort = 0;
    int32_t iIndex = 0;
    QPointer<QUdpSocket> Socket;
};

// Why a binding could not be opened.
struct TrBindFailure
{
    QString sIP;
    uint16_t iPort = 0;
    QAbstractSocket::SocketError Error = QAbstractSocket::UnknownSocketError;
    QString sError;
    // The system refused the port and the bind helper was asked: what it said, and whether this
    // user may not run it at all.
    QString sHelper;
    bool bNoGroup = false;

    bool bPermissionDenied() const { return Error == QAbstractSocket::SocketAccessError; }
    // For a user outside the helper's group, how to join it; "Port 67: permission denied (needs
    // root or CAP_NET_BIND_SERVICE)" with what the helper said; or the port and the system's text
    // for any other cause.
    QString Text() const;
};

class TUdpBindings : public QObject
{
    Q_OBJECT
public:
    // A datagram with the binding it arrived on (its peer is the datagram's source).
    using TReadEvent = std::function<void(const QByteArray &AData, const TrSocketBinding &ABinding)>;
    // A receive that failed, with the system's text.
    using TErrorEvent = std::function<void(const QString &AsError)>;
    // A broadcast that arrived on an interface without a binding was dropped: said once per
    // interface and destination, not per datagram.
    using TDropEvent = std::function<void(const QString &AsWhy)>;

    explicit TUdpBindings(QObject *AParent = nullptr);
    ~TUdpBindings() override;

    // Closes and removes every binding.
    void Clear();
    // Appends a binding on AsIP:AiPort, closed until the next Open. With port 0 the system
    // chooses a port per binding, and broadcasts are not heard.
    void Add(const QString &AsIP, uint16_t AiPort);

    int Count() const { return int(FBindings.size()); }
    const TUdpBinding &Binding(int AiIndex) const { return *FBindings.at(size_t(AiIndex)); }

    // Whether a port the system refuses is asked of the bind helper: for the upgrade server's
    // endpoints only, never for a port the user typed (a search on port 67).
    void SetAskBindHelper(bool AbAsk) { FbAskBindHelper = AbAsk; }

    bool Active() const { return FbActive; }
    // Binds every binding (and the broadcast listener); on the first failure closes them all
    // again, fills AFailure when given, and returns false.
    bool Open(TrBindFailure *AFailure = nullptr);
    void Close();

    // The first binding whose address's subnet holds AsIP (by the interfaces as they are now); -1
    // when none does.
    int BindingOnSubnetOf(const QString &AsIP) const;

    // Sends one datagram through binding AiIndex; false (AsError says why, when given) when the
    // binding is closed or the send fails.
    bool SendThrough(int AiIndex, const QString &AIP, uint16_t APort, const QByteArray &AData,
                     QString *AsError = nullptr);

    TReadEvent OnRead;
    TErrorEvent OnError;
    TDropEvent OnDrop;

private:
    // The local addresses of each interface, as they stood at Open.
    struct TrIfAddress
    {
        int iIfIndex;
        QHostAddress Ip;
        QHostAddress Broadcast;
    };

    void ReadPending(QUdpSocket *ASocket);
    // The binding a datagram on the broadcast listener belongs to; -1 for none.
    int ArrivalBinding(int AiIfIndex, const QHostAddress &ADest) const;
    // ArrivalBinding, with the interfaces read again when nothing matches: an adapter plugged in
    // again comes back with a new index. Reports a drop the first time.
    int MatchArrival(int AiIfIndex, const QHostAddress &ADest);
    void ReadIfAddresses();
    bool IsOwnDatagram(const QHostAddress &AFrom, uint16_t AiFromPort) const;

    std::vector<std::unique_ptr<TUdpBinding>> FBindings;
    QPointer<QUdpSocket> FAnySocket;
    std::vector<TrIfAddress> FIfAddresses;
    QElapsedTimer FIfAddressesAge;
    // Interface and destination of the drops reported since Open.
    QSet<QString> FDropped;
    bool FbActive = false;
    bool FbAskBindHelper = false;
};

// The warning for a port another holds, its lines joined by CRLF: "Port is occupied", "Port: N",
// then "Process ID: P" and "Path: X", or "User: NAME" when the process may not be inspected (another
// user's); empty when no socket holds the port.
QString PortOccupiedText(uint16_t AiPort);

// A datagram's source as dotted-quad text, also when the socket reports it IPv4-mapped.
QString PeerText(const QHostAddress &AAddress);
