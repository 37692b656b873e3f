#pragma once
// Sends a module's replies in order, each after the reply delay and, when replies are split,
// piece by piece with a gap between the pieces.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>

class TSimPacer : public QObject {
  Q_OBJECT
public:
  using TSendFunc = std::function<void(const QByteArray &)>;

  explicit TSimPacer(QObject *AParent = nullptr);

  // Queues AData to be handed to ASend AiDelayMs from now, no earlier than what is queued
  // already; with AiSplit > 0 as pieces of AiSplit bytes, AiGapMs apart.
  void Queue(const QByteArray &AData, int32_t AiDelayMs, int32_t AiSplit, int32_t AiGapMs,
             TSendFunc ASend);

private:
  struct TrItem {
    qint64 iDueMs;
    QByteArray Data;
    TSendFunc Send;
  };
  void Drain();

  std::deque<TrItem> FItems;
  QTimer FTimer;
  QElapsedTimer FClock;
  qint64 FiLastDueMs = 0;
};
