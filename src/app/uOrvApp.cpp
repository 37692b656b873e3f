/*
 * Turns SIGINT and SIGTERM into a Qt signal: the handler writes the signal number into a
 * non-blocking self-pipe, and a socket notifier on the read end emits TerminationRequested on the
 * user-interface thread. Every event delivery runs through RunGuarded. The destructor restores the
 * default signal actions before it closes the pipe.
 */
#include "app/uOrvApp.h"

#include "app/uAppError.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The self-pipe: the signal handler only writes the signal number into it; everything else
// happens on the user-interface thread when the pipe becomes readable.
int SignalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int AiSignal)
{
    // errno is saved and restored because write may change it, and the interrupted code may be
    // about to read errno.
    const int saved = errno;
    // Only the low byte of the signal number goes into the pipe.
    const unsigned char b = static_cast<unsigned char>(AiSignal);
    // The result is ignored on purpose: because of O_NONBLOCK, a full pipe makes write fail at
    // once instead of blocking inside the handler.
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &b, 1);
    errno = saved;
}

} // namespace

TOrvApplication::TOrvApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // On failure no handlers are installed, so both signals keep their default action.
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("No signal pipe: SIGINT and SIGTERM end the program at once");
        return;
    }
    FSignalNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(FSignalNotifier, &QSocketNotifier::activated, this, &TOrvApplication::ReadSignalPipe);

    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the handler resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

TOrvApplication::~TOrvApplication()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The default actions come back first, so a signal arriving now no longer reaches a handler
    // that writes into a closed descriptor.
    delete FSignalNotifier;
    for (int &fd : SignalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool TOrvApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    bool handled = false;
    // handled stays false unless the base notify returns.
    RunGuarded([&] { handled = QApplication::notify(AReceiver, AEvent); });
    return handled;
}

void TOrvApplication::ReadSignalPipe()
{
    unsigned char b = 0;
    // Reads until the non-blocking pipe is empty, so each queued signal byte emits once.
    while (::read(SignalPipe[0], &b, 1) == 1)
        emit TerminationRequested(int(b));
}
