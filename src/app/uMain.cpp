#include "app/uMain.h"

#include "app/uAppError.h"
#include "app/uConsole.h"
#include "app/uDevList.h"
#include "app/uFrmDevFwUp.h"
#include "app/uFrmView.h"
#include "app/uLangMenu.h"
#include "app/uParamIo.h"
#include "fwup/uFwUpSvr.h"
#include "model/uDmSql.h"
#include "settings/uIniFwUp.h"
#include "settings/uIniOpt.h"
#include "settings/uIniSearch.h"
#include "settings/uLanguageRes.h"
#include "app/uParamGrid.h"
#include "support/uProFun.h"
#include "app/uRichEditBox.h"
#include "app/uSearchBar.h"
#include "app/uSerialBar.h"
#include "app/uSoftCfg.h"
#include "transport/uUartTrx.h"
#include "transport/uUdpTrx.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <functional>

namespace {

// The smallest size a splitter leaves to the region it resizes.
constexpr int SplitterMinSize = 80;
constexpr int SplitterWidth = 5;
// How often the update handlers run while the window is idle.
constexpr int IdleIntervalMs = 100;
// How long a search waits for the modules' replies.
constexpr int SearchPauseMs = 500;

QGroupBox *NewGroup(const QString &AsName, const QString &AsCaption, QWidget *AParent)
{
    auto *group = new QGroupBox(AsCaption, AParent);
    group->setObjectName(AsName);
    return group;
}

void NameHandle(QSplitter *ASplitter, int AiIndex, const QString &AsName)
{
    ASplitter->handle(AiIndex)->setObjectName(AsName);
}

// The splitter of the device list, the parameter area and the log. A change of the window's width
// goes to the parameter area; on a narrow window the list and the log give way too, so that
// neither is left wider than the parameter area.
class TMainSplitter : public QSplitter
{
public:
    explicit TMainSplitter(QWidget *AParent) : QSplitter(Qt::Horizontal, AParent) {}

protected:
    void resizeEvent(QResizeEvent *AEvent) override
    {
        QSplitter::resizeEvent(AEvent);
        QList<int> widths = sizes();
        constexpr int Centre = 1;
        int shown = 0;
        int total = 0;
        for (int i = 0; i < count(); ++i) {
            if (widget(i)->isHidden())
                continue;
            ++shown;
            total += widths.at(i);
        }
        if (shown < 2)
            return;
        const int share = total / shown;
        bool changed = false;
        for (int i = 0; i < count(); ++i) {
            if (i == Centre || widget(i)->isHidden() || widths.at(i) <= widths.at(Centre) || widths.at(i) <= share)
                continue;
            widths[Centre] += widths.at(i) - share;
            widths[i] = share;
            changed = true;
        }
        if (changed)
            setSizes(widths);
    }
};

// Counts a pausing search of the window for as long as the scope lasts; AChanged runs when it
// starts and when it ends.
class TBusyScope
{
public:
    TBusyScope(int &AiBusy, std::function<void()> AChanged) : FiBusy(AiBusy), FChanged(std::move(AChanged))
    {
        ++FiBusy;
        FChanged();
    }
    ~TBusyScope()
    {
        --FiBusy;
        FChanged();
    }
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;

private:
    int &FiBusy;
    std::function<void()> FChanged;
};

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
// Components

QAction *TfrmMain::NewAction(const QString &AsName, const QString &AsCaption, bool AbCheckable)
{
    auto *action = new QAction(AsCaption, this);
    action->setObjectName(AsName);
    action->setCheckable(AbCheckable);
    return action;
}

void TfrmMain::CreateComponents()
{
    resize(1327, 644);
    CreateToolBar();

    FMainSplitter = new TMainSplitter(this);
    FMainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    FMainSplitter->setHandleWidth(SplitterWidth);
    // The device list of the network way of operation fills this group.
    cxGroupBoxDevs = NewGroup(QStringLiteral("cxGroupBoxDevs"), QStringLiteral("设备列表"), FMainSplitter);
    CreateDevList();
    FMainSplitter->addWidget(cxGroupBoxDevs);
    FMainSplitter->addWidget(CreateParamsArea());
    FMainSplitter->addWidget(CreateLogArea());
    // Dragging resizes; neither side region can be collapsed or re-opened by a click.
    for (int i = 0; i < FMainSplitter->count(); ++i) {
        FMainSplitter->widget(i)->setMinimumWidth(SplitterMinSize);
        FMainSplitter->setCollapsible(i, false);
    }
    NameHandle(FMainSplitter, 1, QStringLiteral("cxSplitter1"));
    NameHandle(FMainSplitter, 2, QStringLiteral("cxSplitter3"));
    FMainSplitter->setStretchFactor(1, 1);
    FMainSplitter->setSizes({408, 1327 - 408 - 440, 440});
    setCentralWidget(FMainSplitter);

    statusBar()->setFixedHeight(20);
    statusBar()->setSizeGripEnabled(false);
}

void TfrmMain::CreateDevList()
{
    auto *layout = new QVBoxLayout(cxGroupBoxDevs);
    FDevList = new TDevList(cxGroupBoxDevs);
    layout->addWidget(FDevList);
    FDevList->HideCardsOnLeaving(cxGroupBoxDevs);
    FDevList->OnQueryDevParams = [this](TDevice *ADev) { RunGuarded([&] { QueryDevParams(ADev); }); };
    FDevList->OnFwUp = [this](TDevice *ADev) {
        RunGuarded([&] {
            OpenFwUpDialog(IniFwUp->FwUpPath(), ADev->DsMac(), ADev->BindPeerIP(), ADev->BindIP(), ADev->BindIndex());
        });
    };
    FDevList->OnRestoreFactory = [this](TDevice *ADev) {
        RunGuarded([&] {
            if (FParams)
                FParams->RestoreFactory(ADev);
        });
    };
    FDevList->OnSelectionChanged = [this] {
        cxVerticalGridParams->UpdateDevsRow();
        ShowSelectedDevsHint();
    };
    // The find box's debug switch (the tool bar exists by now).
    connect(FDevList, &TDevList::DebugModeSwitched, ActionUIDebug, &QAction::setVisible);
}

void TfrmMain::CreateToolBar()
{
    dxBarManager1BarMain = new QToolBar(QStringLiteral("Main"), this);
    dxBarManager1BarMain->setObjectName(QStringLiteral("dxBarManager1BarMain"));
    dxBarManager1BarMain->setMovable(false);
    dxBarManager1BarMain->setFloatable(false);
    dxBarManager1BarMain->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    dxBarManager1BarMain->setIconSize(QSize(32, 32));
    dxBarManager1BarMain->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, dxBarManager1BarMain);

    const auto icon = [this](QStyle::StandardPixmap APixmap) { return style()->standardIcon(APixmap); };

    ActionUseUdp = NewAction(QStringLiteral("ActionUseUdp"), QStringLiteral("通过网络操作"), true);
    ActionUseUart = NewAction(QStringLiteral("ActionUseUart"), QStringLiteral("通过串口操作"), true);
    FTrxModeGroup = new QActionGroup(this);
    FTrxModeGroup->addAction(ActionUseUdp);
    FTrxModeGroup->addAction(ActionUseUart);
    ActionSearch = NewAction(QStringLiteral("ActionSearch"), QStringLiteral("刷新设备列表"));
    ActionSearch->setIcon(icon(QStyle::SP_BrowserReload));
    ActionUartOpen = NewAction(QStringLiteral("ActionUartOpen"), QStringLiteral("打开串口"));
    ActionUartOpen->setIcon(icon(QStyle::SP_MediaPlay));
    ActionUartClose = NewAction(QStringLiteral("ActionUartClose"), QStringLiteral("关闭串口"));
    ActionUartClose->setIcon(icon(QStyle::SP_MediaStop));
    ActionEnCfg = NewAction(QStringLiteral("ActionEnCfg"), QStringLiteral("进入配置状态"));
    ActionEnCfg->setIcon(icon(QStyle::SP_ArrowForward));
    ActionUartQuery = NewAction(QStringLiteral("ActionUartQuery"), QStringLiteral("读取参数"));
    ActionUartQuery->setIcon(icon(QStyle::SP_FileDialogContentsView));
    ActionEntm = NewAction(QStringLiteral("ActionEntm"), QStringLiteral("退出配置状态"));
    ActionEntm->setIcon(icon(QStyle::SP_ArrowBack));
    ActionSetAll = NewAction(QStringLiteral("ActionSetAll"), QStringLiteral("设置所有"));
    ActionSetAll->setVisible(false);
    ActionFwUp = NewAction(QStringLiteral("ActionFwUp"), QStringLiteral("手动固件升级"), true);
    ActionUIDebug = NewAction(QStringLiteral("dxBarLargeButtonUIDebug"), QStringLiteral("UI debug"));
    ActionSetCare = NewAction(QStringLiteral("ActionSetCare"), QStringLiteral("指令集维护"));
    ActionParamsIE = NewAction(QStringLiteral("ActionParamsIE"), QStringLiteral("参数导入导出"), true);
    ActionExport = NewAction(QStringLiteral("ActionExport"), QStringLiteral("导出"), true);
    ActionExport->setIcon(icon(QStyle::SP_DialogSaveButton));
    ActionImport = NewAction(QStringLiteral("ActionImport"), QStringLiteral("导入"), true);
    ActionImport->setIcon(icon(QStyle::SP_DialogOpenButton));
    ActionSoftCfg = NewAction(QStringLiteral("ActionSoftCfg"), QStringLiteral("软件设置"));
    ActionLanguage = NewAction(QStringLiteral("dxBarLargeButtonLang"), QStringLiteral("语言"));
    ActionLanguage->setIcon(icon(QStyle::SP_MessageBoxInformation));

    QToolBar *bar = dxBarManager1BarMain;
    const auto dropDown = [bar](QAction *AAction, QMenu *AMenu) {
        bar->addAction(AAction);
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(AAction));
        button->setMenu(AMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        return button;
    };
    const auto menuOf = [this](QWidget *APanel, const QString &AsName) {
        auto *menu = new QMenu(this);
        menu->setObjectName(AsName);
        auto *panel = new QWidgetAction(menu);
        panel->setDefaultWidget(APanel);
        menu->addAction(panel);
        return menu;
    };

    // A separator starts the group of the item after it and shows only while that item does.
    const auto beginGroup = [bar](QAction *AItem) {
        QAction *separator = bar->addSeparator();
        separator->setVisible(AItem->isVisible());
        connect(AItem, &QAction::visibleChanged, separator,
                [separator, AItem] { separator->setVisible(AItem->isVisible()); });
    };

    bar->addAction(ActionUseUdp);
    bar->addAction(ActionUseUart);
    beginGroup(ActionSearch);
    FSearchBar = new TSearchBar(this);
    FSearchMenu = menuOf(FSearchBar, QStringLiteral("SearchBarMenu"));
    dropDown(ActionSearch, FSearchMenu)->setObjectName(QStringLiteral("dxBarLargeButtonSearch"));
    FSerialBar = new TSerialBar(this);
    FSerialMenu = menuOf(FSerialBar, QStringLiteral("SerialBarMenu"));
    FUartButton = dropDown(ActionUartOpen, FSerialMenu);
    FUartButton->setObjectName(QStringLiteral("dxBarLargeButtonUart"));
    bar->addAction(ActionEnCfg);
    bar->addAction(ActionUartQuery);
    bar->addAction(ActionEntm);
    for (QAction *item : {ActionSetAll, ActionFwUp, ActionUIDebug, ActionSetCare, ActionParamsIE}) {
        beginGroup(item);
        bar->addAction(item);
    }
    bar->addAction(ActionExport);
    bar->addAction(ActionImport);

    // The software settings: bound to no setting, as the AT limits are edited in Cfg.ini.
    auto *softCfg = new QWidget(this);
    auto *softCfgForm = new QFormLayout(softCfg);
    softCfgForm->addRow(new QLabel(QStringLiteral("AT指令合并发送"), softCfg));
    for (const QString &caption :
         {QStringLiteral("最大合并条数"), QStringLiteral("最长字节（Bytes）"), QStringLiteral("发送间隔（毫秒）")}) {
        auto *edit = new QLineEdit(softCfg);
        edit->setFixedWidth(60);
        softCfgForm->addRow(caption, edit);
    }
    dropDown(ActionSoftCfg, menuOf(softCfg, QStringLiteral("SoftCfgMenu")));
    FLanguageMenu = new QMenu(this);
    FLanguageMenu->setObjectName(QStringLiteral("LanguageMenu"));
    FLanguageButton = dropDown(ActionLanguage, FLanguageMenu);
    FLanguageButton->setObjectName(QStringLiteral("dxBarLargeButtonLangButton"));
    FLanguageButton->setPopupMode(QToolButton::InstantPopup);
    FLangMenu = new TLangMenu(FLanguageMenu, ActionLanguage, FsProgramDir, this);

    connect(ActionUseUart, &QAction::triggered, this, [this] { RunGuarded([this] { UseTrx(false); }); });
    connect(ActionUseUdp, &QAction::triggered, this, [this] { RunGuarded([this] { UseTrx(true); }); });
    connect(ActionFwUp, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            OpenFwUpDialog(IniFwUp->FwUpPath(), IniFwUp->FwUpDevMac(), IniFwUp->FwUpDevIp(), IniFwUp->FwUpLoIp(), -1);
        });
    });
    connect(ActionSearch, &QAction::triggered, this, [this] { RunGuarded([this] { ActionSearchExecute(); }); });
    connect(ActionUartOpen, &QAction::triggered, this,
            [this] { RunGuarded([this] { ActionUartOpenExecute(); }); });
    connect(ActionUartClose, &QAction::triggered, this,
            [this] { RunGuarded([this] { ActionUartCloseExecute(); }); });
    connect(ActionEnCfg, &QAction::triggered, this, [this] { RunGuarded([this] { ActionEnCfgExecute(); }); });
    connect(ActionEntm, &QAction::triggered, this, [this] { RunGuarded([this] { ActionEntmExecute(); }); });
    connect(ActionUartQuery, &QAction::triggered, this,
            [this] { RunGuarded([this] { ActionUartQueryExecute(); }); });
    connect(ActionUIDebug, &QAction::triggered, this, [this] { RunGuarded([this] { ShowUIDebugView(); }); });
    connect(FSearchBar, &TSearchBar::Changed, this, [this] { RunGuarded([this] { ApplySearchParam(); }); });
    connect(FSerialBar, &TSerialBar::Changed, this, [this] { RunGuarded([this] { ApplyUartParam(); }); });
}

QWidget *TfrmMain::CreateParamsArea()
{
    auto *centre = new QWidget(this);
    auto *centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);

    cxGroupBoxParams = NewGroup(QStringLiteral("cxGroupBoxParams"), QStringLiteral("参数及操作区"), centre);
    auto *paramsLayout = new QVBoxLayout(cxGroupBoxParams);
    cxVerticalGridParams = new TParamGrid(cxGroupBoxParams);
    paramsLayout->addWidget(cxVerticalGridParams, 1);

    // The management bar: two lines of buttons, shown while a device is ticked.
    RzToolbar5 = new QWidget(cxGroupBoxParams);
    RzToolbar5->setObjectName(QStringLiteral("RzToolbar5"));
    auto *manage = new QGridLayout(RzToolbar5);
    manage->setContentsMargins(0, 0, 0, 0);
    manage->setAlignment(Qt::AlignLeft);
    const struct
    {
        const char *sName;
        const char *sCaption;
        TManageCmd Cmd;
        int iLine;
    } buttons[] = {
        {"cxButtonS", "保存", mcSave, 0},           {"cxButtonZ", "重启", mcRestart, 0},
        {"cxButtonRELD", "恢复出厂设置", mcClear, 0}, {"cxButtonMAC", "查MAC", mcMac, 0},
        {"cxButtonVER", "查版本号", mcVersion, 1},
    };
    int column[2] = {0, 0};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.sCaption), RzToolbar5);
        button->setObjectName(QString::fromUtf8(b.sName));
        button->setFixedWidth(97);
        const TManageCmd cmd = b.Cmd;
        connect(button, &QPushButton::clicked, this, [this, cmd] { RunGuarded([&] { ManageButtonClick(cmd); }); });
        manage->addWidget(button, b.iLine, column[b.iLine]++);
        if (button->objectName() == QLatin1String("cxButtonMAC"))
            cxButtonMAC = button;
        if (button->objectName() == QLatin1String("cxButtonS")) {
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
        }
    }
    paramsLayout->addWidget(RzToolbar5);
    RzToolbar5->setVisible(false);
    connect(cxVerticalGridParams, &TParamGrid::ManageBarVisible, RzToolbar5, &QWidget::setVisible);
    connect(cxVerticalGridParams, &TParamGrid::ParamAreaCaptionChanged, cxGroupBoxParams, &QGroupBox::setTitle);
    connect(cxVerticalGridParams, &TParamGrid::EditValueChanged, this, [this](TGridRow *ARow, int AiEditor) {
        RunGuarded([&] { GridEditValueChanged(ARow, AiEditor); });
    });
    connect(cxVerticalGridParams, &TParamGrid::CatgRowExpanded, this,
            [this](TGridRow *ARow) { RunGuarded([&] { QueryCatgCmds(ARow); }); });

    // Import and export, each shown only while its button is down: the import box takes the
    // grid's place, the export box docks below it.
    auto *exportSplit = new QSplitter(Qt::Vertical, centre);
    exportSplit->setObjectName(QStringLiteral("ExportSplitter"));
    exportSplit->setHandleWidth(SplitterWidth);
    auto *paramsOrImport = new QWidget(exportSplit);
    auto *paramsOrImportLayout = new QVBoxLayout(paramsOrImport);
    paramsOrImportLayout->setContentsMargins(0, 0, 0, 0);
    paramsOrImportLayout->addWidget(cxGroupBoxParams, 1);
    cxGroupBoxImport = NewGroup(QStringLiteral("cxGroupBoxImport"), QStringLiteral("导入"), paramsOrImport);
    paramsOrImportLayout->addWidget(cxGroupBoxImport, 1);
    cxGroupBoxExport = NewGroup(QStringLiteral("cxGroupBoxExport"), QStringLiteral("导出"), exportSplit);
    cxLabelISelectedDevsHint = new QLabel(cxGroupBoxImport);
    cxLabelISelectedDevsHint->setObjectName(QStringLiteral("cxLabelISelectedDevsHint"));
    cxLabelISelectedDevsHint->setTextFormat(Qt::PlainText); // the MACs in it come from the modules
    cxLabelISelectedDevsHint->setWordWrap(true);
    QPalette hintPalette = cxLabelISelectedDevsHint->palette();
    hintPalette.setColor(QPalette::WindowText, Qt::red);
    cxLabelISelectedDevsHint->setPalette(hintPalette);
    QFont hintFont = cxLabelISelectedDevsHint->font();
    hintFont.setBold(true);
    cxLabelISelectedDevsHint->setFont(hintFont);
    exportSplit->addWidget(paramsOrImport);
    exportSplit->addWidget(cxGroupBoxExport);
    cxGroupBoxExport->setMinimumHeight(SplitterMinSize);
    exportSplit->setCollapsible(0, false);
    exportSplit->setCollapsible(1, false);
    exportSplit->setStretchFactor(0, 1);
    exportSplit->setSizes({400, 234});
    NameHandle(exportSplit, 1, QStringLiteral("cxSplitter2"));
    centreLayout->addWidget(exportSplit, 1);
    FParamIo = new TParamIo({cxVerticalGridParams, cxGroupBoxParams, cxGroupBoxImport, cxGroupBoxExport,
                             exportSplit->handle(1), cxLabelISelectedDevsHint, ActionExport, ActionImport},
                            [this] { return FISend; }, this);
    return centre;
}

QWidget *TfrmMain::CreateLogArea()
{
    cxGroupBoxLog = NewGroup(QStringLiteral("cxGroupBoxLog"), QStringLiteral("LOG"), this);
    auto *layout = new QVBoxLayout(cxGroupBoxLog);
    auto *split = new QSplitter(Qt::Vertical, cxGroupBoxLog);
    split->setObjectName(QStringLiteral("LogSplitter"));
    split->setHandleWidth(SplitterWidth);

    cxRichEditLog = new TRichEditBox(split);
    cxRichEditLog->setObjectName(QStringLiteral("cxRichEditLog"));
    cxRichEditLog->setMinimumHeight(SplitterMinSize);
    auto *clearLog = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), cxRichEditLog);
    clearLog->setContext(Qt::WidgetShortcut);
    connect(clearLog, &QShortcut::activated, cxRichEditLog, &TRichEditBox::Clear);

    // The command console's send box and bar.
    auto *console = new QWidget(split);
    console->setMinimumHeight(SplitterMinSize);
    auto *consoleLayout = new QVBoxLayout(console);
    consoleLayout->setContentsMargins(0, 0, 0, 0);
    cxRichEditSend = new QPlainTextEdit(console);
    cxRichEditSend->setObjectName(QStringLiteral("cxRichEditSend"));
    QFont sendFont = cxRichEditSend->font();
    sendFont.setPixelSize(21);
    cxRichEditSend->setFont(sendFont);
    consoleLayout->addWidget(cxRichEditSend, 1);
    auto *sendBar = new QHBoxLayout;
    ActionSend = NewAction(QStringLiteral("ActionSend"), QStringLiteral("发送(Ctrl+Enter)"));
    ActionSend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    auto *sendButton = new QToolButton(console);
    sendButton->setObjectName(QStringLiteral("cxButtonSend"));
    sendButton->setDefaultAction(ActionSend);
    sendButton->setFixedWidth(115);
    cxButtonClear = new QPushButton(QStringLiteral("清空"), console);
    cxButtonClear->setObjectName(QStringLiteral("cxButtonClear"));
    cxButtonClear->setFixedWidth(75);
    sendBar->addWidget(sendButton);
    sendBar->addWidget(cxButtonClear);
    sendBar->addStretch(1);
    consoleLayout->addLayout(sendBar);

    FConsole = new TConsole(cxRichEditSend, sendButton, ActionSend, cxButtonClear, [this] { return FISend; }, this);
    connect(FConsole, &TConsole::DebugModeSwitched, ActionUIDebug, &QAction::setVisible);

    split->addWidget(cxRichEditLog);
    split->addWidget(console);
    split->setStretchFactor(0, 1);
    // The send box starts 76 pixels high above its bar; the log takes the rest.
    split->setSizes({1000, 76 + sendButton->sizeHint().height() + consoleLayout->spacing()});
    NameHandle(split, 1, QStringLiteral("cxSplitter4"));
    layout->addWidget(split);
    return cxGroupBoxLog;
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

TFrmDevFwUp *TfrmMain::OpenFwUpDialog(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                                      const QString &AsSvrIp, int32_t AiBindingIndex)
{
    auto *form = new TFrmDevFwUp(this, GetFwUpSubject(), FMainLog.get());
    FFwUpForms.append(form);
    form->ParamInit(AsFileName, AsMac, AsDevIp, AsSvrIp, AiBindingIndex);
    return form;
}

// ---------------------------------------------------------------------------------------------
// Way of operation, search and serial port

void TfrmMain::UseTrx(bool ANetwork)
{
    FParams.reset();
    if (FISend)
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
    ActionParamsIE->setChecked(false);

    cxGroupBoxDevs->setVisible(ANetwork);
    FMainSplitter->handle(1)->setVisible(ANetwork);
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
    if (!FISend)
        return;
    ActionSearch->setEnabled(false);
    const auto enable = qScopeGuard([this] { ActionSearch->setEnabled(true); });
    TBusyScope busy(FiSearching, [this] { UpdateActions(); });
    // The rows and the grid's editors show the devices the search is about to free: they go
    // first. The devices that answer come back through DoNewDev while the search waits.
    ClearDevsAndGrid();
    FISend->Search();
    ShowSelectedDevsHint();
    WaitMs(SearchPauseMs);
}

void TfrmMain::ApplySearchParam()
{
    const TrUdpTrxParam param = FSearchBar->UdpTrxParam();
    if (IniSearch) {
        IniSearch->SetSearchWord(param._sSearchWord);
        IniSearch->SetSearchPort(param._iSearchPort);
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
    FConsole->SetExchangeRunning(!idle);
    FParamIo->UpdateActions();
}

bool TfrmMain::IsExchanging() const
{
    return FiSearching > 0 || (FParams && FParams->IsBusy());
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
    const std::pair<QAction *, const TResString *> actions[] = {
        {ActionUseUdp, &resCptActionUseUdp},
        {ActionUseUart, &resCptActionUseUart},
        {ActionSearch, &resCptActionSearch},
        {ActionUartOpen, &resCptActionUartOpen},
        {ActionUartClose, &resCptActionUartClose},
        {ActionUartQuery, &resCptActionUartQuery},
        {ActionEnCfg, &resCptActionEnCfg},
        {ActionEntm, &resCptActionEntm},
        {ActionImport, &resCptActionImport},
        {ActionExport, &resCptActionExport},
        {FParamIo->ActionSaveFile(), &resCptActionSaveFile},
        {FParamIo->ActionLoadFile(), &resCptActionLoadFile},
        {ActionFwUp, &resCptActionFwUp},
        {ActionSend, &resCptActionSend},
        {ActionLanguage, &resCptdxBarLargeButtonLang},
    };
    for (const auto &[action, res] : actions)
        action->setText(GetResStr(*res));
    cxGroupBoxDevs->setTitle(GetResStr(resCptcxGroupBoxDevs));
    QTreeWidgetItem *header = FDevList->ListView()->headerItem();
    header->setText(TDevList::colSel, GetResStr(resCptLvDevSel));
    header->setText(TDevList::colIp, GetResStr(resCptLvDevIP));
    header->setText(TDevList::colName, GetResStr(resCptLvDevName));
    header->setText(TDevList::colMac, GetResStr(resCptLvDevMAC));
    header->setText(TDevList::colVer, GetResStr(resCptLvDevVer));
    FDevList->SelectAllButton()->setText(GetResStr(resCptSelectAll));
    FDevList->InvertButton()->setText(GetResStr(resCptSelectInvert));
    FDevList->AutoSingle()->setText(GetResStr(resCptAutoSingle));
    cxGroupBoxParams->setTitle(GetResStr(resParamArea));
    cxButtonClear->setText(GetResStr(resCptClear));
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
    TParamGrid *grid = cxVerticalGridParams;
    grid->setEnabled(false);
    const auto enable = qScopeGuard([grid] { grid->setEnabled(true); });
    FParams->QueryDevParams(
        ADev,
        [&](TDevice *ADevice) {
            grid->CreateGridByDev(ADevice, *DataModuleSql);
            return true;
        },
        [this](const TQueryOrder &AOrder) { return MarkWaitingRow(AOrder); });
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
    FParams->QueryCmds(words, [this](const TQueryOrder &AOrder) { return MarkWaitingRow(AOrder); });
}

void TfrmMain::DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder)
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
    grid->SetRowQueriedValues(row, *AOrder);
    grid->viewport()->update();
}

void TfrmMain::DoRcvSave(TDevice *ADev, TSaveOrder *AOrder)
{
    const QString line = QStringLiteral("%1-%2-[%3]");
    if (AOrder->OrderStatus() == osFailure) {
        FMainLog->AddWarn(line.arg(GetResStr(resSetFail), ADev->DsMac(), AOrder->sCmdWord()));
        // A refused value left in the row would go out again with the next edit of the row: the
        // row returns to the values last read and shows the failure.
        TParamGrid *grid = cxVerticalGridParams;
        TGridRow *row = grid->GridRowByName(TQueryOrder::GetCmdRowName(AOrder->sCmdWord()));
        if (row && TSaveOrder::EncodeToSend(AOrder->sCmdWord(), grid->GetsParamsByGridRow(row)) ==
                       AOrder->sToSendText()) {
            grid->ShowQueriedValues(row);
            grid->SetRowContentStyle(row, grid->cxStyleQueryResultFailure());
        }
    } else if (AOrder->OrderStatus() == osSuccess)
        FMainLog->AddOk(line.arg(GetResStr(resSetSuccess), ADev->DsMac(), AOrder->sCmdWord()));
}

void TfrmMain::GridEditValueChanged(TGridRow *ARow, int AiEditor)
{
    if (!ARow || ARow->Kind() != rkCommand || AiEditor < 0 || AiEditor >= ARow->EditorCount())
        return;
    const TGridEditor *editor = ARow->Editor(AiEditor);
    TOdrParam *param = editor->Param();
    if (!param)
        return;
    param->SetParamValue(1, editor->bHasValue() ? editor->sValue() : param->GetParamValue(0));
    FMainLog->AddHint(QStringLiteral("%1[%2]:%3 -> %4")
                          .arg(editor->sCaption(), param->sParamOwnCmd(), param->GetParamValue(0),
                               param->GetParamValue(1)));
    if (FParams)
        FParams->WriteCmd(param->sParamOwnCmd(), cxVerticalGridParams->GetsParamsByGridRow(ARow));
}

void TfrmMain::ManageButtonClick(TManageCmd ACmd)
{
    if (FParams)
        FParams->ManageDevs(ACmd);
}

void TfrmMain::ActionEnCfgExecute()
{
    if (FParams)
        FParams->EnterCfgState();
}

void TfrmMain::ActionEntmExecute()
{
    if (FParams)
        FParams->ExitCfgState();
}
