/*
 * Finds who holds a local UDP port. It reads the socket table with ReadUdpTable, then matches the
 * inode of each row on that port against the descriptor links under /proc/<pid>/fd.
 * GetUdpPortHolder records the user of the first matching row at once, and replaces it with the
 * user and process of the first row whose owning process is found. GetUdpPortOwnerPid keeps only
 * that process id, and GetProcessPath reads the process's /proc/<pid>/exe link.
 */
#include "support/IpHlpApi2.h"
#include "support/uUdpTable.h"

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

// The first process with a descriptor on socket inode AsInode; 0 when none may be seen.
int64_t SocketOwnerPid(const QByteArray &AsInode)
{
    // A descriptor on a socket links to text of this form, so comparing the whole link finds the
    // owner: inode 12345 gives "socket:[12345]".
    const QByteArray link = "socket:[" + AsInode + ']';
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pidText : pids) {
        bool ok = false;
        // Entries under /proc that are not numbers are not processes and are skipped.
        const qint64 pid = pidText.toLongLong(&ok);
        if (!ok)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds)
            if (ReadLink(fdDir + QLatin1Char('/') + fd) == link)
                return pid;
    }
    // Also 0 when the socket belongs to a process whose descriptor directory cannot be listed,
    // since that directory then yields no entries.
    return 0;
}
} // namespace

TrUdpPortHolder GetUdpPortHolder(uint16_t AiPort)
{
    TrUdpPortHolder holder;
    std::vector<TrUdpTableRow> rows;
    if (!ReadUdpTable(rows)) {
        holder.iPid = -1;
        return holder;
    }
    for (const TrUdpTableRow &row : rows) {
        if (row.iPort != AiPort || row.iInode == 0)
            continue;
        // Only the first matching row sets bHeld and the user, so a port stays marked as held even
        // when no owning process can be seen.
        if (!holder.bHeld) {
            holder.bHeld = true;
            holder.iUid = row.iUid;
        }
        // The search stops at the first row whose process is found, and that row's user replaces
        // the one recorded earlier.
        if (const int64_t pid = SocketOwnerPid(QByteArray::number(qulonglong(row.iInode))); pid > 0) {
            holder.iPid = pid;
            holder.iUid = row.iUid;
            break;
        }
    }
    return holder;
}

int64_t GetUdpPortOwnerPid(uint16_t AiPort)
{
    return GetUdpPortHolder(AiPort).iPid;
}

QString GetProcessPath(int64_t AiPid)
{
    if (AiPid <= 0)
        return QString();
    // An unreadable link gives an empty byte array and so an empty path.
    return QFile::decodeName(ReadLink(QStringLiteral("/proc/%1/exe").arg(AiPid))).left(MaxPathChars);
}
