// The main window's components: the tool bar with its actions and drop-down bars, the device
// list, the parameter area with its management bar, and the log with the command console.

#include "app/uMain.h"

#include "app/uAppError.h"
#include "app/uConsole.h"
#include "app/uDevList.h"
#include "app/uLangMenu.h"
#include "app/uParamGrid.h"
#include "app/uParamIo.h"
#include "app/uRichEditBox.h"
#include "app/uSearchBar.h"
#include "app/uSerialBar.h"
#include "settings/uIniFwUp.h"
#include "settings/uLanguageRes.h"

#include <QActionGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// The smallest size a splitter leaves to the region it resizes.
constexpr int SplitterMinSize = 80;
constexpr int SplitterWidth = 5;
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

} // namespace

template <class... TArgs> auto TfrmMain::Guarded(void (TfrmMain::*AHandler)(TArgs...))
{
    return [this, AHandler](TArgs... AArgs) { RunGuarded([&] { (this->*AHandler)(AArgs...); }); };
}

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
    FStatusLink = new QLabel(statusBar());
    FStatusLink->setObjectName(QStringLiteral("StatusLink"));
    FStatusRead = new QLabel(statusBar());
    FStatusRead->setObjectName(QStringLiteral("StatusRead"));
    FStatusNote = new QLabel(statusBar());
    FStatusNote->setObjectName(QStringLiteral("StatusNote"));
    for (QLabel *label : {FStatusLink, FStatusRead, FStatusNote}) {
        label->setTextFormat(Qt::PlainText); // port names and MACs come from outside
        statusBar()->addWidget(label);
    }
}

void TfrmMain::CreateDevList()
{
    auto *layout = new QVBoxLayout(cxGroupBoxDevs);
    FDevList = new TDevList(cxGroupBoxDevs);
    layout->addWidget(FDevList);
    FDevList->HideCardsOnLeaving(cxGroupBoxDevs);
    FDevList->OnQueryDevParams = Guarded(&TfrmMain::QueryDevParams);
    FDevList->OnFwUp = Guarded(&TfrmMain::DevFwUp);
    FDevList->OnRestoreFactory = Guarded(&TfrmMain::DevRestoreFactory);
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

    // The tool bar's actions: name, caption, whether it stays down, icon, and the handler its
    // trigger runs (none: another part of the window handles it).
    constexpr QStyle::StandardPixmap NoIcon = QStyle::SP_CustomBase;
    static constexpr struct
    {
        QAction *TfrmMain::*Field;
        const char *sName;
        const char *sCaption;
        bool bCheckable;
        QStyle::StandardPixmap Icon;
        void (TfrmMain::*Execute)();
    } actions[] = {
        {&TfrmMain::ActionUseUdp, "ActionUseUdp", "通过网络操作", true, NoIcon, &TfrmMain::ActionUseUdpExecute},
        {&TfrmMain::ActionUseUart, "ActionUseUart", "通过串口操作", true, NoIcon, &TfrmMain::ActionUseUartExecute},
        {&TfrmMain::ActionSearch, "ActionSearch", "刷新设备列表", false, QStyle::SP_BrowserReload,
         &TfrmMain::ActionSearchExecute},
        {&TfrmMain::ActionUartOpen, "ActionUartOpen", "打开串口", false, QStyle::SP_MediaPlay,
         &TfrmMain::ActionUartOpenExecute},
        {&TfrmMain::ActionUartClose, "ActionUartClose", "关闭串口", false, QStyle::SP_MediaStop,
         &TfrmMain::ActionUartCloseExecute},
        {&TfrmMain::ActionEnCfg, "ActionEnCfg", "进入配置状态", false, QStyle::SP_ArrowForward,
         &TfrmMain::ActionEnCfgExecute},
        {&TfrmMain::ActionUartQuery, "ActionUartQuery", "读取参数", false, QStyle::SP_FileDialogContentsView,
         &TfrmMain::ActionUartQueryExecute},
        {&TfrmMain::ActionEntm, "ActionEntm", "退出配置状态", false, QStyle::SP_ArrowBack, &TfrmMain::ActionEntmExecute},
        {&TfrmMain::ActionSetAll, "ActionSetAll", "设置所有", false, NoIcon, nullptr},
        {&TfrmMain::ActionFwUp, "ActionFwUp", "手动固件升级", true, NoIcon, &TfrmMain::ActionFwUpExecute},
        {&TfrmMain::ActionFwUpTicked, "ActionFwUpTicked", "升级勾选的模块", false, QStyle::SP_ArrowUp,
         &TfrmMain::ActionFwUpTickedExecute},
        {&TfrmMain::ActionUIDebug, "dxBarLargeButtonUIDebug", "UI debug", false, NoIcon, &TfrmMain::ShowUIDebugView},
        {&TfrmMain::ActionSetCare, "ActionSetCare", "指令集维护", false, NoIcon, nullptr},
        {&TfrmMain::ActionParamsIE, "ActionParamsIE", "参数导入导出", true, NoIcon, nullptr},
        {&TfrmMain::ActionExport, "ActionExport", "导出", true, QStyle::SP_DialogSaveButton, nullptr},
        {&TfrmMain::ActionImport, "ActionImport", "导入", true, QStyle::SP_DialogOpenButton, nullptr},
        {&TfrmMain::ActionSoftCfg, "ActionSoftCfg", "软件设置", false, NoIcon, nullptr},
        {&TfrmMain::ActionLanguage, "dxBarLargeButtonLang", "语言", false, QStyle::SP_MessageBoxInformation, nullptr},
    };
    for (const auto &def : actions) {
        QAction *action = NewAction(QString::fromLatin1(def.sName), QString::fromUtf8(def.sCaption), def.bCheckable);
        if (def.Icon != NoIcon)
            action->setIcon(style()->standardIcon(def.Icon));
        this->*def.Field = action;
    }
    ActionSetAll->setVisible(false);
    FTrxModeGroup = new QActionGroup(this);
    FTrxModeGroup->addAction(ActionUseUdp);
    FTrxModeGroup->addAction(ActionUseUart);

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
    beginGroup(ActionFwUpTicked);
    bar->addAction(ActionFwUpTicked);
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

    for (const auto &def : actions)
        if (def.Execute)
            connect(this->*def.Field, &QAction::triggered, this, Guarded(def.Execute));
    connect(FSearchBar, &TSearchBar::Changed, this, Guarded(&TfrmMain::ApplySearchParam));
    connect(FSearchBar, &TSearchBar::PortRefused, this, [this](const QString &AsWhy) { FMainLog->AddWarn(AsWhy); });
    connect(FSerialBar, &TSerialBar::Changed, this, Guarded(&TfrmMain::ApplyUartParam));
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
        connect(button, &QPushButton::clicked, this, [this, cmd] { Guarded(&TfrmMain::ManageButtonClick)(cmd); });
        manage->addWidget(button, b.iLine, column[b.iLine]++);
        if (button->objectName() == QLatin1String("cxButtonMAC"))
            cxButtonMAC = button;
        if (button->objectName() == QLatin1String("cxButtonS")) {
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
        }
    }
    // The plain write goes with each edit; this one writes the changed rows again and proves them.
    cxButtonWriteVerify = new QPushButton(GetResStr(resCptWriteVerify), RzToolbar5);
    cxButtonWriteVerify->setObjectName(QStringLiteral("cxButtonWriteVerify"));
    cxButtonWriteVerify->setMinimumWidth(97);
    connect(cxButtonWriteVerify, &QPushButton::clicked, this, Guarded(&TfrmMain::WriteAndVerify));
    manage->addWidget(cxButtonWriteVerify, 1, column[1]++);
    // The firmware campaign for the ticked modules, as in the tool bar (network operation only).
    cxButtonFwUpTicked = new QPushButton(GetResStr(resCptFwCampaign), RzToolbar5);
    cxButtonFwUpTicked->setObjectName(QStringLiteral("cxButtonFwUpTicked"));
    cxButtonFwUpTicked->setMinimumWidth(97);
    connect(cxButtonFwUpTicked, &QPushButton::clicked, ActionFwUpTicked, &QAction::trigger);
    connect(ActionFwUpTicked, &QAction::enabledChanged, cxButtonFwUpTicked, &QWidget::setEnabled);
    manage->addWidget(cxButtonFwUpTicked, 1, column[1]++);
    paramsLayout->addWidget(RzToolbar5);
    RzToolbar5->setVisible(false);
    connect(cxVerticalGridParams, &TParamGrid::ManageBarVisible, RzToolbar5, &QWidget::setVisible);
    connect(cxVerticalGridParams, &TParamGrid::ParamAreaCaptionChanged, cxGroupBoxParams, &QGroupBox::setTitle);
    connect(cxVerticalGridParams, &TParamGrid::EditValueChanged, this, Guarded(&TfrmMain::GridEditValueChanged));
    connect(cxVerticalGridParams, &TParamGrid::CatgRowExpanded, this, Guarded(&TfrmMain::QueryCatgCmds));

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
                            [this] { return FParams.get(); }, this);
    connect(FParamIo, &TParamIo::Hint, this, [this](const QString &AsText) { FMainLog->AddHint(AsText); });
    connect(FParamIo, &TParamIo::Warn, this, [this](const QString &AsText) { FMainLog->AddWarn(AsText); });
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

    FConsole = new TConsole(cxRichEditSend, sendButton, ActionSend, cxButtonClear, [this] { return FParams.get(); },
                            this);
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
