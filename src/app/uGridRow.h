#pragma once
// The rows of the parameter grid and the editors of a command row: what they show (captions,
// values, images, styles) and the parameter each editor stands for. An editor holds no value of
// its own: it shows its parameter's current value (the device's orders hold it) and enters the
// user's value there. The grid builds and owns them; their widgets belong to the grid's viewport.

#include "support/uLifeToken.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TGridRow;
class TOdrParam;
class TParamGrid;

enum TGridRowKind : uint8_t { rkCategory, rkCommand };

// The editor kinds, named in the catalogue by "TcxComboBoxProperties", "TcxRadioGroupProperties"
// and "TcxTextEditProperties". Any other name gives ekNone: an editor without a kind of its own,
// shown as a text editor that starts without a value.
enum TParamEditKind : uint8_t { ekNone, ekComboBox, ekRadioGroup, ekTextEdit };

// The look of a row's caption or content. An invalid colour or an unset font changes nothing.
struct TrGridStyle
{
    QString sName;
    QColor Color;     // background
    QColor TextColor; // text
    QFont Font;
    bool bHasFont = false;
};

// A caption and hint as the catalogue gives them, with the translation key that may give them in
// the language shown (the hint's key is the caption's with "_Hint" appended).
struct TrCatalogueText
{
    QString sKey;
    QString sCaption;
    QString sHint;
};

// One parameter editor of a command row: caption, hint, kind, value, image and the parameter it
// shows. Belongs to its row; its widgets belong to the grid's viewport.
class TGridEditor : public QObject
{
    Q_OBJECT
public:
    TGridRow *Row() const { return FRow; }
    int iIndex() const { return FiIndex; }
    // The parameter the editor shows; none once the device's orders were rebuilt or freed.
    TOdrParam *Param() const;
    const QString &sCaption() const { return FsCaption; }
    const QString &sHint() const { return FsHint; }
    TParamEditKind Kind() const { return FKind; }
    // The choices of a combo box or radio group, in order.
    const QStringList &Items() const { return FItems; }

    // An editor of a kind the grid does not know has no value until one is read or entered;
    // none has a value once its parameter is gone.
    bool bHasValue() const;
    // The parameter's current value as text; the empty text when there is none.
    QString sValue() const;
    // Enters AsValue as the parameter's value (its changed value, current from now on) and shows
    // it; nothing is sent. A radio group selects the item whose caption equals it (none when no
    // caption does) and keeps AsValue as its value.
    void SetValue(const QString &AsValue);
    // The parameter's value goes back to its default, and the editor shows it.
    void ClearValue();
    // Shows the parameter's current value, dropping what was typed or chosen since.
    void ShowValue();

    // Index into the grid's images: 4/5 export marks, 6 the editor clicked last, -1 none.
    int iImageIndex() const { return FiImageIndex; }
    bool bReadOnly() const { return FbReadOnly; }

    // The widget showing the caption and the one holding the value; none until the row has
    // first been scrolled into view.
    QWidget *CaptionWidget() const { return FCaptionWidget; }
    QWidget *CaptionAboveWidget() const { return FCaptionAbove; }
    QWidget *EditWidget() const { return FEditWidget; }

private:
    friend class TParamGrid;
    TGridEditor(TGridRow *ARow, int AiIndex);
    void ShowReadOnly();
    void SetImageIndex(int AiIndex);
    void SetReadOnly(bool AbReadOnly);

    TGridRow *FRow;
    int FiIndex;
    TOdrParam *FParam = nullptr;
    TLifeToken::TWatch FParamLife;
    TrCatalogueText FCatalogue;
    QString FsCaption;
    QString FsHint;
    TParamEditKind FKind = ekNone;
    QStringList FItems;
    // A value the user committed that is on its way to the window.
    std::optional<QString> FPending;
    int FiImageIndex = -1;
    bool FbReadOnly = false;
    QWidget *FCaptionWidget = nullptr;
    // The caption again, above the value: shown instead of the other when the captions' column
    // is too narrow for the row's captions.
    QWidget *FCaptionAbove = nullptr;
    QWidget *FEditWidget = nullptr;
};

// A row of the grid: a category row (caption with an expand button) or a command row (editors).
class TGridRow : public QTreeWidgetItem
{
public:
    ~TGridRow() override;

    TGridRowKind Kind() const { return FKind; }
    const QString &sName() const { return FsName; }
    // The caption of a category row.
    QString sCaption() const { return text(0); }
    TGridRow *ParentRow() const { return static_cast<TGridRow *>(parent()); }
    // True when AAncestor is this row's parent, grandparent, ...
    bool IsUnder(const TGridRow *AAncestor) const;
    bool bFocusable() const { return FbFocusable; }
    // Index into the grid's images for a category row; -1 none.
    int iImageIndex() const { return FiImageIndex; }

    int EditorCount() const { return int(FEditors.size()); }
    TGridEditor *Editor(int AiIndex) const { return FEditors.at(size_t(AiIndex)).get(); }

    // The style of a command row's content (its editors); none at first.
    const TrGridStyle *ContentStyle() const { return FContentStyle; }

private:
    friend class TParamGrid;
    TGridRow(TGridRowKind AKind, const QString &AsName);

    TGridRowKind FKind;
    QString FsName;
    TrCatalogueText FCatalogue; // of a category row
    bool FbFocusable = true;
    int FiImageIndex = -1;
    std::vector<std::unique_ptr<TGridEditor>> FEditors;
    const TrGridStyle *FContentStyle = nullptr;
    QWidget *FCaptionStrip = nullptr;
    QWidget *FEditStrip = nullptr;
    bool FbCaptionsAbove = false;
};
