/*
 * Holds the found devices as heap objects owned by one vector, so the pointers handed out stay
 * valid until Clear or the registry is freed. Devices enter through AddEx with the socket binding
 * their search reply arrived on, or through Add without one; the lookups then find them by
 * selection, by reply source or by MAC, and compare reply sources with claimed addresses and MACs
 * to spot modules that share or borrow an address.
 */
#include "model/uDevice.h"

#include "settings/uLanguageRes.h"
#include "support/uProFun.h"

void TDevice::SetDBinding(const TrSocketBinding &AValue)
{
    FBindIP = AValue.sIP;
    FBindPeerIP = AValue.sPeerIP;
    FBindPort = AValue.iPort;
    FBindPeerPort = AValue.iPeerPort;
    FBindIndex = AValue.iIndex;
}

QString TDevice::GetDevRowName(const QString &)
{
    return QStringLiteral("cxGrid_Dev_%1").arg(QStringLiteral("Dev"));
}

QString TDevice::GetDevRowCaption(const QString &AsMac)
{
    const QString m = AsMac.isEmpty() ? QString() : QStringLiteral("[ %1 ]").arg(AsMac);
    return GetResStr(resParamsQueryFromDevice) + m + QStringLiteral(" : ");
}

TDevice *TDevices::AddEx(const QString &AsIp, const QString &AsName, const QString &AsMac, const QString &AsVer,
                         const TrSocketBinding &ABinding)
{
    // Nothing is appended when the address or MAC text fails its check, so every device made here
    // carries both.
    if (!IsIPv4Text(AsIp) || !IsMacText(AsMac))
        return nullptr;
    TDevice *dev = Add();
    dev->SetDsIp(AsIp);
    dev->SetDsName(AsName);
    dev->SetDsMac(AsMac);
    dev->SetDsVer(AsVer);
    dev->SetDBinding(ABinding);
    return dev;
}

TDevice *TDevices::Add()
{
    FItems.push_back(std::make_unique<TDevice>());
    return FItems.back().get();
}

int TDevices::SelectedCount() const
{
    int n = 0;
    for (const auto &d : FItems)
        n += d->DbChecked() ? 1 : 0;
    return n;
}

TDevice *TDevices::GetSelectedItem(int AiIndex) const
{
    int k = 0;
    for (const auto &d : FItems)
        if (d->DbChecked() && k++ == AiIndex)
            return d.get();
    return nullptr;
}

TDevice *TDevices::GetDevByPeer(const TrSocketBinding &ABinding) const
{
    for (const auto &d : FItems)
        if (d->BindPeerIP() == ABinding.sPeerIP && d->BindPeerPort() == ABinding.iPeerPort)
            return d.get();
    return nullptr;
}

TDevice *TDevices::GetDevByMac(const QString &AsMac) const
{
    for (const auto &d : FItems)
        if (d->DsMac() == AsMac)
            return d.get();
    return nullptr;
}

QStringList TDevices::MacsSharingAddress(const TDevice *ADev) const
{
    QStringList macs;
    // A device without a reply source, such as one from Add, shares no address.
    if (!ADev || ADev->BindPeerIP().isEmpty())
        return macs;
    for (const auto &d : FItems)
        if (d.get() != ADev && d->BindPeerIP() == ADev->BindPeerIP() && d->BindPeerPort() == ADev->BindPeerPort() &&
            d->DsMac().compare(ADev->DsMac(), Qt::CaseInsensitive) != 0)
            macs << d->DsMac();
    return macs;
}

QStringList TDevices::OtherSenders(const TDevice *ADev) const
{
    QStringList senders;
    if (!ADev || ADev->BindPeerIP().isEmpty())
        return senders;
    for (const auto &d : FItems) {
        const bool named = d->DsMac().compare(ADev->DsMac(), Qt::CaseInsensitive) == 0 || d->DsIp() == ADev->DsIp();
        const QString sender = QStringLiteral("%1:%2").arg(d->BindPeerIP()).arg(d->BindPeerPort());
        if (d.get() != ADev && named && (d->BindPeerIP() != ADev->BindPeerIP() || d->BindPeerPort() != ADev->BindPeerPort()) &&
            !senders.contains(sender))
            senders << sender;
    }
    return senders;
}

QString TDevices::ForeignSender(const TDevice *ADev)
{
    return ADev && !ADev->BindPeerIP().isEmpty() && ADev->BindPeerIP() != ADev->DsIp() ? ADev->BindPeerIP() : QString();
}

QString TDevices::GetDevsRowName(const TDevices &)
{
    return QStringLiteral("cxGrid_Devs_SelectedCount");
}

QString TDevices::GetDevsRowCaption(const TDevices &ADevs)
{
    const int n = ADevs.SelectedCount();
    QString r;
    if (n == 1)
        r = QStringLiteral(" [ %1 ]").arg(ADevs.GetSelectedItem(0)->DsMac());
    else if (n > 1)
        r = QStringLiteral(" [ %1 .. %2 ]").arg(ADevs.GetSelectedItem(0)->DsMac(), ADevs.GetSelectedItem(n - 1)->DsMac());
    return QStringLiteral("%1 : %2 %3").arg(GetResStr(resDevsSelectedNum), QString::number(n), r) + QLatin1Char(',')
           + GetResStr(resSelectedEffect);
}

void TDevices::Clear()
{
    FLife.Renew();
    FItems.clear();
}
