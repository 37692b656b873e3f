#pragma once
// One simulated module: its identity, its parameter values and its answers to AT commands.
// No input or output happens here; the UDP network and the serial line carry the bytes.

#include "uSimCatalogue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <cstdint>

// Misbehaviour a test asks for, globally or per module.
struct TrSimFaults {
  int32_t iDelayMs = 0;     // every reply waits this long
  int32_t iSplit = 0;       // replies cut into pieces of this many bytes (0: whole)
  bool bEcho = true;        // echo state at start (and after nothing else: AT+E switches it)
  bool bGarbage = false;    // a junk line before every other reply
  bool bHighBytes = false;  // name and version end in bytes above 0x7F
  QByteArray sRefuse;       // every save of this command word is refused as a bad value
  QByteArray sIgnore;       // every save of this command word is answered OK but not kept
  QByteArray sMute;         // every query of this command word gets no answer at all
};

// How often a TFTP packet of the upgrade is lost or sent twice: every Nth, or N percent at random.
struct TrSimLoss {
  int32_t iEvery = 0;
  int32_t iPercent = 0;
};

// The module's side of a firmware upgrade, with what it asks and the faults a test asks for.
struct TrSimUpgradeSpec {
  QByteArray sIfName;                    // its interface; empty: the module cannot be upgraded
  QByteArray sTag = "ORV1";              // the start of sname: the firmware tag it accepts, 4 bytes
                                         // as a rule (up to 64: more text after the tag)
  QByteArray sImageOut;                  // where the fetched image is written; empty: kept in memory
  QByteArray sFile = "firmware.bin";     // the file name of its read request
  int32_t iBlkSize = 0;                  // TFTP options it asks for; 0: not asked
  int32_t iWindowSize = 0;
  int32_t iTimeoutS = 0;
  bool bTsize = false;
  QByteArray sBootpMac;                  // another MAC in its BOOTP request
  bool bBootpBroadcast = false;          // the broadcast flag set in its BOOTP request
  int32_t iBootpSize = 300;              // length of its BOOTP request
  uint16_t iBootpPort = 68;              // source port of its BOOTP request
  TrSimLoss Drop;                        // TFTP packets lost, each way
  TrSimLoss Dup;                         // TFTP packets it sends twice
  uint32_t iSeed = 1;                    // for the random losses and duplicates
  bool bTftpSilent = false;              // after the read request it sends nothing
  int32_t iModeDrop = 0;                 // the first N upgrade-mode requests are ignored
  QByteArray sVerAfter;                  // its version after an upgrade; empty: unchanged
  bool bGoneAfter = false;               // after an upgrade it never answers again
};

// What the command line says about one module.
struct TrModuleSpec {
  QByteArray sIp;           // UDP only
  QByteArray sMac;
  QByteArray sName;
  QByteArray sVer = "V1.0";
  uint16_t iPort = 0;       // the port it hears the search on; 0: the global search port
  uint16_t iReplyPort = 0;  // the port it answers from and takes AT on; 0: iPort
  bool bWordPrefix = false; // the search reply starts with the search word
  bool bShares = false;     // on the address and port of an earlier module (a batch from the factory)
  TrSimFaults Faults;
  TrSimUpgradeSpec Upgrade;
};

struct TrSimAnswer {
  QByteArray Bytes;           // everything to send back for the command, empty for none
  bool bLeaveConfig = false;  // AT+ENTM: the serial line returns to data transmission
};

class TSimModule {
public:
  TSimModule(const TrModuleSpec &ASpec, const TSimCatalogue &ACatalogue);

  const TrModuleSpec &Spec() const { return FSpec; }
  // A firmware upgrade gave the module another address.
  void SetIp(const QByteArray &AsIp) { FSpec.sIp = AsIp; }
  void SetVer(const QByteArray &AsVer) { FSpec.sVer = AsVer; }

  // Answers one command given as received, terminator included. Blank commands get no answer.
  TrSimAnswer Answer(const QByteArray &AsCommand);

  // "IP,NAME,MAC,VER", preceded by the search word when the module is set up that way.
  QByteArray SearchReply(const QByteArray &AsWord) const;

  // Cuts complete commands (each up to and including its CR or LF) off the front of ABuffer.
  static QList<QByteArray> TakeCommands(QByteArray &ABuffer);

private:
  QByteArray Execute(const QByteArray &AsBody, bool &AbLeaveConfig);
  QByteArray Manage(const QByteArray &AsWord, bool AbHasValue, const QByteArray &AsValue,
                    bool &AbLeaveConfig, bool &AbKnown);
  QByteArray QueryReply(const TrSimCmd &ACmd) const;
  QByteArray SaveReply(const TrSimCmd &ACmd, const QByteArray &AsValue);
  void RestoreDefaults();
  QByteArray Name() const;
  QByteArray Version() const;

  TrModuleSpec FSpec;
  const TSimCatalogue &FCatalogue;
  QHash<QByteArray, QList<QByteArray>> FValues;  // command word -> current values
  bool FbEcho;
  uint32_t FiReplyCount = 0;
};
