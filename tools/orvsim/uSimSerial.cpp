#include "uSimSerial.h"
#include "uSimText.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bounds on what garbage input or a tool that never reads can make the line hold.
constexpr qsizetype MaxPendingCommand = 64 * 1024;
constexpr qsizetype MaxUnreadOutput = 1024 * 1024;

QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

TSimSerialLine::TSimSerialLine(const TSimCatalogue &ACatalogue, const TrModuleSpec &ASpec,
                               bool AbDataMode, int32_t AiSplitGapMs, bool AbTrace, QObject *AParent)
    : QObject(AParent), FModule(ASpec, ACatalogue), FState(AbDataMode ? lsData : lsConfig),
      FiSplitGapMs(AiSplitGapMs), FbTrace(AbTrace), FPacer(this) {}

TSimSerialLine::~TSimSerialLine() {
  // Remove the link only while it still leads to this line's terminal.
  if (!FsLinkPath.isEmpty() && QFile::symLinkTarget(FsLinkPath) == QString::fromLocal8Bit(FsPtyPath))
    QFile::remove(FsLinkPath);
  delete FReadNotifier;
  delete FWriteNotifier;
  if (FiMaster >= 0)
    ::close(FiMaster);
  if (FiSlave >= 0)
    ::close(FiSlave);
}

bool TSimSerialLine::Open(const QString &AsLinkPath, QString &AsError) {
  struct termios raw {};
  cfmakeraw(&raw);
  char name[256] = {};
  if (::openpty(&FiMaster, &FiSlave, name, &raw, nullptr) != 0) {
    AsError = QStringLiteral("cannot create a pseudo-terminal: %1").arg(ErrnoText());
    return false;
  }
  FsPtyPath = name;
  ::fcntl(FiMaster, F_SETFL, ::fcntl(FiMaster, F_GETFL) | O_NONBLOCK);
  ::fcntl(FiMaster, F_SETFD, FD_CLOEXEC);
  ::fcntl(FiSlave, F_SETFD, FD_CLOEXEC);

  if (!AsLinkPath.isEmpty()) {
    // A stale link of an earlier run is replaced; anything else at that path is left alone.
    const QByteArray link = QFile::encodeName(AsLinkPath);
    struct stat st {};
    if (::lstat(link.constData(), &st) == 0 && S_ISLNK(st.st_mode))
      ::unlink(link.constData());
    if (::symlink(FsPtyPath.constData(), link.constData()) != 0) {
      AsError = QStringLiteral("cannot create the link %1: %2").arg(AsLinkPath, ErrnoText());
      return false;
    }
    FsLinkPath = AsLinkPath;
  }

  FReadNotifier = new QSocketNotifier(FiMaster, QSocketNotifier::Read);
  connect(FReadNotifier, &QSocketNotifier::activated, this, &TSimSerialLine::ReadMaster);
  FWriteNotifier = new QSocketNotifier(FiMaster, QSocketNotifier::Write);
  FWriteNotifier->setEnabled(false);
  connect(FWriteNotifier, &QSocketNotifier::activated, this, &TSimSerialLine::FlushOut);
  return true;
}

void TSimSerialLine::Trace(const char *AsKind, const QByteArray &AsText) const {
  if (FbTrace)
    TraceLine(QByteArray(AsKind) + " " + FModule.Spec().sMac + " " + AsText);
}

void TSimSerialLine::ReadMaster() {
  char buf[4096];
  const ssize_t n = ::read(FiMaster, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && (errno == EAGAIN || errno == EINTR || errno == EIO))
      return;  // EIO: nobody holds the other end at this moment
    FReadNotifier->setEnabled(false);
    return;
  }
  const QByteArray chunk(buf, n);
  Trace("RX", "pty " + EscapeText(chunk));
  for (const char c : chunk)
    TakeByte(c);
}

void TSimSerialLine::EnterState(TLineState AState) {
  // While waiting for the "a" the line is still where the "+++" found it.
  const TLineState from = FState == lsWaitA ? FPlusFrom : FState;
  if (AState != from)
    Trace("STATE", AState == lsConfig ? "config" : "data");
  FState = AState;
  FiPlusCount = 0;
  FPending.clear();
}

void TSimSerialLine::TakeByte(char c) {
  switch (FState) {
    case lsData:
      // Data bytes go nowhere; three plus signs in a row ask for the configuration state.
      FiPlusCount = c == '+' ? FiPlusCount + 1 : 0;
      if (FiPlusCount == 3)
        AwaitA(lsData);
      break;
    case lsWaitA:
      if (c == 'a') {
        Trace("GAP", QByteArray::number(FPlusClock.elapsed()));
        EnterState(lsConfig);
        Reply("+ok", false);
      } else {
        // Not an entry after all: the plus signs were data, or the start of a command.
        FState = FPlusFrom;
        if (FState == lsConfig)
          FPending = "+++";
        TakeByte(c);
      }
      break;
    case lsConfig:
      FPending.append(c);
      if (c == '\r' || c == '\n') {
        const TrSimAnswer answer = FModule.Answer(FPending);
        FPending.clear();
        Reply(answer.Bytes, true);
        if (answer.bLeaveConfig)
          EnterState(lsData);
      } else if (FPending == "+++") {
        // Entering again while already configuring: answered like from data transmission.
        AwaitA(lsConfig);
      } else if (FPending.size() > MaxPendingCommand) {
        Trace("DROP", QByteArray::number(FPending.size()) + " bytes without a line end");
        FPending.clear();
      }
      break;
  }
}

void TSimSerialLine::AwaitA(TLineState AFrom) {
  FPlusFrom = AFrom;
  FState = lsWaitA;
  FiPlusCount = 0;
  FPending.clear();
  FPlusClock.start();
  Reply("a", false);
}

void TSimSerialLine::Reply(const QByteArray &AData, bool AbSplittable) {
  const TrSimFaults &faults = FModule.Spec().Faults;
  FPacer.Queue(AData, faults.iDelayMs, AbSplittable ? faults.iSplit : 0, FiSplitGapMs,
               [this](const QByteArray &APiece) { WriteMaster(APiece); });
}

void TSimSerialLine::WriteMaster(const QByteArray &AData) {
  if (FOut.size() + AData.size() > MaxUnreadOutput) {
    Trace("DROP", QByteArray::number(AData.size()) + " bytes: the other end does not read");
    return;
  }
  Trace("TX", "pty " + EscapeText(AData));
  FOut += AData;
  FlushOut();
}

void TSimSerialLine::FlushOut() {
  while (!FOut.isEmpty()) {
    const ssize_t n = ::write(FiMaster, FOut.constData(), static_cast<size_t>(FOut.size()));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN)
        break;  // the line is full; the write notifier says when it drains
      Trace("DROP", QByteArray::number(FOut.size()) + " bytes: " + std::strerror(errno));
      FOut.clear();
      break;
    }
    FOut.remove(0, n);
  }
  FWriteNotifier->setEnabled(!FOut.isEmpty());
}
