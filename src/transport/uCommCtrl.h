#pragma once
// The serial port of the serial transceiver: lists the PC's serial ports, opens one with the
// line settings the user chose, writes texts to it, cuts received bytes into chunks and hands
// them on, and logs everything it opens, closes, sends and receives.

#include "support/uRichEditCtrl.h"
#include "transport/uSendIntf.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

// The line-setting values. Their names are also the texts the user picks in the serial bar, so
// they are spelled as shown there; the namespace keeps names such as None and _8 out of the
// global scope.
namespace SerialLine {
enum TParity : uint8_t { None, Odd, Even, Mark, Space };
enum TByteSize : uint8_t { _5, _6, _7, _8 };
enum TStopBits : uint8_t { _1, _1_5, _2 };
enum TDtrControl : uint8_t { DtrEnable, DtrDisable, DtrHandshake };
enum TRtsControl : uint8_t { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };
} // namespace SerialLine

using SerialLine::TByteSize;
using SerialLine::TDtrControl;
using SerialLine::TParity;
using SerialLine::TRtsControl;
using SerialLine::TStopBits;

// The flow control choice of the serial bar.
enum TFcType : uint8_t { ftNone, ftRtcCts, ftXonXoff };

// The line settings the serial transceiver takes with SetTrxParam.
struct TrOpenCom : TrTrxParam
{
    QByteArray sComName = QByteArrayLiteral("COM1"); // 8-bit text
    uint32_t BaudRate = 9600;
    TParity Parity = SerialLine::None;
    TByteSize ByteSize = SerialLine::_8;
    TStopBits StopBits = SerialLine::_1;
    uint32_t iReadIntervalTimeout = 20;
    TFcType FcType = ftNone;
};

// One received chunk: the sender, the bytes (valid only during the call) and their count.
using TReceiveDataEvent = std::function<void(QObject *ASender, const char *ABuffer, uint16_t AiLength)>;

class TCommCtrl : public QObject
{
    Q_OBJECT
public:
    // A chunk of received bytes is handed on when the line has been quiet for the read interval
    // or when it has reached this size.
    static constexpr int MaxRcvChunk = 1024;

    explicit TCommCtrl(QObject *AOwner);
    ~TCommCtrl() override;

    // The read interval that suits a baud rate: long enough at slow speeds to keep a reply in one
    // chunk, short at high speeds so that replies are not delayed.
    static uint32_t GetReadInterval(uint32_t AiBaudRate);

    bool OpenStatus() const { return FOpenStatus; }
    // The text of the last failure (an open, a line setting, a write, a lost device), as it was
    // logged; emptied by each Open. Callers that report a failure themselves take its cause here.
    const QString &LastError() const { return FsLastError; }
    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }
    const TReceiveDataEvent &OnMyRcvData() const { return FOnMyRcvData; }
    void SetOnMyRcvData(TReceiveDataEvent AEvent) { FOnMyRcvData = std::move(AEvent); }

    // The line settings. A change reaches an open port at once (a refusal is logged and the line
    // keeps what it had); Open applies all of them.
    const QString &CommName() const { return FsCommName; }
    void SetCommName(const QString &AsName) { FsCommName = AsName; }
    uint32_t BaudRate() const { return FiBaudRate; }
    void SetBaudRate(uint32_t AiBaudRate);
    TParity Parity() const { return FParity; }
    void SetParity(TParity AParity);
    TByteSize ByteSize() const { return FByteSize; }
    void SetByteSize(TByteSize AByteSize);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits AStopBits);
    bool bOutxCtsFlow() const { return FbOutxCtsFlow; }
    void SetbOutxCtsFlow(bool AbOn);
    TRtsControl RtsControl() const { return FRtsControl; }
    void SetRtsControl(TRtsControl ARtsControl);
    TDtrControl DtrControl() const { return FDtrControl; }
    void SetDtrControl(TDtrControl ADtrControl);
    // The longest quiet time within one received chunk. Open sets it from the baud rate, and so
    // does a new rate on the open port; while the port is open nothing else changes it.
    uint32_t iReadIntervalTimeout() const { return FiReadIntervalTimeout; }
    void SetiReadIntervalTimeout(uint32_t AiMs);

    // Replaces the log controller by a new one on ARichEdit and returns it.
    TRichEditCtrl *CreatLogCtrl(IRichEditBox *ARichEdit);

    // (Re)opens the port with the current settings; returns OpenStatus.
    bool Open();
    // Closes the port; never fails.
    bool Close();
    // Queues the bytes for writing; false when the port is not open or there is nothing to write.
    bool SendStr(const QByteArray &psSendStr);
    bool SendPbuf(const char *pDataToWrite, uint16_t dwSizeofDataToWrite);

private:
    // Apply the line settings, or one of them, to the port (a closed port keeps them for its
    // opening); on refusal they return false with the cause in AsCause.
    bool ApplyLineSettings(QString &AsCause);
    bool ApplyBaudRate(QString &AsCause);
    bool ApplyByteSize(QString &AsCause);
    bool ApplyParity(QString &AsCause);
    bool ApplyStopBits(QString &AsCause);
    bool ApplyFlowControl(QString &AsCause);
    void ApplyModemLines();
    // On an open port with parity None, Odd or Even: clears the stick parity bit.
    void ClearStickParity();
    // AbApplied, setting AsCause when false: the port's error, or that the setting is unsupported.
    bool Applied(bool AbApplied, QString &AsCause, const char *AsUnsupported = nullptr) const;
    // Applies a changed setting to an open port at once; a refusal is logged and gives false.
    bool ApplyChangedSetting(bool (TCommCtrl::*AApply)(QString &));
    bool WriteBytes(const char *ABuf, qint64 AiCount);
    void HandleReadyRead();
    void HandlePortError(QSerialPort::SerialPortError AError);
    void DeliverChunk();
    void LogData(TeLineType ALineType, const char *ABuf, int AiCount);
    // Keeps AsText as the last error and logs it as a warning.
    void Fail(const QString &AsText);

    QSerialPort FPort;
    QTimer FQuietTimer;
    QByteArray FRcvChunk;
    bool FOpenStatus = false;
    QString FsLastError;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    TReceiveDataEvent FOnMyRcvData;

    QString FsCommName = QStringLiteral("COM1");
    uint32_t FiBaudRate = 9600;
    TParity FParity = SerialLine::None;
    TByteSize FByteSize = SerialLine::_8;
    TStopBits FStopBits = SerialLine::_1;
    bool FbOutxCtsFlow = false;
    TRtsControl FRtsControl = SerialLine::RtsDisable;
    TDtrControl FDtrControl = SerialLine::DtrDisable;
    uint32_t FiReadIntervalTimeout = 20;
};

// The names of the serial ports present, as Open takes them.
QStringList GetCommNameList();
// Fills AList with the port names; returns the position of AsCurName (any letter case), or -1.
int FillCommNames(QStringList &AList, const QString &AsCurName);
// Fill AList with the setting's value names in order; return the position of AValue's name, or
// that of the default ("None", "_8", "_1") when AValue is none of the setting's values.
int FillParityNames(QStringList &AList, TParity AValue);
int FillByteSizeNames(QStringList &AList, TByteSize AValue);
int FillStopBitsNames(QStringList &AList, TStopBits AValue);
// The value whose name equals AsText (any letter case), or -1.
int StrToParity(const QString &AsText);
int StrToByteSize(const QString &AsText);
int StrToStopBits(const QString &AsText);
// "FC": ftRtcCts, "FCR": ftXonXoff, anything else ftNone (exact comparison).
TFcType StrToFcType(const QString &AsText);
