#pragma once
// The network transceiver's socket layer: one binding per local IPv4 address, all on the search
// port, able to broadcast and to talk to single modules, hearing replies sent to it directly or
// by broadcast, logging every datagram.

#include "model/uDevice.h"
#include "support/uRichEditCtrl.h"
#include "transport/uUdpBindings.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class TUdpSvr : public QObject
{
    Q_OBJECT
public:
    // Fired on the main thread for each received datagram, with the binding it arrived on (its
    // peer is the datagram's source).
    using TUdpReadEvent = std::function<void(const QByteArray &AData, const TrSocketBinding &ABinding)>;
    // Fills the list with the local IPv4 addresses to bind and returns their count.
    using TLocalIPv4Source = std::function<int(QStringList &AList)>;

    explicit TUdpSvr(QObject *AOwner);
    ~TUdpSvr() override;

    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }
    // Replaces the log controller by a new one on ARichEdit (head filter with the data form,
    // 12-point messages) and returns it.
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *ARichEdit);

    // Makes the bindings match the local IPv4 addresses on AiPort and activates them; false when
    // the port is held by another process (checked only with a log controller) or a bind fails.
    // AiPort 0: each binding on a port the system picks (a searcher beside another that holds the
    // search port); such bindings hear no broadcast, only the replies sent to them.
    bool F5Bindings(uint16_t AiPort);
    // Sends AsKey on AiPort, after refreshing the bindings: with no ATo, as a broadcast through
    // every binding; else to each address of ATo (a module's, or a subnet's broadcast address)
    // through the binding whose subnet holds it, or through every binding when none does, so
    // that the kernel routes it beyond the local subnets.
    // The bindings are on AiBindPort, the search port unless told otherwise (see F5Bindings).
    void SearchDev(const QString &AsKey, uint16_t AiPort, const QStringList &ATo = QStringList());
    void SearchDev(const QString &AsKey, uint16_t AiPort, const QStringList &ATo, uint16_t AiBindPort);
    // Sends through the binding at AiBindingIndex, or through every binding when it is out of range.
    void SendStrTo(const QString &AIP, uint16_t APort, const QString &AsStr, int32_t AiBindingIndex);
    void SendBufTo(const QString &AIP, uint16_t APort, const QByteArray &ABuffer, int32_t AiBindingIndex);

    // Why the last F5Bindings or activation failed (the port's holder, or a bind's cause), in the
    // words of its warning; empty after one that succeeded. Kept also when nothing is logged.
    const QString &LastError() const { return FsLastError; }

    bool Active() const { return FBindings->Active(); }
    // Binds (true) or closes (false) the sockets of the current bindings; true when the state
    // afterwards equals AbActive.
    bool SetActive(bool AbActive);

    int BindingCount() const { return FBindings->Count(); }
    const TUdpBinding &Binding(int AiIndex) const { return FBindings->Binding(AiIndex); }

    // Where F5Bindings takes the local addresses from; GetLocalIPv4List unless replaced.
    void SetLocalIPv4Source(TLocalIPv4Source ASource) { FLocalIPv4Source = std::move(ASource); }

    TUdpReadEvent OnUDPRead;

    // Text on the wire is 7-bit ASCII: one byte per character, "?" for anything above 0x7F.
    static QByteArray AsciiBytes(const QString &AsText);
    static QString AsciiText(const QByteArray &ABytes);

private:
    bool BindAll();
    void HandleRead(const QByteArray &AData, const TrSocketBinding &ABinding);
    void SendThrough(int AiIndex, const QString &AIP, uint16_t APort, const QByteArray &ABuffer);
    void LogDatagram(const QByteArray &AData, TeLineType ALineType, const QString &AsWhois);
    void Log(const QString &AsMsg, TeLineType ALineType, const QString &AsWhois, THexAscType AHat);

    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    QString FsLastError;
    uint16_t FiRequestedPort = 0; // the port F5Bindings last built the bindings for
    TLocalIPv4Source FLocalIPv4Source;
    TUdpBindings *FBindings; // a child
};
