#include "transport/uPrivBind.h"
#include "transport/uPrivPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr QAbstractSocket::BindMode SharedBind = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
// The helper binds and answers at once; this only bounds a helper that hangs.
constexpr int HelperAnswerMs = 10000;
// The descriptor the helper answers on.
constexpr int HelperReplyFd = 3;

QString SysText(int AiErrno)
{
    return QString::fromLocal8Bit(std::strerror(AiErrno));
}

// A descriptor closed when it goes out of scope.
class TFd
{
public:
    explicit TFd(int AiFd = -1) : FiFd(AiFd) {}
    ~TFd() { Reset(); }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return FiFd; }
    void Reset(int AiFd = -1)
    {
        if (FiFd >= 0)
            ::close(FiFd);
        FiFd = AiFd;
    }

private:
    int FiFd;
};

// Whether the helper answered (or ended) within its time.
bool WaitForAnswer(int AiFd)
{
    pollfd pfd{AiFd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&pfd, 1, HelperAnswerMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Receives the helper's one message: the sockets, as many as asked for. An end of the stream
// without it means the helper refused.
bool ReceiveSockets(int AiFd, size_t AiCount, std::vector<int> &AFds, QString &AsError)
{
    unsigned char count = 0;
    iovec iov{&count, 1};
    std::vector<char> control(CMSG_SPACE(sizeof(int) * AiCount));
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    ssize_t got;
    do
        got = ::recvmsg(AiFd, &msg, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    // Whatever arrived is ours to close, also when it is not what was asked for.
    for (cmsghdr *cmsg = CMSG_FIRSTHDR(&msg); cmsg; cmsg = CMSG_NXTHDR(&msg, cmsg))
        if (cmsg->cmsg_level == SOL_SOCKET && cmsg->cmsg_type == SCM_RIGHTS) {
            const size_t n = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < n; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof fd);
                AFds.push_back(fd);
            }
        }
    if (got == 1 && count == AiCount && AFds.size() == AiCount && !(msg.msg_flags & MSG_CTRUNC))
        return true;
    for (int fd : AFds)
        ::close(fd);
    AFds.clear();
    if (got != 0)
        AsError = QStringLiteral("the bind helper's answer is not the sockets asked for");
    return false;
}

// Whether this process belongs to the group of the file at APath (also when it cannot be read).
bool InGroupOf(const QByteArray &APath)
{
    struct stat st;
    if (::stat(APath.constData(), &st) != 0 || st.st_gid == ::getegid())
        return true;
    std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(int(groups.size()), groups.data());
    return n < 0 || std::find(groups.begin(), groups.begin() + n, st.st_gid) != groups.begin() + n;
}

// The helper's one line on its error stream, or how it ended.
QString ExitText(int AiErrFd, int AiStatus)
{
    char buf[512];
    ssize_t n;
    do
        n = ::read(AiErrFd, buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    QString text = n > 0 ? QString::fromLocal8Bit(buf, n).trimmed() : QString();
    // Its first line only, as plain text.
    text = text.section(QLatin1Char('\n'), 0, 0);
    if (!text.isEmpty())
        return text;
    if (WIFSIGNALED(AiStatus))
        return QStringLiteral("the bind helper ended by signal %1").arg(WTERMSIG(AiStatus));
    return QStringLiteral("the bind helper ended with status %1").arg(WEXITSTATUS(AiStatus));
}
} // namespace

QString TPrivBind::HelperPath()
{
    const QString over = qEnvironmentVariable("ORVCFG_BIND_HELPER");
    if (!over.isEmpty())
        return over;
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(exe).absolutePath() + QLatin1Char('/') + QStringLiteral(ORV_BIND_HELPER_REL));
}

QString TPrivBind::GroupName()
{
    return QStringLiteral(ORV_BIND_GROUP);
}

QString TPrivBind::UserName()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
}

TPrivBind::TBindResult TPrivBind::BindUdp(uint16_t AiPort, const QStringList &AsIPs, std::vector<int> &AFds,
                                          QString &AsError)
{
    AFds.clear();
    int pair[2];
    int errPipe[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        AsError = QStringLiteral("no socket pair: %1").arg(SysText(errno));
        return brRefused;
    }
    TFd ours(pair[0]), theirs(pair[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        AsError = QStringLiteral("no pipe: %1").arg(SysText(errno));
        return brRefused;
    }
    TFd errRead(errPipe[0]), errWrite(errPipe[1]);

    const QByteArray path = QFile::encodeName(HelperPath());
    std::vector<QByteArray> args{path, QByteArray::number(AiPort)};
    for (const QString &ip : AsIPs)
        args.push_back(ip.toLatin1());
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    char *envp[] = {nullptr};

    // The helper gets its answer socket as descriptor 3, the pipe as its error stream, /dev/null
    // as its input and output, and nothing else of ours.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.Get(), HelperReplyFd);
    posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, HelperReplyFd + 1);
    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    theirs.Reset();
    errWrite.Reset();
    if (spawnError == ENOENT) {
        AsError = QStringLiteral("%1: %2").arg(QFile::decodeName(path), SysText(spawnError));
        return brMissing;
    }
    // Only the group opens the helper; a member refused has met another cause (a file system
    // mounted noexec, a bounding set without the helper's capability), which the group would not cure.
    if ((spawnError == EACCES || spawnError == EPERM) && !InGroupOf(path)) {
        AsError = QStringLiteral("%1: %2").arg(QFile::decodeName(path), SysText(spawnError));
        return brNoAccess;
    }
    if (spawnError != 0) {
        AsError = QStringLiteral("the bind helper %1 cannot be run: %2").arg(QFile::decodeName(path), SysText(spawnError));
        return brRefused;
    }

    const bool answered = WaitForAnswer(ours.Get());
    if (!answered) {
        AsError = QStringLiteral("the bind helper did not answer");
        ::kill(pid, SIGKILL);
    }
    const bool bound = answered && ReceiveSockets(ours.Get(), size_t(AsIPs.size()), AFds, AsError);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (bound)
        return brBound;
    if (AsError.isEmpty())
        AsError = ExitText(errRead.Get(), status);
    return brRefused;
}

bool BindShared(QUdpSocket &ASocket, const QString &AsIP, uint16_t AiPort, bool AbAskHelper, TrBindFailure &AFailure)
{
    if (ASocket.bind(QHostAddress(AsIP), AiPort, SharedBind))
        return true;
    AFailure = TrBindFailure{AsIP, AiPort, ASocket.error(), ASocket.errorString(), QString(), false};
    // Another privileged port, or one of its ports typed by the user (a search on port 67), is no
    // business of the helper's.
    if (!AFailure.bPermissionDenied() || !AbAskHelper || !IsPrivBindPort(AiPort))
        return false;

    std::vector<int> fds;
    QString why;
    switch (TPrivBind::BindUdp(AiPort, {AsIP}, fds, why)) {
    case TPrivBind::brMissing:
        // Without a helper, the cure is root or the capability, as the failure says by itself.
        return false;
    case TPrivBind::brNoAccess:
        AFailure.bNoGroup = true;
        AFailure.sHelper = why;
        return false;
    case TPrivBind::brRefused:
        AFailure.sHelper = why;
        return false;
    case TPrivBind::brBound:
        break;
    }
    // What the system sets on a socket it binds for us, set here on the helper's: broadcasts go
    // out, and each datagram tells the interface and address it arrived on.
    const int on = 1;
    if (::setsockopt(fds.front(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0
        || ::setsockopt(fds.front(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0
        || !ASocket.setSocketDescriptor(fds.front(), QAbstractSocket::BoundState)) {
        AFailure.sHelper = QStringLiteral("the helper's socket cannot be used: %1")
                               .arg(ASocket.errorString().isEmpty() ? SysText(errno) : ASocket.errorString());
        ::close(fds.front());
        return false;
    }
    return true;
}
