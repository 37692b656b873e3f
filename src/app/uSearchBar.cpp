#include "app/uSearchBar.h"

#include "settings/uIniFile.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "app/uRefillComboBox.h"
#include "app/uResText.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>
#include <QValidator>

#include <functional>

namespace {

constexpr int MaxPort = 65535;

// A UDP port, 1 to 65535, as decimal digits without a leading zero. A keystroke that would leave
// that range is refused where it is typed (a plain integer validator lets 99999 and 0 stand as
// "intermediate"); an empty box may stand while typing and searches on the default port.
class TPortValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &AsInput, int &) const override
    {
        if (AsInput.isEmpty())
            return Intermediate;
        if (AsInput.startsWith(QLatin1Char('0')))
            return Invalid;
        for (const QChar c : std::as_const(AsInput))
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        bool ok = false;
        const int port = AsInput.toInt(&ok);
        return ok && port <= MaxPort ? Acceptable : Invalid;
    }
};

// An edit with its description underneath, in the small grey of a bar item's description.
QWidget *Described(QLineEdit *AEdit, std::function<QString()> ADescription, QWidget *AParent)
{
    auto *box = new QWidget(AParent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(AEdit);
    auto *description = new QLabel(box);
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    description->setStyleSheet(QStringLiteral("color: gray; font-size: small"));
    layout->addWidget(description);
    // Wrapped in a width of its own, and as high as its lines: the drop-down bar takes the sizes
    // its items ask for when it opens and gives a wrapped text no more height.
    constexpr int DescriptionWidth = 260;
    description->setFixedWidth(DescriptionWidth);
    KeepTranslated(description, [AEdit, description, ADescription] {
        description->setText(ADescription());
        description->ensurePolished();
        description->setMinimumHeight(description->heightForWidth(DescriptionWidth));
        AEdit->setToolTip(description->text());
    });
    return box;
}

} // namespace

TSearchBar::TSearchBar(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("SearchBar"));
    FWord = new QLineEdit(this);
    FWord->setObjectName(QStringLiteral("dxBarEditSearchWord"));
    FPort = new QLineEdit(this);
    FPort->setObjectName(QStringLiteral("dxBarEditSearchPort"));
    FPort->setValidator(new TPortValidator(FPort));
    FTo = new QLineEdit(this);
    FTo->setObjectName(QStringLiteral("dxBarEditSearchTo"));
    FLocalIP = new TRefillComboBox(
        [](TRefillComboBox *ACombo) {
            const QString current = ACombo->currentText();
            QStringList addresses;
            GetLocalIPv4List(addresses);
            const QSignalBlocker quiet(ACombo);
            ACombo->clear();
            ACombo->addItems(addresses);
            ACombo->setEditText(current);
        },
        this);
    FLocalIP->setObjectName(QStringLiteral("dxBarComboLocalIP"));
    FLocalIP->setEditable(true);

    auto *form = new QFormLayout(this);
    auto *caption = new QLabel(this);
    KeepText(caption, resCptSearchBar);
    caption->setStyleSheet(QStringLiteral("font-weight: bold"));
    form->addRow(caption);
    const auto row = [this, form](const TResString &ACaption, QWidget *AField) {
        auto *label = new QLabel(this);
        KeepText(label, ACaption);
        form->addRow(label, AField);
    };
    row(resCptSearchWord,
        Described(FWord, [] { return GetResStr(resCptSearchWordHint).arg(DefSearchWord); }, this));
    row(resCptSearchPort,
        Described(FPort, [] { return GetResStr(resCptSearchPortHint).arg(DefSearchPort); }, this));
    row(resCptSearchTo, Described(FTo, [] { return GetResStr(resCptSearchToHint); }, this));
    row(resCptcxLabelLoIp, FLocalIP);
    form->setRowVisible(FLocalIP, false);

    connect(FWord, &QLineEdit::textChanged, this, &TSearchBar::Changed);
    connect(FPort, &QLineEdit::textChanged, this, &TSearchBar::Changed);
    // A refused keystroke (a 0, a sixth digit) leaves the box as it was: said where it was typed.
    connect(FPort, &QLineEdit::inputRejected, this, [this] {
        const QString why = GetResStr(resSearchPortRange).arg(MaxPort).arg(DefSearchPort);
        QToolTip::showText(FPort->mapToGlobal(QPoint(0, FPort->height())), why, FPort);
        emit PortRefused(why);
    });
    connect(FTo, &QLineEdit::textChanged, this, &TSearchBar::Changed);
}

QComboBox *TSearchBar::dxBarComboLocalIP() const
{
    return FLocalIP;
}

void TSearchBar::RestoreTexts(const QHash<QString, QString> &ATexts)
{
    const auto stored = ATexts.constFind(FLocalIP->objectName());
    if (stored != ATexts.cend())
        FLocalIP->setEditText(*stored);
}

void TSearchBar::SetSearchParam(const QString &AsWord, int32_t AiPort)
{
    FWord->setText(AsWord);
    FPort->setText(QString::number(AiPort));
}

void TSearchBar::SetSearchTo(const QString &AsTo)
{
    FTo->setText(AsTo);
}

bool TSearchBar::SearchToValid(QString *AsBad) const
{
    QStringList addresses;
    return SplitIPv4List(FTo->text(), addresses, AsBad);
}

TrUdpTrxParam TSearchBar::UdpTrxParam() const
{
    TrUdpTrxParam param;
    param._sSearchWord = FWord->text();
    // Only a port the box accepts is used; a text set around the box's check (a hand-edited
    // Cfg.ini) or one still being typed searches on the default port.
    int32_t port = 0;
    const bool usable = IniTextToInt(FPort->text(), port) && port >= 1 && port <= MaxPort;
    param._iSearchPort = uint16_t(usable ? port : DefSearchPort);
    param._iBindPort = param._iSearchPort;
    SplitIPv4List(FTo->text(), param._SearchTo);
    return param;
}
