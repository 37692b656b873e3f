#include "transport/uUdpBindings.h"
#include "settings/uLanguageRes.h"
#include "support/IpHlpApi2.h"
#include "transport/uPrivBind.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

#include <algorithm>
#include <pwd.h>

namespace {
// Datagrams taken from one socket per wake-up. The socket stays readable and wakes the loop again
// with the rest, so a flood on one socket leaves the other sockets, and the calls queued for the
// thread, their turn in every pass.
constexpr int MaxDatagramsPerWake = 8;
} // namespace

QString PeerText(const QHostAddress &AAddress)
{
    bool ok = false;
    const quint32 v4 = AAddress.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : AAddress.toString();
}

QString TrBindFailure::Text() const
{
    // A refused privilege is worth naming, since the cure (root or the capability) is not obvious.
    if (bNoGroup)
        return GetResStr(resBindNeedsGroup).arg(QString::number(iPort), TPrivBind::GroupName(), TPrivBind::UserName());
    if (bPermissionDenied())
        return QStringLiteral("Port %1: permission denied (needs root or CAP_NET_BIND_SERVICE)%2")
            .arg(QString::number(iPort), sHelper.isEmpty() ? QString() : QStringLiteral("; ") + sHelper);
    return QStringLiteral("Port %1: %2").arg(QString::number(iPort), sError);
}

QString PortOccupiedText(uint16_t AiPort)
{
    const TrUdpPortHolder holder = GetUdpPortHolder(AiPort);
    if (!holder.bHeld)
        return QString();
    const QString head = QStringLiteral("%1\r\nPort: %2\r\n").arg(GetResStr(resPortBeOccupied), QString::number(AiPort));
    if (holder.iPid > 0)
        return head + QStringLiteral("Process ID: %1\r\nPath: %2").arg(QString::number(holder.iPid), GetProcessPath(holder.iPid));
    // Another user's process may not be inspected: its user is what may be told.
    const passwd *pw = ::getpwuid(holder.iUid);
    return head + QStringLiteral("User: %1").arg(pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(holder.iUid));
}

TUdpBindings::TUdpBindings(QObject *AParent) : QObject(AParent)
{
}

TUdpBindings::~TUdpBindings() = default;

void TUdpBindings::Clear()
{
    // A binding may be removed while its socket is delivering (a rebuild started from a read
    // event): the socket is closed at once and freed once the event loop has left it.
    Close();
    for (const auto &binding : FBindings) {
        if (binding->Socket) {
            binding->Socket->disconnect(this);
            binding->Socket->deleteLater();
        }
    }
    FBindings.clear();
}

void TUdpBindings::Add(const QString &AsIP, uint16_t AiPort)
{
    auto binding = std::make_unique<TUdpBinding>();
    binding->sIP = AsIP;
    binding->Ip = QHostAddress(AsIP);
    binding->iPort = AiPort;
    binding->iIndex = Count();
    auto *socket = new QUdpSocket(this);
    binding->Socket = socket;
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] { ReadPending(socket); });
    FBindings.push_back(std::move(binding));
}

bool TUdpBindings::Open(TrBindFailure *AFailure)
{
    if (FbActive)
        return true;
    TrBindFailure failure;
    const auto fail = [&] {
        if (AFailure)
            *AFailure = failure;
        Close();
        return false;
    };

    for (const auto &binding : FBindings) {
        QUdpSocket *socket = binding->Socket;
        if (!BindShared(*socket, binding->sIP, binding->iPort, FbAskBindHelper, failure))
            return fail();
        binding->iPort = socket->localPort();
    }

    // The broadcast listener needs one port common to the bindings; with ports chosen by the
    // system there is none.
    const uint16_t port = FBindings.empty() ? 0 : FBindings.front()->iPort;
    const bool common = port > 0 && std::all_of(FBindings.begin(), FBindings.end(),
                                                [port](const auto &b) { return b->iPort == port; });
    if (common) {
        auto *any = new QUdpSocket(this);
        FAnySocket = any;
        connect(any, &QUdpSocket::readyRead, this, [this, any] { ReadPending(any); });
        if (!BindShared(*any, QHostAddress(QHostAddress::AnyIPv4).toString(), port, FbAskBindHelper, failure))
            return fail();

        ReadIfAddresses();
        FDropped.clear();
    }
    FbActive = true;
    return true;
}

void TUdpBindings::Close()
{
    for (const auto &binding : FBindings)
        if (binding->Socket)
            binding->Socket->close();
    if (FAnySocket) {
        FAnySocket->disconnect(this);
        FAnySocket->close();
        FAnySocket->deleteLater();
        FAnySocket = nullptr;
    }
    FbActive = false;
}

bool TUdpBindings::SendThrough(int AiIndex, const QString &AIP, uint16_t APort, const QByteArray &AData,
                               QString *AsError)
{
    QUdpSocket *socket = AiIndex >= 0 && AiIndex < Count() ? FBindings[size_t(AiIndex)]->Socket.data() : nullptr;
    if (!socket || socket->state() != QAbstractSocket::BoundState) {
        if (AsError)
            *AsError = QStringLiteral("not bound");
        return false;
    }
    if (socket->writeDatagram(AData, QHostAddress(AIP), APort) < 0) {
        if (AsError)
            *AsError = socket->errorString();
        return false;
    }
    return true;
}

int TUdpBindings::BindingOnSubnetOf(const QString &AsIP) const
{
    const QHostAddress target(AsIP);
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (size_t i = 0; i < FBindings.size(); ++i) {
        const QHostAddress ip(FBindings[i]->sIP);
        for (const QNetworkInterface &itf : interfaces)
            for (const QNetworkAddressEntry &entry : itf.addressEntries())
                if (entry.ip() == ip && target.isInSubnet(ip, entry.prefixLength()))
                    return int(i);
    }
    return -1;
}

void TUdpBindings::ReadPending(QUdpSocket *ASocket)
{
    // The read event may rebuild the bindings or free this object: both are checked before each
    // further datagram.
    const QPointer<TUdpBindings> self(this);
    const QPointer<QUdpSocket> socket(ASocket);
    for (int taken = 0; taken < MaxDatagramsPerWake && self && socket && socket->state() == QAbstractSocket::BoundState
                        && socket->hasPendingDatagrams();
         ++taken) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid()) {
            if (const TErrorEvent onError = OnError)
                onError(socket->errorString());
            return;
        }
        int index = -1;
        if (socket == FAnySocket) {
            const auto fromPort = uint16_t(datagram.senderPort());
            if (IsOwnDatagram(datagram.senderAddress(), fromPort))
                continue; // our own broadcast, looped back by the kernel
            index = MatchArrival(datagram.interfaceIndex(), datagram.destinationAddress());
        } else {
            const auto found = std::find_if(FBindings.begin(), FBindings.end(),
                                            [&](const auto &b) { return b->Socket == socket; });
            index = found == FBindings.end() ? -1 : int(found - FBindings.begin());
        }
        if (index < 0)
            continue; // arrived on an interface that has no binding (said once by MatchArrival)

        TUdpBinding &binding = *FBindings[size_t(index)];
        binding.sPeerIP = PeerText(datagram.senderAddress());
        binding.iPeerPort = uint16_t(datagram.senderPort());
        const TrSocketBinding arrival{binding.sIP, binding.iPort, binding.sPeerIP, binding.iPeerPort, binding.iIndex};
        if (const TReadEvent onRead = OnRead)
            onRead(datagram.data(), arrival);
    }
}

int TUdpBindings::ArrivalBinding(int AiIfIndex, const QHostAddress &ADest) const
{
    // A datagram to a bound address itself (its own socket was not yet bound) is that binding's.
    for (size_t i = 0; i < FBindings.size(); ++i)
        if (FBindings[i]->Ip.isEqual(ADest, QHostAddress::ConvertV4MappedToIPv4))
            return int(i);
    // A broadcast belongs to the binding of an address on the interface it came in on: the one
    // whose subnet it was sent to, else the first in list order.
    int first = -1;
    for (size_t i = 0; i < FBindings.size(); ++i) {
        const QHostAddress &ip = FBindings[i]->Ip;
        for (const TrIfAddress &a : FIfAddresses) {
            if (a.iIfIndex != AiIfIndex || a.Ip != ip)
                continue;
            if (a.Broadcast.isEqual(ADest, QHostAddress::ConvertV4MappedToIPv4))
                return int(i);
            if (first < 0)
                first = int(i);
        }
    }
    return first;
}

void TUdpBindings::ReadIfAddresses()
{
    FIfAddresses.clear();
    for (const QNetworkInterface &itf : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &entry : itf.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                FIfAddresses.push_back({itf.index(), entry.ip(), entry.broadcast()});
    FIfAddressesAge.start();
}

int TUdpBindings::MatchArrival(int AiIfIndex, const QHostAddress &ADest)
{
    int index = ArrivalBinding(AiIfIndex, ADest);
    if (index >= 0)
        return index;
    // Read again once per interface and destination, and after a while for one already dropped
    // (an interface may get its address after its first datagram): a stream of broadcasts on an
    // interface that is no binding's costs no reading of the interfaces per datagram.
    constexpr qint64 RereadMs = 5000;
    const QString key = QStringLiteral("%1 %2").arg(AiIfIndex).arg(PeerText(ADest));
    const bool reported = FDropped.contains(key);
    if (!reported || FIfAddressesAge.hasExpired(RereadMs)) {
        ReadIfAddresses();
        index = ArrivalBinding(AiIfIndex, ADest);
        if (index >= 0)
            return index;
    }
    if (!reported) {
        FDropped.insert(key);
        if (const TDropEvent onDrop = OnDrop)
            onDrop(QStringLiteral("Datagrams to %1 on interface %2 are dropped: no local address of the server lives there")
                       .arg(PeerText(ADest), QNetworkInterface::interfaceNameFromIndex(AiIfIndex)));
    }
    return -1;
}

bool TUdpBindings::IsOwnDatagram(const QHostAddress &AFrom, uint16_t AiFromPort) const
{
    return std::any_of(FBindings.begin(), FBindings.end(), [&](const auto &b) {
        return b->iPort == AiFromPort && b->Ip.isEqual(AFrom, QHostAddress::ConvertV4MappedToIPv4);
    });
}
