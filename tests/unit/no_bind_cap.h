#pragma once
// Takes CAP_NET_BIND_SERVICE out of the calling thread's effective set while it lives, so that a
// privileged port is refused even to root. Threads started meanwhile inherit the reduced set.

#include <QFile>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class TNoBindServiceCap
{
public:
    TNoBindServiceCap()
    {
        FbOk = syscall(SYS_capget, &FHeader, FSaved) == 0;
        if (!FbOk)
            return;
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        reduced[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
        FbOk = syscall(SYS_capset, &FHeader, reduced) == 0;
    }
    ~TNoBindServiceCap()
    {
        if (FbOk)
            syscall(SYS_capset, &FHeader, FSaved);
    }
    TNoBindServiceCap(const TNoBindServiceCap &) = delete;
    TNoBindServiceCap &operator=(const TNoBindServiceCap &) = delete;
    bool Ok() const { return FbOk; }

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FbOk = false;
};

// The first port that an unprivileged process may bind.
inline int UnprivilegedPortStart()
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 1024;
}
