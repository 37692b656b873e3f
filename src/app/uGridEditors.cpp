/*
 * Implements the parameter grid's editor widgets and two text helpers. A caption cell paints its
 * editor's image (when the index is valid) and its caption, wrapped by one rule: word wrap when
 * every word fits the room, otherwise wrap anywhere. Static helpers apply that rule to measure a
 * caption's height for a given cell width. The combo box and line edit set their minimum width
 * from the widest text they must show plus the style's frame. The combo box passes the wheel on
 * and opens its list on step keys, and radio buttons move focus along their group on arrow keys.
 */
#include "app/uGridEditors.h"

#include "app/uGridRow.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QWheelEvent>

#include <algorithm>

QString PlainToolTip(const QString &AsText)
{
    // An empty text is returned as is, not wrapped in an empty paragraph.
    if (AsText.isEmpty())
        return AsText;
    // Escaping turns markup characters into entities, so they show literally; pre-wrap keeps
    // spaces and line breaks as written.
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(AsText.toHtmlEscaped());
}

QString WithoutMnemonic(const QString &AsText)
{
    QString s = AsText;
    // Each "&" is doubled: "A & B" becomes "A && B", which the button shows as "A & B".
    return s.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void TClickSink::mousePressEvent(QMouseEvent *AEvent)
{
    // Accepting the press keeps it from propagating to the parent widgets.
    AEvent->accept();
}

TCaptionCell::TCaptionCell(const TGridEditor *AEditor, const QList<QIcon> &AImages) : FEditor(AEditor), FImages(AImages)
{
    setMinimumHeight(GridImageSize);
    // Ignored horizontally: the layout sets the width regardless of the size hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TCaptionCell::sizeHint() const
{
    // The 4 pixels are the 2-pixel margins each side; e.g. a caption 30 pixels wide gives 24 + 4 +
    // 30 = 58 by 24.
    return {GridImageSize + 4 + (FEditor ? fontMetrics().horizontalAdvance(FEditor->sCaption()) : 0), GridImageSize};
}

namespace {

// Wrapped at words; within a word only where a word is wider than the room.
int CaptionFlags(const QFontMetrics &AFm, const QString &AsText, int AiWidth)
{
    const QStringList words = AsText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty or all-space text has no words, so it counts as fitting. Example: room 50, "Baud"
    // 30 and "Configuration" 80 wide, so one word is too wide and wrapping goes anywhere.
    const bool wordFits = std::all_of(words.cbegin(), words.cend(),
                                      [&](const QString &AWord) { return AFm.horizontalAdvance(AWord) <= AiWidth; });
    return Qt::AlignLeft | Qt::AlignVCenter | (wordFits ? Qt::TextWordWrap : Qt::TextWrapAnywhere);
}

// The room of the text in a cell AiWidth wide: its margins and the place of its image.
int TextWidth(int AiWidth)
{
    // Takes off the margins and the image with its 2-pixel gap, whether or not an image is shown:
    // a cell 100 wide gives 100 - 4 - 26 = 70. At least 1 for very narrow cells.
    return std::max(1, AiWidth - 4 - (GridImageSize + 2));
}

} // namespace

bool TCaptionCell::FitsWordWise(const QFontMetrics &AFm, const QString &AsText, int AiWidth)
{
    const int width = TextWidth(AiWidth);
    return CaptionFlags(AFm, AsText, width) & Qt::TextWordWrap;
}

int TCaptionCell::HeightFor(const QFontMetrics &AFm, const QString &AsText, int AiWidth)
{
    const int width = TextWidth(AiWidth);
    // The 65536-pixel-high probe rectangle leaves the height free, so the full wrapped height
    // comes back.
    return AFm.boundingRect(QRect(0, 0, width, 1 << 16), CaptionFlags(AFm, AsText, width), AsText).height();
}

void TCaptionCell::paintEvent(QPaintEvent *)
{
    // The editor can be freed before this widget; then nothing is drawn.
    if (!FEditor)
        return;
    QPainter p(this);
    QRect r = rect().adjusted(2, 0, -2, 0);
    const int img = FEditor->iImageIndex();
    // An index of -1 or past the image list draws no image, and the text gets the whole width.
    if (img >= 0 && img < FImages.size()) {
        FImages.at(img).paint(&p, QRect(r.left(), (height() - GridImageSize) / 2, GridImageSize, GridImageSize));
        r.setLeft(r.left() + GridImageSize + 2);
    }
    p.setPen(palette().color(QPalette::WindowText));
    const QString &caption = FEditor->sCaption();
    // Here the wrap is decided against the actual text room, which includes the image place when
    // no image is shown.
    p.drawText(r, CaptionFlags(fontMetrics(), caption, r.width()), caption);
}

TGridComboBox::TGridComboBox()
{
    setFocusPolicy(Qt::StrongFocus); // the wheel gives no focus
    setEditable(true);
    // Typed text is not added to the item list.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr); // typed text is taken as typed, letter case included
}

void TGridComboBox::FitTexts(const QStringList &AsTexts)
{
    const QFontMetrics fm(font());
    int text = 0;
    for (const QString &t : AsTexts)
        text = std::max(text, fm.horizontalAdvance(t));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    constexpr int Probe = 1000;
    opt.rect = QRect(0, 0, Probe, sizeHint().height());
    // The style's frame and arrow button: a box 1000 wide whose edit field is 970 wide gives 30.
    const int chrome = Probe - style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width();
    setMinimumWidth(text + LineEditTextMargins + chrome);
}

void TGridComboBox::wheelEvent(QWheelEvent *AEvent)
{
    // Ignored, the event goes on to the parent, which scrolls.
    AEvent->ignore();
}

void TGridComboBox::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Opens the list instead of stepping the current item.
        showPopup();
        AEvent->accept();
        return;
    default:
        QComboBox::keyPressEvent(AEvent);
    }
}

void TGridLineEdit::FitText(const QString &AsText)
{
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const QMargins margins = textMargins();
    // The text width plus the inner margins and any extra text margins set on the editor.
    const int text = fontMetrics().horizontalAdvance(AsText) + TGridComboBox::LineEditTextMargins + margins.left() +
                     margins.right();
    // The style adds the frame around that content width.
    setMinimumWidth(style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(text, sizeHint().height()), this).width());
}

void TGridRadioButton::keyPressEvent(QKeyEvent *AEvent)
{
    const int key = AEvent->key();
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    if (!back && key != Qt::Key_Down && key != Qt::Key_Right) {
        QRadioButton::keyPressEvent(AEvent);
        return;
    }
    // Accepted so the default arrow handling does not also run.
    AEvent->accept();
    if (!group())
        return;
    const QList<QAbstractButton *> buttons = group()->buttons();
    // No wrap-around: Up on the first button or Down on the last leaves the focus where it is.
    // Only the focus moves; no button is checked.
    const qsizetype next = buttons.indexOf(this) + (back ? -1 : 1);
    if (next >= 0 && next < buttons.size())
        buttons.at(next)->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}
