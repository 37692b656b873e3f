#include "transport/uUdpSvr.h"

#include "support/IpHlpApi2.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

#include <QHostAddress>

#include <algorithm>
#include <utility>

namespace {
// No IPv4 datagram is longer; anything the kernel reports beyond it is not read.
constexpr qint64 MaxDatagramSize = 65535;

QString TrafficSource(const QString &AsLocalIP, uint16_t AiLocalPort, const QString &AsArrow,
                      const QString &AsPeerIP, uint16_t AiPeerPort)
{
    return QStringLiteral("%1:%2 %3 %4:%5")
        .arg(AsLocalIP, QString::number(AiLocalPort), AsArrow, AsPeerIP, QString::number(AiPeerPort));
}

// A datagram's source as dotted-quad text, also when the socket reports it IPv4-mapped.
QString PeerText(const QHostAddress &AAddress)
{
    bool ok = false;
    const quint32 v4 = AAddress.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : AAddress.toString();
}
} // namespace

TUdpSvr::TUdpSvr(QObject *AOwner) : QObject(AOwner), FLocalIPv4Source(GetLocalIPv4List)
{
}

TUdpSvr::~TUdpSvr() = default;

TRichEditCtrl *TUdpSvr::CreatLogCtrl(IRichEditBox *ARichEdit)
{
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, QString());
    FLogCtrl->SetHeadFilter(HexHeadFilter);
    FLogCtrl->SetMsgFontSize(12);
    return FLogCtrl.get();
}

bool TUdpSvr::F5Bindings(uint16_t AiPort)
{
    QStringList local;
    const int n = FLocalIPv4Source ? FLocalIPv4Source(local) : 0;

    bool changed = BindingCount() != n;
    for (int i = 0; !changed && i < n; ++i)
        changed = FBindings[size_t(i)]->sIP != local.at(i) || FBindings[size_t(i)]->iPort != AiPort;
    if (!changed && FbActive)
        return true;
    if (n == 0)
        return true;

    SetActive(false);
    ClearBindings();

    if (FLogCtrl) {
        QString addresses;
        for (const QString &ip : std::as_const(local))
            addresses += ip + CRLF;
        FLogCtrl->AddHint(QStringLiteral("Local IP:\r\n") + addresses + CRLF);

        // Our own sockets are closed by now: an owner found here is another process.
        if (const int64_t pid = GetUdpPortOwnerPid(AiPort); pid > 0) {
            FLogCtrl->AddWarn(QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                                  .arg(GetResStr(resPortBeOccupied), QString::number(AiPort), QString::number(pid),
                                       GetProcessPath(pid)));
            return false;
        }
    }

    for (int i = 0; i < n; ++i) {
        auto binding = std::make_unique<TUdpBinding>();
        binding->sIP = local.at(i);
        binding->iPort = AiPort;
        binding->iIndex = i;
        auto *socket = new QUdpSocket(this);
        binding->Socket = socket;
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { ReadPending(socket); });
        FBindings.push_back(std::move(binding));
    }
    return SetActive(true);
}

void TUdpSvr::SearchDev(const QString &AsKey, uint16_t AiPort)
{
    F5Bindings(AiPort);
    SendStrTo(BroadcastAddr, AiPort, AsKey, -1);
}

void TUdpSvr::SendStrTo(const QString &AIP, uint16_t APort, const QString &AsStr, int32_t AiBindingIndex)
{
    SendBufTo(AIP, APort, AsciiBytes(AsStr), AiBindingIndex);
}

void TUdpSvr::SendBufTo(const QString &AIP, uint16_t APort, const QByteArray &ABuffer, int32_t AiBindingIndex)
{
    if (AiBindingIndex >= 0 && AiBindingIndex < BindingCount()) {
        SendThrough(*FBindings[size_t(AiBindingIndex)], AIP, APort, ABuffer);
        return;
    }
    for (const auto &binding : FBindings)
        SendThrough(*binding, AIP, APort, ABuffer);
}

bool TUdpSvr::SetActive(bool AbActive)
{
    if (AbActive == FbActive)
        return true;
    if (AbActive) {
        FbActive = BindAll();
        return FbActive;
    }
    for (const auto &binding : FBindings)
        if (binding->Socket)
            binding->Socket->close();
    FbActive = false;
    return true;
}

QByteArray TUdpSvr::AsciiBytes(const QString &AsText)
{
    QByteArray bytes(AsText.size(), '?');
    for (qsizetype i = 0; i < AsText.size(); ++i)
        if (const char16_t c = AsText.at(i).unicode(); c <= 0x7F)
            bytes[i] = char(c);
    return bytes;
}

QString TUdpSvr::AsciiText(const QByteArray &ABytes)
{
    QString text(ABytes.size(), QLatin1Char('?'));
    for (qsizetype i = 0; i < ABytes.size(); ++i)
        if (const auto b = uchar(ABytes.at(i)); b <= 0x7F)
            text[i] = QLatin1Char(char(b));
    return text;
}

void TUdpSvr::ClearBindings()
{
    // A binding may be removed while its socket is delivering (a search started from a read
    // event): the socket is closed at once and freed once the event loop has left it.
    for (const auto &binding : FBindings) {
        if (binding->Socket) {
            binding->Socket->disconnect(this);
            binding->Socket->close();
            binding->Socket->deleteLater();
        }
    }
    FBindings.clear();
}

bool TUdpSvr::BindAll()
{
    for (const auto &binding : FBindings) {
        QUdpSocket *socket = binding->Socket;
        if (socket->bind(QHostAddress(binding->sIP), binding->iPort, QAbstractSocket::DontShareAddress)) {
            binding->iPort = socket->localPort();
            continue;
        }
        // Other bind failures stay silent; a refused privilege is worth naming, since the cure
        // (root or the capability) is not obvious.
        if (socket->error() == QAbstractSocket::SocketAccessError && FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("Port %1: permission denied (needs root or CAP_NET_BIND_SERVICE)")
                                  .arg(binding->iPort));
        for (const auto &other : FBindings)
            other->Socket->close();
        return false;
    }
    return true;
}

void TUdpSvr::ReadPending(QUdpSocket *ASocket)
{
    // The read event may rebuild the bindings or free this endpoint: both are checked before
    // each further datagram.
    const QPointer<TUdpSvr> self(this);
    const QPointer<QUdpSocket> socket(ASocket);
    while (self && socket && socket->state() == QAbstractSocket::BoundState && socket->hasPendingDatagrams()) {
        const auto found = std::find_if(FBindings.begin(), FBindings.end(),
                                        [&](const auto &b) { return b->Socket == socket; });
        if (found == FBindings.end())
            return;
        TUdpBinding &binding = **found;

        QByteArray data(qBound<qint64>(0, socket->pendingDatagramSize(), MaxDatagramSize), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = socket->readDatagram(data.data(), data.size(), &from, &fromPort);
        if (got < 0) {
            Log(socket->errorString(), ltWarn, objectName(), haUnknow);
            return;
        }
        data.truncate(got);
        binding.sPeerIP = PeerText(from);
        binding.iPeerPort = fromPort;
        const TrSocketBinding arrival{binding.sIP, binding.iPort, binding.sPeerIP, binding.iPeerPort, binding.iIndex};

        LogDatagram(data, data.startsWith("ERR") ? ltRxErr : ltRxOk,
                    TrafficSource(arrival.sIP, arrival.iPort, QStringLiteral("<-"), arrival.sPeerIP, arrival.iPeerPort));
        if (const TUdpReadEvent onRead = OnUDPRead)
            onRead(data, arrival);
    }
}

void TUdpSvr::SendThrough(const TUdpBinding &ABinding, const QString &AIP, uint16_t APort, const QByteArray &ABuffer)
{
    // A closed binding drops the datagram without a word, as a failed socket control call would.
    QUdpSocket *socket = ABinding.Socket;
    if (!socket || socket->state() != QAbstractSocket::BoundState)
        return;
    const QString source = TrafficSource(ABinding.sIP, ABinding.iPort, QStringLiteral("->"), AIP, APort);
    if (socket->writeDatagram(ABuffer, QHostAddress(AIP), APort) < 0) {
        Log(socket->errorString(), ltWarn, source, haUnknow);
        return;
    }
    LogDatagram(ABuffer, ltTx, source);
}

void TUdpSvr::LogDatagram(const QByteArray &AData, TeLineType ALineType, const QString &AsWhois)
{
    Log(AsciiText(AData), ALineType, AsWhois, haAsc);
    if (DebugMode)
        Log(BytesToHex(AData, QStringLiteral(" ")), ALineType, AsWhois, haHex);
}

void TUdpSvr::Log(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois, THexAscType AHat)
{
    if (FLogCtrl)
        FLogCtrl->AddLine(AsMsg, ALineType, AsWhois, ALineType <= ltRxOther ? AHat : haUnknow, QString());
}
