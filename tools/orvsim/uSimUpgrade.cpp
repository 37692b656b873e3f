/*
 * Simulates the firmware upgrade of one module, driven by Qt signals and timers. ReadModeRequest
 * watches port 9 and, on a matching request, calls Restart. Restart drops the address, opens a raw
 * link and repeats a BOOTP broadcast. ReadBootp takes the first reply that matches, and StartTftp
 * then drives a TSimTftpClient through ReadTftp, TftpTimeout and SendTftp, which inject the
 * configured loss and duplication. Succeed or Fail end in Resume, which rebinds port 9 and tells
 * the owner the address through FOnAddress.
 */
#include "uSimUpgrade.h"
#include "uSimText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkDatagram>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

// Offsets into the BOOTP message: chaddr at 28, sname at 44, the vendor area at 236. A reply
// shorter than the 300-byte fixed size is refused.
constexpr int BootpSize = 300;
constexpr uint16_t BootpServerPort = 67;
constexpr uint16_t BootpClientPort = 68;
constexpr int ChaddrAt = 28;
constexpr int SnameAt = 44;
constexpr int VendAt = 236;

// Reads big-endian with no bounds check, so the caller keeps AiAt+4 within AData; ReadBootp checks
// the size first. For example, bytes 0A 00 00 01 give 0x0A000001.
uint32_t GetU32(const QByteArray &AData, int AiAt) {
  const auto *p = reinterpret_cast<const unsigned char *>(AData.constData() + AiAt);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Gives "address:port" for trace lines.
QByteArray Endpoint(const QHostAddress &AAddress, uint16_t AiPort) {
  return AAddress.toString().toLatin1() + ":" + QByteArray::number(AiPort);
}

// Pads to eight upper-case digits, so 0xBEEF becomes "0000BEEF".
QByteArray Hex32(uint32_t AiValue) { return QByteArray::number(AiValue, 16).rightJustified(8, '0').toUpper(); }

}  // namespace

// FRandom is seeded from the spec, so percentage loss and duplication repeat from run to run.
// FBootpTimer repeats, while the TFTP and dally timers fire once.
TSimUpgrade::TSimUpgrade(const TrModuleSpec &ASpec, bool AbTrace, TAddressFunc AOnAddress, QObject *AParent)
    : QObject(AParent), FUp(ASpec.Upgrade), FsMac(ASpec.sMac), FbTrace(AbTrace),
      FOnAddress(std::move(AOnAddress)), FAddress(QString::fromLatin1(ASpec.sIp)), FRandom(ASpec.Upgrade.iSeed) {
  connect(&FModeSocket, &QUdpSocket::readyRead, this, &TSimUpgrade::ReadModeRequest);
  connect(&FBootpTimer, &QTimer::timeout, this, &TSimUpgrade::SendBootp);
  connect(&FTftpTimer, &QTimer::timeout, this, &TSimUpgrade::TftpTimeout);
  FTftpTimer.setSingleShot(true);
  FDallyTimer.setSingleShot(true);
  connect(&FDallyTimer, &QTimer::timeout, this, &TSimUpgrade::CloseTftp);
}

TSimUpgrade::~TSimUpgrade() = default;

bool TSimUpgrade::Start(QString &AsError) {
  // fromHex skips non-hex characters, so the round trip only matches for 12 hex digits.
  // "00112233aabb" passes, but "0011223344GG" shrinks and fails.
  if (FsMac.size() != 12 || QByteArray::fromHex(FsMac).toHex() != FsMac.toLower()) {
    AsError = QStringLiteral("module %1: the firmware upgrade needs a MAC of 12 hex digits")
                  .arg(QString::fromLatin1(FsMac));
    return false;
  }
  // FIf must be known before anything binds, because Restart, StartTftp and Fail use its index and
  // prefix.
  if (!FindSimIf(FUp.sIfName, FAddress, FIf, AsError) || !PromoteSecondaries(FUp.sIfName, AsError))
    return false;
  return BindModeSocket(AsError);
}

bool TSimUpgrade::BindModeSocket(QString &AsError) {
  // Closing first lets Resume call this again to move the socket to another address.
  FModeSocket.close();
  if (FModeSocket.bind(FAddress, ModePort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
    return true;
  AsError = QStringLiteral("cannot bind UDP %1:%2: %3").arg(FAddress.toString()).arg(ModePort).arg(FModeSocket.errorString());
  return false;
}

void TSimUpgrade::ReadModeRequest() {
  const QByteArray request = QByteArray(6, '\xAA') + QByteArray::fromHex(FsMac).repeated(4);
  while (FModeSocket.hasPendingDatagrams()) {
    const QNetworkDatagram datagram = FModeSocket.receiveDatagram(4096);
    if (!datagram.isValid())
      continue;
    Trace("RX " + FsMac + " " + Endpoint(datagram.senderAddress(), static_cast<uint16_t>(datagram.senderPort())) +
          " " + EscapeText(datagram.data()));
    // Requests are ignored while busy, so a repeated request cannot restart an upgrade that is
    // already running.
    if (datagram.data() != request || FbBusy)
      continue;
    // The first iModeDrop matching requests are ignored. The count is never reset, so with
    // iModeDrop 2 only the third request in the whole run restarts.
    if (FiModeDropped < FUp.iModeDrop) {
      ++FiModeDropped;
      Report("mode request ignored");
      continue;
    }
    Restart();
  }
}

// The module goes busy first, so it stops answering searches and AT. CloseTftp also ends a
// transfer still dallying from an earlier upgrade. Failing to remove the address only warns.
void TSimUpgrade::Restart() {
  FbBusy = true;
  CloseTftp();
  Report("restart");
  QString error;
  if (!ChangeIfAddress(false, FIf.iIndex, FAddress, FIf.iPrefix, error))
    Warn(error);
  // If the link cannot open, Fail restores the old address and resumes.
  if (!FLink.Open(FIf.iIndex, BootpClientPort, error)) {
    Fail("no BOOTP: " + error.toLocal8Bit());
    return;
  }
  FLinkNotifier = new QSocketNotifier(FLink.Fd(), QSocketNotifier::Read, this);
  connect(FLinkNotifier, &QSocketNotifier::activated, this, &TSimUpgrade::ReadBootp);
  // The xid comes from the global generator, not from the seeded FRandom, so it differs between
  // runs.
  FiXid = QRandomGenerator::global()->generate();
  // Clearing FNewAddress keeps Fail from removing an address left over from an earlier upgrade.
  FNewAddress.clear();
  FBootClock.start();
  SendBootp();
  FBootpTimer.start(BootpIntervalMs);
}

// sBootpMac, when set, replaces the module's MAC both in the request's chaddr and in the check of
// the reply.
QByteArray TSimUpgrade::RequestMac() const { return (FUp.sBootpMac.isEmpty() ? FsMac : FUp.sBootpMac).toUpper(); }

void TSimUpgrade::SendBootp() {
  QByteArray request(FUp.iBootpSize, '\0');
  request[0] = 1;  // BOOTREQUEST
  request[1] = 1;  // Ethernet
  request[2] = 6;
  for (int i = 0; i < 4; ++i)
    request[4 + i] = static_cast<char>(FiXid >> (24 - 8 * i));
  // Whole seconds since Restart, capped at 0xFFFF; 5300 ms gives 5.
  const auto secs = static_cast<uint16_t>(std::min<qint64>(FBootClock.elapsed() / 1000, 0xFFFF));
  request[8] = static_cast<char>(secs >> 8);
  request[9] = static_cast<char>(secs & 0xFF);
  // This sets the broadcast flag, the top bit of the flags field.
  if (FUp.bBootpBroadcast)
    request[10] = '\x80';
  request.replace(ChaddrAt, 6, QByteArray::fromHex(RequestMac()));
  request.replace(SnameAt, FUp.sTag.size(), FUp.sTag);
  request.replace(VendAt, 5, QByteArray("\x63\x82\x53\x63\xFF", 5));  // magic cookie, end
  QString error;
  // A failed send only warns; FBootpTimer tries again 2 s later.
  if (!FLink.Broadcast(FUp.iBootpPort, BootpServerPort, request, error)) {
    Warn(error);
    return;
  }
  Trace("BOOTP " + FsMac + " TX 0.0.0.0:" + QByteArray::number(FUp.iBootpPort) + " -> 255.255.255.255:67 xid=" +
        Hex32(FiXid) + " chaddr=" + RequestMac() + " tag=" + EscapeText(FUp.sTag) + " size=" +
        QByteArray::number(request.size()));
}

// Replies are checked in order, and only the first reason for refusal is traced. Offsets 16 and 20
// hold yiaddr and siaddr.
void TSimUpgrade::ReadBootp() {
  TrRawUdp datagram;
  while (FLink.Fd() >= 0 && FLink.Read(datagram)) {
    if (datagram.Source.isNull())
      continue;
    const QByteArray &reply = datagram.Payload;
    const QByteArray source = Endpoint(datagram.Source, datagram.iSourcePort);
    QByteArray why;
    if (reply.size() < BootpSize || reply.at(0) != 2)
      why = "not a BOOTP reply";
    else if (GetU32(reply, 4) != FiXid)
      why = "xid " + Hex32(GetU32(reply, 4));
    else if (reply.mid(ChaddrAt, 6) != QByteArray::fromHex(RequestMac()))
      why = "chaddr " + reply.mid(ChaddrAt, 6).toHex().toUpper();
    else if (GetU32(reply, 16) == 0 || GetU32(reply, 20) == 0)
      why = "no yiaddr or siaddr";
    if (!why.isEmpty()) {
      Trace("BOOTP " + FsMac + " IGNORE " + source + " " + why);
      continue;
    }
    const QHostAddress address(GetU32(reply, 16));
    const QHostAddress server(GetU32(reply, 20));
    Trace("BOOTP " + FsMac + " RX " + source + " xid=" + Hex32(FiXid) + " yiaddr=" + address.toString().toLatin1() +
          " siaddr=" + server.toString().toLatin1());
    // The link closes before the transfer starts, so no further BOOTP requests go out. Any replies
    // still queued are dropped.
    CloseLink();
    StartTftp(address, server);
    return;
  }
}

void TSimUpgrade::StartTftp(const QHostAddress &AAddress, const QHostAddress &AServer) {
  Report("bootp " + AAddress.toString().toLatin1() + " " + AServer.toString().toLatin1());
  QString error;
  // FbNewAddressExisted records whether the address was already present, so that Fail leaves it in
  // place.
  if (!ChangeIfAddress(true, FIf.iIndex, AAddress, FIf.iPrefix, error, &FbNewAddressExisted)) {
    Fail(error.toLocal8Bit());
    return;
  }
  // FNewAddress is set only after the address was added, so a failure above leaves nothing for
  // Fail to remove.
  FNewAddress = AAddress;
  FServer = AServer;
  FTftpSocket = new QUdpSocket(this);
  // Bound to the device, the server is reached on the link even outside the address's subnet.
  if (!FTftpSocket->bind(AAddress, 0) || !BindToDevice(static_cast<int>(FTftpSocket->socketDescriptor()), FUp.sIfName, error)) {
    Fail("TFTP socket: " + (error.isEmpty() ? FTftpSocket->errorString() : error).toLocal8Bit());
    return;
  }
  connect(FTftpSocket, &QUdpSocket::readyRead, this, &TSimUpgrade::ReadTftp);
  TrTftpAsk ask;
  ask.sFile = FUp.sFile;
  ask.iBlkSize = FUp.iBlkSize;
  ask.iWindowSize = FUp.iWindowSize;
  ask.iTimeoutS = FUp.iTimeoutS;
  ask.bTsize = FUp.bTsize;
  FTftp = std::make_unique<TSimTftpClient>(ask);
  SendTftp({TrTftpSend{FTftp->Request(), TSimTftpClient::ServerPort}});
  // With bTftpSilent neither replies nor time-outs are acted on, so the module stays busy.
  if (!FUp.bTftpSilent)
    FTftpTimer.start(FTftp->TimeoutMs());
}

void TSimUpgrade::ReadTftp() {
  while (FTftpSocket && FTftpSocket->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = FTftpSocket->receiveDatagram(65536);
    if (!datagram.isValid())
      continue;
    const auto port = static_cast<uint16_t>(datagram.senderPort());
    // The text is built only when traced: a transfer of many blocks must not pay for it.
    auto trace = [&](const char *AsKind) {
      if (FbTrace)
        TraceLine("TFTP " + FsMac + " " + AsKind + " " + Endpoint(datagram.senderAddress(), port) + " " +
                  TSimTftpClient::Describe(datagram.data()));
    };
    // Only the server's address is checked, not its port.
    if (datagram.senderAddress() != FServer) {
      trace("IGNORE");
      continue;
    }
    if (Hits(FUp.Drop, FiDropRxCount)) {
      trace("LOST-RX");
      continue;
    }
    trace("RX");
    // Silent mode still traces the datagrams it receives.
    if (FUp.bTftpSilent)
      continue;
    const TTftpState before = FTftp->State();
    const qsizetype size = FTftp->Image().size();
    const QList<TrTftpSend> sends = FTftp->Take(datagram.data(), port);
    const TTftpState after = FTftp->State();
    // The whole image is reported before its last ACK goes out: whoever times a transfer by this
    // line stops the clock at the image, before the server can act on having sent it.
    if (after == tsDone && before != tsDone)
      ReportImage();
    // If Fail runs, it closes and nulls FTftpSocket, and the loop's check then ends the loop.
    SendTftp(sends);
    if (after == tsFailed && before != tsFailed)
      Fail(FTftp->sFailure());
    else if (after == tsDone && before != tsDone)
      Succeed();
    else if (after == tsTransfer && (before == tsRequest || FTftp->Image().size() != size))
      FTftpTimer.start(FTftp->TimeoutMs());  // progress: the time-out counts from here
  }
}

// Tick supplies any repeated sends. The timer restarts after each tick until the client fails.
void TSimUpgrade::TftpTimeout() {
  if (!FTftp)
    return;
  SendTftp(FTftp->Tick());
  if (FTftp->State() == tsFailed)
    Fail(FTftp->sFailure());
  else
    FTftpTimer.start(FTftp->TimeoutMs());
}

// A failed write only warns; recovery is left to the TFTP time-out.
void TSimUpgrade::SendTftp(const QList<TrTftpSend> &ASends) {
  for (const TrTftpSend &send : ASends) {
    auto trace = [&](const char *AsKind, const char *AsNote) {
      if (FbTrace)
        TraceLine("TFTP " + FsMac + " " + AsKind + " " + Endpoint(FServer, send.iPort) + " " +
                  TSimTftpClient::Describe(send.Data) + AsNote);
    };
    if (Hits(FUp.Drop, FiDropTxCount)) {
      trace("LOST-TX", "");
      continue;
    }
    const int copies = Hits(FUp.Dup, FiDupCount) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (FTftpSocket->writeDatagram(send.Data, FServer, send.iPort) < 0)
        Warn(QStringLiteral("cannot send to %1:%2: %3").arg(FServer.toString()).arg(send.iPort).arg(FTftpSocket->errorString()));
      else
        trace("TX", i ? " (again)" : "");
    }
  }
}

// iEvery takes precedence over iPercent. With iEvery 3, calls 3, 6 and 9 hit. With iPercent 25,
// about one call in four hits. The counter advances on every call in both modes.
bool TSimUpgrade::Hits(const TrSimLoss &ALoss, uint64_t &AiCount) {
  ++AiCount;
  if (ALoss.iEvery > 0)
    return AiCount % static_cast<uint64_t>(ALoss.iEvery) == 0;
  return ALoss.iPercent > 0 && static_cast<int32_t>(FRandom() % 100) < ALoss.iPercent;
}

// The output path is added to the line only if the whole image was written and flushed.
void TSimUpgrade::ReportImage() {
  const QByteArray &image = FTftp->Image();
  QByteArray line = "image " + QByteArray::number(image.size()) + " sha256=" +
                    QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex() + " " + FTftp->sAgreed();
  if (!FUp.sImageOut.isEmpty()) {
    QFile out(QFile::decodeName(FUp.sImageOut));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(image) == image.size() && out.flush())
      line += " " + FUp.sImageOut;
    else
      Warn(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
  }
  Report(line);
}

void TSimUpgrade::Succeed() {
  FTftpTimer.stop();
  // The socket stays open to answer repeated final data. With a 3000 ms time-out the dally is 9000
  // ms; with 1000 ms it is 5000 ms.
  FDallyTimer.start(std::max(MinDallyMs, 3 * FTftp->TimeoutMs()));
  // Resume is skipped, so FOnAddress is never called.
  if (FUp.bGoneAfter) {
    Report("gone");  // stays busy: no search or AT reply any more
    return;
  }
  Resume(FNewAddress, true);
}

void TSimUpgrade::Fail(const QByteArray &AsWhy) {
  Report("failed " + AsWhy);
  CloseLink();
  CloseTftp();
  QString error;
  // The new address is removed only if this upgrade added it and it is not the old one. The old
  // address is then added back, because Restart removed it.
  if (!FNewAddress.isNull() && FNewAddress != FAddress && !FbNewAddressExisted &&
      !ChangeIfAddress(false, FIf.iIndex, FNewAddress, FIf.iPrefix, error))
    Warn(error);
  if (!ChangeIfAddress(true, FIf.iIndex, FAddress, FIf.iPrefix, error))
    Warn(error);
  Resume(FAddress, false);
}

// The owner is told the address before busy clears, so the module answers again only after its
// sockets have moved.
void TSimUpgrade::Resume(const QHostAddress &AAddress, bool AbUpgraded) {
  FAddress = AAddress;
  QString error;
  if (!BindModeSocket(error))
    Warn(error);
  FOnAddress(FAddress, AbUpgraded);
  FbBusy = false;
  Report("ready " + FAddress.toString().toLatin1());
}

void TSimUpgrade::CloseLink() {
  FBootpTimer.stop();
  // Disabling the notifier stops activations for the closed descriptor. deleteLater is needed
  // because this runs from inside the notifier's own ReadBootp handler.
  if (FLinkNotifier) {
    FLinkNotifier->setEnabled(false);
    FLinkNotifier->deleteLater();
    FLinkNotifier = nullptr;
  }
  FLink.Close();
}

void TSimUpgrade::CloseTftp() {
  FTftpTimer.stop();
  FDallyTimer.stop();
  // deleteLater is needed because Fail can reach this from the socket's own readyRead handler.
  if (FTftpSocket) {
    FTftpSocket->close();
    FTftpSocket->deleteLater();
    FTftpSocket = nullptr;
  }
  FTftp.reset();
}

void TSimUpgrade::Trace(const QByteArray &AsLine) const {
  if (FbTrace)
    TraceLine(AsLine);
}

// Unlike Trace, reports are written even when tracing is off.
void TSimUpgrade::Report(const QByteArray &AsLine) const { TraceLine("FWUP " + FsMac + " " + AsLine); }

void TSimUpgrade::Warn(const QString &AsText) const {
  std::fprintf(stderr, "orvsim: %s: %s\n", FsMac.constData(), AsText.toLocal8Bit().constData());
}
