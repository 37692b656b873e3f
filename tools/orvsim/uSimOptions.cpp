/*
 * Turns the command line into TrSimOptions for a UDP or serial run. The global --delay-ms,
 * --split, --no-echo, --garbage and --high-bytes fill a defaults TrModuleSpec. Each --module
 * starts from a copy of those defaults and applies its comma-separated key=value items in order,
 * so module keys override global ones. ParseModuleSetting hands every key it does not know to
 * ParseUpgradeSetting, which returns false for a key neither knows. After a module is parsed, its
 * missing port, name and MAC are filled in, and combinations the simulator cannot play are
 * rejected with an error message followed by the help text.
 */
#include "uSimOptions.h"
#include "uSimText.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QSet>

#include <cctype>

namespace {

// 600000 ms is ten minutes; the per-module delay, the global delay and the split gap all share
// this bound.
constexpr int32_t MaxDelayMs = 600000;

// Both bounds are inclusive, and AiValue is left untouched on failure. Text that is empty, not a
// number or out of range fails: "65536" for a port, for example.
bool ParseNumber(const QByteArray &AsText, int32_t AiMin, int32_t AiMax, int32_t &AiValue) {
  bool bOk = false;
  const int value = AsText.toInt(&bOk);
  if (!bOk || value < AiMin || value > AiMax)
    return false;
  AiValue = value;
  return true;
}

// Only these six spellings are accepted; "true" or "yes" is a bad value.
bool ParseFlag(const QByteArray &AsText, bool &AbValue) {
  if (AsText == "1" || AsText == "on" || AsText == "ON") {
    AbValue = true;
    return true;
  }
  if (AsText == "0" || AsText == "off" || AsText == "OFF") {
    AbValue = false;
    return true;
  }
  return false;
}

// A MAC made from the IPv4 address, so that many modules need no MAC of their own.
QByteArray MacFromIp(const QByteArray &AsIp) {
  const quint32 ip = QHostAddress(QString::fromLatin1(AsIp)).toIPv4Address();
  return "0200" + QByteArray::number(ip, 16).rightJustified(8, '0').toUpper();
}

// The value must be exactly twelve hex digits, in either case and without separators.
bool IsMacHex(const QByteArray &AsText) {
  if (AsText.size() != 12)
    return false;
  for (const char c : AsText) {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

// "N" (every Nth packet) or "N%" (N percent of them, at random).
bool ParseLoss(const QByteArray &AsText, TrSimLoss &ALoss) {
  // The reset leaves at most one of the two fields set: "5%" gives iPercent 5, and "3" gives
  // iEvery 3.
  ALoss = TrSimLoss{};
  if (AsText.endsWith('%'))
    return ParseNumber(AsText.chopped(1), 0, 100, ALoss.iPercent);
  return ParseNumber(AsText, 0, 1000000, ALoss.iEvery);
}

// A key of the module's firmware upgrade side; false for an unknown key or a bad value.
bool ParseUpgradeSetting(const QByteArray &AsKey, const QByteArray &AsValue, TrSimUpgradeSpec &AUp) {
  int32_t number = 0;
  if (AsKey == "ifname") {
    AUp.sIfName = AsValue;
    // Kernel interface names hold at most 15 characters plus the terminator, and a '/' cannot
    // appear in one.
    return !AsValue.isEmpty() && AsValue.size() < 16 && !AsValue.contains('/');
  }
  if (AsKey == "tag") {
    AUp.sTag = AsValue;
    return !AsValue.isEmpty() && AsValue.size() <= 64;  // sname's size
  }
  if (AsKey == "image-out" || AsKey == "tftp-file") {
    (AsKey == "image-out" ? AUp.sImageOut : AUp.sFile) = AsValue;
    return !AsValue.isEmpty();
  }
  if (AsKey == "tftp-blksize")
    return ParseNumber(AsValue, 8, 65464, AUp.iBlkSize);
  if (AsKey == "tftp-windowsize")
    return ParseNumber(AsValue, 1, 65535, AUp.iWindowSize);
  if (AsKey == "tftp-timeout")
    return ParseNumber(AsValue, 1, 255, AUp.iTimeoutS);
  if (AsKey == "tftp-tsize")
    return ParseFlag(AsValue, AUp.bTsize);
  if (AsKey == "mode-drop")
    return ParseNumber(AsValue, 0, 1000, AUp.iModeDrop);
  if (AsKey == "ver-after") {
    AUp.sVerAfter = AsValue;
    return !AsValue.isEmpty();
  }
  if (AsKey == "gone-after")
    return ParseFlag(AsValue, AUp.bGoneAfter);
  if (AsKey == "tftp-silent")
    return ParseFlag(AsValue, AUp.bTftpSilent);
  if (AsKey == "tftp-drop" || AsKey == "tftp-dup")
    return ParseLoss(AsValue, AsKey == "tftp-drop" ? AUp.Drop : AUp.Dup);
  if (AsKey == "seed") {
    bool bOk = false;
    // toUInt rejects negative or overflowing text, so the seed covers the full unsigned 32-bit
    // range.
    AUp.iSeed = AsValue.toUInt(&bOk);
    return bOk;
  }
  if (AsKey == "bootp-mac") {
    // The MAC is stored uppercased; the check uses the raw text, which is equivalent because
    // isxdigit accepts both cases.
    AUp.sBootpMac = AsValue.toUpper();
    return IsMacHex(AsValue);
  }
  if (AsKey == "bootp-broadcast")
    return ParseFlag(AsValue, AUp.bBootpBroadcast);
  if (AsKey == "bootp-size")
    return ParseNumber(AsValue, 300, 1472, AUp.iBootpSize);
  if (AsKey == "bootp-port") {
    if (!ParseNumber(AsValue, 1, 65535, number))
      return false;
    // The 1..65535 range already checked keeps this cast within uint16_t.
    AUp.iBootpPort = static_cast<uint16_t>(number);
    return true;
  }
  return false;
}

// One "key=value" of a module; false for an unknown key or a bad value.
bool ParseModuleSetting(const QByteArray &AsItem, TrModuleSpec &ASpec) {
  const qsizetype eq = AsItem.indexOf('=');
  // A missing '=' (-1) or an empty key (0) is rejected; the value may be empty or contain further
  // '='.
  if (eq <= 0)
    return false;
  const QByteArray key = AsItem.left(eq);
  const QByteArray value = AsItem.mid(eq + 1);
  int32_t number = 0;
  if (key == "ip") {
    ASpec.sIp = value;
    // The text must parse as an IPv4 address, so host names and IPv6 addresses are bad values.
    return QHostAddress(QString::fromLatin1(value)).protocol() == QAbstractSocket::IPv4Protocol;
  }
  if (key == "mac" || key == "name" || key == "ver") {
    (key == "mac" ? ASpec.sMac : key == "name" ? ASpec.sName : ASpec.sVer) = value;
    return !value.isEmpty();
  }
  if (key == "port" || key == "reply-port") {
    if (!ParseNumber(value, 1, 65535, number))
      return false;
    (key == "port" ? ASpec.iPort : ASpec.iReplyPort) = static_cast<uint16_t>(number);
    return true;
  }
  if (key == "refuse" || key == "ignore" || key == "mute") {
    (key == "refuse" ? ASpec.Faults.sRefuse : key == "ignore" ? ASpec.Faults.sIgnore : ASpec.Faults.sMute) = value;
    return !value.isEmpty();
  }
  if (key == "delay-ms")
    return ParseNumber(value, 0, MaxDelayMs, ASpec.Faults.iDelayMs);
  if (key == "split")
    return ParseNumber(value, 0, 65535, ASpec.Faults.iSplit);
  if (key == "word-prefix")
    return ParseFlag(value, ASpec.bWordPrefix);
  if (key == "shares")
    return ParseFlag(value, ASpec.bShares);
  if (key == "echo")
    return ParseFlag(value, ASpec.Faults.bEcho);
  if (key == "garbage")
    return ParseFlag(value, ASpec.Faults.bGarbage);
  if (key == "high-bytes")
    return ParseFlag(value, ASpec.Faults.bHighBytes);
  // Module and upgrade keys share one namespace, so a key unknown to both ends here as false.
  return ParseUpgradeSetting(key, value, ASpec.Upgrade);
}

}  // namespace

bool ParseModuleSpec(const QByteArray &AsText, TrModuleSpec &ASpec, QString &AsError) {
  // Parsing stops at the first bad item, leaving ASpec partly filled; the caller discards it on
  // error.
  for (const QByteArray &item : SplitOutsideQuotes(AsText)) {
    if (!ParseModuleSetting(item, ASpec)) {
      AsError = QStringLiteral("bad module setting \"%1\"").arg(QString::fromLocal8Bit(item));
      return false;
    }
  }
  return true;
}

// Returns prRun with AOptions filled, prHelp with the help in AsText, or prError with the reason
// and the help in AsText.
TParseResult ParseSimOptions(const QStringList &AArgs, TrSimOptions &AOptions, QString &AsText) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Plays configurable serial-to-Ethernet modules over UDP or on a pseudo-terminal.\n"
      "Module: ip=A.B.C.D,mac=HEX12,name=TEXT,ver=TEXT[,port=N][,reply-port=N][,word-prefix=1][,shares=1]\n"
      "        [,delay-ms=N][,split=N][,echo=off][,garbage=1][,high-bytes=1]\n"
      "        [,refuse=W][,ignore=W][,mute=W]\n"
      "Firmware upgrade (network): ifname=IF[,tag=TEXT][,image-out=PATH][,tftp-file=NAME]\n"
      "        [,tftp-blksize=N][,tftp-windowsize=N][,tftp-timeout=S][,tftp-tsize=1]\n"
      "        [,tftp-drop=N|P%][,tftp-dup=N|P%][,seed=N][,tftp-silent=1]\n"
      "        [,mode-drop=N][,ver-after=TEXT][,gone-after=1]\n"
      "        [,bootp-mac=HEX12][,bootp-broadcast=1][,bootp-size=N][,bootp-port=N]"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help."));
  const QCommandLineOption udp(QStringLiteral("udp"), QStringLiteral("Play modules on the network."));
  const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Play one module on a pseudo-terminal."));
  const QCommandLineOption module(QStringLiteral("module"), QStringLiteral("A module (repeatable)."),
                                  QStringLiteral("spec"));
  const QCommandLineOption catalogue(QStringLiteral("catalogue"),
                                     QStringLiteral("Command catalogue (default ./VozIzed.db)."),
                                     QStringLiteral("path"));
  const QCommandLineOption word(QStringLiteral("word"), QStringLiteral("Search word (default ORVCFGSCAN)."),
                                QStringLiteral("word"));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Search port (default 48899)."),
                                QStringLiteral("port"));
  const QCommandLineOption ptyLink(QStringLiteral("pty-link"),
                                   QStringLiteral("Symbolic link to the pseudo-terminal."), QStringLiteral("path"));
  const QCommandLineOption dataMode(QStringLiteral("data-mode"),
                                    QStringLiteral("Start the line in data transmission."));
  const QCommandLineOption noEcho(QStringLiteral("no-echo"), QStringLiteral("Start with the echo off."));
  const QCommandLineOption delay(QStringLiteral("delay-ms"), QStringLiteral("Delay every reply."),
                                 QStringLiteral("ms"));
  const QCommandLineOption split(QStringLiteral("split"), QStringLiteral("Cut replies into pieces of N bytes."),
                                 QStringLiteral("N"));
  const QCommandLineOption splitGap(QStringLiteral("split-gap-ms"),
                                    QStringLiteral("Pause between pieces on the line (default 30)."),
                                    QStringLiteral("ms"));
  const QCommandLineOption garbage(QStringLiteral("garbage"), QStringLiteral("A junk line before every other reply."));
  const QCommandLineOption highBytes(QStringLiteral("high-bytes"),
                                     QStringLiteral("Bytes above 0x7F in the name and the version."));
  const QCommandLineOption trace(QStringLiteral("trace"), QStringLiteral("Print every datagram, chunk and reply."));
  const QCommandLineOption traceMs(QStringLiteral("trace-ms"),
                                   QStringLiteral("--trace, each line after the system clock's milliseconds."));
  parser.addOptions({help, udp, serial, module, catalogue, word, port, ptyLink, dataMode, noEcho, delay,
                     split, splitGap, garbage, highBytes, trace, traceMs});

  auto bad = [&](const QString &AsWhy) {
    AsText = QStringLiteral("orvsim: %1\n\n%2").arg(AsWhy, parser.helpText());
    return prError;
  };
  // Unknown options and options missing their value fail here.
  if (!parser.parse(AArgs))
    return bad(parser.errorText());
  // Help is checked before the mode, so --help works without --udp or --serial.
  if (parser.isSet(help)) {
    AsText = parser.helpText();
    return prHelp;
  }
  if (!parser.positionalArguments().isEmpty())
    return bad(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

  AOptions.bUdp = parser.isSet(udp);
  AOptions.bSerial = parser.isSet(serial);
  // Giving both modes or neither is an error.
  if (AOptions.bUdp == AOptions.bSerial)
    return bad(QStringLiteral("give exactly one of --udp and --serial"));
  // --trace-ms turns on tracing by itself.
  AOptions.bTrace = parser.isSet(trace) || parser.isSet(traceMs);
  AOptions.bTraceMs = parser.isSet(traceMs);
  AOptions.bDataMode = parser.isSet(dataMode);
  if (parser.isSet(catalogue))
    AOptions.sCatalogue = parser.value(catalogue);
  if (parser.isSet(word)) {
    AOptions.sSearchWord = parser.value(word).toLocal8Bit();
    if (AOptions.sSearchWord.isEmpty())
      return bad(QStringLiteral("the search word is empty"));
  }
  // An unset --pty-link gives an empty string.
  AOptions.sPtyLink = parser.value(ptyLink);

  TrModuleSpec defaults;
  int32_t number = 0;
  // The search port is parsed before the modules because a module with port 0 takes it below.
  if (parser.isSet(port)) {
    if (!ParseNumber(parser.value(port).toLatin1(), 1, 65535, number))
      return bad(QStringLiteral("bad --port"));
    AOptions.iSearchPort = static_cast<uint16_t>(number);
  }
  if (parser.isSet(delay) && !ParseNumber(parser.value(delay).toLatin1(), 0, MaxDelayMs, defaults.Faults.iDelayMs))
    return bad(QStringLiteral("bad --delay-ms"));
  if (parser.isSet(split) && !ParseNumber(parser.value(split).toLatin1(), 0, 65535, defaults.Faults.iSplit))
    return bad(QStringLiteral("bad --split"));
  if (parser.isSet(splitGap) && !ParseNumber(parser.value(splitGap).toLatin1(), 0, MaxDelayMs, AOptions.iSplitGapMs))
    return bad(QStringLiteral("bad --split-gap-ms"));
  // These three flags can only switch on the faults, or switch off the echo; a module's own echo,
  // garbage or high-bytes key changes its copy afterwards.
  defaults.Faults.bEcho = !parser.isSet(noEcho);
  defaults.Faults.bGarbage = parser.isSet(garbage);
  defaults.Faults.bHighBytes = parser.isSet(highBytes);

  QStringList specs = parser.values(module);
  if (AOptions.bSerial && specs.size() > 1)
    return bad(QStringLiteral("a serial line holds one module"));
  if (AOptions.bSerial && specs.isEmpty())
    specs.append(QString());
  if (AOptions.bUdp && specs.isEmpty())
    return bad(QStringLiteral("--udp needs at least one --module"));

  QSet<QByteArray> endpoints;
  for (qsizetype i = 0; i < specs.size(); ++i) {
    TrModuleSpec spec = defaults;
    QString error;
    if (!ParseModuleSpec(specs.at(i).toLocal8Bit(), spec, error))
      return bad(error);
    // For example, with no --port and no port key, the module's port is whatever iSearchPort held
    // before parsing.
    if (spec.iPort == 0)
      spec.iPort = AOptions.iSearchPort;
    // Unnamed modules are named by position: the third --module becomes "Module3".
    if (spec.sName.isEmpty())
      spec.sName = "Module" + QByteArray::number(i + 1);
    if (AOptions.bSerial && !spec.Upgrade.sIfName.isEmpty())
      return bad(QStringLiteral("the firmware upgrade plays on the network only (--udp)"));
    if (AOptions.bUdp) {
      if (spec.sIp.isEmpty())
        return bad(QStringLiteral("module %1 has no ip").arg(i + 1));
      if (spec.sMac.isEmpty())
        spec.sMac = MacFromIp(spec.sIp);
      // Two modules on one address and port would steal each other's datagrams, unless the later
      // one is said to share it.
      const QByteArray endpoint = spec.sIp + ":" + QByteArray::number(spec.iReplyPort ? spec.iReplyPort : spec.iPort);
      // A later module on a known endpoint must say shares=1, and a module saying shares=1 must
      // find an earlier one; both mismatches are errors.
      if (endpoints.contains(endpoint) != spec.bShares)
        return bad(spec.bShares ? QStringLiteral("module %1: shares=1, but no earlier module is on %2")
                                      .arg(i + 1)
                                      .arg(QString::fromLatin1(endpoint))
                                : QStringLiteral("two modules on %1 (give the later one shares=1)")
                                      .arg(QString::fromLatin1(endpoint)));
      if (spec.bShares && !spec.Upgrade.sIfName.isEmpty())
        return bad(QStringLiteral("module %1: a module that shares an address has no upgrade side").arg(i + 1));
      // Sharing modules are inserted too; this has no effect, since the endpoint is already in the
      // set.
      endpoints.insert(endpoint);
    } else if (spec.sMac.isEmpty()) {
      // A serial module without a mac key always gets this fixed MAC.
      spec.sMac = "0A1B2C3D4E5F";
    }
    AOptions.Modules.append(spec);
  }
  return prRun;
}
