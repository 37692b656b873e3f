#pragma once
// A module's side of a serial line, played on the master end of a pseudo-terminal: the tool
// opens the slave path as its serial port, the test reads what the tool wrote and writes replies.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QVector>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The kernel's termios2, which carries any baud rate (glibc's termios.h cannot be mixed with
// the kernel header that declares it).
struct TKernelTermios2
{
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
inline constexpr tcflag_t KernelBOTHER = 0010000;

class TPtyModule : public QObject
{
public:
    struct TArrival
    {
        qint64 iAtMs; // since the module was created
        QByteArray Bytes;
    };

    TPtyModule()
    {
        char name[256] = {};
        if (openpty(&FiMaster, &FiSlave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        FsSlavePath = QString::fromLocal8Bit(name);
        termios raw{};
        tcgetattr(FiSlave, &raw);
        cfmakeraw(&raw);
        tcsetattr(FiSlave, TCSANOW, &raw);
        fcntl(FiMaster, F_SETFL, fcntl(FiMaster, F_GETFL) | O_NONBLOCK);
        FClock.start();
        FNotifier = new QSocketNotifier(FiMaster, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadMaster(); });
    }
    ~TPtyModule() override
    {
        CloseMaster();
        ::close(FiSlave);
    }

    // The slave's path, which the tool opens. The module keeps its own slave descriptor open, so
    // the line survives the tool closing it and its settings can be read.
    const QString &SlavePath() const { return FsSlavePath; }

    // Called with every CR-terminated text the tool wrote (the CR included).
    std::function<void(const QByteArray &)> OnCommand;

    void Write(const QByteArray &ABytes)
    {
        qint64 done = 0;
        while (done < ABytes.size()) {
            const ssize_t n = ::write(FiMaster, ABytes.constData() + done, size_t(ABytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw std::runtime_error("write to the pseudo-terminal failed");
        }
    }

    // Everything the tool wrote so far, and each read of it with its time.
    const QByteArray &Received() const { return FReceived; }
    const QVector<TArrival> &Arrivals() const { return FArrivals; }

    // The line settings the tool applied, as the kernel holds them.
    TKernelTermios2 LineSettings() const
    {
        TKernelTermios2 t{};
        if (ioctl(FiSlave, _IOR('T', 0x2A, TKernelTermios2), &t) != 0)
            throw std::runtime_error("TCGETS2 failed");
        return t;
    }

    // Hangs the line up, as an unplugged adapter would.
    void CloseMaster()
    {
        if (FiMaster < 0)
            return;
        delete FNotifier;
        FNotifier = nullptr;
        ::close(FiMaster);
        FiMaster = -1;
    }

private:
    void ReadMaster()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(FiMaster, buf, sizeof buf);
            if (n <= 0)
                break;
            const QByteArray bytes(buf, int(n));
            FReceived += bytes;
            FArrivals.push_back({FClock.elapsed(), bytes});
            FPending += bytes;
        }
        for (qsizetype cr; (cr = FPending.indexOf('\r')) >= 0;) {
            const QByteArray command = FPending.left(cr + 1);
            FPending.remove(0, cr + 1);
            if (OnCommand)
                OnCommand(command);
        }
    }

    int FiMaster = -1;
    int FiSlave = -1;
    QString FsSlavePath;
    QSocketNotifier *FNotifier = nullptr;
    QElapsedTimer FClock;
    QByteArray FReceived;
    QByteArray FPending;
    QVector<TArrival> FArrivals;
};
