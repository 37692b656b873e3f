#pragma once
// The module's TFTP client that fetches a firmware image (read requests, octet mode, the
// blksize, tsize, timeout and windowsize options when asked). It does no input or output:
// datagrams from the server's address go in with their source port, datagrams to send come
// out, and a timer tick resends what was sent last.

#include <QByteArray>
#include <QList>

#include <cstdint>

struct TrTftpAsk {
  QByteArray sFile;
  int32_t iBlkSize = 0;  // options asked; 0: not asked
  int32_t iWindowSize = 0;
  int32_t iTimeoutS = 0;
  bool bTsize = false;
};

struct TrTftpSend {
  QByteArray Data;
  uint16_t iPort;  // the server's transfer port, or a stray sender's
};

enum TTftpState : uint8_t { tsRequest, tsTransfer, tsDone, tsFailed };

class TSimTftpClient {
public:
  static constexpr uint16_t ServerPort = 69;         // where the read request goes
  static constexpr int32_t MaxRetries = 5;           // timeouts in a row before giving up
  static constexpr int32_t DefTimeoutMs = 1000;
  static constexpr qint64 MaxImage = 256LL << 20;    // more is refused as "disk full"

  explicit TSimTftpClient(const TrTftpAsk &AAsk);

  // The read request, to the server's port 69.
  QByteArray Request() const;
  QList<TrTftpSend> Take(const QByteArray &AData, uint16_t AiPort);
  // The time-out passed without progress: what to resend (to port 69 while no answer came).
  QList<TrTftpSend> Tick();

  TTftpState State() const { return FState; }
  int32_t TimeoutMs() const { return FiTimeoutMs; }
  const QByteArray &Image() const { return FImage; }
  const QByteArray &sFailure() const { return FsFailure; }
  // What was agreed, e.g. "blksize=1468 windowsize=1 tsize=4096", for the trace.
  QByteArray sAgreed() const;

  // "RRQ name octet blksize 1468", "DATA 7 512", "ACK 7", "OACK tsize=9", "ERROR 1 text".
  static QByteArray Describe(const QByteArray &APacket);
  static QByteArray ErrorPacket(uint16_t AiCode, const QByteArray &AsText);

private:
  QList<TrTftpSend> TakeOack(const QByteArray &AData);
  QList<TrTftpSend> TakeData(uint16_t AiBlock, const QByteArray &AData);
  QList<TrTftpSend> SendAck(uint16_t AiBlock);
  QList<TrTftpSend> Fail(const QByteArray &AsWhy, uint16_t AiCode, const QByteArray &AsText);

  TrTftpAsk FAsk;
  TTftpState FState = tsRequest;
  int32_t FiBlkSize = 512;
  int32_t FiWindow = 1;
  int32_t FiTimeoutMs = DefTimeoutMs;
  qint64 FiTsize = -1;
  uint16_t FiPort = 0;           // the server's transfer port once it answered
  uint16_t FiLastBlock = 0;      // the last block taken in order
  int32_t FiSinceAck = 0;        // blocks taken since the last ACK
  bool FbReAcked = false;        // an out-of-order block was answered since the last progress
  int32_t FiRetries = 0;
  QByteArray FLastSent;
  QByteArray FImage;
  QByteArray FsFailure;
};
