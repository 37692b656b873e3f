#pragma once
// The parameter grid: a vertical property grid that shows one device's parameters. Its rows are
// the selection summary, the device, the catalogue's category tree and, under each category, one
// command row per command with one editor per parameter, side by side, "," between them.
//
// Rows carry names ("cxGrid_Devs_SelectedCount", "cxGrid_Dev_Dev", "cxGrid_Catg_" + category,
// "cxGrid_Cmd_" + command word) and are looked up by name without regard to ASCII letter case.
// The grid never sends anything itself: it tells the main window through its signals what the
// user did, and the window reads and writes the modules. It holds no values either: its editors
// show and change the parameters of the device's orders.

#include "app/uGridRow.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QVector>

class ISend;
class TDevice;
class TQueryOrder;
struct TrCatgRecord;

class TParamGrid : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TParamGrid(QWidget *AParent = nullptr);
    ~TParamGrid() override;

    // The active transceiver (not owned; none before the first choice of the way of operation).
    // UpdateDevsRow reads its GetDevsCaption and its registry's SelectedCount.
    void SetSend(ISend *ASend);

    // Rebuilds the whole grid for ADev from the catalogue's categories and the device's orders.
    // None only empties the grid.
    void CreateGridByDev(TDevice *ADev, const QVector<TrCatgRecord> &ACatgs);
    // Removes every row.
    void ClearRows();
    // Creates or refreshes the selection summary row, first among the top-level rows, and emits
    // ManageBarVisible.
    void UpdateDevsRow();
    // Shows every caption and hint again in the language now active: the parameter area's, the
    // header rows' (selection summary, device) and the catalogue's. Emits ParamAreaCaptionChanged.
    void Recaption();

    // The first row in creation order whose name equals AsName without regard to ASCII case.
    TGridRow *GridRowByName(const QString &AsName) const;
    // Every row, any depth, in creation order.
    const QList<TGridRow *> &Rows() const { return FRows; }
    // Every row in the order shown, parents before their children.
    QList<TGridRow *> DisplayRows() const;

    // True when every ancestor of ARow is expanded.
    bool GetCmdRowVisiable(const TGridRow *ARow) const;
    // The command word of a command row whose first editor has a parameter; else empty.
    QString GetsCmdWordByGridRow(const TGridRow *ARow) const;
    // The current values of the row's parameters, as its editors show them, as comma text (no
    // value gives the empty text); empty when the row has no editors or its parameters are gone.
    QString GetsParamsByGridRow(const TGridRow *ARow) const;

    // Export marks: the first editor of every command row gets image AiStatus (4 when export mode
    // starts, -1 when it ends); every editor becomes read-only as AbReadOnly says. Export mode
    // is on from a call with a status other than -1 until a call with -1: then a click on a
    // command row toggles its mark between 4 and 5 (ExportMarkToggled) instead of marking the
    // editor clicked. Emits ParamAreaCaptionChanged.
    void GridRowSelectStatus(int AiStatus, bool AbReadOnly = false);
    bool bExportMode() const { return FbExportMode; }

    // The styles; a row's content style is compared by identity.
    const TrGridStyle &cxStyleImp() const { return FStyleImp; }
    const TrGridStyle &cxStyleWaitQueryResult() const { return FStyleWaitQueryResult; }
    const TrGridStyle &cxStyleQueryResultSuccess() const { return FStyleQueryResultSuccess; }
    const TrGridStyle &cxStyleQueryResultFailure() const { return FStyleQueryResultFailure; }
    const TrGridStyle &cxStyleUnExecuted() const { return FStyleUnExecuted; }
    void SetRowContentStyle(TGridRow *ARow, const TrGridStyle &AStyle);

    // Every editor of ARow shows its parameter's current value again (after a reply, a refused
    // write, or any other change of the orders). Not an edit: no EditValueChanged.
    void ShowRowValues(TGridRow *ARow);
    // The rows that show AQueries (the shown device's) show their values again, marked as not
    // confirmed by the module: what an import sent, or what a factory reset replaced.
    void ShowUnconfirmed(const QVector<TQueryOrder *> &AQueries);
    // True when ARow's editors show the parameters of AOrder (not those of another device's
    // order of the same command).
    bool RowShowsOrder(const TGridRow *ARow, const TQueryOrder &AOrder) const;
    // True while an editor of the grid has the focus.
    bool bEditing() const;
    // Makes ARow the current row and scrolls it into view, when the grid is enabled, the row is
    // visible (no collapsed parent is opened) and the user is not working in an editor.
    void FocusRow(TGridRow *ARow);

    // The seven 24 by 24 images: 0 device row, 1 selection summary row, 4 unticked and 5 ticked
    // export mark, 6 the editor clicked last (2 and 3 unused).
    const QList<QIcon> &Images() const { return FImages; }
    // The editor clicked last, which carries image 6 unless it shows an export mark.
    TGridEditor *PrevHitEditor() const { return FPrevHitEdt; }

    static TParamEditKind EditKindByName(const QString &AsTypeName);

signals:
    // The user committed the new value AsValue in editor AiEditor of command row ARow (the
    // editor has a parameter). The editor still holds the value it had: the receiver takes the
    // new one, or puts the editor back with ShowValue. Delivered from the event loop after the
    // editor's own handling has finished, and only while the row still exists.
    void EditValueChanged(TGridRow *ARow, int AiEditor, const QString &AsValue);
    // The user expanded category row ARow; delivered like EditValueChanged.
    void CatgRowExpanded(TGridRow *ARow);
    // The management bar is to be shown exactly when AbVisible (at least one device selected).
    void ManageBarVisible(bool AbVisible);
    // In export mode, the user toggled the mark of command row ARow.
    void ExportMarkToggled(TGridRow *ARow);
    // The caption the parameter area takes for the current export state.
    void ParamAreaCaptionChanged(const QString &AsCaption);

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    // The scroll bars came or went: the room for the editors changed.
    void updateGeometries() override;
    void showEvent(QShowEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QString FsDevMac; // of the device the grid was built for
    bool FbColumnsFitted = false;
    struct THit
    {
        TGridRow *Row = nullptr;
        TGridEditor *Editor = nullptr;
    };

    TGridRow *NewRow(TGridRowKind AKind, const QString &AsName, TGridRow *AParent);
    TGridRow *CategoryRowFor(TGridRow *ADevRow, const QString &AsOwnCategory) const;
    void AddCommandRow(TQueryOrder &AOrder, TGridRow *AParent);
    TGridEditor *AddEditor(TGridRow *ARow, TOdrParam *AParam);
    int EditorHeight(const TGridEditor *AEditor) const;
    // Where a command row's captions go: beside the values in the captions' column, or above
    // each value when that column is too narrow for them; and the row's height either way.
    struct TrCaptionPlace
    {
        bool bAbove = false;
        int iAboveHeight = 0;
        int iRowHeight = 0;
    };
    TrCaptionPlace CaptionPlace(const TGridRow *ARow) const;
    // True when the row's height changed.
    bool PlaceCaptions(TGridRow *ARow);
    void FitColumns();
    // Each command row's captions placed for the columns' widths, the row as high as they need.
    void FitRowHeights();
    // Gives the command rows in view their widgets; rows get them only once seen, which keeps
    // building a large grid fast.
    void ShowVisibleEditors();
    void BuildEditorWidgets(TGridRow *ARow);
    void RegisterHit(QWidget *AWidget, TGridRow *ARow, TGridEditor *AEditor);
    void ApplyContentStyle(TGridRow *ARow);
    // The hints of a command row's editors: the catalogue's, and what the row's colour says.
    void ShowRowHints(TGridRow *ARow);
    void RowClicked(const THit &AHit, qulonglong AiTimestamp);
    void CommitEditor(TGridEditor *AEditor, const QString &AsValue);
    // AiEditor -1 posts CatgRowExpanded, else EditValueChanged with AsValue.
    void PostRowSignal(TGridRow *ARow, int AiEditor, const QString &AsValue = QString());
    void CommitTypedValue(TGridEditor *AEditor);
    bool FocusNeighbourEditor(TGridEditor *AEditor, bool AbForward);
    void ItemExpanded(QTreeWidgetItem *AItem);

    ISend *FSend = nullptr;
    QList<TGridRow *> FRows;
    // ASCII-lowered name -> first row of that name in creation order.
    QHash<QString, TGridRow *> FRowsByName;
    // Widgets of the rows' editors and strips -> the row and editor a click on them hits.
    QHash<const QObject *, THit> FHits;
    TLifeToken::TWatch FOrdersLife;
    // Counts rebuilds, so that a signal posted for a row of an earlier build is dropped.
    quint64 FiGeneration = 0;
    int FiBuilding = 0;
    bool FbExportMode = false;
    TGridEditor *FPrevHitEdt = nullptr;
    qulonglong FiLastClickStamp = 0;
    QList<QIcon> FImages;
    int FiComboHeight = 0;
    int FiLineEditHeight = 0;
    int FiRadioHeight = 0;
    QTimer FShowEditorsTimer;
    QTimer FFitColumnsTimer;
    TrGridStyle FStyleImp;
    TrGridStyle FStyleWaitQueryResult;
    TrGridStyle FStyleQueryResultSuccess;
    TrGridStyle FStyleQueryResultFailure;
    TrGridStyle FStyleUnExecuted;
};
