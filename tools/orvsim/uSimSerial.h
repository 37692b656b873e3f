#pragma once
// One simulated module on a serial line: a pseudo-terminal whose other end the tool opens.
// The line is either in data transmission (only "+++" then "a" mean anything) or in the
// configuration state, where CR- or LF-terminated AT commands are answered.

#include "uSimModule.h"
#include "uSimPacer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstdint>

enum TLineState : uint8_t { lsData, lsWaitA, lsConfig };

class TSimSerialLine : public QObject {
  Q_OBJECT
public:
  TSimSerialLine(const TSimCatalogue &ACatalogue, const TrModuleSpec &ASpec, bool AbDataMode,
                 int32_t AiSplitGapMs, bool AbTrace, QObject *AParent = nullptr);
  ~TSimSerialLine() override;

  // Creates the pseudo-terminal in raw mode and, when AsLinkPath is not empty, a symbolic link
  // to it. False with a message naming the cause.
  bool Open(const QString &AsLinkPath, QString &AsError);
  QByteArray PtyPath() const { return FsPtyPath; }

private:
  void ReadMaster();
  void TakeByte(char c);
  void EnterState(TLineState AState);
  void AwaitA(TLineState AFrom);
  void Reply(const QByteArray &AData, bool AbSplittable);
  void WriteMaster(const QByteArray &AData);
  void FlushOut();
  void Trace(const char *AsKind, const QByteArray &AsText) const;

  TSimModule FModule;
  TLineState FState;
  int32_t FiSplitGapMs;
  bool FbTrace;
  int FiMaster = -1;
  int FiSlave = -1;  // kept open so the master never sees a hang-up while the tool reopens
  QByteArray FsPtyPath;
  QString FsLinkPath;
  QSocketNotifier *FReadNotifier = nullptr;
  QSocketNotifier *FWriteNotifier = nullptr;
  TSimPacer FPacer;
  QByteArray FPending;   // the configuration state's command not yet ended by CR or LF
  QByteArray FOut;       // bytes the tool has not taken off the line yet
  int32_t FiPlusCount = 0;
  TLineState FPlusFrom = lsData;  // where a "+++" not followed by "a" returns to
  QElapsedTimer FPlusClock;
};
