/*
 * Builds the serial drop-down as a form of six labelled combos: the port name, refilled through
 * FillCommNames, the editable baud list, and the parity, data-bits, stop-bits and flow-control
 * lists. Each combo reports through Changed, an editable one also when typing is finished.
 * RestoreTexts and FillLineSettingNames put stored texts back after construction. OpenComParam
 * reads the current texts into the record used to open the port.
 */
#include "app/uSerialBar.h"

#include "settings/uIniFile.h"
#include "support/uProFun.h"
#include "app/uRefillComboBox.h"
#include "app/uResText.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

QComboBox *NewCombo(const QString &AsName, bool AbEditable, const QStringList &AItems, const QString &AsDefault,
                    QWidget *AParent)
{
    // Items go in before the default text, so on a non-editable combo setCurrentText can select
    // the matching item. A default that is no item leaves the first one selected.
    auto *combo = new QComboBox(AParent);
    combo->setObjectName(AsName);
    combo->setEditable(AbEditable);
    combo->addItems(AItems);
    combo->setCurrentText(AsDefault);
    return combo;
}

void SetItems(QComboBox *ACombo, const QStringList &AItems, int AiIndex)
{
    // With signals blocked, clearing, refilling and selecting emit no currentIndexChanged, so
    // Changed does not fire.
    const QSignalBlocker quiet(ACombo);
    ACombo->clear();
    ACombo->addItems(AItems);
    ACombo->setCurrentIndex(AiIndex);
}

} // namespace

TSerialBar::TSerialBar(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("SerialBar"));

    FCommName = new TRefillComboBox(
        [](TRefillComboBox *ACombo) {
            // The text is read before clear() and set back afterwards, so a refill keeps what was
            // typed or chosen.
            const QString current = ACombo->currentText();
            QStringList names;
            FillCommNames(names, current);
            const QSignalBlocker quiet(ACombo);
            ACombo->clear();
            ACombo->addItems(names);
            ACombo->setEditText(current);
        },
        this);
    FCommName->setObjectName(QStringLiteral("dxBarComboCommName"));
    FCommName->setEditable(true);
    FCommName->setEditText(QString());
    // The port's whole path shows, up to a bound (beyond it the end, where the cursor stands after
    // a text is set), and never less room than a usual port's path takes; the tool tip always
    // holds all of it.
    FCommName->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(FCommName, &QComboBox::editTextChanged, FCommName, [this](const QString &AsText) {
        constexpr int MaxShownChars = 64;
        const QFontMetrics fm(FCommName->font());
        // Rounds the text's width up to whole widths of an X. For example, 131 pixels with a
        // 10-pixel X gives (131 + 9) / 10 = 13.
        const int chars = (fm.horizontalAdvance(AsText) + fm.horizontalAdvance(QLatin1Char('X')) - 1) /
                          fm.horizontalAdvance(QLatin1Char('X'));
        // sizeof counts the terminating NUL, so this is 14.
        constexpr int UsualChars = sizeof("/dev/ttyUSB10");
        // One character is added for the cursor. With the example's 13, clamp(14, 14, 64) gives
        // 14; a longer path grows the combo up to 64.
        FCommName->setMinimumContentsLength(std::clamp(chars + 1, UsualChars, MaxShownChars));
        FCommName->setToolTip(AsText);
    });

    FBaud = NewCombo(QStringLiteral("dxBarComboBaud"), true,
                     {QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"),
                      QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
                      QStringLiteral("38400"), QStringLiteral("43000"), QStringLiteral("56000"),
                      QStringLiteral("57600"), QStringLiteral("115200")},
                     QString::number(DefBaudRate), this);
    // Sixteen is more than the twelve rates, so the whole list opens without scrolling.
    FBaud->setMaxVisibleItems(16);

    // One list is refilled for each of the three settings. The default text given to NewCombo must
    // match one of the filled names, or the first item stays selected.
    QStringList names;
    FillParityNames(names, SerialLine::None);
    FParity = NewCombo(QStringLiteral("dxBarComboParity"), false, names, QStringLiteral("None"), this);
    FillByteSizeNames(names, SerialLine::_8);
    FByteSize = NewCombo(QStringLiteral("dxBarComboByteSize"), false, names, QStringLiteral("_8"), this);
    FillStopBitsNames(names, SerialLine::_1);
    FStopBits = NewCombo(QStringLiteral("dxBarComboStopBits"), false, names, QStringLiteral("_1"), this);
    FFC = NewCombo(QStringLiteral("dxBarComboFC"), false, {QStringLiteral("NFC"), QStringLiteral("FC")},
                   QStringLiteral("NFC"), this);

    auto *form = new QFormLayout(this);
    auto *caption = new QLabel(this);
    KeepText(caption, resCptSerialBar);
    caption->setStyleSheet(QStringLiteral("font-weight: bold"));
    form->addRow(caption);
    // Listed in the same order as Combos(), so the labels and the returned list agree.
    const std::pair<const TResString *, QComboBox *> rows[] = {
        {&resCptSerialPort, FCommName}, {&resCptSerialBaud, FBaud},         {&resCptSerialParity, FParity},
        {&resCptSerialByteSize, FByteSize}, {&resCptSerialStopBits, FStopBits}, {&resCptSerialFlow, FFC},
    };
    for (const auto &[text, combo] : rows) {
        auto *label = new QLabel(this);
        KeepText(label, *text);
        form->addRow(label, combo);
    }

    // A typed text counts once it is complete (Enter or leaving the field): an open port takes
    // a new baud rate at once, and "9", "96", "960" are no baud rates to try on it.
    for (QComboBox *combo : Combos()) {
        // Fires both for an item picked from the list and for a programmatic index change.
        connect(combo, &QComboBox::currentIndexChanged, this, &TSerialBar::Changed);
        if (combo->isEditable())
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this, &TSerialBar::Changed);
    }
}

QComboBox *TSerialBar::dxBarComboCommName() const
{
    return FCommName;
}

QList<QComboBox *> TSerialBar::Combos() const
{
    return {FCommName, FBaud, FParity, FByteSize, FStopBits, FFC};
}

void TSerialBar::RestoreTexts(const QHash<QString, QString> &ATexts)
{
    // The cast gives the initializer list one element type. Parity, data bits and stop bits are
    // left to FillLineSettingNames.
    for (QComboBox *combo : {static_cast<QComboBox *>(FCommName), FBaud, FFC}) {
        const auto stored = ATexts.constFind(combo->objectName());
        if (stored == ATexts.cend())
            continue;
        if (combo->isEditable())
            combo->setEditText(*stored);
        else
            combo->setCurrentText(*stored); // a text that is no item keeps the default
    }
}

void TSerialBar::FillLineSettingNames(const QString &AsParity, const QString &AsByteSize, const QString &AsStopBits)
{
    QStringList names;
    // Each Fill function both fills the names and returns the index of the setting named by the
    // text.
    int index = FillParityNames(names, TParity(StrToParity(AsParity)));
    SetItems(FParity, names, index);
    index = FillByteSizeNames(names, TByteSize(StrToByteSize(AsByteSize)));
    SetItems(FByteSize, names, index);
    index = FillStopBitsNames(names, TStopBits(StrToStopBits(AsStopBits)));
    SetItems(FStopBits, names, index);
}

TrOpenCom TSerialBar::OpenComParam() const
{
    TrOpenCom param;
    // Whatever text the combo holds, listed or typed, becomes the port name.
    param.sComName = ToAnsi(FCommName->currentText());
    int32_t baud = 0;
    // A typed rate that is not in the list, such as 250000, is used as it stands.
    param.BaudRate = IniTextToInt(FBaud->currentText(), baud) ? uint32_t(baud) : DefBaudRate;
    param.Parity = TParity(StrToParity(FParity->currentText()));
    param.ByteSize = TByteSize(StrToByteSize(FByteSize->currentText()));
    param.StopBits = TStopBits(StrToStopBits(FStopBits->currentText()));
    param.FcType = StrToFcType(FFC->currentText());
    // Fixed; no combo sets it.
    param.iReadIntervalTimeout = 20;
    return param;
}
