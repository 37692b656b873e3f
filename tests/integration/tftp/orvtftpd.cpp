// A standalone TFTP server over our TFTP server: listens on one address and port, grants every
// read request with one file from a given offset (as the upgrade server grants the firmware image
// after its header). For the tests with real clients and for the benchmarks.
//
// orvtftpd --listen IP:PORT --file PATH [--offset N] [--timing INIT,MIN,MAX,RETRIES] [--epoll] [--quiet]
// Prints "listening PORT" once bound and one "complete ok|failed IP:PORT" line per transfer on
// stdout; status lines on stderr (the first names the I/O the transfers use: io_uring, or epoll
// where the kernel refuses io_uring or --epoll asks for it). Ends on SIGTERM or SIGINT.

#include "fwup/uTftpServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int SignalFds[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    (void)!::write(SignalFds[0], &c, 1);
}

void Print(const QString &AsLine, FILE *AFile)
{
    static std::mutex lock;
    std::lock_guard l(lock);
    fprintf(AFile, "%s\n", qPrintable(AsLine));
    fflush(AFile);
}

QString PeerText(const QHostAddress &AAddress)
{
    bool ok = false;
    const quint32 v4 = AAddress.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : AAddress.toString();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cl;
    cl.addOptions({{QStringLiteral("listen"), QStringLiteral("Address and port to listen on."), QStringLiteral("IP:PORT")},
                   {QStringLiteral("file"), QStringLiteral("File served to every read request."), QStringLiteral("PATH")},
                   {QStringLiteral("offset"), QStringLiteral("Where in the file the transfer starts."), QStringLiteral("N"), QStringLiteral("0")},
                   {QStringLiteral("timing"), QStringLiteral("Initial, least and greatest time-out in ms, resends."), QStringLiteral("I,MIN,MAX,R")},
                   {QStringLiteral("epoll"), QStringLiteral("Transfers wait with epoll even where io_uring is offered.")},
                   {QStringLiteral("quiet"), QStringLiteral("No status lines.")}});
    cl.addHelpOption();
    cl.process(app);
    const QStringList listen = cl.value(QStringLiteral("listen")).split(u':');
    const QString path = cl.value(QStringLiteral("file"));
    const qint64 offset = cl.value(QStringLiteral("offset")).toLongLong();
    if (listen.size() != 2 || path.isEmpty() || !QFile::exists(path)) {
        Print(QStringLiteral("usage: orvtftpd --listen IP:PORT --file PATH [--offset N]"), stderr);
        return 2;
    }

    TTftpServer server(cl.isSet(QStringLiteral("epoll")) ? tkEpoll : tkUring);
    if (cl.isSet(QStringLiteral("timing"))) {
        const QStringList t = cl.value(QStringLiteral("timing")).split(u',');
        if (t.size() != 4)
            return 2;
        server.SetTiming({t[0].toInt(), t[1].toInt(), t[2].toInt(), t[3].toInt()});
    }
    server.SetOnReadFile([&](const QString &, const TrTftpPeer &, bool &AbGrant, std::unique_ptr<QIODevice> &AStream) {
        auto file = std::make_unique<QFile>(path);
        AbGrant = file->open(QIODevice::ReadOnly) && file->seek(offset);
        AStream = std::move(file);
    });
    server.SetOnTransferComplete([](bool AbOk, const TrTftpPeer &APeer) {
        Print(QStringLiteral("complete %1 %2:%3").arg(AbOk ? QStringLiteral("ok") : QStringLiteral("failed"), APeer.sIp).arg(APeer.iPort), stdout);
    });
    if (!cl.isSet(QStringLiteral("quiet"))) {
        Print(QStringLiteral("transfers wait with %1").arg(server.IoKind() == tkUring ? QStringLiteral("io_uring") : QStringLiteral("epoll")), stderr);
        server.SetOnStatus([](const QString &AsText) { Print(AsText, stderr); });
    }

    QUdpSocket socket;
    const QHostAddress local(listen[0]);
    if (!socket.bind(local, quint16(listen[1].toUInt()))) {
        Print(QStringLiteral("cannot listen on %1: %2").arg(cl.value(QStringLiteral("listen")), socket.errorString()), stderr);
        return 1;
    }
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket.receiveDatagram(65536);
            const QString to = local == QHostAddress(QHostAddress::AnyIPv4) ? PeerText(d.destinationAddress()) : listen[0];
            server.HandleRequest(d.data(), to, {PeerText(d.senderAddress()), quint16(d.senderPort())});
        }
    });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalFds) != 0)
        return 1;
    QSocketNotifier quit(SignalFds[1], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    Print(QStringLiteral("listening %1").arg(socket.localPort()), stdout);
    return app.exec();
}
