#pragma once
// The simulated modules on the network: one search listener per search port on 0.0.0.0
// (only such a socket hears 255.255.255.255), and one socket per module bound to its own
// address, which takes the module's AT datagrams and sends everything the module says.
// A module given its interface also has its firmware upgrade side.

#include "uSimModule.h"
#include "uSimPacer.h"
#include "uSimUpgrade.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

#include <memory>
#include <vector>

class TSimUdpNet : public QObject {
  Q_OBJECT
public:
  TSimUdpNet(const TSimCatalogue &ACatalogue, const QByteArray &AsSearchWord, bool AbTrace,
             QObject *AParent = nullptr);
  ~TSimUdpNet() override;

  // Binds every socket. False with a message naming the address, the port and the cause.
  bool Start(const QList<TrModuleSpec> &AModules, QString &AsError);

  // Outside a network namespace of its own the simulator keeps to loopback: it refuses
  // other module addresses and ignores datagrams from anywhere else.
  static bool RunsInHostNetns();

private:
  struct TrUdpModule {
    std::unique_ptr<TSimModule> Module;
    int iUpgrades = 0; // upgrades taken
    QHostAddress Address;
    uint16_t iSearchPort;
    QUdpSocket *Socket;  // an earlier module's, for one that shares its address
    TSimPacer *Pacer;
    TSimUpgrade *Upgrade = nullptr;  // null: the module cannot be upgraded
    bool bBusy() const { return Upgrade && Upgrade->bBusy(); }
  };

  bool Bind(QUdpSocket *ASocket, const QHostAddress &AAddress, uint16_t AiPort, QString &AsError);
  bool Admit(const QByteArray &AsMac, const QNetworkDatagram &ADatagram, const QUdpSocket *ASocket) const;
  bool IsSearchWord(const QByteArray &AsData) const;
  void ReadSearch(QUdpSocket *ASocket, uint16_t AiPort);
  void ReadModule(TrUdpModule &AModule);
  void AnswerSearch(TrUdpModule &AModule, const QNetworkDatagram &ASearch);
  // After an upgrade the module takes AT and searches on its new address.
  void MoveModule(TrUdpModule &AModule, const QHostAddress &AAddress);
  // Queues AData for the source of ARequest, after the module's delay, cut by AiSplit.
  void Reply(TrUdpModule &AModule, const QNetworkDatagram &ARequest, const QByteArray &AData,
             int32_t AiSplit);
  void SendFrom(TrUdpModule &AModule, const QHostAddress &ADest, uint16_t AiDestPort,
                const QByteArray &AData);

  const TSimCatalogue &FCatalogue;
  QByteArray FsSearchWord;
  bool FbTrace;
  bool FbLoopbackOnly;
  std::vector<std::unique_ptr<TrUdpModule>> FModules;
};
