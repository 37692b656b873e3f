#pragma once
// The main window: the tool bar with its drop-down bars, the choice of the way of operation, the
// serial port's settings and opening, the parameter area with its management bar, the log, and
// the reading and writing of a device's parameters.

#include "fwup/uObservers.h"
#include "session/uParamSession.h"
#include "support/uRichEditCtrl.h"
#include "transport/uSendIntf.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;
class TConsole;
class TGridRow;
class TDevList;
class TFrmDevFwUp;
class TFrmFwUpCampaign;
class TfrmView;
class TLangMenu;
class TParamGrid;
class TParamIo;
class TRichEditBox;
class TSearchBar;
class TSerialBar;
struct TResString;

class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    // AsProgramDir: where Language.ini lives, the program's own directory unless a test says
    // otherwise. SoftCfg.ini is always taken from the working directory.
    explicit TfrmMain(const QString &AsProgramDir = QString(), QWidget *AParent = nullptr);
    ~TfrmMain() override;

    // "Orv-QX V" + the version + " (Beta)".
    static QString FormatCaption(const QString &AsVersion);

    ISend *Send() const { return FISend; }

    // The layout rule: what the chosen way of operation shows and hides.
    void SetUiByTrxMode(bool ANetwork);
    // Empties the device list and removes every row of the parameter grid.
    void ClearDevsAndGrid();
    // The network transceiver's new-device callback: appends a row to the device list.
    void DoNewDev(TDevice *ADev);
    void ApplySearchParam();
    void ApplyUartParam();

    // Reads the device's parameters: rebuilds its orders and the grid, sends the visible rows'
    // queries.
    void QueryDevParams(TDevice *ADev);
    // Reads the visible command rows under a category row the user just opened.
    void QueryCatgCmds(TGridRow *ACatgRow);
    void DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder);
    void DoRcvSave(TDevice *ADev, TSaveOrder *AOrder);

    // Re-captions the controls whose captions follow the language; runs after every translation.
    void TranslationChanged();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    // The form's components, named as the rest of the tool knows them (uMainLayout.cpp).
    void CreateComponents();
    void CreateToolBar();
    QWidget *CreateParamsArea();
    QWidget *CreateLogArea();
    QAction *NewAction(const QString &AsName, const TResString &ACaption, bool AbCheckable = false);
    void CreateDevList();
    // Gives the device list its width again when it comes into view.
    void GiveDevListRoom();
    // AHandler as a callable that runs it guarded: an error it raises is reported in the log and
    // the window goes on.
    template <class... TArgs> auto Guarded(void (TfrmMain::*AHandler)(TArgs...));

    void FormCreate(const QHash<QString, QString> &ASoftCfgTexts);
    void FormShow();
    // Without a catalogue nothing can be read: the log says where it was looked for.
    void ReportMissingCatalogue();
    // Opens a catalogue put in place since the start, before a read needs it.
    void OpenCatalogueIfMissing();
    void FormDestroy();
    // The upgrade server, made on first need with the main log, shared by every upgrade dialog.
    PSubject_FwUp GetFwUpSubject();
    // The manual upgrade action and a device card's upgrade button.
    void ActionFwUpExecute();
    void DevFwUp(TDevice *ADev);
    // The campaign window for the ticked modules: the one already open while it runs, else a
    // new one with the modules ticked now.
    void ActionFwUpTickedExecute();
    // A new upgrade dialog, filled in; from a device card or the manual upgrade action.
    TFrmDevFwUp *OpenFwUpDialog(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                                const QString &AsSvrIp, int32_t AiBindingIndex);

    // Choosing the way of operation: a new transceiver of that kind becomes the active one.
    void UseTrx(bool ANetwork);
    void ActionUseUdpExecute();
    void ActionUseUartExecute();
    void ActionSearchExecute();
    // The label in the import box: the transceiver's caption of the selected devices.
    void ShowSelectedDevsHint();
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void ActionEnCfgExecute();
    void ActionEntmExecute();
    // A device card's factory button.
    void DevRestoreFactory(TDevice *ADev);
    // A factory reset went to ADevs: the shown device's rows, if it is one, are not confirmed.
    void FactoryReset(const QVector<TDevice *> &ADevs);
    // A reply shown in its row and the log, when the grid shows the order.
    void ShowRcvQuery(TDevice *ADev, TQueryOrder *AOrder);
    void ActionUartQueryExecute();
    // The management bar: the pressed button selects the text sent to the ticked devices.
    void ManageButtonClick(TManageCmd ACmd);
    // Asks AsQuestion before a factory reset; true only for its "Yes" (Escape and "No" say no).
    bool ConfirmFactory(const QString &AsQuestion);
    // The line that ends a workflow (import, export, write and verify): in the log, and in the
    // status bar in the language shown.
    void ShowSummary(const std::function<QString()> &AText);
    // Writes the rows whose values differ from those read to the ticked devices, reads those
    // commands back from each and marks every row a device did not take, naming it in the log.
    void WriteAndVerify();
    // The write of a committed editor value to every ticked device.
    void GridEditValueChanged(TGridRow *ARow, int AiEditor, const QString &AsValue);
    // Why a write would reach no module now; none when it can go.
    const TResString *WriteRefusal() const;
    // A read's choice of the commands to send: those whose rows are visible, marked as waiting.
    bool MarkWaitingRow(const TQueryOrder &AOrder);
    // The update handlers: the serial button and the serial actions follow the port's state.
    void UpdateActions();
    // A sequence of the parameter session runs: a search, a read, an import, ...
    bool IsExchanging() const;
    // The status bar: the link (the open port and its line settings, or the modules listed and
    // ticked) and the read in progress or the last one's tally.
    QString LinkStatusText() const;
    void StartReadStatus(TDevice *ADev);
    void ShowReadProgress();
    void FinishReadStatus();
    // What usually keeps a module from answering any command, for this way of operation.
    QString NoReplyCause() const;
    void DropDownSerialBar();
    // "UI debug": the one inspection window of the run, created on the first click.
    void ShowUIDebugView();

    QToolBar *dxBarManager1BarMain;
    QActionGroup *FTrxModeGroup;
    QAction *ActionUseUdp;
    QAction *ActionUseUart;
    QAction *ActionSearch;
    QAction *ActionUartOpen;
    QAction *ActionUartClose;
    QAction *ActionEnCfg;
    QAction *ActionUartQuery;
    QAction *ActionEntm;
    QAction *ActionSetAll;
    QAction *ActionFwUp;
    QAction *ActionFwUpTicked;
    QAction *ActionUIDebug;
    QAction *ActionSetCare;
    QAction *ActionParamsIE;
    QAction *ActionExport;
    QAction *ActionImport;
    QAction *ActionSoftCfg;
    QAction *ActionLanguage;
    QAction *ActionSend;
    QToolButton *FUartButton;
    QMenu *FSearchMenu;
    QMenu *FSerialMenu;
    QMenu *FLanguageMenu;
    QToolButton *FLanguageButton;
    TSearchBar *FSearchBar;
    TSerialBar *FSerialBar;

    QSplitter *FMainSplitter;
    QGroupBox *cxGroupBoxDevs;
    TDevList *FDevList;
    QGroupBox *cxGroupBoxParams;
    QGroupBox *cxGroupBoxImport;
    QLabel *cxLabelISelectedDevsHint;
    QGroupBox *cxGroupBoxExport;
    QGroupBox *cxGroupBoxLog;
    TParamGrid *cxVerticalGridParams;
    QWidget *RzToolbar5;
    QPushButton *cxButtonMAC;
    QPushButton *cxButtonWriteVerify;
    QPushButton *cxButtonFwUpTicked;
    TRichEditBox *cxRichEditLog;
    QPlainTextEdit *cxRichEditSend;
    QPushButton *cxButtonClear;
    TConsole *FConsole;
    TParamIo *FParamIo;
    TLangMenu *FLangMenu;
    std::unique_ptr<TfrmView> FfrmView;
    int FiTranslationListener = 0;

    QString FsProgramDir;
    std::unique_ptr<TRichEditCtrl> FMainLog;
    PSubject_FwUp FISubject_FwUp;
    QList<QPointer<TFrmDevFwUp>> FFwUpForms;
    QPointer<TFrmFwUpCampaign> FCampaignForm;
    ISend *FISend = nullptr;
    // The parameter exchanges over FISend; made and dropped with it.
    std::unique_ptr<TParamSession> FParams;
    bool FbShown = false;
    QLabel *FStatusLink;
    QLabel *FStatusRead;
    // What the user must act on that the log explains: no catalogue, an edit sent nowhere.
    QLabel *FStatusNote;
    // The orders of the read the status bar follows, while their watch lasts, and its device.
    TOrders *FReadOrders = nullptr;
    TLifeToken::TWatch FReadOrdersLife;
    QString FsReadMac;
    // A read is over when every command sent has its reply, or when replies stop coming.
    QTimer FReadDoneTimer;
    QTimer FIdleTimer;
};
