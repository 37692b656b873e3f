#pragma once
// The network tests and benchmarks search and broadcast: they must run only inside a network
// namespace made for them. This check refuses the machine's own namespace and any namespace with
// an address outside the test range.

#include "support/uProFun.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

// True when this process's network namespace is one made with "ip netns add" (bind-mounted
// under /run/netns).
inline bool InNamedNetns()
{
    struct stat own{};
    if (stat("/proc/self/ns/net", &own) != 0)
        return false;
    const QDir named(QStringLiteral("/run/netns"));
    for (const QString &name : named.entryList(QDir::Files | QDir::System)) {
        struct stat st{};
        if (stat(QFile::encodeName(named.filePath(name)).constData(), &st) == 0 && st.st_dev == own.st_dev
            && st.st_ino == own.st_ino)
            return true;
    }
    return false;
}

// True when this process runs in a namespace made with "ip netns add" and every local IPv4
// address begins with AsPrefix; otherwise false with the reason in AsWhy.
inline bool InOwnTestNetns(const QString &AsPrefix, QString &AsWhy)
{
    if (!InNamedNetns()) {
        AsWhy = QStringLiteral("does not run in a namespace made with ip netns add (use ip netns exec)");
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
