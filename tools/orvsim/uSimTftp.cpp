/*
 * Runs one TFTP read transfer as a state machine from tsRequest through tsTransfer to tsDone or
 * tsFailed. The caller sends Request to port 69, feeds each datagram to Take with its source port,
 * and calls Tick when TimeoutMs passes without progress. Take and Tick return the datagrams to
 * send, and SendAck keeps the last ACK in FLastSent for Tick to resend. Any failure records its
 * reason in FsFailure and, once the server's port is known, returns an ERROR packet.
 */
#include "uSimTftp.h"
#include "uSimText.h"

namespace {

enum TTftpOp : uint16_t { opRrq = 1, opWrq, opData, opAck, opError, opOack };

// Big-endian; the caller makes sure both bytes exist, which Take does by dropping packets under 4
// bytes.
uint16_t GetU16(const QByteArray &AData, qsizetype AiAt) {
  return static_cast<uint16_t>(static_cast<unsigned char>(AData.at(AiAt)) << 8 |
                               static_cast<unsigned char>(AData.at(AiAt + 1)));
}

QByteArray U16(uint16_t AiValue) {
  QByteArray out(2, '\0');
  out[0] = static_cast<char>(AiValue >> 8);
  out[1] = static_cast<char>(AiValue & 0xFF);
  return out;
}

// The NUL-terminated fields after the opcode; a last field without its NUL is dropped.
QList<QByteArray> Fields(const QByteArray &APacket) {
  // "blksize\0512\0" splits into blksize, 512 and an empty tail, which removeLast drops.
  QList<QByteArray> fields = APacket.mid(2).split('\0');
  fields.removeLast();  // what follows the last NUL
  return fields;
}

}  // namespace

TSimTftpClient::TSimTftpClient(const TrTftpAsk &AAsk) : FAsk(AAsk) {}

QByteArray TSimTftpClient::Request() const {
  // Octet mode; each option is sent only when asked, and tsize goes out as 0 for the server to
  // fill in.
  QByteArray out = U16(opRrq) + FAsk.sFile + '\0' + "octet" + '\0';
  auto option = [&out](const char *AsName, qint64 AiValue) {
    out += QByteArray(AsName) + '\0' + QByteArray::number(AiValue) + '\0';
  };
  if (FAsk.iBlkSize)
    option("blksize", FAsk.iBlkSize);
  if (FAsk.bTsize)
    option("tsize", 0);
  if (FAsk.iTimeoutS)
    option("timeout", FAsk.iTimeoutS);
  if (FAsk.iWindowSize)
    option("windowsize", FAsk.iWindowSize);
  return out;
}

QByteArray TSimTftpClient::ErrorPacket(uint16_t AiCode, const QByteArray &AsText) {
  return U16(opError) + U16(AiCode) + AsText + '\0';
}

QList<TrTftpSend> TSimTftpClient::Take(const QByteArray &AData, uint16_t AiPort) {
  // Too short for any TFTP packet (atftpd repeats a block as 3 bytes): dropped like a lost one.
  if (FState == tsFailed || AData.size() < 4)
    return {};
  // A datagram from another port gets error 5 back to that sender, and the transfer goes on.
  if (FState == tsRequest)
    FiPort = AiPort;  // the first answer sets the transfer's port
  else if (AiPort != FiPort)
    return {TrTftpSend{ErrorPacket(5, "Unknown transfer ID"), AiPort}};
  const uint16_t op = GetU16(AData, 0);
  if (op == opError) {
    FsFailure = "server: " + Describe(AData);
    FState = tsFailed;
    return {};
  }
  if (FState == tsDone) {
    // Dallying: the server did not get the last ACK and sends the last block again.
    if (op == opData && GetU16(AData, 2) == FiLastBlock)
      return SendAck(FiLastBlock);
    return {};
  }
  if (op == opOack) {
    if (FState == tsRequest)
      return TakeOack(AData);
    // The OACK again: the server missed ACK 0.
    return FImage.isEmpty() && FiLastBlock == 0 ? SendAck(0) : QList<TrTftpSend>{};
  }
  if (op == opData)
    return TakeData(GetU16(AData, 2), AData.mid(4));
  // RRQ, WRQ, ACK or an unknown opcode from the server ends the transfer with error 4.
  return Fail("server sent " + Describe(AData), 4, "Illegal TFTP operation");
}

QList<TrTftpSend> TSimTftpClient::TakeOack(const QByteArray &AData) {
  if (!FAsk.iBlkSize && !FAsk.iWindowSize && !FAsk.iTimeoutS && !FAsk.bTsize)
    return Fail("an option acknowledgement to a request without options", 8, "No options were asked");
  const QList<QByteArray> fields = Fields(AData);
  // An odd count means a name without its value.
  if (fields.size() % 2)
    return Fail("option acknowledgement without a value: " + Describe(AData), 8, "Malformed OACK");
  for (qsizetype i = 0; i < fields.size(); i += 2) {
    const QByteArray name = fields.at(i).toLower();
    bool bOk = false;
    const qint64 value = fields.at(i + 1).toLongLong(&bOk);
    bool bAccepted = bOk;
    // An option is kept only if it was asked and its value parses and fits: blksize 8 up to the
    // asked size, windowsize 1 up to the asked one, the timeout exactly, tsize not negative. Any
    // other name is refused.
    if (name == "blksize" && FAsk.iBlkSize)
      bAccepted &= value >= 8 && value <= FAsk.iBlkSize;
    else if (name == "windowsize" && FAsk.iWindowSize)
      bAccepted &= value >= 1 && value <= FAsk.iWindowSize;
    else if (name == "timeout" && FAsk.iTimeoutS)
      bAccepted &= value == FAsk.iTimeoutS;
    else if (name == "tsize" && FAsk.bTsize)
      bAccepted &= value >= 0;
    else
      bAccepted = false;
    if (!bAccepted)
      return Fail("option not as asked: " + EscapeText(name + "=" + fields.at(i + 1)), 8, "Option refused");
    // Options the server leaves out keep the defaults of 512 bytes, window 1, 1000 ms and no
    // tsize.
    if (name == "blksize")
      FiBlkSize = static_cast<int32_t>(value);
    else if (name == "windowsize")
      FiWindow = static_cast<int32_t>(value);
    else if (name == "timeout")
      FiTimeoutMs = static_cast<int32_t>(value * 1000);
    else
      FiTsize = value;
  }
  FState = tsTransfer;
  return SendAck(0);
}

QList<TrTftpSend> TSimTftpClient::TakeData(uint16_t AiBlock, const QByteArray &AData) {
  FState = tsTransfer;  // a server that ignores the options starts with block 1 at once
  if (AData.size() > FiBlkSize)
    return Fail("block " + QByteArray::number(AiBlock) + " longer than the block size", 4, "Block too long");
  // The expected number wraps: after block 65535 the next is block 0.
  if (AiBlock != static_cast<uint16_t>(FiLastBlock + 1)) {
    // A lost block or a repeated window: the last block taken in order, once per gap.
    if (FbReAcked)
      return {};
    FbReAcked = true;
    return SendAck(FiLastBlock);
  }
  if (FImage.size() + AData.size() > MaxImage)
    return Fail("image larger than " + QByteArray::number(MaxImage) + " bytes", 3, "Disk full or allocation exceeded");
  FImage += AData;
  FiLastBlock = AiBlock;
  FbReAcked = false;
  FiRetries = 0;
  ++FiSinceAck;
  // A block shorter than the block size ends the image; with 512-byte blocks, a 1024-byte image
  // ends with an empty block 3. The ACK still goes out on a tsize mismatch, but the transfer
  // counts as failed.
  if (AData.size() < FiBlkSize) {
    FState = tsDone;
    const QList<TrTftpSend> ack = SendAck(AiBlock);
    if (FiTsize >= 0 && FImage.size() != FiTsize) {
      FState = tsFailed;
      FsFailure = "got " + QByteArray::number(FImage.size()) + " bytes, tsize said " + QByteArray::number(FiTsize);
    }
    return ack;
  }
  // With windowsize 4, ACKs go out after blocks 4, 8 and so on.
  return FiSinceAck >= FiWindow ? SendAck(AiBlock) : QList<TrTftpSend>{};
}

QList<TrTftpSend> TSimTftpClient::SendAck(uint16_t AiBlock) {
  FLastSent = U16(opAck) + U16(AiBlock);
  FiSinceAck = 0;
  return {TrTftpSend{FLastSent, FiPort}};
}

QList<TrTftpSend> TSimTftpClient::Tick() {
  if (FState == tsDone || FState == tsFailed)
    return {};
  // Each in-order block resets the count, so the sixth tick without progress fails; no error is
  // sent before the server's port is known.
  if (++FiRetries > MaxRetries)
    return Fail("no answer after " + QByteArray::number(MaxRetries) + " resends", 0, "Timed out");
  FbReAcked = false;
  if (FState == tsRequest)
    return {TrTftpSend{Request(), ServerPort}};
  return {TrTftpSend{FLastSent, FiPort}};
}

QList<TrTftpSend> TSimTftpClient::Fail(const QByteArray &AsWhy, uint16_t AiCode, const QByteArray &AsText) {
  FState = tsFailed;
  FsFailure = AsWhy;
  if (FiPort == 0)
    return {};
  return {TrTftpSend{ErrorPacket(AiCode, AsText), FiPort}};
}

QByteArray TSimTftpClient::sAgreed() const {
  return "blksize=" + QByteArray::number(FiBlkSize) + " windowsize=" + QByteArray::number(FiWindow) +
         " timeout=" + QByteArray::number(FiTimeoutMs) + "ms tsize=" +
         (FiTsize >= 0 ? QByteArray::number(FiTsize) : QByteArray("-"));
}

QByteArray TSimTftpClient::Describe(const QByteArray &APacket) {
  // Anything shorter than two bytes falls through to the "? N bytes" form.
  const uint16_t op = APacket.size() >= 2 ? GetU16(APacket, 0) : 0;
  switch (op) {
    case opRrq:
    case opWrq:
      return (op == opRrq ? "RRQ " : "WRQ ") + EscapeText(Fields(APacket).join(' '));
    case opData:
      if (APacket.size() >= 4)
        return "DATA " + QByteArray::number(GetU16(APacket, 2)) + " " + QByteArray::number(APacket.size() - 4);
      break;
    case opAck:
      if (APacket.size() >= 4)
        return "ACK " + QByteArray::number(GetU16(APacket, 2));
      break;
    case opError:
      if (APacket.size() >= 4)
        return "ERROR " + QByteArray::number(GetU16(APacket, 2)) + " " + EscapeText(APacket.mid(4).split('\0').first());
      break;
    case opOack: {
      const QList<QByteArray> fields = Fields(APacket);
      QByteArray out = "OACK";
      for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        out += " " + EscapeText(fields.at(i) + "=" + fields.at(i + 1));
      return out;
    }
    default:
      break;
  }
  return "? " + QByteArray::number(APacket.size()) + " bytes";
}
