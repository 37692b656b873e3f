#pragma once
// The widgets that show a command row's editors in the parameter grid: the caption cell, the
// combo box, the text editor and the radio buttons, and the containers that keep clicks on
// their gaps to themselves.

#include "app/uGridIcons.h"

#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>

class TGridEditor;

// A tooltip that shows AsText as it is: Qt takes a tooltip that looks like markup as HTML.
QString PlainToolTip(const QString &AsText);
// A button caption shown as it is: "&" would otherwise mark a shortcut letter.
QString WithoutMnemonic(const QString &AsText);

// A container inside a row that keeps clicks on its gaps from reaching the rows below it.
class TClickSink : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
};

// An editor's caption: its image (when it has one) and its text, drawn as plain text.
class TCaptionCell : public TClickSink
{
public:
    TCaptionCell(const TGridEditor *AEditor, const QList<QIcon> &AImages);
    QSize sizeHint() const override;
    // The height the caption AsText takes, wrapped, in a cell AiWidth pixels wide: a caption is
    // never cut off, however narrow the captions' column is.
    static int HeightFor(const QFontMetrics &AFm, const QString &AsText, int AiWidth);
    // True when each word of AsText fits a cell AiWidth pixels wide.
    static bool FitsWordWise(const QFontMetrics &AFm, const QString &AsText, int AiWidth);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // The view deletes the row's widgets some time after the row and its editors are gone.
    QPointer<const TGridEditor> FEditor;
    const QList<QIcon> &FImages;
};

// Every change of a value is written to the modules at once, so a value changes only by a
// deliberate choice: an item picked from the open list or a typed value committed. The wheel
// scrolls the grid, also while the box has the focus, and the keys that would step to a
// neighbouring item open the list instead.
class TGridComboBox : public QComboBox
{
public:
    TGridComboBox();
    // Wide enough to show each of AsTexts whole in the box's font.
    void FitTexts(const QStringList &AsTexts);
    // The inner line edit keeps 2 pixels each side of its text and one for the cursor.
    static constexpr int LineEditTextMargins = 2 * 2 + 1;

protected:
    void wheelEvent(QWheelEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
};

// A text editor of the grid, kept wide enough for its whole value.
class TGridLineEdit : public QLineEdit
{
public:
    // Wide enough to show AsText whole in the editor's font.
    void FitText(const QString &AsText);
};

// The arrow keys move the focus between the items of a radio group without choosing one:
// a click or the space bar chooses.
class TGridRadioButton : public QRadioButton
{
public:
    using QRadioButton::QRadioButton;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
};
