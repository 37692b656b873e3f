#include "uSimUdp.h"

#include "uSimText.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr qint64 MaxDatagram = 8192;

QByteArray Peer(const QHostAddress &AAddress, uint16_t AiPort) {
  return AAddress.toString().toLatin1() + ":" + QByteArray::number(AiPort);
}

}  // namespace

TSimUdpNet::TSimUdpNet(const TSimCatalogue &ACatalogue, const QByteArray &AsSearchWord,
                       bool AbTrace, QObject *AParent)
    : QObject(AParent), FCatalogue(ACatalogue), FsSearchWord(AsSearchWord), FbTrace(AbTrace),
      FbLoopbackOnly(RunsInHostNetns()) {}

TSimUdpNet::~TSimUdpNet() = default;

bool TSimUdpNet::RunsInHostNetns() {
  // A namespace of its own is one made with "ip netns add" (bind-mounted under /run/netns),
  // or one that differs from process 1's where that can be read. Anything else counts as the
  // host's, also when nothing can be told.
  struct stat own {};
  if (::stat("/proc/self/ns/net", &own) != 0)
    return true;
  auto isOwn = [&own](const struct stat &AOther) {
    return AOther.st_dev == own.st_dev && AOther.st_ino == own.st_ino;
  };
  const QDir named(QStringLiteral("/run/netns"));
  for (const QString &name : named.entryList(QDir::Files | QDir::System)) {
    struct stat st {};
    if (::stat(QFile::encodeName(named.filePath(name)).constData(), &st) == 0 && isOwn(st))
      return false;
  }
  struct stat init {};
  return ::stat("/proc/1/ns/net", &init) != 0 || isOwn(init);
}

bool TSimUdpNet::Bind(QUdpSocket *ASocket, const QHostAddress &AAddress, uint16_t AiPort,
                      QString &AsError) {
  // The listener on 0.0.0.0 and the modules' sockets on their own addresses share each port.
  if (ASocket->bind(AAddress, AiPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
    EnableArrivalTimes(static_cast<int>(ASocket->socketDescriptor()));
    return true;
  }
  AsError = QStringLiteral("cannot bind UDP %1:%2: %3")
                .arg(AAddress.toString())
                .arg(AiPort)
                .arg(ASocket->errorString());
  return false;
}

bool TSimUdpNet::Start(const QList<TrModuleSpec> &AModules, QString &AsError) {
  QSet<uint16_t> searchPorts;
  for (const TrModuleSpec &spec : AModules) {
    auto entry = std::make_unique<TrUdpModule>();
    entry->Module = std::make_unique<TSimModule>(spec, FCatalogue);
    entry->Address = QHostAddress(QString::fromLatin1(spec.sIp));
    if (FbLoopbackOnly && !spec.Upgrade.sIfName.isEmpty()) {
      AsError = QStringLiteral("module %1: the firmware upgrade changes its interface's addresses and runs only "
                               "inside a network namespace (ip netns exec NAME orvsim ...)")
                    .arg(QString::fromLatin1(spec.sIp));
      return false;
    }
    if (FbLoopbackOnly && !entry->Address.isLoopback()) {
      AsError = QStringLiteral("module address %1 is not a loopback address and this process runs in "
                               "the host's network namespace; run it inside a network namespace "
                               "(ip netns exec NAME orvsim ...)")
                    .arg(entry->Address.toString());
      return false;
    }
    entry->iSearchPort = spec.iPort;
    entry->Pacer = new TSimPacer(this);
    TrUdpModule *module = entry.get();
    const uint16_t port = spec.iReplyPort ? spec.iReplyPort : spec.iPort;
    if (spec.bShares) {
      // A module on the address and port of an earlier one: it answers searches from the same
      // source, and what is sent there reaches the earlier module alone, as on a network where
      // two modules hold one address and only one of them gets the datagrams.
      const auto earlier = std::find_if(FModules.begin(), FModules.end(), [&](const auto &AOther) {
        const TrModuleSpec &other = AOther->Module->Spec();
        return AOther->Address == entry->Address && (other.iReplyPort ? other.iReplyPort : other.iPort) == port;
      });
      entry->Socket = (*earlier)->Socket;
    } else {
      entry->Socket = new QUdpSocket(this);
      if (!Bind(entry->Socket, entry->Address, port, AsError))
        return false;
      connect(entry->Socket, &QUdpSocket::readyRead, this, [this, module] { ReadModule(*module); });
    }
    if (!spec.Upgrade.sIfName.isEmpty()) {
      entry->Upgrade = new TSimUpgrade(spec, FbTrace, [this, module](const QHostAddress &AAddress, bool AbUpgraded) {
        MoveModule(*module, AAddress);
        if (AbUpgraded)
          ++module->iUpgrades;
        // "%n" in the version after stands for the count of upgrades taken so far.
        if (AbUpgraded && !module->Module->Spec().Upgrade.sVerAfter.isEmpty())
          module->Module->SetVer(QByteArray(module->Module->Spec().Upgrade.sVerAfter)
                                     .replace("%n", QByteArray::number(module->iUpgrades)));
      }, this);
      if (!entry->Upgrade->Start(AsError))
        return false;
    }
    searchPorts.insert(spec.iPort);
    FModules.push_back(std::move(entry));
  }
  for (const uint16_t port : std::as_const(searchPorts)) {
    auto *listener = new QUdpSocket(this);
    if (!Bind(listener, QHostAddress(QHostAddress::AnyIPv4), port, AsError))
      return false;
    connect(listener, &QUdpSocket::readyRead, this, [this, listener, port] { ReadSearch(listener, port); });
  }
  return true;
}

bool TSimUdpNet::Admit(const QByteArray &AsMac, const QNetworkDatagram &ADatagram, const QUdpSocket *ASocket) const {
  const QByteArray source = Peer(ADatagram.senderAddress(), static_cast<uint16_t>(ADatagram.senderPort()));
  if (FbLoopbackOnly && !ADatagram.senderAddress().isLoopback()) {
    if (FbTrace)
      TraceLine("DROP " + AsMac + " " + source + " not from loopback");
    return false;
  }
  if (FbTrace) {
    timespec arrival{};
    const bool known = TraceLinesStamped() && ArrivalTime(static_cast<int>(ASocket->socketDescriptor()), arrival);
    TraceLine("RX " + AsMac + " " + source + " " + EscapeText(ADatagram.data()), known ? &arrival : nullptr);
  }
  return true;
}

bool TSimUdpNet::IsSearchWord(const QByteArray &AsData) const {
  QByteArray word = AsData;
  while (word.endsWith('\r') || word.endsWith('\n'))
    word.chop(1);
  return word == FsSearchWord;
}

void TSimUdpNet::ReadSearch(QUdpSocket *ASocket, uint16_t AiPort) {
  while (ASocket->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = ASocket->receiveDatagram(MaxDatagram);
    if (!datagram.isValid() || !Admit("-", datagram, ASocket) || !IsSearchWord(datagram.data()))
      continue;
    // A search sent to one module's address (one that takes AT on another port, so its own
    // socket did not get it) is answered by that module alone; any other by every module.
    bool bAddressed = false;
    for (const auto &module : FModules)
      bAddressed |= module->iSearchPort == AiPort && module->Address == datagram.destinationAddress();
    for (const auto &module : FModules) {
      if (module->iSearchPort == AiPort && (!bAddressed || module->Address == datagram.destinationAddress()))
        AnswerSearch(*module, datagram);
    }
  }
}

void TSimUdpNet::ReadModule(TrUdpModule &AModule) {
  while (AModule.Socket->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = AModule.Socket->receiveDatagram(MaxDatagram);
    if (!datagram.isValid() || !Admit(AModule.Module->Spec().sMac, datagram, AModule.Socket) || AModule.bBusy())
      continue;
    if (IsSearchWord(datagram.data())) {
      AnswerSearch(AModule, datagram);
      continue;
    }
    // A datagram ends its last command even without a CR.
    QByteArray buffer = datagram.data();
    QList<QByteArray> commands = TSimModule::TakeCommands(buffer);
    if (!buffer.isEmpty())
      commands.append(buffer);
    for (const QByteArray &command : std::as_const(commands))
      Reply(AModule, datagram, AModule.Module->Answer(command).Bytes, AModule.Module->Spec().Faults.iSplit);
  }
}

void TSimUdpNet::AnswerSearch(TrUdpModule &AModule, const QNetworkDatagram &ASearch) {
  if (AModule.bBusy())
    return;
  // Search replies are delayed like any reply but never split or garbled: they are one datagram.
  Reply(AModule, ASearch, AModule.Module->SearchReply(FsSearchWord), 0);
}

void TSimUdpNet::MoveModule(TrUdpModule &AModule, const QHostAddress &AAddress) {
  AModule.Address = AAddress;
  AModule.Module->SetIp(AAddress.toString().toLatin1());
  const TrModuleSpec &spec = AModule.Module->Spec();
  AModule.Socket->close();
  QString error;
  if (!Bind(AModule.Socket, AAddress, spec.iReplyPort ? spec.iReplyPort : spec.iPort, error))
    std::fprintf(stderr, "orvsim: %s: %s\n", spec.sMac.constData(), error.toLocal8Bit().constData());
}

void TSimUdpNet::Reply(TrUdpModule &AModule, const QNetworkDatagram &ARequest, const QByteArray &AData,
                       int32_t AiSplit) {
  const QHostAddress dest = ARequest.senderAddress();
  const auto port = static_cast<uint16_t>(ARequest.senderPort());
  AModule.Pacer->Queue(AData, AModule.Module->Spec().Faults.iDelayMs, AiSplit, 0,
                       [this, &AModule, dest, port](const QByteArray &APiece) {
                         SendFrom(AModule, dest, port, APiece);
                       });
}

void TSimUdpNet::SendFrom(TrUdpModule &AModule, const QHostAddress &ADest, uint16_t AiDestPort,
                          const QByteArray &AData) {
  const QByteArray mac = AModule.Module->Spec().sMac;
  if (AModule.Socket->writeDatagram(AData, ADest, AiDestPort) < 0) {
    std::fprintf(stderr, "orvsim: %s: cannot send to %s: %s\n", mac.constData(),
                 Peer(ADest, AiDestPort).constData(), AModule.Socket->errorString().toLocal8Bit().constData());
    return;
  }
  if (FbTrace)
    TraceLine("TX " + mac + " " + Peer(ADest, AiDestPort) + " " + EscapeText(AData));
}
