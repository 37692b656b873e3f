#pragma once
// The serial bar: the drop-down of the serial button with the port name and the line settings.
// It turns its texts into the record the serial transceiver takes.

#include "transport/uCommCtrl.h"

#include <QWidget>

class QComboBox;
class TRefillComboBox;

class TSerialBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr uint32_t DefBaudRate = 115200;

    explicit TSerialBar(QWidget *AParent = nullptr);

    QComboBox *dxBarComboCommName() const;
    QComboBox *dxBarComboBaud() const { return FBaud; }
    QComboBox *dxBarComboParity() const { return FParity; }
    QComboBox *dxBarComboByteSize() const { return FByteSize; }
    QComboBox *dxBarComboStopBits() const { return FStopBits; }
    QComboBox *dxBarComboFC() const { return FFC; }
    // The six combos, in the order shown.
    QList<QComboBox *> Combos() const;

    // Puts texts kept from an earlier run (by combo name) into the editable combos and the flow
    // control; the three line-setting lists take theirs in FillLineSettingNames.
    void RestoreTexts(const QHash<QString, QString> &ATexts);
    // Replaces the items of the parity, data-bits and stop-bits combos by the setting names and
    // selects the one the given text names (any letter case), the setting's default otherwise.
    void FillLineSettingNames(const QString &AsParity, const QString &AsByteSize, const QString &AsStopBits);

    // The line settings as the texts say: a baud text that is no decimal number gives 115200.
    TrOpenCom OpenComParam() const;

signals:
    // A combo's text changed: an item was chosen, or a typed text was completed.
    void Changed();

private:
    TRefillComboBox *FCommName;
    QComboBox *FBaud;
    QComboBox *FParity;
    QComboBox *FByteSize;
    QComboBox *FStopBits;
    QComboBox *FFC;
};
