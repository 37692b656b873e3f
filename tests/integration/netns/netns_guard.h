#pragma once
// The network tests and benchmarks search and broadcast: they must run only inside a network
// namespace made for them. This check refuses the machine's own namespace and any namespace with
// an address outside the test range.

#include "uProFun.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <unistd.h>

inline QByteArray NetnsId(const char *APath)
{
    char buf[64];
    const ssize_t n = readlink(APath, buf, sizeof buf);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// True when this process runs outside pid 1's network namespace and every local IPv4 address
// begins with AsPrefix; otherwise false with the reason in AsWhy.
inline bool InOwnTestNetns(const QString &AsPrefix, QString &AsWhy)
{
    const QByteArray own = NetnsId("/proc/self/ns/net");
    if (own.isEmpty() || own == NetnsId("/proc/1/ns/net")) {
        AsWhy = QStringLiteral("runs in the machine's own network namespace (use ip netns exec)");
        return false;
    }
    QStringList local;
    if (GetLocalIPv4List(local) == 0) {
        AsWhy = QStringLiteral("has no local IPv4 address");
        return false;
    }
    for (const QString &ip : std::as_const(local)) {
        if (!ip.startsWith(AsPrefix)) {
            AsWhy = QStringLiteral("has the address %1 outside %2*").arg(ip, AsPrefix);
            return false;
        }
    }
    return true;
}
