/*
 * Shows a device's query orders as a tree. A devices row is at the top, then the device row, then
 * category rows from the catalogue, then one command row per order with one editor per parameter.
 * A row's height is computed from editor heights and caption placement before its widgets exist.
 * ShowVisibleEditors builds those widgets later, on a zero-interval timer, once the row scrolls
 * into view. Each built widget is registered in FHits, so the grid's event filter maps clicks,
 * focus, layout requests and keys back to a row and an editor. CommitEditor queues edits through
 * PostRowSignal, and they are dropped if ClearRows has bumped FiGeneration in the meantime.
 */
#include "app/uParamGrid.h"

#include "app/uGridEditors.h"
#include "model/uCommaText.h"
#include "model/uDevice.h"
#include "model/uDmSql.h"
#include "model/uOrder.h"
#include "model/uParam.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "transport/uSendIntf.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

#include <functional>
#include <optional>

namespace {
// A catalogue category whose owner is this name goes under the device row instead of under another
// category row.
const QString DevCategory = QStringLiteral("Dev");
// Pixels around the edit strip; every row height counts this margin twice, once at the top and
// once at the bottom.
constexpr int StripMargin = 1;

// The names of rows are compared without regard to the case of ASCII letters only.
QString AsciiLower(const QString &AsText)
{
    // Only A to Z are changed, so "Baud" and "BAUD" share the key "baud", but "Ä" and "ä" stay
    // different names.
    QString s = AsText;
    for (QChar &c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return s;
}

// The active language's entries also hold the captions of the grid's rows and parameters; with
// no language active, the English texts of Language.ini hold them for a catalogue written in
// another language.
std::optional<QString> LanguageEntry(const QString &AsKey)
{
    // With a language active, a key missing from it yields nullopt, so the caller falls back to
    // the catalogue's own text. The English entry is used only when no language is active.
    const TLocalizer &loc = Localizer();
    if (loc.HasActiveLanguage())
        return loc.ActiveHasEntry(AsKey) ? std::optional(loc.ActiveEntry(AsKey)) : std::nullopt;
    return loc.EnglishEntry(AsKey);
}

QString CaptionOf(const TrCatalogueText &AText)
{
    // Example: a key with no entry in the active language shows the catalogue's sCaption
    // unchanged.
    return LanguageEntry(AText.sKey).value_or(AText.sCaption);
}

// A hint's translation is only looked up, never added.
QString HintOf(const TrCatalogueText &AText)
{
    return LanguageEntry(AText.sKey + QStringLiteral("_Hint")).value_or(AText.sHint);
}

// Adds only when a language is active and the key is absent, so existing translations are never
// overwritten.
void AddMissingLanguageEntry(const QString &AsKey, const QString &AsText)
{
    TLocalizer &loc = Localizer();
    if (loc.HasActiveLanguage() && !loc.ActiveHasEntry(AsKey))
        loc.AddActiveEntry(AsKey, AsText);
}

// Holds the grid's drawing and its own expansion signals back while rows are being built.
class TBuildScope
{
public:
    // The previous updatesEnabled state is kept, so nested scopes restore the outer state rather
    // than turning updates on early. FiDepth counts the nesting, and ItemExpanded ignores
    // expansions while it is above zero.
    TBuildScope(QWidget *AGrid, int &AiDepth) : FGrid(AGrid), FiDepth(AiDepth), FbUpdates(AGrid->updatesEnabled())
    {
        ++FiDepth;
        FGrid->setUpdatesEnabled(false);
    }
    ~TBuildScope()
    {
        --FiDepth;
        FGrid->setUpdatesEnabled(FbUpdates);
    }
    // A copy would decrement the depth twice and restore the updates state twice.
    TBuildScope(const TBuildScope &) = delete;
    TBuildScope &operator=(const TBuildScope &) = delete;

private:
    QWidget *FGrid;
    int &FiDepth;
    bool FbUpdates;
};

} // namespace

// ---- TParamGrid ----

TParamGrid::TParamGrid(QWidget *AParent) : QTreeWidget(AParent), FImages(MakeGridImages())
{
    setObjectName(QStringLiteral("cxVerticalGridParams"));
    setColumnCount(2);
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(GridImageSize, GridImageSize));
    // Values are edited through item widgets, so the view's own edit triggers stay off.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAllColumnsShowFocus(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // FitColumns sets both column widths itself, so the last section must not stretch over them.
    header()->setStretchLastSection(false);

    // Only FStyleImp, the wait style and the failure style set anything. Success and unexecuted
    // stay empty, and ApplyContentStyle resets the strip to defaults for them.
    FStyleImp.sName = QStringLiteral("cxStyleImp");
    FStyleImp.TextColor = Qt::red;
    FStyleImp.Font = QFont(QStringLiteral("Tahoma"));
    FStyleImp.Font.setPixelSize(11);
    FStyleImp.Font.setBold(true);
    FStyleImp.bHasFont = true;
    FStyleWaitQueryResult.sName = QStringLiteral("cxStyleWaitQueryResult");
    FStyleWaitQueryResult.Color = QColor(255, 255, 128);
    FStyleQueryResultSuccess.sName = QStringLiteral("cxStyleQueryResultSuccess");
    FStyleQueryResultFailure.sName = QStringLiteral("cxStyleQueryResultFailure");
    FStyleQueryResultFailure.Color = Qt::red;
    FStyleUnExecuted.sName = QStringLiteral("cxStyleUnExecuted");

    // The heights of the editors, so that a row has its height before its widgets exist.
    QComboBox combo;
    // The combo is editable, as the grid's combo boxes are; their lineEdit is used later, and its
    // height is measured here.
    combo.setEditable(true);
    FiComboHeight = combo.sizeHint().height();
    FiLineEditHeight = QLineEdit().sizeHint().height();
    FiRadioHeight = QRadioButton(QStringLiteral("X")).sizeHint().height();

    // Both timers are single-shot with a zero interval, so many starts during one pass of the
    // event loop collapse into one call once pending events are done.
    FShowEditorsTimer.setSingleShot(true);
    FShowEditorsTimer.setInterval(0);
    connect(&FShowEditorsTimer, &QTimer::timeout, this, &TParamGrid::ShowVisibleEditors);
    FFitColumnsTimer.setSingleShot(true);
    FFitColumnsTimer.setInterval(0);
    connect(&FFitColumnsTimer, &QTimer::timeout, this, &TParamGrid::FitColumns);
    // Scrolling and collapsing can bring unbuilt rows into view, so both restart the build timer.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, &FShowEditorsTimer, qOverload<>(&QTimer::start));
    // Expansion goes through ItemExpanded, which also reports category expansion to the window.
    connect(this, &QTreeWidget::itemExpanded, this, &TParamGrid::ItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, &FShowEditorsTimer, qOverload<>(&QTimer::start));
}

TParamGrid::~TParamGrid()
{
    // The rows' editors go before the widgets they watch.
    ClearRows();
}

void TParamGrid::SetSend(ISend *ASend)
{
    // FSend may be null; UpdateDevsRow and Recaption then use no devices and an empty caption.
    FSend = ASend;
}

// Unknown type names give ekNone, which gets a line edit just like ekTextEdit.
TParamEditKind TParamGrid::EditKindByName(const QString &AsTypeName)
{
    if (AsTypeName == QLatin1String("TcxComboBoxProperties"))
        return ekComboBox;
    if (AsTypeName == QLatin1String("TcxRadioGroupProperties"))
        return ekRadioGroup;
    if (AsTypeName == QLatin1String("TcxTextEditProperties"))
        return ekTextEdit;
    return ekNone;
}

void TParamGrid::ClearRows()
{
    // The bumped generation makes queued PostRowSignal calls that still hold pointers to these
    // rows return without doing anything.
    ++FiGeneration;
    FPrevHitEdt = nullptr;
    FHits.clear();
    FRowsByName.clear();
    // The lookups are emptied before clear() deletes the items, so no lookup can return a deleted
    // row.
    FRows.clear();
    // The view hides the rows' widgets and deletes them later; their editors go now.
    clear();
}

TGridRow *TParamGrid::NewRow(TGridRowKind AKind, const QString &AsName, TGridRow *AParent)
{
    // The tree owns the row through addChild or addTopLevelItem. FRows only records creation
    // order.
    auto *row = new TGridRow(AKind, AsName);
    if (AParent)
        AParent->addChild(row);
    else
        addTopLevelItem(row);
    FRows << row;
    const QString key = AsciiLower(AsName);
    // The first row with a given lowercased name wins the lookup. A later "NET" after "Net" is
    // still kept in FRows but cannot be found by name.
    if (!FRowsByName.contains(key))
        FRowsByName.insert(key, row);
    // Category rows cannot be selected or focused, span both columns and start expanded.
    if (AKind == rkCategory) {
        row->FbFocusable = false;
        row->setFlags(Qt::ItemIsEnabled);
        row->setFirstColumnSpanned(true);
        row->setExpanded(true);
    }
    return row;
}

TGridRow *TParamGrid::GridRowByName(const QString &AsName) const
{
    return FRowsByName.value(AsciiLower(AsName), nullptr);
}

// Depth-first with each parent before its children, e.g. Devs, Dev, category A, then A's commands,
// then category B.
QList<TGridRow *> TParamGrid::DisplayRows() const
{
    QList<TGridRow *> out;
    out.reserve(FRows.size());
    // A std::function lets the lambda call itself recursively.
    const std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *AItem) {
        out << static_cast<TGridRow *>(AItem);
        for (int i = 0; i < AItem->childCount(); ++i)
            walk(AItem->child(i));
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        walk(topLevelItem(i));
    return out;
}

// Finds or creates the devices row and moves it to index 0, taking it from under a parent if it
// sits there.
void TParamGrid::UpdateDevsRow()
{
    const TBuildScope scope(this, FiBuilding);
    // With no FSend, a static empty list keeps the reference valid after the function returns.
    static const TDevices NoDevices;
    const TDevices &devs = FSend ? FSend->GetDevices() : NoDevices;
    const QString name = TDevices::GetDevsRowName(devs);
    TGridRow *row = GridRowByName(name);
    if (!row) {
        row = NewRow(rkCategory, name, nullptr);
    } else if (indexOfTopLevelItem(row) != 0) {
        if (row->parent())
            row->parent()->removeChild(row);
        else
            takeTopLevelItem(indexOfTopLevelItem(row));
        // The span is set again once the row is back in the tree, since it is kept by the view for
        // the row's position.
        insertTopLevelItem(0, row);
        row->setFirstColumnSpanned(true);
    }
    row->FsName = name;
    row->FiImageIndex = 1;
    row->setIcon(0, FImages.at(1));
    row->setText(0, FSend ? FSend->GetDevsCaption() : QString());
    row->setFont(0, FStyleImp.Font);
    row->setForeground(0, FStyleImp.TextColor);
    // The manage bar is shown when at least one device is selected.
    emit ManageBarVisible(devs.SelectedCount() > 0);
}

void TParamGrid::Recaption()
{
    // resParamArea2 is the caption for export mode.
    emit ParamAreaCaptionChanged(GetResStr(FbExportMode ? resParamArea2 : resParamArea));
    if (FSend) {
        if (TGridRow *row = GridRowByName(TDevices::GetDevsRowName(FSend->GetDevices())))
            row->setText(0, FSend->GetDevsCaption());
        if (TGridRow *row = GridRowByName(TDevice::GetDevRowName(FsDevMac)))
            row->setText(0, TDevice::GetDevRowCaption(FsDevMac));
    }
    for (TGridRow *row : std::as_const(FRows)) {
        if (!row->FCatalogue.sKey.isEmpty()) {
            row->setText(0, CaptionOf(row->FCatalogue));
            row->setToolTip(0, PlainToolTip(HintOf(row->FCatalogue)));
        }
        for (int i = 0; i < row->EditorCount(); ++i) {
            TGridEditor *ed = row->Editor(i);
            ed->FsCaption = CaptionOf(ed->FCatalogue);
            ed->FsHint = HintOf(ed->FCatalogue);
            // Editors whose widgets are not built yet only get new texts; built ones repaint both
            // caption cells.
            if (!ed->FCaptionWidget)
                continue;
            ed->FCaptionWidget->update();
            ed->FCaptionAbove->update();
        }
        // Hints are applied again, then every height is recomputed, because new caption lengths
        // may change wrapping and the captions' place.
        ShowRowHints(row);
    }
    FitRowHeights();
}

// The note is chosen by the identity of the style's address. Success, unexecuted and null styles
// add no note.
void TParamGrid::ShowRowHints(TGridRow *ARow)
{
    // A coloured row says why it has its colour: a new user sees no legend elsewhere.
    const TResString *note = ARow->FContentStyle == &FStyleWaitQueryResult    ? &resRowWaiting
                             : ARow->FContentStyle == &FStyleQueryResultFailure ? &resRowFailed
                                                                               : nullptr;
    for (int i = 0; i < ARow->EditorCount(); ++i) {
        TGridEditor *ed = ARow->Editor(i);
        if (!ed->FCaptionWidget)
            continue;
        QString tip = ed->FsHint;
        // Example: hint "Baud" on a waiting row gives "Baud", a line break, then the waiting text;
        // an empty hint gives the note alone.
        if (note)
            tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + GetResStr(*note);
        for (QWidget *widget : {ed->FCaptionWidget, ed->FCaptionAbove, ed->FEditWidget})
            widget->setToolTip(PlainToolTip(tip));
    }
}

// Returns null when the owner category has no row yet; NewRow then places the new category at the
// top level.
TGridRow *TParamGrid::CategoryRowFor(TGridRow *ADevRow, const QString &AsOwnCategory) const
{
    if (AsOwnCategory == DevCategory)
        return ADevRow;
    return GridRowByName(TDataModuleSql::GetCatgRowName(AsOwnCategory));
}

void TParamGrid::CreateGridByDev(TDevice *ADev, const QVector<TrCatgRecord> &ACatgs)
{
    // Rows are cleared before the null check, so a null device leaves an empty grid.
    ClearRows();
    if (!ADev)
        return;
    const TBuildScope scope(this, FiBuilding);
    // Taken before any editor exists; AddEditor copies it into each editor's FParamLife.
    FOrdersLife = ADev->Orders().LifeWatch();
    // After ClearRows, this creates a fresh devices row at the top.
    UpdateDevsRow();

    TGridRow *devRow = NewRow(rkCategory, TDevice::GetDevRowName(ADev->DsMac()), nullptr);
    devRow->FiImageIndex = 0;
    devRow->setIcon(0, FImages.at(0));
    FsDevMac = ADev->DsMac();
    devRow->setText(0, TDevice::GetDevRowCaption(FsDevMac));
    devRow->setToolTip(0, PlainToolTip(ADev->DsMac()));

    for (const TrCatgRecord &catg : ACatgs) {
        const QString name = TDataModuleSql::GetCatgRowName(catg.sName);
        // A category met again keeps its place; one met before its parent stays at the top.
        TGridRow *row = GridRowByName(name);
        if (!row) {
            row = NewRow(rkCategory, name, CategoryRowFor(devRow, catg.sOwnCategory));
            AddMissingLanguageEntry(name, catg.sCaption);
        }
        row->FsName = name;
        // Collapsing only happens here, so a category that any record marks as not expanded stays
        // collapsed even if it is met again.
        if (!catg.bExpand)
            row->setExpanded(false);
        // A category met again takes the caption and hint of the last record for it.
        row->FCatalogue = {name, catg.sCaption, catg.sHint};
        row->setText(0, CaptionOf(row->FCatalogue));
        row->setToolTip(0, PlainToolTip(HintOf(row->FCatalogue)));
    }

    TOrders &orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i) {
        TQueryOrder *order = OrderAs<TQueryOrder>(orders.GetItem(i));
        // Only orders that OrderAs yields as TQueryOrder and whose command word has no row yet get
        // a row, so a second order with the same command word is skipped. A null parent, when the
        // category has no row, puts the command at the top level.
        if (order && !GridRowByName(TQueryOrder::GetCmdRowName(order->sCmdWord())))
            AddCommandRow(*order, GridRowByName(TDataModuleSql::GetCatgRowName(order->sCatg())));
    }
    // Widgets are built after the event loop has laid out the new rows.
    FShowEditorsTimer.start();
}

void TParamGrid::AddCommandRow(TQueryOrder &AOrder, TGridRow *AParent)
{
    TGridRow *row = NewRow(rkCommand, TQueryOrder::GetCmdRowName(AOrder.sCmdWord()), AParent);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // New command rows start in the waiting style.
    row->FContentStyle = &FStyleWaitQueryResult;
    TOdrParams &params = AOrder.Params();
    for (int i = 0; i < params.Count(); ++i)
        AddEditor(row, params.GetItem(i));
    // The widgets come when the row is first scrolled into view (ShowVisibleEditors); the row has
    // its height before.
    row->setSizeHint(1, QSize(0, CaptionPlace(row).iRowHeight));
}

int TParamGrid::EditorHeight(const TGridEditor *AEditor) const
{
    switch (AEditor->Kind()) {
    case ekComboBox:
        return FiComboHeight;
    case ekRadioGroup:
        // Radio buttons sit in two columns, so the rows are the item count divided by two, rounded
        // up, and never fewer than one. Example: 5 items give 3 rows, and 0 items give 1 row, each
        // row FiRadioHeight high.
        return std::max<int>(1, (AEditor->Items().size() + 1) / 2) * FiRadioHeight;
    case ekTextEdit:
    case ekNone:
        break;
    }
    return FiLineEditHeight;
}

void TParamGrid::ShowVisibleEditors()
{
    // The walk starts at the topmost visible item and stops at the first one that begins below the
    // viewport. itemBelow skips the children of collapsed rows, so only rows on screen get
    // widgets.
    const int bottom = viewport()->height();
    for (QTreeWidgetItem *item = itemAt(QPoint(0, 0)); item; item = itemBelow(item)) {
        if (visualItemRect(item).top() >= bottom)
            break;
        auto *row = static_cast<TGridRow *>(item);
        // FEditStrip also serves as the mark that a row's widgets are built.
        if (row->EditorCount() > 0 && !row->FEditStrip)
            BuildEditorWidgets(row);
    }
}

TGridEditor *TParamGrid::AddEditor(TGridRow *ARow, TOdrParam *AParam)
{
    // The parameter's caption is added to the active language under the parameter name.
    AddMissingLanguageEntry(AParam->sParamName(), AParam->sParamCaption());
    // The index is the editor's position in the row, and the row's FEditors owns the editor once
    // it is moved in.
    std::unique_ptr<TGridEditor> ed(new TGridEditor(ARow, ARow->EditorCount()));
    ed->FParam = AParam;
    ed->FParamLife = FOrdersLife;
    ed->FCatalogue = {AParam->sParamName(), AParam->sParamCaption(), AParam->sParamHint()};
    ed->FsCaption = CaptionOf(ed->FCatalogue);
    ed->FsHint = HintOf(ed->FCatalogue);
    ed->FKind = EditKindByName(AParam->sParamType());
    switch (ed->FKind) {
    case ekComboBox:
        // Combo boxes split with SplitCommaText, radio groups with SplitByComma.
        ed->FItems = SplitCommaText(AParam->sParamOptional());
        break;
    case ekRadioGroup:
        ed->FItems = SplitByComma(AParam->sParamOptional());
        break;
    case ekTextEdit:
    case ekNone:
        break;
    }
    ARow->FEditors.push_back(std::move(ed));
    return ARow->FEditors.back().get();
}

void TParamGrid::BuildEditorWidgets(TGridRow *ARow)
{
    // The captions strip fills column 0 and the edits strip column 1.
    auto *captions = new TClickSink;
    auto *captionLayout = new QHBoxLayout(captions);
    captionLayout->setContentsMargins(0, 0, 0, 0);
    captionLayout->setSpacing(4);
    auto *edits = new TClickSink;
    auto *editLayout = new QHBoxLayout(edits);
    editLayout->setContentsMargins(StripMargin, StripMargin, StripMargin, StripMargin);
    editLayout->setSpacing(2);
    ARow->FCaptionStrip = captions;
    ARow->FEditStrip = edits;
    // This can only apply the style now, since ApplyContentStyle returns early until FEditStrip is
    // set.
    ApplyContentStyle(ARow);

    for (int i = 0; i < ARow->EditorCount(); ++i) {
        TGridEditor *ed = ARow->Editor(i);
        ed->FCaptionWidget = new TCaptionCell(ed, FImages);
        // Equal stretch lets the captions share the column in equal parts, as CaptionPlace assumes
        // with its 4-pixel spacing.
        captionLayout->addWidget(ed->FCaptionWidget, 1);
        if (i > 0) {
            // Separators go only between editors, so one editor has none.
            auto *sep = new QLabel(QStringLiteral(","));
            editLayout->addWidget(sep, 0, Qt::AlignBottom);
        }
        switch (ed->FKind) {
        case ekComboBox: {
            auto *combo = new TGridComboBox;
            combo->addItems(ed->FItems);
            // ed is the context object, so the connections end when the editor is destroyed.
            connect(combo, &QComboBox::activated, ed,
                    [this, ed, combo](int AiItem) { CommitEditor(ed, combo->itemText(AiItem)); });
            connect(combo->lineEdit(), &QLineEdit::editingFinished, ed,
                    [this, ed, combo] { CommitEditor(ed, combo->currentText()); });
            connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                    [ed, combo](const QString &AsText) { combo->FitTexts(QStringList(ed->FItems) << AsText); });
            ed->FEditWidget = combo;
            break;
        }
        case ekRadioGroup: {
            auto *box = new TClickSink;
            auto *grid = new QGridLayout(box);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setVerticalSpacing(0);
            auto *group = new QButtonGroup(box);
            for (int k = 0; k < ed->FItems.size(); ++k) {
                auto *button = new TGridRadioButton(WithoutMnemonic(ed->FItems.at(k)));
                // Items fill rows two at a time: item 3 goes to row 1, column 1.
                grid->addWidget(button, k / 2, k % 2);
                group->addButton(button, k);
            }
            // Each button's id is its index into FItems.
            connect(group, &QButtonGroup::idClicked, ed, [this, ed](int AiItem) { CommitEditor(ed, ed->FItems.at(AiItem)); });
            ed->FEditWidget = box;
            break;
        }
        case ekTextEdit:
        case ekNone: {
            auto *edit = new TGridLineEdit;
            connect(edit, &QLineEdit::editingFinished, ed, [this, ed, edit] { CommitEditor(ed, edit->text()); });
            connect(edit, &QLineEdit::textEdited, edit, &TGridLineEdit::FitText);
            ed->FEditWidget = edit;
            break;
        }
        }
        // The cell stacks a hidden caption above the editor; PlaceCaptions switches between it and
        // the caption in column 0.
        auto *cell = new QWidget;
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(0);
        ed->FCaptionAbove = new TCaptionCell(ed, FImages);
        ed->FCaptionAbove->setVisible(false);
        cellLayout->addWidget(ed->FCaptionAbove);
        cellLayout->addWidget(ed->FEditWidget);
        editLayout->addWidget(cell, 1);
        // Value and read-only state can only be shown once the edit widget exists.
        ed->ShowValue();
        ed->ShowReadOnly();
    }

    ShowRowHints(ARow);
    // Captions are placed before the strips go into the view, so the row already has its final
    // height.
    PlaceCaptions(ARow);
    setItemWidget(ARow, 0, captions);
    setItemWidget(ARow, 1, edits);
    // The strips are registered without an editor, so clicks between editors only affect the row.
    RegisterHit(captions, ARow, nullptr);
    RegisterHit(edits, ARow, nullptr);
    for (int i = 0; i < ARow->EditorCount(); ++i) {
        TGridEditor *ed = ARow->Editor(i);
        RegisterHit(ed->FCaptionWidget, ARow, ed);
        RegisterHit(ed->FCaptionAbove, ARow, ed);
        RegisterHit(ed->FEditWidget, ARow, ed);
        // Children are registered too, so clicks and keys on a combo's line edit or on a radio
        // button map to their editor. Only children existing now are covered.
        for (QWidget *child : ed->FEditWidget->findChildren<QWidget *>())
            RegisterHit(child, ARow, ed);
    }
}

void TParamGrid::RegisterHit(QWidget *AWidget, TGridRow *ARow, TGridEditor *AEditor)
{
    // A second registration of the same widget replaces its earlier hit.
    FHits.insert(AWidget, THit{ARow, AEditor});
    AWidget->installEventFilter(this);
}

void TParamGrid::ApplyContentStyle(TGridRow *ARow)
{
    QWidget *strip = ARow->FEditStrip;
    if (!strip)
        return;
    const TrGridStyle *style = ARow->FContentStyle;
    // A null style, or one that sets nothing, resets the strip to default palette and font.
    if (!style || (!style->Color.isValid() && !style->TextColor.isValid() && !style->bHasFont)) {
        strip->setAutoFillBackground(false);
        strip->setPalette(QPalette());
        strip->setFont(QFont());
        return;
    }
    // Starting from the grid's palette lets the roles not set here follow the grid.
    QPalette pal = palette();
    if (style->Color.isValid())
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            pal.setColor(role, style->Color);
    if (style->TextColor.isValid())
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(role, style->TextColor);
    // The background is filled only when the style has a background colour.
    strip->setAutoFillBackground(style->Color.isValid());
    strip->setPalette(pal);
    strip->setFont(style->bHasFont ? style->Font : QFont());
}

void TParamGrid::SetRowContentStyle(TGridRow *ARow, const TrGridStyle &AStyle)
{
    // Styles are compared by address, so giving the same style again does nothing.
    if (!ARow || ARow->FContentStyle == &AStyle)
        return;
    ARow->FContentStyle = &AStyle;
    ApplyContentStyle(ARow);
    ShowRowHints(ARow);
}

void TParamGrid::ShowRowValues(TGridRow *ARow)
{
    if (!ARow)
        return;
    for (int i = 0; i < ARow->EditorCount(); ++i)
        ARow->Editor(i)->ShowValue();
    viewport()->update();
}

void TParamGrid::ShowUnconfirmed(const QVector<TQueryOrder *> &AQueries)
{
    for (const TQueryOrder *query : AQueries) {
        TGridRow *row = GridRowByName(TQueryOrder::GetCmdRowName(query->sCmdWord()));
        // Only rows still showing that query, judged by the identity of its first parameter, are
        // refreshed.
        if (row && RowShowsOrder(row, *query)) {
            ShowRowValues(row);
            SetRowContentStyle(row, cxStyleWaitQueryResult());
        }
    }
}

bool TParamGrid::RowShowsOrder(const TGridRow *ARow, const TQueryOrder &AOrder) const
{
    // Rebuilt orders carry new parameter objects, so a row built for the old ones does not match.
    return ARow && ARow->EditorCount() > 0 && AOrder.Params().Count() > 0 &&
           ARow->Editor(0)->Param() == AOrder.Params().GetItem(0);
}

bool TParamGrid::bEditing() const
{
    const QWidget *focus = QApplication::focusWidget();
    // Item widgets are children of the viewport, so focus anywhere in them counts as editing.
    return focus && viewport()->isAncestorOf(focus);
}

void TParamGrid::FocusRow(TGridRow *ARow)
{
    // Scrolling to a row opens its collapsed parents, which would read them.
    if (!ARow || !isEnabled() || !GetCmdRowVisiable(ARow) || bEditing())
        return;
    // Column 0 becomes current and the row is scrolled into view.
    setCurrentItem(ARow, 0);
    scrollToItem(ARow);
}

bool TParamGrid::GetCmdRowVisiable(const TGridRow *ARow) const
{
    if (!ARow)
        return false;
    // Every ancestor must be expanded; any collapsed one hides the row.
    for (const QTreeWidgetItem *p = ARow->parent(); p; p = p->parent())
        if (!p->isExpanded())
            return false;
    return true;
}

QString TParamGrid::GetsCmdWordByGridRow(const TGridRow *ARow) const
{
    if (!ARow || ARow->Kind() != rkCommand || ARow->EditorCount() == 0)
        return QString();
    const TOdrParam *param = ARow->Editor(0)->Param();
    // The command word comes from the first parameter's own command; no parameter gives an empty
    // string.
    return param ? param->sParamOwnCmd() : QString();
}

QString TParamGrid::GetsParamsByGridRow(const TGridRow *ARow) const
{
    // A row whose parameters are gone (their orders were rebuilt) holds no values.
    if (!ARow || ARow->EditorCount() == 0 || !ARow->Editor(0)->Param())
        return QString();
    QStringList values;
    for (int i = 0; i < ARow->EditorCount(); ++i)
        values << ARow->Editor(i)->sValue();
    // Example: values "9600" and "8" are joined by JoinCommaText in editor order.
    return JoinCommaText(values);
}

void TParamGrid::GridRowSelectStatus(int AiStatus, bool AbReadOnly)
{
    // -1 is the normal mode; any other status means export mode.
    FbExportMode = AiStatus != -1;
    emit ParamAreaCaptionChanged(GetResStr(AiStatus == -1 ? resParamArea : resParamArea2));
    const TBuildScope scope(this, FiBuilding);
    for (TGridRow *row : std::as_const(FRows)) {
        if (row->Kind() != rkCommand || row->EditorCount() == 0)
            continue;
        // Only the first editor shows the status image, while read-only applies to every editor.
        row->Editor(0)->SetImageIndex(AiStatus);
        for (int i = 0; i < row->EditorCount(); ++i)
            row->Editor(i)->SetReadOnly(AbReadOnly);
    }
}

void TParamGrid::RowClicked(const THit &AHit, qulonglong AiTimestamp)
{
    // A click that an editor's widget passes on to its container arrives here twice.
    if (AiTimestamp != 0 && AiTimestamp == FiLastClickStamp)
        return;
    // A timestamp of 0 is never treated as a repeat.
    FiLastClickStamp = AiTimestamp;

    if (FPrevHitEdt) {
        // The previous editor's image is cleared unless it is 4 or 5.
        if (FPrevHitEdt->iImageIndex() != 4 && FPrevHitEdt->iImageIndex() != 5)
            FPrevHitEdt->SetImageIndex(-1);
        FPrevHitEdt = nullptr;
    }
    TGridRow *row = AHit.Row;
    if (!row || row->Kind() != rkCommand)
        return;
    if (FbExportMode) {
        if (row->EditorCount() == 0)
            return;
        TGridEditor *first = row->Editor(0);
        // Export mode only flips an image between 4 and 5; other values are left alone and nothing
        // is emitted.
        if (first->iImageIndex() == 4 || first->iImageIndex() == 5) {
            first->SetImageIndex(first->iImageIndex() == 4 ? 5 : 4);
            emit ExportMarkToggled(row);
        }
        return;
    }
    if (AHit.Editor) {
        FPrevHitEdt = AHit.Editor;
        // The clicked editor gets 6, which the next click clears again.
        FPrevHitEdt->SetImageIndex(6);
    }
}

void TParamGrid::CommitEditor(TGridEditor *AEditor, const QString &AsValue)
{
    // A read-only editor just shows its value again.
    if (AEditor->FbReadOnly) {
        AEditor->ShowValue();
        return;
    }
    // Leaving an editor without a value untouched is no edit; nor is committing again (Enter,
    // then leaving the field) the value still on its way to the window.
    const bool has = AEditor->FPending || AEditor->bHasValue();
    // Example: with no value and nothing pending, an empty entry returns here. With value "9600"
    // and nothing pending, "9600" returns. With "19200" pending, "19200" returns, while "4800" is
    // sent.
    if (has ? AEditor->FPending.value_or(AEditor->sValue()) == AsValue : AsValue.isEmpty())
        return;
    if (!AEditor->Param())
        return;
    // Stays pending until the queued call resets it.
    AEditor->FPending = AsValue;
    PostRowSignal(AEditor->Row(), AEditor->iIndex(), AsValue);
}

void TParamGrid::PostRowSignal(TGridRow *ARow, int AiEditor, const QString &AsValue)
{
    // The window's handler sends to modules and pauses with the event loop running; it must
    // not run inside the event handler of a widget that a rebuild of the grid may delete.
    const quint64 generation = FiGeneration;
    // The queued invocation runs only after the current event handler has returned.
    QMetaObject::invokeMethod(
        this,
        [this, ARow, AiEditor, AsValue, generation] {
            // A grid cleared in the meantime has a new generation, and ARow may already be
            // deleted.
            if (generation != FiGeneration)
                return;
            // A negative index marks a category expansion.
            if (AiEditor < 0) {
                emit CatgRowExpanded(ARow);
                return;
            }
            TGridEditor *editor = ARow->Editor(AiEditor);
            editor->FPending.reset();
            if (editor->Param())
                emit EditValueChanged(ARow, AiEditor, AsValue);
        },
        Qt::QueuedConnection);
}

void TParamGrid::ItemExpanded(QTreeWidgetItem *AItem)
{
    auto *row = static_cast<TGridRow *>(AItem);
    // Expansions during a build, such as NewRow's setExpanded, are ignored completely; the build
    // starts the timer itself.
    if (FiBuilding > 0)
        return;
    FShowEditorsTimer.start();
    if (row->Kind() == rkCategory)
        PostRowSignal(row, -1);
}

void TParamGrid::CommitTypedValue(TGridEditor *AEditor)
{
    // A radio group's box is neither a combo box nor a line edit, so nothing is committed for it.
    if (auto *combo = qobject_cast<QComboBox *>(AEditor->FEditWidget))
        CommitEditor(AEditor, combo->currentText());
    else if (auto *edit = qobject_cast<QLineEdit *>(AEditor->FEditWidget))
        CommitEditor(AEditor, edit->text());
}

bool TParamGrid::FocusNeighbourEditor(TGridEditor *AEditor, bool AbForward)
{
    TGridRow *row = AEditor->Row();
    // Rows with no editors, such as categories, are stepped over, because any index is out of
    // range for them. Going back onto such a row gives index -1, so the loop moves on.
    int index = AEditor->iIndex() + (AbForward ? 1 : -1);
    while (index < 0 || index >= row->EditorCount()) {
        row = static_cast<TGridRow *>(AbForward ? itemBelow(row) : itemAbove(row));
        if (!row)
            return false;
        index = AbForward ? 0 : row->EditorCount() - 1;
    }
    // Scrolling first, then building at once, makes sure the target row's widgets exist before
    // focus moves.
    scrollToItem(row);
    ShowVisibleEditors();
    QWidget *target = row->Editor(index)->EditWidget();
    // A radio group hands focus to its checked button, or to its first one if none is checked.
    if (const auto buttons = target->findChildren<QRadioButton *>(); !buttons.isEmpty()) {
        target = buttons.first();
        for (QRadioButton *b : buttons)
            if (b->isChecked())
                target = b;
    }
    target->setFocus(AbForward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TParamGrid::resizeEvent(QResizeEvent *AEvent)
{
    QTreeWidget::resizeEvent(AEvent);
    // Resizing fits the columns at once instead of through the timer.
    FitColumns();
    FShowEditorsTimer.start();
}

void TParamGrid::updateGeometries()
{
    QTreeWidget::updateGeometries();
    // updateGeometries runs often, so fitting is deferred to one call.
    FFitColumnsTimer.start();
}

void TParamGrid::FitColumns()
{
    // The captions take half the width, and give way down to a quarter when the widest row of
    // editors needs more than the rest to show every value whole (the captions are elided, the
    // values never). A row that needs more still gets it, and the grid then scrolls sideways.
    int need = 0;
    for (const TGridRow *row : std::as_const(FRows))
        if (row->FEditStrip)
            need = std::max(need, row->FEditStrip->minimumSizeHint().width());
    const int view = viewport()->width();
    // Example with view 600, width 602 and need 400: clamp(200, 150, 301) gives captions 200 and
    // values 400. With need 500, captions get 150 and values 500, so the grid scrolls. With need
    // 100, captions get 301.
    const int captions = std::clamp(view - need, width() / 4, width() / 2);
    setColumnWidth(0, captions);
    setColumnWidth(1, std::max(view - captions, need));
    // From here on, CaptionPlace may put captions above the editors.
    FbColumnsFitted = true;
    FitRowHeights();
}

TParamGrid::TrCaptionPlace TParamGrid::CaptionPlace(const TGridRow *ARow) const
{
    TrCaptionPlace place;
    const int count = ARow->EditorCount();
    // No editor is lower than a grid image.
    int editors = GridImageSize;
    for (int i = 0; i < count; ++i)
        editors = std::max(editors, EditorHeight(ARow->Editor(i)));
    place.iRowHeight = editors + 2 * StripMargin;
    // Before the columns have their widths (a grid not laid out yet) the captions stay beside.
    if (count == 0 || !FbColumnsFitted)
        return place;
    // The editors share the captions' column in equal parts (the strip's spacing between them),
    // and the values' column likewise (with the separators between them).
    int depth = 0;
    for (const QTreeWidgetItem *up = ARow->parent(); up; up = up->parent())
        ++depth;
    // Each level of nesting, plus the root decoration if shown, takes one indentation from the
    // caption column.
    const int strip = columnWidth(0) - indentation() * (depth + (rootIsDecorated() ? 1 : 0));
    // Example: a 300-pixel strip with 3 editors gives cells of (300 - 8) / 3 = 97.
    const int cell = (strip - 4 * (count - 1)) / count;
    // Each gap between values takes 8 pixels, for the separator and spacing.
    const int valueCell = (columnWidth(1) - 2 * StripMargin - 8 * (count - 1)) / count;
    const QFontMetrics fm = fontMetrics();
    int beside = GridImageSize, above = 0;
    // One caption that does not fit word by word, or a cell with no width, puts every caption of
    // the row above.
    for (int i = 0; i < count; ++i) {
        const QString &caption = ARow->Editor(i)->sCaption();
        // Beside only where every word of every caption fits its cell: a caption cut inside its
        // words is no more readable than one cut off.
        place.bAbove = place.bAbove || cell <= 0 || !TCaptionCell::FitsWordWise(fm, caption, cell);
        beside = std::max(beside, cell > 0 ? TCaptionCell::HeightFor(fm, caption, cell) : 0);
        above = std::max(above, TCaptionCell::HeightFor(fm, caption, valueCell));
    }
    place.iAboveHeight = above;
    // Above, the caption height adds to the editors; beside, the taller of the two counts.
    place.iRowHeight = place.bAbove ? editors + above + 2 * StripMargin
                                    : std::max(editors, beside) + 2 * StripMargin;
    return place;
}

bool TParamGrid::PlaceCaptions(TGridRow *ARow)
{
    const TrCaptionPlace place = CaptionPlace(ARow);
    // Reports a changed height, so FitRowHeights can restart the build timer.
    const bool resized = ARow->sizeHint(1).height() != place.iRowHeight;
    if (resized)
        ARow->setSizeHint(1, QSize(0, place.iRowHeight));
    ARow->FbCaptionsAbove = place.bAbove;
    for (int i = 0; i < ARow->EditorCount(); ++i) {
        TGridEditor *ed = ARow->Editor(i);
        if (!ed->FCaptionWidget)
            continue;
        ed->FCaptionWidget->setVisible(!place.bAbove);
        ed->FCaptionAbove->setFixedHeight(place.iAboveHeight);
        ed->FCaptionAbove->setVisible(place.bAbove);
    }
    return resized;
}

void TParamGrid::FitRowHeights()
{
    bool resized = false;
    // PlaceCaptions comes before the ||, so it runs for every row even after one has resized.
    for (TGridRow *row : std::as_const(FRows))
        if (row->Kind() == rkCommand)
            resized = PlaceCaptions(row) || resized;
    // Rows that came into view as others changed height get their widgets.
    if (resized)
        FShowEditorsTimer.start();
}

void TParamGrid::showEvent(QShowEvent *AEvent)
{
    QTreeWidget::showEvent(AEvent);
    FShowEditorsTimer.start();
}

void TParamGrid::mousePressEvent(QMouseEvent *AEvent)
{
    QTreeWidget::mousePressEvent(AEvent);
    // A press on the grid itself has no editor, so it only clears the previous editor's mark.
    RowClicked(THit{static_cast<TGridRow *>(itemAt(AEvent->position().toPoint())), nullptr}, AEvent->timestamp());
}

bool TParamGrid::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        // FHits is keyed by the watched object's address.
        const auto hit = FHits.constFind(AWatched);
        if (hit != FHits.cend())
            RowClicked(*hit, static_cast<QMouseEvent *>(AEvent)->timestamp());
        break;
    }
    case QEvent::FocusIn: {
        // Tabbing through the editors brings the row of the focused one into view.
        const auto hit = FHits.constFind(AWatched);
        // Column 1 becomes current because that is where the editor sits.
        if (hit != FHits.cend() && hit->Row != currentItem())
            setCurrentItem(hit->Row, 1);
        break;
    }
    // Only the edit strip's own layout requests refit the columns; requests from other registered
    // widgets pass on.
    case QEvent::LayoutRequest:
        // An editor of the row changed the width it needs.
        if (const auto hit = FHits.constFind(AWatched); hit != FHits.cend() && hit->Row->FEditStrip == AWatched)
            FFitColumnsTimer.start();
        break;
    case QEvent::KeyPress: {
        // Enter and Tab move to the next editor in the order shown, Shift+Tab to the one before.
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        const auto hit = FHits.constFind(AWatched);
        if (hit == FHits.cend() || !hit->Editor)
            break;
        if (key == Qt::Key_Escape) {
            // The edit is given up: leaving the editor afterwards finds nothing to commit.
            hit->Editor->ShowValue();
            // Escape is consumed so the widget does not act on it.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CommitTypedValue(hit->Editor);
            FocusNeighbourEditor(hit->Editor, true);
            // Enter is consumed even when no next editor exists.
            return true;
        }
        // Tab with no neighbour passes through to the normal focus chain.
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && FocusNeighbourEditor(hit->Editor, key == Qt::Key_Tab))
            return true;
        break;
    }
    default:
        break;
    }
    return QTreeWidget::eventFilter(AWatched, AEvent);
}
