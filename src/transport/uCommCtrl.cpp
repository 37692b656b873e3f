#include "transport/uCommCtrl.h"

#include "settings/uLanguageRes.h"
#include "support/uProFun.h"

#include <QFileInfo>
#include <QPointer>
#include <QSerialPortInfo>
#include <cmath>
#include <iterator>
#include <span>

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

namespace {
using namespace SerialLine;

const char *const ParityNames[] = {"None", "Odd", "Even", "Mark", "Space"};
const char *const ByteSizeNames[] = {"_5", "_6", "_7", "_8"};
const char *const StopBitsNames[] = {"_1", "_1_5", "_2"};

constexpr QSerialPort::Parity QtParities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                              QSerialPort::EvenParity, QSerialPort::MarkParity,
                                              QSerialPort::SpaceParity};
constexpr QSerialPort::DataBits QtDataBits[] = {QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7,
                                                QSerialPort::Data8};

int FillNames(QStringList &AList, std::span<const char *const> ANames, unsigned AValue, unsigned ADefault)
{
    AList.clear();
    for (const char *name : ANames)
        AList << QLatin1String(name);
    return int(AValue < ANames.size() ? AValue : ADefault);
}

int IndexOfName(std::span<const char *const> ANames, const QString &AsText)
{
    for (size_t i = 0; i < ANames.size(); ++i) {
        if (AsText.compare(QLatin1String(ANames[i]), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}
} // namespace

TCommCtrl::TCommCtrl(QObject *AOwner) : QObject(AOwner)
{
    FQuietTimer.setSingleShot(true);
    connect(&FQuietTimer, &QTimer::timeout, this, &TCommCtrl::DeliverChunk);
    connect(&FPort, &QSerialPort::readyRead, this, &TCommCtrl::HandleReadyRead);
    connect(&FPort, &QSerialPort::errorOccurred, this, &TCommCtrl::HandlePortError);
}

TCommCtrl::~TCommCtrl()
{
    FPort.disconnect(this);
    FPort.close();
}

uint32_t TCommCtrl::GetReadInterval(uint32_t AiBaudRate)
{
    if (AiBaudRate > 20000)
        return 20;
    if (AiBaudRate > 1200)
        return uint32_t(std::ceil(265.0 - 0.01223 * AiBaudRate));
    return 250;
}

void TCommCtrl::SetBaudRate(uint32_t AiBaudRate)
{
    FiBaudRate = AiBaudRate;
    // A line that runs at the new rate ends its chunks by the interval that suits it, as after an
    // Open at that rate.
    if (ApplyChangedSetting(&TCommCtrl::ApplyBaudRate) && FOpenStatus)
        FiReadIntervalTimeout = GetReadInterval(FiBaudRate);
}

void TCommCtrl::SetParity(TParity AParity)
{
    FParity = AParity;
    ApplyChangedSetting(&TCommCtrl::ApplyParity);
}

void TCommCtrl::SetiReadIntervalTimeout(uint32_t AiMs)
{
    // While the port is open, the interval that Open chose for its rate stays: a shorter one
    // would cut slow replies into pieces.
    if (!FOpenStatus)
        FiReadIntervalTimeout = AiMs;
}

void TCommCtrl::SetByteSize(TByteSize AByteSize)
{
    FByteSize = AByteSize;
    ApplyChangedSetting(&TCommCtrl::ApplyByteSize);
}

void TCommCtrl::SetStopBits(TStopBits AStopBits)
{
    FStopBits = AStopBits;
    ApplyChangedSetting(&TCommCtrl::ApplyStopBits);
}

void TCommCtrl::SetbOutxCtsFlow(bool AbOn)
{
    FbOutxCtsFlow = AbOn;
    ApplyChangedSetting(&TCommCtrl::ApplyFlowControl);
}

void TCommCtrl::SetRtsControl(TRtsControl ARtsControl)
{
    FRtsControl = ARtsControl;
    ApplyChangedSetting(&TCommCtrl::ApplyFlowControl);
}

void TCommCtrl::SetDtrControl(TDtrControl ADtrControl)
{
    FDtrControl = ADtrControl;
    ApplyChangedSetting(&TCommCtrl::ApplyFlowControl);
}

TRichEditCtrl *TCommCtrl::CreatLogCtrl(IRichEditBox *ARichEdit)
{
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, QString());
    FLogCtrl->SetHeadFilter(DefHeadFilter);
    FLogCtrl->SetMsgFontSize(12);
    FLogCtrl->SetDataHexAscType(haAsc);
    return FLogCtrl.get();
}

bool TCommCtrl::ApplyLineSettings(QString &AsCause)
{
    return ApplyBaudRate(AsCause) && ApplyByteSize(AsCause) && ApplyParity(AsCause) && ApplyStopBits(AsCause) &&
           ApplyFlowControl(AsCause);
}

bool TCommCtrl::ApplyBaudRate(QString &AsCause)
{
    // A rate above the signed range reaches the port as a negative one, which it refuses.
    return Applied(FPort.setBaudRate(qint32(FiBaudRate)), AsCause);
}

bool TCommCtrl::ApplyByteSize(QString &AsCause)
{
    if (FByteSize >= std::size(QtDataBits))
        return Applied(false, AsCause, "Data bits");
    return Applied(FPort.setDataBits(QtDataBits[FByteSize]), AsCause);
}

bool TCommCtrl::ApplyParity(QString &AsCause)
{
    if (FParity >= std::size(QtParities))
        return Applied(false, AsCause, "Parity");
    const bool set = FPort.setParity(QtParities[FParity]);
    if (FPort.isOpen())
        ClearStickParity();
    return Applied(set, AsCause);
}

void TCommCtrl::ClearStickParity()
{
#ifdef CMSPAR
    // The port sets the stick (mark or space) parity bit for Mark and Space but never clears it:
    // a line that had either, from this program or an earlier one, would keep it under Even or
    // Odd.
    if (FParity == Mark || FParity == Space)
        return;
    termios tio{};
    if (tcgetattr(int(FPort.handle()), &tio) == 0 && (tio.c_cflag & CMSPAR)) {
        tio.c_cflag &= ~tcflag_t(CMSPAR);
        tcsetattr(int(FPort.handle()), TCSANOW, &tio);
    }
#endif
}

bool TCommCtrl::ApplyStopBits(QString &AsCause)
{
    // The port would silently take 1.5 stop bits as one.
    if (FStopBits != _1 && FStopBits != _2)
        return Applied(false, AsCause, FStopBits == _1_5 ? "1.5 stop bits" : "Stop bits");
    return Applied(FPort.setStopBits(FStopBits == _2 ? QSerialPort::TwoStop : QSerialPort::OneStop), AsCause);
}

bool TCommCtrl::ApplyFlowControl(QString &AsCause)
{
    if (FRtsControl > RtsHandshake)
        return Applied(false, AsCause, "RTS control");
    if (FDtrControl > DtrDisable)
        return Applied(false, AsCause, "DTR control");
    // CTS output flow and RTS handshaking are one setting here: hardware flow control.
    const bool hardwareFlow = FbOutxCtsFlow || FRtsControl == RtsHandshake;
    if (!FPort.setFlowControl(hardwareFlow ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl))
        return Applied(false, AsCause);
    if (FPort.isOpen())
        ApplyModemLines();
    return true;
}

void TCommCtrl::ApplyModemLines()
{
    // As far as the device allows: a pseudo-terminal, for one, has no modem lines, and that does
    // not keep the line from carrying data.
    const bool hardwareFlow = FPort.flowControl() == QSerialPort::HardwareControl;
    FPort.setDataTerminalReady(FDtrControl == DtrEnable);
    if (!hardwareFlow)
        FPort.setRequestToSend(FRtsControl == RtsEnable);
    FPort.clearError();
}

bool TCommCtrl::Applied(bool AbApplied, QString &AsCause, const char *AsUnsupported) const
{
    if (AbApplied)
        return true;
    AsCause = AsUnsupported ? QStringLiteral("%1 not supported").arg(QLatin1String(AsUnsupported)) : FPort.errorString();
    return false;
}

bool TCommCtrl::ApplyChangedSetting(bool (TCommCtrl::*AApply)(QString &))
{
    if (!FOpenStatus)
        return true;
    QString cause;
    if ((this->*AApply)(cause))
        return true;
    Fail(GetResStr(resSerialSettingFailure).arg(FsCommName, cause));
    return false;
}

bool TCommCtrl::Open()
{
    FPort.close();
    FQuietTimer.stop();
    FRcvChunk.clear();
    FiReadIntervalTimeout = GetReadInterval(FiBaudRate);

    // The name is opened as typed: a bare name is looked up under /dev, a path is taken as is.
    // The settings are handed to the port first; it applies them all as it opens.
    FPort.setPortName(FsCommName);
    QString cause;
    // No name at all would open /dev itself and fail with "Is a directory", which leaves a first
    // user guessing.
    if (FsCommName.trimmed().isEmpty()) {
        cause = QStringLiteral("no serial port is chosen");
        FOpenStatus = false;
    } else {
        FOpenStatus = ApplyLineSettings(cause) && Applied(FPort.open(QIODevice::ReadWrite), cause);
    }
    if (FOpenStatus) {
        ClearStickParity();
        ApplyModemLines();
        FPort.clear();
    }

    FsLastError.clear();
    if (FLogCtrl)
        FLogCtrl->SetWhois(FOpenStatus ? FsCommName : QString());
    if (!FOpenStatus) {
        // The cause (no such port, permission, locked by another program) goes after the usual
        // text, so that the user can act on it.
        QString warning = QStringLiteral("%1 Open Failure (%2)").arg(FsCommName, cause).trimmed();
        // A device this user may not use: the second line of the entry says how to get access.
        const QFileInfo device(FsCommName.contains(QLatin1Char('/')) ? FsCommName
                                                                     : QStringLiteral("/dev/") + FsCommName);
        if (device.exists() && !(device.isReadable() && device.isWritable()))
            warning += QStringLiteral("\n%1 may be used only by the members of its group %2: add the user to it "
                                      "(dialout on Debian: sudo usermod -aG dialout $USER) and log in again")
                           .arg(device.filePath(), device.group());
        Fail(warning);
    } else if (FLogCtrl) {
        FLogCtrl->AddOk(QStringLiteral("%1 (%2,%3,%4,%5,%6) Opend ")
                            .arg(FsCommName)
                            .arg(FiBaudRate)
                            .arg(QLatin1String(ParityNames[FParity]), QLatin1String(ByteSizeNames[FByteSize]),
                                 QLatin1String(StopBitsNames[FStopBits]))
                            .arg(FiReadIntervalTimeout));
    }
    return FOpenStatus;
}

bool TCommCtrl::Close()
{
    FPort.close();
    FQuietTimer.stop();
    FRcvChunk.clear();
    FOpenStatus = false;
    if (FLogCtrl) {
        FLogCtrl->AddOk(GetResStr(resSerialClosed).arg(FsCommName));
        FLogCtrl->SetWhois(QString());
    }
    return true;
}

bool TCommCtrl::SendStr(const QByteArray &psSendStr)
{
    return WriteBytes(psSendStr.constData(), psSendStr.size());
}

bool TCommCtrl::SendPbuf(const char *pDataToWrite, uint16_t dwSizeofDataToWrite)
{
    return WriteBytes(pDataToWrite, dwSizeofDataToWrite);
}

bool TCommCtrl::WriteBytes(const char *ABuf, qint64 AiCount)
{
    // The failure says why: the user acts on a closed port, and on nothing typed, differently.
    QString why;
    if (!FOpenStatus)
        why = GetResStr(resRefuseNotOpen);
    else if (!ABuf || AiCount <= 0)
        why = GetResStr(resNothingToSend);
    else if (FPort.write(ABuf, AiCount) != AiCount)
        why = FPort.errorString();
    if (!why.isNull()) {
        Fail(GetResStr(resSendFailure).arg(why));
        return false;
    }
    // Hand the bytes to the driver now rather than on the next event loop turn, so that a pause
    // after the write starts when they have left.
    FPort.flush();
    LogData(ltTx, ABuf, int(AiCount));
    return true;
}

void TCommCtrl::HandleReadyRead()
{
    // The receive callback may close the port or free this object (it runs the protocol, which
    // pauses and handles events): check after every chunk handed on.
    const QPointer<TCommCtrl> self(this);
    while (FPort.bytesAvailable() > 0) {
        FRcvChunk += FPort.read(MaxRcvChunk - FRcvChunk.size());
        if (FRcvChunk.size() >= MaxRcvChunk) {
            DeliverChunk();
            if (!self || !FOpenStatus)
                return;
        }
    }
    // A chunk ends when the line has been quiet for the read interval.
    if (!FRcvChunk.isEmpty())
        FQuietTimer.start(int(FiReadIntervalTimeout));
}

void TCommCtrl::DeliverChunk()
{
    FQuietTimer.stop();
    const QByteArray chunk = std::exchange(FRcvChunk, QByteArray());
    if (chunk.isEmpty())
        return;
    LogData(ltRxOk, chunk.constData(), int(chunk.size()));
    if (const TReceiveDataEvent callback = FOnMyRcvData)
        callback(this, chunk.constData(), uint16_t(chunk.size()));
}

void TCommCtrl::HandlePortError(QSerialPort::SerialPortError AError)
{
    // An adapter that was unplugged, or a line that was hung up: the port is of no use any more,
    // and left open it would report the same failure on every turn of the event loop.
    if (AError != QSerialPort::ResourceError && AError != QSerialPort::ReadError)
        return;
    const QString cause = FPort.errorString();
    // Not inside the port's own notification, which goes on using its buffers after this.
    QMetaObject::invokeMethod(
        this,
        [this, cause] {
            if (!FOpenStatus)
                return;
            Fail(GetResStr(resSerialDeviceLost).arg(FsCommName, cause));
            Close();
        },
        Qt::QueuedConnection);
}

void TCommCtrl::Fail(const QString &AsText)
{
    FsLastError = AsText;
    if (FLogCtrl)
        FLogCtrl->AddWarn(AsText);
}

void TCommCtrl::LogData(TeLineType ALineType, const char *ABuf, int AiCount)
{
    if (!FLogCtrl)
        return;
    const auto add = [&](const QString &AsText, THexAscType AForm) {
        if (ALineType == ltTx)
            FLogCtrl->AddTx(AsText, AForm);
        else
            FLogCtrl->AddRxOk(AsText, AForm);
    };
    const THexAscType form = FLogCtrl->DataHexAscType();
    if (form == haHex || form == haUnknow)
        add(BufToHex(ABuf, AiCount, QStringLiteral(" ")), haHex);
    if (form == haAsc || form == haUnknow)
        add(BytesToChars(ABuf, AiCount), haAsc);
}

QStringList GetCommNameList()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names << port.portName();
    return names;
}

int FillCommNames(QStringList &AList, const QString &AsCurName)
{
    AList = GetCommNameList();
    if (AsCurName.isEmpty())
        return -1;
    for (int i = 0; i < AList.size(); ++i) {
        if (AList.at(i).compare(AsCurName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int FillParityNames(QStringList &AList, TParity AValue)
{
    return FillNames(AList, ParityNames, AValue, None);
}

int FillByteSizeNames(QStringList &AList, TByteSize AValue)
{
    return FillNames(AList, ByteSizeNames, AValue, _8);
}

int FillStopBitsNames(QStringList &AList, TStopBits AValue)
{
    return FillNames(AList, StopBitsNames, AValue, _1);
}

int StrToParity(const QString &AsText)
{
    return IndexOfName(ParityNames, AsText);
}

int StrToByteSize(const QString &AsText)
{
    return IndexOfName(ByteSizeNames, AsText);
}

int StrToStopBits(const QString &AsText)
{
    return IndexOfName(StopBitsNames, AsText);
}

TFcType StrToFcType(const QString &AsText)
{
    if (AsText == QLatin1String("FC"))
        return ftRtcCts;
    if (AsText == QLatin1String("FCR"))
        return ftXonXoff;
    return ftNone;
}
