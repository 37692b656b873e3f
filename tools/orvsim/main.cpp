// orvsim: plays serial-to-Ethernet modules for tests and first runs of the tool.

#include "uSimCatalogue.h"
#include "uSimOptions.h"
#include "uSimSerial.h"
#include "uSimText.h"
#include "uSimUdp.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int QuitFds[2] = {-1, -1};

void OnQuitSignal(int) {
  const char c = 'q';
  [[maybe_unused]] const ssize_t n = ::write(QuitFds[0], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so that sockets close and the link is removed.
bool InstallQuitSignals(QObject *AParent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, QuitFds) != 0)
    return false;
  auto *notifier = new QSocketNotifier(QuitFds[1], QSocketNotifier::Read, AParent);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

int Fail(const QString &AsError) {
  std::fprintf(stderr, "orvsim: %s\n", AsError.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  std::signal(SIGPIPE, SIG_IGN);  // a test that stops reading stdout must not kill the modules

  TrSimOptions options;
  QString text;
  switch (ParseSimOptions(app.arguments(), options, text)) {
    case prHelp:
      std::fputs(text.toLocal8Bit().constData(), stdout);
      return 0;
    case prError:
      std::fputs(text.toLocal8Bit().constData(), stderr);
      return 2;
    case prRun:
      break;
  }

  TSimCatalogue catalogue;
  QString error;
  if (!catalogue.Load(options.sCatalogue, error))
    return Fail(error);
  if (!InstallQuitSignals(&app))
    return Fail(QStringLiteral("cannot install the signal handlers"));

  std::unique_ptr<TSimUdpNet> net;
  std::unique_ptr<TSimSerialLine> line;
  if (options.bUdp) {
    net = std::make_unique<TSimUdpNet>(catalogue, options.sSearchWord, options.bTrace);
    if (!net->Start(options.Modules, error))
      return Fail(error);
  } else {
    line = std::make_unique<TSimSerialLine>(catalogue, options.Modules.first(), options.bDataMode,
                                            options.iSplitGapMs, options.bTrace);
    if (!line->Open(options.sPtyLink, error))
      return Fail(error);
    TraceLine("PTY " + line->PtyPath());
  }
  TraceLine("READY");
  // READY stays as it is: the tests wait for that line.
  if (options.bTraceMs)
    StampTraceLines();
  return app.exec();
}
