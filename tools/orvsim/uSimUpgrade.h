#pragma once
// The firmware upgrade side of one network module. The upgrade-mode request on port 9 of its
// address (0xAA six times, then its MAC four times) makes it "restart": it drops its address,
// stops answering, and broadcasts a BOOTP request from 0.0.0.0:68 every 2 s until a reply with
// its xid comes; it takes the reply's address, fetches the image by TFTP from the server the
// reply names, keeps it and reports it, then works under the new address. A failed transfer
// brings it back under its old address. Each module has its own sockets and state.

#include "uSimLink.h"
#include "uSimModule.h"
#include "uSimTftp.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <random>

class TSimUpgrade : public QObject {
  Q_OBJECT
public:
  // Told the module's address after an upgrade, so that its other sockets follow.
  // The module works under AAddress again; AbUpgraded: after a successful upgrade.
  using TAddressFunc = std::function<void(const QHostAddress &AAddress, bool AbUpgraded)>;

  static constexpr uint16_t ModePort = 9;
  static constexpr int32_t BootpIntervalMs = 2000;
  static constexpr int32_t MinDallyMs = 5000;  // the transfer's socket stays to repeat the last ACK

  TSimUpgrade(const TrModuleSpec &ASpec, bool AbTrace, TAddressFunc AOnAddress, QObject *AParent = nullptr);
  ~TSimUpgrade() override;

  // Finds the interface and binds port 9 of the module's address. False with the cause.
  bool Start(QString &AsError);
  // In upgrade mode the module answers neither searches nor AT commands.
  bool bBusy() const { return FbBusy; }

private:
  bool BindModeSocket(QString &AsError);
  void ReadModeRequest();
  void Restart();
  void SendBootp();
  void ReadBootp();
  void StartTftp(const QHostAddress &AAddress, const QHostAddress &AServer);
  void ReadTftp();
  void TftpTimeout();
  void SendTftp(const QList<TrTftpSend> &ASends);
  void ReportImage();
  void Succeed();
  void Fail(const QByteArray &AsWhy);
  void Resume(const QHostAddress &AAddress, bool AbUpgraded);
  void CloseLink();
  void CloseTftp();
  bool Hits(const TrSimLoss &ALoss, uint64_t &AiCount);
  QByteArray RequestMac() const;
  void Trace(const QByteArray &AsLine) const;
  void Report(const QByteArray &AsLine) const;
  void Warn(const QString &AsText) const;

  const TrSimUpgradeSpec FUp;
  const QByteArray FsMac;
  const bool FbTrace;
  const TAddressFunc FOnAddress;
  QHostAddress FAddress;  // the module's address while it works
  TrSimIf FIf;
  QUdpSocket FModeSocket;
  bool FbBusy = false;
  int32_t FiModeDropped = 0;

  TSimRawLink FLink;
  QSocketNotifier *FLinkNotifier = nullptr;
  QTimer FBootpTimer;
  QElapsedTimer FBootClock;
  uint32_t FiXid = 0;

  QHostAddress FNewAddress;
  bool FbNewAddressExisted = false;  // held by another device before: not ours to remove
  QHostAddress FServer;
  std::unique_ptr<TSimTftpClient> FTftp;
  QUdpSocket *FTftpSocket = nullptr;
  QTimer FTftpTimer;
  QTimer FDallyTimer;
  std::mt19937 FRandom;
  uint64_t FiDropRxCount = 0;  // each way counts on its own, so that every Nth hits both
  uint64_t FiDropTxCount = 0;
  uint64_t FiDupCount = 0;
};
