#include "app/uMain.h"

#include "app/uAppError.h"
#include "app/uConsole.h"
#include "app/uDevList.h"
#include "app/uFrmDevFwUp.h"
#include "app/uFrmFwUpCampaign.h"
#include "app/uFrmView.h"
#include "app/uGridEditors.h"
#include "app/uLangMenu.h"
#include "app/uParamIo.h"
#include "fwup/uFwUpSvr.h"
#include "model/uDmSql.h"
#include "model/uWireText.h"
#include "settings/uIniFwUp.h"
#include "settings/uIniOpt.h"
#include "settings/uIniSearch.h"
#include "session/uWriteVerify.h"
#include "settings/uFilePlaces.h"
#include "settings/uLanguageRes.h"
#include "app/uParamGrid.h"
#include "support/uProFun.h"
#include "app/uResText.h"
#include "app/uRichEditBox.h"
#include "app/uSearchBar.h"
#include "app/uSerialBar.h"
#include "app/uSoftCfg.h"
#include "transport/uUartTrx.h"
#include "transport/uUdpTrx.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <functional>

namespace {

// How often the update handlers run while the window is idle.
constexpr int IdleIntervalMs = 100;
// How long a search waits for the modules' replies.
constexpr int SearchPauseMs = 500;
// How long "write and verify" waits for the save replies, and again for the read-back.
constexpr int VerifyWaitMs = 3000;
// How long after its last packet or reply a read counts the commands still unanswered as
// having got no reply.
constexpr int ReadSettleMs = 3000;

// "8N1": data bits, parity, stop bits.
QString LineSettingsText(const TrOpenCom &AParam)
{
    static const char Parity[] = {'N', 'O', 'E', 'M', 'S'};
    static const char *const Stop[] = {"1", "1.5", "2"};
    return QStringLiteral("%1%2%3")
        .arg(int(AParam.ByteSize) + 5)
        .arg(QLatin1Char(Parity[AParam.Parity]))
        .arg(QLatin1String(Stop[AParam.StopBits]));
}

} // namespace

TfrmMain::TfrmMain(const QString &AsProgramDir, QWidget *AParent)
    : QMainWindow(AParent),
      FsProgramDir(AsProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : AsProgramDir)
{
    setObjectName(QStringLiteral("frmMain"));
    CreateComponents();
    // The window hears every change of the language from here on.
    FiTranslationListener = Localizer().AddTranslationListener([this] { TranslationChanged(); });
    // The serial bar's texts of the last run, read before the creation handler as the form's
    // properties store does.
    const QHash<QString, QString> texts = ReadSoftCfgTexts(GetSoftCfgIniPath());
    FSerialBar->RestoreTexts(texts);
    FSearchBar->RestoreTexts(texts);
    FormCreate(texts);

    FReadDoneTimer.setSingleShot(true);
    FReadDoneTimer.setInterval(ReadSettleMs);
    connect(&FReadDoneTimer, &QTimer::timeout, this, &TfrmMain::FinishReadStatus);
    connect(&FIdleTimer, &QTimer::timeout, this, &TfrmMain::UpdateActions);
    FIdleTimer.start(IdleIntervalMs);
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
    QList<const QComboBox *> combos;
    for (const QComboBox *combo : FSerialBar->Combos())
        combos << combo;
    combos << FSearchBar->dxBarComboLocalIP();
    if (!WriteSoftCfgTexts(GetSoftCfgIniPath(), combos))
        qWarning().noquote() << QStringLiteral("%1 could not be written").arg(GetSoftCfgIniPath());
    Localizer().RemoveTranslationListener(FiTranslationListener);
    FfrmView.reset();
}

QString TfrmMain::FormatCaption(const QString &AsVersion)
{
    return QStringLiteral("%1-%2 V%3 (Beta)").arg(QStringLiteral("Orv"), QStringLiteral("QX"), AsVersion);
}

// ---------------------------------------------------------------------------------------------
// Life of the window

void TfrmMain::FormCreate(const QHash<QString, QString> &ASoftCfgTexts)
{
    for (QFrame *box : std::initializer_list<QFrame *>{cxVerticalGridParams, cxRichEditLog})
        box->setFrameShape(QFrame::NoFrame);
    ClearDevsAndGrid();

    setWindowTitle(FormatCaption(QStringLiteral(ORV_VERSION)));
    setWindowState(windowState() | Qt::WindowMaximized);

    FMainLog = std::make_unique<TRichEditCtrl>(cxRichEditLog, QString());
    FMainLog->SetHeadFilter(HexHeadFilter);
    FMainLog->SetMsgFontSize(12);
    SetErrorSink([this](const QString &AsMessage) {
        if (FMainLog)
            FMainLog->AddWarn(AsMessage);
    });

    const auto textOf = [&](const QComboBox *ACombo) {
        return ASoftCfgTexts.value(ACombo->objectName(), ACombo->currentText());
    };
    FSerialBar->FillLineSettingNames(textOf(FSerialBar->dxBarComboParity()),
                                     textOf(FSerialBar->dxBarComboByteSize()),
                                     textOf(FSerialBar->dxBarComboStopBits()));

    if (IniSearch) {
        const QSignalBlocker quiet(FSearchBar);
        FSearchBar->SetSearchParam(IniSearch->SearchWord(), IniSearch->SearchPort());
        FSearchBar->SetSearchTo(IniSearch->SearchTo());
    }

    LoadTranslations(FsProgramDir);
    FLangMenu->Rebuild();
    FLangMenu->ChooseAtStartup();
}

void TfrmMain::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (FbShown)
        return;
    FbShown = true;
    RunGuarded([this] { FormShow(); });
}

void TfrmMain::FormShow()
{
    // The check mark follows the execution: the window always starts in serial operation.
    ActionUseUart->trigger();
    ReportMissingCatalogue();
}

void TfrmMain::ReportMissingCatalogue()
{
    if (DataModuleSql && DataModuleSql->IsOpen())
        return;
    QStringList places;
    for (const QString &dir : CatalogueDirs())
        places << QDir::toNativeSeparators(dir);
    FMainLog->AddWarn(GetResStr(resCatalogueMissing)
                          .arg(QLatin1String(CatalogueFileName), places.join(QStringLiteral(", "))));
    SetLiveText(FStatusNote, [] { return GetResStr(resStatusNoCatalogue); });
}

void TfrmMain::OpenCatalogueIfMissing()
{
    if (!DataModuleSql || DataModuleSql->IsOpen())
        return;
    const QString file = FindCatalogue();
    DataModuleSql->SetDatabase(file);
    if (!DataModuleSql->IsOpen())
        return; // the read reports the database's error
    FMainLog->AddOk(GetResStr(resCatalogueOpened).arg(QFileInfo(file).absoluteFilePath()));
    SetLiveText(FStatusNote, nullptr);
}

void TfrmMain::closeEvent(QCloseEvent *AEvent)
{
    // An exchange pausing in a wait would walk on over the device's orders once the wait ends.
    // Dropping them (the grid first, whose rows show their parameters) ends such an exchange at
    // its next check instead, so the program can finish promptly.
    if (IsExchanging() && FISend) {
        ClearDevsAndGrid();
        TDevices &devs = FISend->GetDevices();
        for (int i = 0; i < devs.Count(); ++i)
            devs.GetItem(i)->Orders().Clear();
    }
    QMainWindow::closeEvent(AEvent);
}

void TfrmMain::FormDestroy()
{
    FIdleTimer.stop();
    SetErrorSink(nullptr);
    // The dialogs write to the main log and unregister from the server as they go.
    delete FCampaignForm.data();
    for (const QPointer<TFrmDevFwUp> &form : std::as_const(FFwUpForms))
        delete form.data();
    FFwUpForms.clear();
    FMainLog.reset();
    ClearDevsAndGrid();
    FParams.reset();
    // No transceiver may report to the window from here on.
    for (TTrx *trx : findChildren<TTrx *>(Qt::FindDirectChildrenOnly)) {
        trx->RegisterOnRcvQuery(nullptr);
        trx->RegisterOnRcvSave(nullptr);
    }
    if (FISend) {
        FISend->SetIsActive(false);
        FISend = nullptr;
    }
    FISubject_FwUp.reset();
    if (!SaveTranslations(FsProgramDir))
        qWarning().noquote() << QStringLiteral("%1 could not be written").arg(GetLanguageIniPath(FsProgramDir));
}

PSubject_FwUp TfrmMain::GetFwUpSubject()
{
    if (!FISubject_FwUp) {
        FISubject_FwUp = std::make_shared<TFwUpSvr>();
        FISubject_FwUp->CreatLogCtrl(cxRichEditLog);
    }
    return FISubject_FwUp;
}

void TfrmMain::ActionFwUpExecute()
{
    OpenFwUpDialog(IniFwUp->FwUpPath(), IniFwUp->FwUpDevMac(), IniFwUp->FwUpDevIp(), IniFwUp->FwUpLoIp(), -1);
}

void TfrmMain::DevFwUp(TDevice *ADev)
{
    // A module whose address is not its own alone is not upgraded: the session logs why.
    if (FParams && !FParams->MayWriteTo({ADev}))
        return;
    OpenFwUpDialog(IniFwUp->FwUpPath(), ADev->DsMac(), ADev->BindPeerIP(), ADev->BindIP(), ADev->BindIndex());
}

void TfrmMain::ActionFwUpTickedExecute()
{
    if (FCampaignForm && FCampaignForm->bRunning()) {
        FCampaignForm->raise();
        FCampaignForm->activateWindow();
        return;
    }
    if (!FISend)
        return;
    QList<TrCampaignModule> modules;
    QVector<TDevice *> ticked;
    const TDevices &devs = FISend->GetDevices();
    for (int i = 0; i < devs.SelectedCount(); ++i) {
        TDevice *dev = devs.GetSelectedItem(i);
        ticked << dev;
        modules << TrCampaignModule{dev->DsMac(), dev->BindPeerIP(), dev->DsName(), dev->DsVer(), dev->BindIP()};
    }
    if (FParams && !FParams->MayWriteTo(ticked))
        return;
    if (modules.isEmpty()) {
        FMainLog->AddWarn(GetResStr(resRefuseNoneTicked));
        return;
    }
    delete FCampaignForm.data();
    FCampaignForm = new TFrmFwUpCampaign(this, GetFwUpSubject(), modules, FMainLog.get(), cxRichEditLog);
}

TFrmDevFwUp *TfrmMain::OpenFwUpDialog(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                                      const QString &AsSvrIp, int32_t AiBindingIndex)
{
    auto *form = new TFrmDevFwUp(this, GetFwUpSubject(), FMainLog.get());
    FFwUpForms.removeIf([](const QPointer<TFrmDevFwUp> &AForm) { return AForm.isNull(); });
    FFwUpForms.append(form);
    form->ParamInit(AsFileName, AsMac, AsDevIp, AsSvrIp, AiBindingIndex);
    // Without the MAC check no module of the device list is given this module's address.
    form->SetKnownMacs([this] {
        QStringList macs;
        if (FISend) {
            const TDevices &devs = FISend->GetDevices();
            for (int i = 0; i < devs.Count(); ++i)
                macs << devs.GetItem(i)->DsMac();
        }
        return macs;
    });
    // A dialog that was left is freed, not kept hidden until the end of the run.
    connect(form, &QDialog::finished, form, &QObject::deleteLater);
    return form;
}

// ---------------------------------------------------------------------------------------------
// Way of operation, search and serial port

void TfrmMain::ActionUseUdpExecute()
{
    UseTrx(true);
}

void TfrmMain::ActionUseUartExecute()
{
    UseTrx(false);
}

void TfrmMain::UseTrx(bool ANetwork)
{
    // A sequence freed with its session tells no end: the grid it disabled comes back here.
    FParams.reset();
    cxVerticalGridParams->setEnabled(true);
    FReadOrders = nullptr;
    FReadDoneTimer.stop();
    SetLiveText(FStatusRead, nullptr);
    // Only an open port is closed: closing one never opened would log a close.
    if (FISend && FISend->GetIsActive())
        FISend->SetIsActive(false);
    FISend = nullptr;
    // The window owns every transceiver it created; one it stops using stays inactive.
    TTrx *trx = ANetwork ? static_cast<TTrx *>(new TUdpTrx(this)) : static_cast<TTrx *>(new TUartTrx(this));
    trx->setObjectName(ANetwork ? QStringLiteral("UdpTrx") : QStringLiteral("UartTrx"));
    FISend = trx;
    FISend->CreatLogCtrl(cxRichEditLog);
    if (ANetwork)
        FISend->RegisterOnNewDev([this](TDevice *ADev) { DoNewDev(ADev); });
    FParams = std::make_unique<TParamSession>(*FISend, DataModuleSql, TrSessionCfg::FromIniOpt(IniOpt));
    FParams->RegisterOnRcvQuery([this](TDevice *ADev, TQueryOrder *AOrder) { DoRcvQuery(ADev, AOrder); });
    FParams->RegisterOnRcvSave([this](TDevice *ADev, TSaveOrder *AOrder) { DoRcvSave(ADev, AOrder); });
    FParams->RegisterOnBusyChanged([this] { UpdateActions(); });
    FParams->RegisterOnRefused([this](const QString &AsWhy) { FMainLog->AddWarn(AsWhy); });
    cxVerticalGridParams->SetSend(FISend);
    FDevList->SetSend(ANetwork ? FISend : nullptr);
    SetUiByTrxMode(ANetwork);
    ClearDevsAndGrid();
    ShowSelectedDevsHint();
    if (ANetwork)
        ApplySearchParam();
    else
        ApplyUartParam();
    UpdateActions();
}

void TfrmMain::SetUiByTrxMode(bool ANetwork)
{
    for (QAction *hidden : {ActionSetAll, ActionSetCare, ActionUIDebug, ActionUseUdp, ActionUseUart, ActionFwUp,
                            ActionParamsIE, ActionSoftCfg})
        hidden->setVisible(false);
    cxButtonMAC->setVisible(false);
    ActionFwUpTicked->setVisible(ANetwork);
    cxButtonFwUpTicked->setVisible(ANetwork);
    ActionParamsIE->setChecked(false);

    cxGroupBoxDevs->setVisible(ANetwork);
    FMainSplitter->handle(1)->setVisible(ANetwork);
    if (ANetwork)
        GiveDevListRoom();
    ActionSearch->setVisible(ANetwork);

    for (QAction *serial : {ActionUartQuery, ActionUartOpen, ActionUartClose, ActionEnCfg, ActionEntm})
        serial->setVisible(!ANetwork);
}

void TfrmMain::ClearDevsAndGrid()
{
    FDevList->Clear();
    cxVerticalGridParams->ClearRows();
    // The management bar goes with the selection summary row; it comes back with that row.
    RzToolbar5->setVisible(false);
}

void TfrmMain::DoNewDev(TDevice *ADev)
{
    FDevList->DoNewDev(ADev);
}

void TfrmMain::ShowSelectedDevsHint()
{
    cxLabelISelectedDevsHint->setText(FISend ? FISend->GetDevsCaption() : QString());
}

void TfrmMain::ActionSearchExecute()
{
    // One search at a time, and none while another exchange runs (the action is disabled then).
    if (!FParams || FParams->IsBusy())
        return;
    // A mistyped address must not turn into a broadcast.
    if (QString bad; !FSearchBar->SearchToValid(&bad)) {
        FMainLog->AddWarn(QStringLiteral("%1: %2").arg(GetResStr(resSearchToBad), bad));
        return;
    }
    // The rows and the grid's editors show the devices the search is about to free: they go
    // first. The devices that answer come back through DoNewDev during the search's wait.
    ClearDevsAndGrid();
    FParams->Search(SearchPauseMs, {}, {});
    ShowSelectedDevsHint();
    ShowReadProgress();
}

void TfrmMain::ApplySearchParam()
{
    const TrUdpTrxParam param = FSearchBar->UdpTrxParam();
    if (IniSearch) {
        IniSearch->SetSearchWord(param._sSearchWord);
        IniSearch->SetSearchPort(param._iSearchPort);
        IniSearch->SetSearchTo(FSearchBar->SearchToEdit()->text());
    }
    if (FISend)
        FISend->SetTrxParam(&param);
}

void TfrmMain::ApplyUartParam()
{
    const TrOpenCom param = FSerialBar->OpenComParam();
    if (FISend)
        FISend->SetTrxParam(&param);
}

void TfrmMain::ActionUartOpenExecute()
{
    if (!FISend)
        return;
    ApplyUartParam();
    if (FISend->SetIsActive(true))
        FUartButton->setDefaultAction(ActionUartClose);
    else
        DropDownSerialBar(); // the port control has logged why; let the user correct the settings
    UpdateActions();
}

void TfrmMain::ActionUartCloseExecute()
{
    if (FISend && FISend->SetIsActive(false)) {
        FUartButton->setDefaultAction(ActionUartOpen);
        DropDownSerialBar();
    }
    UpdateActions();
}

void TfrmMain::DropDownSerialBar()
{
    if (FUartButton->isVisible())
        FSerialMenu->popup(FUartButton->mapToGlobal(QPoint(0, FUartButton->height())));
}

void TfrmMain::UpdateActions()
{
    const bool active = FISend && FISend->GetIsActive();
    QAction *uartAction = active ? ActionUartClose : ActionUartOpen;
    if (FUartButton->defaultAction() != uartAction)
        FUartButton->setDefaultAction(uartAction);
    // A press inside a running exchange would put its bytes between that exchange's bytes.
    const bool idle = !IsExchanging();
    for (QAction *serial : {ActionUartQuery, ActionEnCfg, ActionEntm})
        serial->setEnabled(active && idle);
    RzToolbar5->setEnabled(idle);
    const bool ticked = FISend && dynamic_cast<TUdpTrx *>(FISend) && FISend->GetDevices().SelectedCount() > 0;
    ActionFwUpTicked->setEnabled(ticked);
    ActionSearch->setEnabled(idle);
    FConsole->SetExchangeRunning(!idle);
    FParamIo->UpdateActions(idle);
    const QString link = LinkStatusText();
    if (FStatusLink->text() != link)
        FStatusLink->setText(link);
}

QString TfrmMain::LinkStatusText() const
{
    if (!FISend)
        return QString();
    if (dynamic_cast<TUdpTrx *>(FISend)) {
        const TDevices &devs = FISend->GetDevices();
        return GetResStr(resStatusModules).arg(devs.Count()).arg(devs.SelectedCount());
    }
    if (!FISend->GetIsActive())
        return GetResStr(resStatusClosed);
    const TrOpenCom param = FSerialBar->OpenComParam();
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromLocal8Bit(param.sComName))
        .arg(param.BaudRate)
        .arg(LineSettingsText(param));
}

void TfrmMain::StartReadStatus(TDevice *ADev)
{
    FReadDoneTimer.stop();
    FReadOrders = &ADev->Orders();
    FReadOrdersLife = ADev->Orders().LifeWatch();
    FsReadMac = ADev->DsMac();
}

void TfrmMain::ShowReadProgress()
{
    if (!FReadOrders)
        return;
    if (FReadOrdersLife.expired()) {
        // A search freed the device: its read has no tally to give.
        FReadOrders = nullptr;
        FReadDoneTimer.stop();
        SetLiveText(FStatusRead, nullptr);
        return;
    }
    const TrReadTally tally(*FReadOrders);
    if (tally.iSent > 0 && tally.iReplied() == tally.iSent && FReadDoneTimer.isActive()) {
        FinishReadStatus();
        return;
    }
    SetLiveText(FStatusRead, [replied = tally.iReplied(), sent = tally.iSent] {
        return GetResStr(resStatusReading).arg(replied).arg(sent);
    });
}

void TfrmMain::FinishReadStatus()
{
    FReadDoneTimer.stop();
    if (!FReadOrders || FReadOrdersLife.expired()) {
        ShowReadProgress();
        return;
    }
    const TrReadTally tally(*FReadOrders);
    FReadOrders = nullptr;
    const auto counts = [tally] {
        return GetResStr(resStatusRead).arg(tally.iAnswered).arg(tally.iFailed).arg(tally.iSilent());
    };
    // Silence from the module has a few usual causes; a first user meets them all.
    const bool silent = tally.iSent > 0 && tally.iReplied() == 0;
    // What the colours of the grid's rows mean, for those the read left.
    const auto legend = [tally] {
        QStringList colours;
        if (tally.iSilent() > 0)
            colours << GetResStr(resLegendWaiting);
        if (tally.iFailed > 0)
            colours << GetResStr(resLegendFailed);
        return colours.isEmpty() ? QString() : QStringLiteral(" (") + colours.join(QStringLiteral(", ")) + QLatin1Char(')');
    };
    SetLiveText(FStatusRead, [this, counts, silent, legend] {
        return counts() + (silent ? QStringLiteral(": ") + NoReplyCause() : QString()) + legend();
    });
    if (FMainLog) {
        FMainLog->AddHint(GetResStr(resReadSummary).arg(FsReadMac, counts()));
        if (silent)
            FMainLog->AddWarn(NoReplyCause());
    }
}

QString TfrmMain::NoReplyCause() const
{
    if (dynamic_cast<TUdpTrx *>(FISend))
        return GetResStr(resNoReplyNetwork);
    // The button that switches the state, by the caption it has now.
    return GetResStr(resNoReplySerial).arg(ActionEnCfg->text());
}

bool TfrmMain::IsExchanging() const
{
    return FParams && FParams->IsBusy();
}

void TfrmMain::ShowUIDebugView()
{
    if (!FfrmView)
        FfrmView = std::make_unique<TfrmView>(this);
    FfrmView->show();
    FfrmView->raise();
}

void TfrmMain::TranslationChanged()
{
    // The captions of the window's components are bound to their texts where they are made;
    // the grid's come from its rows and the catalogue.
    cxVerticalGridParams->Recaption();
    ShowSelectedDevsHint();
    // The status bar's link text is ours: it follows at once, not at the next idle update.
    FStatusLink->setText(LinkStatusText());
}

// ---------------------------------------------------------------------------------------------
// Reading and writing parameters

void TfrmMain::ActionUartQueryExecute()
{
    if (FISend)
        QueryDevParams(FISend->GetCurrentDev());
}

void TfrmMain::QueryDevParams(TDevice *ADev)
{
    if (!ADev || !FParams)
        return;
    OpenCatalogueIfMissing();
    TParamGrid *grid = cxVerticalGridParams;
    const TOrders *orders = &ADev->Orders();
    // The grid takes no edits while its rows wait for the read; a read that takes over from this
    // one disables it again as its rows are built.
    const bool started = FParams->QueryDevParams(
        ADev,
        [this, grid](TDevice *ADevice) {
            // The orders are rebuilt: the rows of the old ones go, also when the catalogue fails
            // now; the grid stays enabled for the read that comes next.
            QVector<TrCatgRecord> catgs;
            try {
                catgs = DataModuleSql->Catgs();
            } catch (...) {
                grid->ClearRows();
                throw;
            }
            grid->setEnabled(false);
            grid->CreateGridByDev(ADevice, catgs);
            FParamIo->GridRebuilt();
            StartReadStatus(ADevice);
            return true;
        },
        [this](const TQueryOrder &AOrder) { return MarkWaitingRow(AOrder); },
        [this, grid, orders](bool AbDone) {
            grid->setEnabled(true);
            // A read stopped by a newer one leaves the status to that one.
            if (AbDone && FReadOrders == orders && !FReadOrdersLife.expired()) {
                FReadDoneTimer.start();
                ShowReadProgress();
            }
        });
    // The status line counts the commands on their way from the start.
    if (started)
        ShowReadProgress();
}

bool TfrmMain::MarkWaitingRow(const TQueryOrder &AOrder)
{
    TParamGrid *grid = cxVerticalGridParams;
    const QString &word = AOrder.sCmdWord();
    TGridRow *row = grid->GridRowByName(TQueryOrder::GetCmdRowName(word));
    if (!row || grid->GetsCmdWordByGridRow(row) != word || !grid->GetCmdRowVisiable(row))
        return false;
    grid->SetRowContentStyle(row, grid->cxStyleWaitQueryResult());
    return true;
}

void TfrmMain::QueryCatgCmds(TGridRow *ACatgRow)
{
    TParamGrid *grid = cxVerticalGridParams;
    if (!FParams || !ACatgRow)
        return;
    QStringList words;
    for (const TGridRow *row : grid->Rows())
        if (row->IsUnder(ACatgRow))
            words << grid->GetsCmdWordByGridRow(row);
    // Opened during another exchange, the category is read when that has ended.
    FParams->QueryCmdsWhenIdle(words, [this](const TQueryOrder &AOrder) { return MarkWaitingRow(AOrder); });
    // The commands of the category count into the tally of the read still being followed.
    if (FReadOrders && FReadDoneTimer.isActive()) {
        FReadDoneTimer.start();
        ShowReadProgress();
    }
}

void TfrmMain::DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder)
{
    ShowRcvQuery(ADev, AOrder);
    // The tally comes after the row's own line: the read's summary is the last line of the read.
    if (FReadOrders == &ADev->Orders() && !FReadOrdersLife.expired()) {
        if (FReadDoneTimer.isActive())
            FReadDoneTimer.start();
        ShowReadProgress();
    }
}

void TfrmMain::ShowRcvQuery(TDevice *ADev, TQueryOrder *AOrder)
{
    TParamGrid *grid = cxVerticalGridParams;
    // Only the row that shows this device's order: the grid may show another device by now.
    TGridRow *row = grid->GridRowByName(TQueryOrder::GetCmdRowName(AOrder->sCmdWord()));
    if (!grid->RowShowsOrder(row, *AOrder))
        return;
    grid->FocusRow(row);
    const QString line = QStringLiteral("%1-%2-[%3]");
    const TrGridStyle *style = &grid->cxStyleWaitQueryResult();
    switch (AOrder->OrderStatus()) {
    case osUnExecuted:
        style = &grid->cxStyleUnExecuted();
        break;
    case osFailure:
        FMainLog->AddWarn(line.arg(GetResStr(resQueryFail), ADev->DsMac(), AOrder->sCmdWord()));
        style = &grid->cxStyleQueryResultFailure();
        break;
    case osSuccess:
        FMainLog->AddOk(line.arg(GetResStr(resQuerySuccess), ADev->DsMac(), AOrder->sCmdWord()));
        style = &grid->cxStyleQueryResultSuccess();
        break;
    case osWaitResult:
        break;
    }
    grid->SetRowContentStyle(row, *style);
    grid->ShowRowValues(row); // the session made the values read current
    FParamIo->OrdersChanged();
}

void TfrmMain::DoRcvSave(TDevice *ADev, TSaveOrder *AOrder)
{
    const QString line = QStringLiteral("%1-%2-[%3]");
    if (AOrder->OrderStatus() == osFailure) {
        FMainLog->AddWarn(line.arg(GetResStr(resSetFail), ADev->DsMac(), AOrder->sCmdWord()));
        // A refused value left in the parameters would go out again with the next edit of the
        // row: the command shown returns to the values last read and shows the failure.
        TParamGrid *grid = cxVerticalGridParams;
        TGridRow *row = grid->GridRowByName(TQueryOrder::GetCmdRowName(AOrder->sCmdWord()));
        if (row && TSaveOrder::EncodeToSend(AOrder->sCmdWord(), grid->GetsParamsByGridRow(row)) ==
                       AOrder->sToSendText()) {
            for (int i = 0; i < row->EditorCount(); ++i)
                if (TOdrParam *param = row->Editor(i)->Param())
                    param->SetiCurrent(0);
            grid->ShowRowValues(row);
            grid->SetRowContentStyle(row, grid->cxStyleQueryResultFailure());
        }
    } else if (AOrder->OrderStatus() == osSuccess) {
        FMainLog->AddOk(line.arg(GetResStr(resSetSuccess), ADev->DsMac(), AOrder->sCmdWord()));
        FParamIo->OrdersChanged();
    }
}

void TfrmMain::GridEditValueChanged(TGridRow *ARow, int AiEditor, const QString &AsValue)
{
    if (!ARow || ARow->Kind() != rkCommand || AiEditor < 0 || AiEditor >= ARow->EditorCount())
        return;
    TGridEditor *editor = ARow->Editor(AiEditor);
    TOdrParam *param = editor->Param();
    if (!param)
        return;
    // A value that reaches no module, or would reach it as something else, must not look
    // applied: it is not taken, the editor shows again what it showed before, and the refusal is
    // shown where it was typed as well as in the log.
    const TrUnsendable unsendable = FindUnsendable(AsValue);
    if (const TResString *refused = unsendable ? &resValueUnsendable : WriteRefusal()) {
        const auto line = [caption = editor->sCaption(), cmd = param->sParamOwnCmd(), AsValue, refused,
                           character = unsendable ? unsendable.sName() : QString()] {
            const QString why = GetResStr(*refused);
            return GetResStr(resEditNotSent).arg(caption, cmd, AsValue, character.isEmpty() ? why : why.arg(character));
        };
        FMainLog->AddWarn(line());
        SetLiveText(FStatusNote, line);
        if (QWidget *typed = editor->EditWidget())
            QToolTip::showText(typed->mapToGlobal(QPoint(0, typed->height())), PlainToolTip(line()), typed);
        editor->ShowValue();
        return;
    }
    // A ticked module whose address is not its own alone: the session logs why.
    if (!FParams->MayWriteTicked()) {
        editor->ShowValue();
        return;
    }
    SetLiveText(FStatusNote, nullptr);
    editor->SetValue(AsValue); // the parameter's changed value, and its value from now on
    FMainLog->AddHint(QStringLiteral("%1[%2]:%3 -> %4")
                          .arg(editor->sCaption(), param->sParamOwnCmd(), param->GetParamValue(0),
                               param->GetParamValue(1)));
    FParams->WriteCmd(param->sParamOwnCmd(), cxVerticalGridParams->GetsParamsByGridRow(ARow));
}

const TResString *TfrmMain::WriteRefusal() const
{
    if (!FParams)
        return &resRefuseNoConnection;
    if (FISend->GetDevices().SelectedCount() == 0)
        return &resRefuseNoneTicked;
    if (FParams->IsBusy())
        return &resRefuseBusy;
    return nullptr;
}

void TfrmMain::ManageButtonClick(TManageCmd ACmd)
{
    if (!FParams)
        return;
    // The question only when the reset can go: during an exchange it is refused as any command is.
    if (ACmd == mcClear && !IsExchanging()) {
        const bool network = dynamic_cast<TUdpTrx *>(FISend) != nullptr;
        const QString question =
            network ? GetResStr(resConfirmFactoryTicked).arg(FISend->GetDevices().SelectedCount())
                    : GetResStr(resConfirmFactorySerial).arg(QString::fromLocal8Bit(FSerialBar->OpenComParam().sComName));
        // The question runs an event loop: the session or its transport may have gone meanwhile.
        if (!ConfirmFactory(question) || !FParams)
            return;
    }
    const QVector<TDevice *> ticked = FParams->TickedDevs();
    if (FParams->ManageDevs(ACmd) && ACmd == mcClear)
        FactoryReset(ticked);
}

void TfrmMain::FactoryReset(const QVector<TDevice *> &ADevs)
{
    // The values read before are gone from the modules: the rows of the device shown no longer
    // say what it holds, and an export leaves them out until they are read again.
    TDevice *shown = FISend ? FISend->GetCurrentDev() : nullptr;
    if (shown && ADevs.contains(shown)) {
        cxVerticalGridParams->ShowUnconfirmed(NoteFactoryReset(shown));
        FParamIo->OrdersChanged();
    }
}

void TfrmMain::ShowSummary(const std::function<QString()> &AText)
{
    FMainLog->AddHint(AText());
    SetLiveText(FStatusRead, AText);
}

bool TfrmMain::ConfirmFactory(const QString &AsQuestion)
{
    QMessageBox box(QMessageBox::Warning, GetResStr(resCptFactory), AsQuestion, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ConfirmFactory"));
    box.setTextFormat(Qt::PlainText); // module names come from the modules
    QPushButton *yes = box.addButton(GetResStr(resConfirmYes), QMessageBox::YesRole);
    QPushButton *no = box.addButton(GetResStr(resConfirmNo), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void TfrmMain::WriteAndVerify()
{
    TParamGrid *grid = cxVerticalGridParams;
    TDevice *shown = FISend ? FISend->GetCurrentDev() : nullptr;
    if (!FParams || !shown)
        return;
    // The rows of the device shown with a value the user entered (typed, picked) that no read has
    // confirmed since. A save answered OK does not count: only the read-back shows that a module
    // holds it. A row never read shows the catalogue's default, which nobody asked to write.
    QVector<QPair<QString, QString>> cmds;
    for (TGridRow *row : grid->Rows()) {
        const QString word = grid->GetsCmdWordByGridRow(row);
        const TQueryOrder *order = shown->Orders().FindQueryCmd(word);
        if (row->Kind() != rkCommand || !order || !grid->RowShowsOrder(row, *order))
            continue;
        for (int i = 0; i < row->EditorCount(); ++i) {
            const TOdrParam *param = row->Editor(i)->Param();
            if (param && param->iCurrent() == 1) {
                cmds.append({word, grid->GetsParamsByGridRow(row)});
                break;
            }
        }
    }
    if (cmds.isEmpty()) {
        FMainLog->AddHint(GetResStr(resVerifyNothing));
        return;
    }
    grid->setEnabled(false);
    const auto end = [this, grid](const QVector<TrReadBack> &AResults, bool AbDone) {
        grid->setEnabled(true);
        if (!AbDone)
            FMainLog->AddWarn(GetResStr(resVerifyStopped));
        QSet<const TDevice *> devs;
        int taken = 0, silent = 0;
        for (const TrReadBack &result : AResults) {
            devs.insert(result.Dev);
            // Taken, or not read back because something newer stopped the check before: that
            // says nothing about the module.
            const bool unanswered = result.ReadStatus == osUnExecuted || result.ReadStatus == osWaitResult;
            taken += result.bTaken() ? 1 : 0;
            silent += !result.bTaken() && unanswered ? 1 : 0;
            if (result.bTaken() || (unanswered && !AbDone))
                continue;
            const QString read = result.ReadStatus == osSuccess ? result.Values.join(QLatin1Char(','))
                                                                : GetResStr(resOutTime);
            FMainLog->AddWarn(QStringLiteral("%1-%2-[%3]: %4 -> %5")
                                  .arg(GetResStr(resSetNotTaken), result.Dev->DsMac(), result.sCmdWord,
                                       result.sWritten, read));
            if (TGridRow *row = grid->GridRowByName(TQueryOrder::GetCmdRowName(result.sCmdWord)))
                grid->SetRowContentStyle(row, grid->cxStyleQueryResultFailure());
        }
        grid->viewport()->update();
        ShowSummary([values = int(AResults.size()), modules = int(devs.size()), taken, silent] {
            return GetResStr(resVerifySummary)
                .arg(values)
                .arg(modules)
                .arg(taken)
                .arg(values - taken - silent)
                .arg(silent);
        });
    };
    const bool started = WriteAndReadBack(*FParams, cmds, VerifyWaitMs, end);
    if (!started)
        grid->setEnabled(true);
}

void TfrmMain::ActionEnCfgExecute()
{
    if (FParams)
        FParams->EnterCfgState();
}

void TfrmMain::DevRestoreFactory(TDevice *ADev)
{
    if (!FParams || !ADev || !FISend)
        return;
    const QString mac = ADev->DsMac();
    if (!IsExchanging() && !ConfirmFactory(GetResStr(resConfirmFactoryOne).arg(ADev->DsName(), mac)))
        return;
    // A search during the question frees the devices: the module is found again by its MAC.
    TDevice *dev = FISend ? FISend->GetDevices().GetDevByMac(mac) : nullptr;
    if (!FParams || !dev)
        FMainLog->AddWarn(GetResStr(resFactoryNotSent).arg(mac, GetResStr(resRefuseNoConnection)));
    else if (FParams->IsBusy())
        FMainLog->AddWarn(GetResStr(resFactoryNotSent).arg(mac, GetResStr(resRefuseBusyRetry)));
    else if (FParams->RestoreFactory(dev)) // a refusal for the module's address is told by the session
        FactoryReset({dev});
}

void TfrmMain::ActionEntmExecute()
{
    if (FParams)
        FParams->ExitCfgState();
}
