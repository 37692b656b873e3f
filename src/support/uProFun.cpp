/*
 * Text, byte, address and file helpers on top of Qt and the POSIX interface calls. The splitters
 * differ on purpose: SplitByChar drops empty pieces and also breaks at line ends, while
 * SplitValues keeps every position. Both leave quoted stretches whole. The hex helpers use one
 * digit table and one digit parser, shared with the MAC check. WaitMs runs a nested event loop for
 * its whole duration, so callers see events handled during the pause.
 */
#include "support/uProFun.h"

#include <QDir>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTimer>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

bool StrContains(const QString &AsText, const QString &AsSub)
{
    // An empty substring never counts as contained, even though QString::contains would report it
    // as found.
    return !AsSub.isEmpty() && AsText.contains(AsSub, Qt::CaseSensitive);
}

QString StrRemoveAll(const QString &AsText, const QString &AsSub)
{
    if (AsSub.isEmpty())
        return AsText;
    // Left to right without re-scanning: "aabb" less "ab" is "ab", not "".
    QString out;
    out.reserve(AsText.size());
    // Each search restarts just past the previous match, so removed text never joins into a new
    // match.
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = AsText.indexOf(AsSub, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        out += QStringView(AsText).mid(from, at - from);
        from = at + AsSub.size();
    }
    out += QStringView(AsText).mid(from);
    return out;
}

// Each substring is removed from the result of the previous one: "abc" less "b" then "ac" gives
// "ac" and then "".
QString StrRemoveEach(const QString &AsText, const QStringList &AsSubs)
{
    QString s = AsText;
    for (const QString &sub : AsSubs)
        s = StrRemoveAll(s, sub);
    return s;
}

bool AnsiStartsWith(const QByteArray &AsText, const QByteArray &AsPrefix)
{
    return AsText.startsWith(AsPrefix);
}

bool AnsiEndsWith(const QByteArray &AsText, const QByteArray &AsSuffix)
{
    return AsText.endsWith(AsSuffix);
}

QByteArray ToAnsi(const QString &AsText)
{
    return AsText.toLatin1();
}

QString FromAnsi(const QByteArray &AsBytes)
{
    return QString::fromLatin1(AsBytes);
}

QString BytesToChars(const char *ABuf, int AiCount)
{
    if (!ABuf || AiCount <= 0)
        return QString();
    // Latin-1 maps each byte to one character, so zero bytes inside the buffer are kept.
    return QString::fromLatin1(ABuf, AiCount);
}

QString BufToHex(const char *ABuf, int AiCount, const QString &AsSep)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    if (!ABuf || AiCount <= 0)
        return out;
    // Every byte gets two digits and the separator, the last byte included: bytes 1F and A0 with "
    // " give "1F A0 ".
    out.reserve(AiCount * (2 + AsSep.size()));
    for (int i = 0; i < AiCount; ++i) {
        const auto b = static_cast<unsigned char>(ABuf[i]);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
        out += AsSep;
    }
    return out;
}

QString BytesToHex(const QByteArray &ABytes, const QString &AsSep)
{
    return BufToHex(ABytes.constData(), int(ABytes.size()), AsSep);
}

static int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QByteArray HexToBytes(const QString &AsHex)
{
    // Spaces are removed first, so text from BufToHex with a space separator parses back. An odd
    // last character is ignored because n is size/2: "ABC" gives the single byte AB.
    const QString s = StrRemoveAll(AsHex, QStringLiteral(" "));
    const qsizetype n = s.size() / 2;
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        const int hi = HexDigit(s[2 * i]);
        const int lo = HexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError("'" + s.mid(2 * i, 2).toStdString() + "' is not a valid hexadecimal value");
        out[i] = char((hi << 4) | lo);
    }
    return out;
}

bool IsMacText(const QString &AsText, const QString &AsPrefix)
{
    if (AsText.size() != 12 || !AsText.startsWith(AsPrefix))
        return false;
    // Every one of the twelve characters must be a hex digit, the prefix's characters included.
    for (QChar c : AsText)
        if (HexDigit(c) < 0)
            return false;
    return true;
}

bool IsIPv4Text(const QString &AsText)
{
    // SplitByChar drops empty pieces, so "1.2..3.4" still counts as four parts; leading zeros pass
    // too, with "010" read as 10.
    const QStringList parts = SplitByChar(AsText, QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        // Plain decimal digits only: no sign, no spaces, no hexadecimal prefix.
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        bool ok = false;
        const int v = p.toInt(&ok, 10);
        if (!ok || v < 0 || v > 255)
            return false;
    }
    return true;
}

QStringList SplitByChar(const QString &AsText, QChar AcDelim)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : AsText) {
        // Inside quotes the delimiter and the line ends are kept as text; only the same quote
        // character ends the stretch.
        if (!quote.isNull()) {
            cur += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == AcDelim || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // Consecutive breaks, such as CR LF, produce no empty piece.
            if (!cur.isEmpty())
                out << cur;
            cur.clear();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        cur += c;
    }
    if (!cur.isEmpty())
        out << cur;
    return out;
}

QStringList SplitByComma(const QString &AsText)
{
    return SplitByChar(AsText, QLatin1Char(','));
}

QStringList SplitValues(const QString &AsText)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : AsText) {
        if (!quote.isNull())
            quote = c == quote ? QChar() : quote;
        else if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else if (c == QLatin1Char(',')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last piece is always added, so "a," gives "a" and an empty value.
    out << cur;
    return out;
}

void WaitMs(int AiMs)
{
    // A zero or negative pause returns at once, without handling any events.
    if (AiMs <= 0)
        return;
    QElapsedTimer started;
    started.start();
    QEventLoop loop;
    QTimer timer;
    // A precise timer, so the coarse timer's slack does not end the pause early.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    bool timeUp = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // timeUp tells a timer ending apart from the loop being quit from elsewhere.
        timeUp = true;
        loop.quit();
    });
    timer.start(AiMs);
    loop.exec(QEventLoop::AllEvents);
    // The loop ended early: the application is quitting, and a nested loop started now would
    // return at once. The pause still lasts its time (what follows it on the line relies on it),
    // handling events, asleep in between.
    while (!timeUp && started.elapsed() < AiMs)
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int GetLocalIPv4List(QStringList &AList)
{
    ifaddrs *ifs = nullptr;
    if (getifaddrs(&ifs) != 0)
        return 0;
    QStringList found;
    for (ifaddrs *i = ifs; i; i = i->ifa_next) {
        // Only IPv4 addresses; an interface holding several of them yields each one.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
            continue;
        char buf[INET_ADDRSTRLEN] = {};
        const auto *sin = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf))
            found << QString::fromLatin1(buf);
    }
    freeifaddrs(ifs);
    // The caller's list is replaced only after getifaddrs has succeeded.
    AList = found;
    return int(AList.size());
}

QString LocalIPv4OnSubnetOf(const QString &AsIp, const QStringList &ALocal)
{
    const QHostAddress target(AsIp);
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &netIf : interfaces) {
        const auto entries = netIf.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QString ip = entry.ip().toString();
            // The address must appear in ALocal and its interface's subnet must hold AsIp.
            if (ALocal.contains(ip) && target.isInSubnet(entry.ip(), entry.prefixLength()))
                return ip;
        }
    }
    return QString();
}

QString LocalSubnetNamedBy(const QString &AsIp)
{
    const QHostAddress target(AsIp);
    if (target.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &netIf : interfaces) {
        const auto entries = netIf.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const int prefix = entry.prefixLength();
            // Prefix 0 is skipped because shifting a 32-bit value by 32 is undefined; /31 and /32
            // have no network address.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || prefix < 1 || prefix > 30)
                continue;
            const quint32 mask = ~quint32(0) << (32 - prefix);
            if ((entry.ip().toIPv4Address() & mask) == target.toIPv4Address())
                return QStringLiteral("%1/%2").arg(AsIp).arg(prefix);
        }
    }
    return QString();
}

// Leading zeros are refused: 010 is 8 to some readers, 10 to others.
bool IsPlainIPv4Text(const QString &AsText)
{
    const QStringList parts = AsText.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // Here split keeps empty parts, so "1..2.3.4" is refused. No part may exceed three digits
        // or begin with 0 unless it is "0".
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool SplitIPv4List(const QString &AsText, QStringList &AList, QString *AsBad)
{
    // A run of separators counts as one, and SkipEmptyParts drops leading and trailing separators,
    // so empty text gives an empty list and true.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList list = AsText.split(separators, Qt::SkipEmptyParts);
    for (const QString &address : std::as_const(list)) {
        if (!IsPlainIPv4Text(address)) {
            if (AsBad)
                *AsBad = address;
            return false;
        }
    }
    // Duplicates are removed only after every address has been checked, and the first occurrence
    // is kept.
    list.removeDuplicates();
    AList = list;
    return true;
}

void ListFilesByMask(QStringList &AList, const QString &AsMask)
{
    AList.clear();
    const int slash = int(AsMask.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return;
    const QString dirPath = AsMask.left(slash + 1);
    const QString pattern = AsMask.mid(slash + 1);
    const QDir dir(dirPath);
    if (!dir.exists())
        return;
    // Hidden and System let dot-files and special files match as well.
    const QStringList names = dir.entryList(QStringList{pattern}, QDir::Files | QDir::Hidden | QDir::System,
                                            QDir::Unsorted);
    for (const QString &name : names)
        AList << dirPath + name;
}
