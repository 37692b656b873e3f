#pragma once
// The device registry: the modules the tool currently knows, with what each reported about
// itself, the network path its search reply came in on, its selection and its orders.

#include "support/uLifeToken.h"
#include "model/uOrder.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// A local socket binding as the UDP endpoint hands it over with a received datagram: its local
// address and port, the datagram's source as peer, and the binding's position in the endpoint's
// binding list.
struct TrSocketBinding
{
    QString sIP;
    uint16_t iPort = 0;
    QString sPeerIP;
    uint16_t iPeerPort = 0;
    int32_t iIndex = 0;
};

class TDevices;

class TDevice
{
public:
    TDevice() = default;
    TDevice(const TDevice &) = delete;
    TDevice &operator=(const TDevice &) = delete;

    bool DbChecked() const { return FDbChecked; }
    void SetDbChecked(bool v) { FDbChecked = v; }
    TOrders &Orders() { return FOrders; }
    const TOrders &Orders() const { return FOrders; }

    const QString &DsIp() const { return FDsIp; }
    void SetDsIp(const QString &v) { FDsIp = v; }
    const QString &DsName() const { return FDsName; }
    void SetDsName(const QString &v) { FDsName = v; }
    const QString &DsMac() const { return FDsMac; }
    void SetDsMac(const QString &v) { FDsMac = v; }
    const QString &DsVer() const { return FDsVer; }
    void SetDsVer(const QString &v) { FDsVer = v; }

    const QString &BindIP() const { return FBindIP; }
    const QString &BindPeerIP() const { return FBindPeerIP; }
    uint16_t BindPort() const { return FBindPort; }
    uint16_t BindPeerPort() const { return FBindPeerPort; }
    int32_t BindIndex() const { return FBindIndex; }
    void SetDBinding(const TrSocketBinding &AValue);

    // "cxGrid_Dev_Dev", whatever the MAC.
    static QString GetDevRowName(const QString &AsMac);
    // The localised "Params request from the device" + "[ MAC ]" + " : ".
    static QString GetDevRowCaption(const QString &AsMac);

    // Expires when the device is freed.
    TLifeToken::TWatch LifeWatch() const { return FLife.Watch(); }

private:
    bool FDbChecked = false;
    TOrders FOrders;
    QString FDsIp;
    QString FDsName;
    QString FDsMac;
    QString FDsVer;
    QString FBindIP;
    QString FBindPeerIP;
    uint16_t FBindPort = 0;
    uint16_t FBindPeerPort = 0;
    int32_t FBindIndex = 0;
    TLifeToken FLife;
};

class TDevices
{
public:
    TDevices() = default;
    TDevices(const TDevices &) = delete;
    TDevices &operator=(const TDevices &) = delete;

    // Appends a device from a parsed search reply; none when the IP or MAC text is invalid.
    TDevice *AddEx(const QString &AsIp, const QString &AsName, const QString &AsMac, const QString &AsVer,
                   const TrSocketBinding &ABinding);
    // Appends a device with empty texts and no binding (the serial line's implicit device).
    TDevice *Add();

    int SelectedCount() const;
    TDevice *GetSelectedItem(int AiIndex) const;
    TDevice *GetDevByPeer(const TrSocketBinding &ABinding) const;
    TDevice *GetDevByMac(const QString &AsMac) const;
    // The MACs of the other devices that answered from ADev's reply source (address and port):
    // modules that share an address, as a batch fresh from the factory does. The tool cannot tell
    // them apart there, so a text for one reaches whichever answers; none for a device whose
    // address is its own alone.
    QStringList MacsSharingAddress(const TDevice *ADev) const;
    // The other reply sources ("address:port") whose search replies name ADev's MAC or the
    // address ADev names: a stranger that copies a module's MAC or claims its address. Which of
    // them a text reaches, and whose reply comes back, cannot be known.
    QStringList OtherSenders(const TDevice *ADev) const;
    // The address ADev's replies come from when it is not the address its search reply names;
    // empty when they agree.
    static QString ForeignSender(const TDevice *ADev);

    static QString GetDevsRowName(const TDevices &ADevs);
    static QString GetDevsRowCaption(const TDevices &ADevs);

    TDevice *GetItem(int AiIndex) const { return FItems.at(size_t(AiIndex)).get(); }
    int Count() const { return int(FItems.size()); }
    // Frees every device and its orders; watches on the registry's contents expire.
    void Clear();

    // Expires when the registry is cleared or freed.
    TLifeToken::TWatch LifeWatch() const { return FLife.Watch(); }

private:
    std::vector<std::unique_ptr<TDevice>> FItems;
    TLifeToken FLife;
};
