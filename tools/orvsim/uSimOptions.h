#pragma once
// The simulator's command line.

#include "uSimModule.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TrSimOptions {
  QString sCatalogue = QStringLiteral("VozIzed.db");
  bool bUdp = false;
  bool bSerial = false;
  bool bTrace = false;
  // Trace lines begin with the monotonic clock's milliseconds.
  bool bTraceMs = false;
  bool bDataMode = false;
  QByteArray sSearchWord = "ORVCFGSCAN";
  uint16_t iSearchPort = 48899;
  QString sPtyLink;
  int32_t iSplitGapMs = 30;
  QList<TrModuleSpec> Modules;  // complete: defaults and global faults filled in
};

enum TParseResult : uint8_t { prRun, prHelp, prError };

// On prHelp AsText holds the help, on prError the complaint followed by the usage.
TParseResult ParseSimOptions(const QStringList &AArgs, TrSimOptions &AOptions, QString &AsText);

// One module: "key=value,..." with the keys ip, mac, name, ver, port, reply-port, word-prefix,
// delay-ms, split, echo, garbage, high-bytes and those of the firmware upgrade side (ifname, tag,
// image-out, tftp-..., bootp-..., seed). A value in double quotes may hold commas; the
// quotes stay part of the value. ASpec comes in with the defaults and leaves with the result.
// The key refuse=WORD makes the module answer every save of WORD with a bad-value error.
bool ParseModuleSpec(const QByteArray &AsText, TrModuleSpec &ASpec, QString &AsError);
