#pragma once
// The transceiver for modules on the local network: a search clears the registry and broadcasts
// the search word; a datagram from a known device goes to the order parser, any other may be a
// search reply; texts for a device go to its reply source through the binding it was found on.

#include "support/uPublic.h"
#include "transport/uTRX.h"
#include "transport/uUdpSvr.h"

#include <QPointer>

// The settings the main window passes from its search bar.
struct TrUdpTrxParam : TrTrxParam
{
    QString _sSearchWord;
    uint16_t _iSearchPort = 0;
    // Filled equal to the search port; the bindings always use the search port.
    uint16_t _iBindPort = 0;
    // The bindings on ports the system picks instead: a second searcher in a process whose own
    // transceiver holds the search port (the replies come back to the port a search came from).
    bool _bAnyBindPort = false;
    // Where the search goes (SetSearchTo); empty: the broadcast.
    QStringList _SearchTo;
};

class TUdpTrx : public TTrx
{
    Q_OBJECT
public:
    explicit TUdpTrx(QObject *AOwner);
    ~TUdpTrx() override;

    TUdpSvr *UdpSvr() const { return FUdpSvr; }
    const QString &sSearchWord() const { return FsSearchWord; }
    // Also replaces the search reply parser by one that expects the new word.
    void SetsSearchWord(const QString &AValue);
    uint16_t iSearchPort() const { return FiSearchPort; }
    void SetiSearchPort(uint16_t AValue) { FiSearchPort = AValue; }
    // Where a search goes: empty, the limited broadcast; else these addresses (modules, or the
    // broadcast addresses of subnets, also beyond a router).
    const QStringList &SearchTo() const { return FSearchTo; }
    void SetSearchTo(const QStringList &ATo) { FSearchTo = ATo; }

    // The device last given to SetCurrentDev, or null once that device has been freed (a search
    // or a switch of registry discards every device).
    TDevice *GetCurrentDev() override;
    void SetCurrentDev(TDevice *ADev) override;
    QString GetDevsCaption() override;
    // Takes a TrUdpTrxParam; any other record, or none, changes nothing.
    void SetTrxParam(const TrTrxParam *ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override;
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *ARichEdit) override;

    // The endpoint's read event: a known source's text is a reply to its orders, any other (and a
    // search reply of another module from a known source) a possible search reply.
    void HandleUdpRead(const QByteArray &AData, const TrSocketBinding &ABinding);

protected:
    void DoSendStrToDev(TDevice *ADev, const QString &AsStr) override;

private:
    // A valid search reply naming a MAC the registry does not hold yet: from a known source, a
    // second module that shares the address of one listed (a batch fresh from the factory). It
    // is listed too, so that every module that answered shows; a module that answers twice (it
    // heard the search on two local addresses) is listed once.
    bool IsNewModulesSearchReply(const QString &AsText, const TrSocketBinding &ABinding) const;

    QPointer<TUdpSvr> FUdpSvr;
    TDevice *FCurrentDev = nullptr;
    TLifeToken::TWatch FCurrentDevAlive;
    QString FsSearchWord;
    uint16_t FiSearchPort = DefSearchPort;
    bool FbAnyBindPort = false;
    QStringList FSearchTo;
};
