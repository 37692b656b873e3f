/*
 * Wraps TUdpBindings for the transceiver. F5Bindings rebuilds the bindings from the local IPv4
 * list only when something changed, then binds them through SetActive and BindAll, keeping any
 * failure in FsLastError. Sends go through SendBufTo to one binding or all, and each is logged
 * with its local and peer endpoints. Received datagrams come through the bindings' OnRead into
 * HandleRead, which logs them and hands them to OnUDPRead.
 */
#include "transport/uUdpSvr.h"

#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

#include <utility>

namespace {
QString TrafficSource(const QString &AsLocalIP, uint16_t AiLocalPort, const QString &AsArrow,
                      const QString &AsPeerIP, uint16_t AiPeerPort)
{
    return QStringLiteral("%1:%2 %3 %4:%5")
        .arg(AsLocalIP, QString::number(AiLocalPort), AsArrow, AsPeerIP, QString::number(AiPeerPort));
}
} // namespace

TUdpSvr::TUdpSvr(QObject *AOwner)
    : QObject(AOwner), FLocalIPv4Source(GetLocalIPv4List), FBindings(new TUdpBindings(this))
{
    FBindings->OnRead = [this](const QByteArray &AData, const TrSocketBinding &ABinding) { HandleRead(AData, ABinding); };
    FBindings->OnError = [this](const QString &AsError) { Log(AsError, ltWarn, objectName(), haUnknow); };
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
    FsLastError.clear();
    QStringList local;
    const int n = FLocalIPv4Source ? FLocalIPv4Source(local) : 0;

    // With port 0 each binding's port was picked by the system, so only the addresses and their
    // order are compared; a different count or requested port always rebuilds.
    bool changed = BindingCount() != n || FiRequestedPort != AiPort;
    for (int i = 0; !changed && i < n; ++i)
        changed = Binding(i).sIP != local.at(i) || (AiPort != 0 && Binding(i).iPort != AiPort);
    // An unchanged set that is already bound keeps its sockets.
    if (!changed && Active())
        return true;
    // With no local address the current bindings stay as they are and the call reports success.
    if (n == 0)
        return true;

    // Clearing first means a failed occupancy check leaves no bindings, so the next call sees a
    // count change and tries again.
    FBindings->Clear();

    if (FLogCtrl) {
        QString addresses;
        for (const QString &ip : std::as_const(local))
            addresses += ip + CRLF;
        FLogCtrl->AddHint(GetResStr(resLocalIp) + CRLF + addresses + CRLF);

        // Our own sockets are closed by now: an owner found here is another process.
        if (const QString occupied = AiPort != 0 ? PortOccupiedText(AiPort) : QString(); !occupied.isEmpty()) {
            FsLastError = occupied;
            FLogCtrl->AddWarn(FsLastError);
            return false;
        }
    }

    for (const QString &ip : std::as_const(local))
        FBindings->Add(ip, AiPort);
    // Recorded only once the bindings are built; Clear left them inactive, so SetActive goes on to
    // BindAll.
    FiRequestedPort = AiPort;
    return SetActive(true);
}

void TUdpSvr::SearchDev(const QString &AsKey, uint16_t AiPort, const QStringList &ATo)
{
    SearchDev(AsKey, AiPort, ATo, AiPort);
}

void TUdpSvr::SearchDev(const QString &AsKey, uint16_t AiPort, const QStringList &ATo, uint16_t AiBindPort)
{
    // The result is not checked: datagrams go through whichever bindings are bound, and
    // SendThrough skips the rest.
    F5Bindings(AiBindPort);
    if (ATo.isEmpty()) {
        SendStrTo(BroadcastAddr, AiPort, AsKey, -1);
        return;
    }
    for (const QString &to : ATo)
        SendStrTo(to, AiPort, AsKey, FBindings->BindingOnSubnetOf(to));
}

void TUdpSvr::SendStrTo(const QString &AIP, uint16_t APort, const QString &AsStr, int32_t AiBindingIndex)
{
    SendBufTo(AIP, APort, AsciiBytes(AsStr), AiBindingIndex);
}

void TUdpSvr::SendBufTo(const QString &AIP, uint16_t APort, const QByteArray &ABuffer, int32_t AiBindingIndex)
{
    if (AiBindingIndex >= 0 && AiBindingIndex < BindingCount()) {
        SendThrough(AiBindingIndex, AIP, APort, ABuffer);
        return;
    }
    // Out of range (for example -1): one copy per binding, each leaving from its own address.
    for (int i = 0; i < BindingCount(); ++i)
        SendThrough(i, AIP, APort, ABuffer);
}

bool TUdpSvr::SetActive(bool AbActive)
{
    if (AbActive == Active())
        return true;
    if (AbActive)
        return BindAll();
    FBindings->Close();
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

bool TUdpSvr::BindAll()
{
    TrBindFailure failure;
    FsLastError.clear();
    if (FBindings->Open(&failure))
        return true;
    FsLastError = failure.Text();
    // Other bind failures stay out of the log; a refused privilege is worth naming there, since
    // the cure (root or the capability) is not obvious.
    if (failure.bPermissionDenied() && FLogCtrl)
        FLogCtrl->AddWarn(FsLastError);
    return false;
}

void TUdpSvr::HandleRead(const QByteArray &AData, const TrSocketBinding &ABinding)
{
    // A datagram starting with "ERR" is logged as a receive error but still passed on.
    LogDatagram(AData, AData.startsWith("ERR") ? ltRxErr : ltRxOk,
                TrafficSource(ABinding.sIP, ABinding.iPort, QStringLiteral("<-"), ABinding.sPeerIP, ABinding.iPeerPort));
    // Copying the handler first keeps it alive if it replaces or clears OnUDPRead while it runs.
    if (const TUdpReadEvent onRead = OnUDPRead)
        onRead(AData, ABinding);
}

void TUdpSvr::SendThrough(int AiIndex, const QString &AIP, uint16_t APort, const QByteArray &ABuffer)
{
    // A closed binding drops the datagram without a word, as a failed socket control call would.
    const TUdpBinding &binding = Binding(AiIndex);
    if (!binding.Socket || binding.Socket->state() != QAbstractSocket::BoundState)
        return;
    const QString source = TrafficSource(binding.sIP, binding.iPort, QStringLiteral("->"), AIP, APort);
    QString error;
    // A failed send is logged as a warning under the same endpoint text; only a sent datagram is
    // logged as traffic.
    if (!FBindings->SendThrough(AiIndex, AIP, APort, ABuffer, &error)) {
        Log(error, ltWarn, source, haUnknow);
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
    // Without a log controller every line is dropped; the hex/ASCII kind is passed only for line
    // types ordered up to ltRxOther, others get haUnknow.
    if (FLogCtrl)
        FLogCtrl->AddLine(AsMsg, ALineType, AsWhois, ALineType <= ltRxOther ? AHat : haUnknow, QString());
}
