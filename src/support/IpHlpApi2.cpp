#include "support/IpHlpApi2.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace {
constexpr int MaxPathChars = 260;

// The target of a symbolic link as the kernel reports it (for /proc links it is not a path).
QByteArray ReadLink(const QString &APath)
{
    char buf[4096];
    const ssize_t n = readlink(QFile::encodeName(APath).constData(), buf, sizeof buf);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// The inodes of the IPv4 UDP sockets bound to AiPort, in table order; false when the table is
// unreadable. A row reads: sl local_address(hex ip:hex port) rem_address st queues tr retrnsmt
// uid timeout inode ...
bool UdpSocketInodes(uint16_t AiPort, QList<QByteArray> &AInodes)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The kernel reports a size of 0 for this file: read it whole, not up to its size.
    const QList<QByteArray> rows = table.readAll().split('\n');
    for (const QByteArray &row : rows.mid(1)) { // after the column titles
        const QList<QByteArray> cols = row.simplified().split(' ');
        if (cols.size() < 10)
            continue;
        const QByteArray &local = cols.at(1);
        const int colon = int(local.indexOf(':'));
        bool ok = false;
        const uint port = local.mid(colon + 1).toUInt(&ok, 16);
        if (colon > 0 && ok && port == AiPort && cols.at(9) != "0")
            AInodes << cols.at(9);
    }
    return true;
}

// The first process with a descriptor on socket inode AsInode; 0 when none may be seen.
int64_t SocketOwnerPid(const QByteArray &AsInode)
{
    const QByteArray link = "socket:[" + AsInode + ']';
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pidText : pids) {
        bool ok = false;
        const qint64 pid = pidText.toLongLong(&ok);
        if (!ok)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds)
            if (ReadLink(fdDir + QLatin1Char('/') + fd) == link)
                return pid;
    }
    return 0;
}
} // namespace

int64_t GetUdpPortOwnerPid(uint16_t AiPort)
{
    QList<QByteArray> inodes;
    if (!UdpSocketInodes(AiPort, inodes))
        return -1;
    for (const QByteArray &inode : inodes)
        if (const int64_t pid = SocketOwnerPid(inode); pid > 0)
            return pid;
    return 0;
}

QString GetProcessPath(int64_t AiPid)
{
    if (AiPid <= 0)
        return QString();
    return QFile::decodeName(ReadLink(QStringLiteral("/proc/%1/exe").arg(AiPid))).left(MaxPathChars);
}
