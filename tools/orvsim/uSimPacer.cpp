/*
 * Delays and splits replies on one monotonic clock: Queue appends due-timed pieces to a deque and
 * drains what is already due, and a single-shot timer set to the head's due time drains the rest.
 */
#include "uSimPacer.h"

#include <algorithm>

TSimPacer::TSimPacer(QObject *AParent) : QObject(AParent) {
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TSimPacer::Drain);
  FClock.start();
}

void TSimPacer::Queue(const QByteArray &AData, int32_t AiDelayMs, int32_t AiSplit, int32_t AiGapMs,
                      TSendFunc ASend) {
  if (AData.isEmpty())
    return;
  // No earlier than the last queued piece, so order holds: a 0 ms reply queued behind one due at
  // 500 ms waits until 500.
  qint64 due = std::max(FClock.elapsed() + AiDelayMs, FiLastDueMs);
  const qsizetype step = AiSplit > 0 ? AiSplit : AData.size();
  for (qsizetype at = 0; at < AData.size(); at += step) {
    if (at > 0)
      due += AiGapMs;
    FItems.push_back(TrItem{due, AData.mid(at, step), ASend});
  }
  FiLastDueMs = due;
  Drain();
}

void TSimPacer::Drain() {
  while (!FItems.empty() && FItems.front().iDueMs <= FClock.elapsed()) {
    TrItem item = std::move(FItems.front());
    FItems.pop_front();
    item.Send(item.Data);
  }
  if (!FItems.empty())
    FTimer.start(static_cast<int>(std::max<qint64>(0, FItems.front().iDueMs - FClock.elapsed())));
}
