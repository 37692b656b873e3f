// The main window's components: the tool bar with its actions and drop-down bars, the device
// list, the parameter area with its management bar, and the log with the command console.

#include "app/uMain.h"

#include "app/uAppError.h"
#include "app/uConsole.h"
#include "app/uDevList.h"
#include "app/uLangMenu.h"
#include "app/uParamGrid.h"
#include "app/uParamIo.h"
#include "app/uResText.h"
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
#include <QMouseEvent>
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

#include <algorithm>
#include <numeric>

namespace {

// The smallest size a splitter leaves to the region it resizes.
constexpr int SplitterMinSize = 80;
// The handle width shared by the three splitters made here: the main one, the export one under the
// grid and the log one.
constexpr int SplitterWidth = 5;
// The device list's width at the start; it is given as much again when it comes back into view.
constexpr int DevListWidth = 408;
// The title is set in the language shown now and again by KeepTranslated; ACaption is captured by
// reference, so callers pass the named resource strings and not a temporary.
QGroupBox *NewGroup(const QString &AsName, const TResString &ACaption, QWidget *AParent)
{
    auto *group = new QGroupBox(AParent);
    group->setObjectName(AsName);
    KeepTranslated(group, [group, &ACaption] { group->setTitle(GetResStr(ACaption)); });
    return group;
}

// A click outside an open drop-down bar closes it; one on the main part of the tool button the
// bar belongs to ("Open", "Search") does what that button does as well, so that the user's first
// click is not lost on closing the bar.
class TClickThrough : public QObject
{
public:
    // The filter is a child of the menu, so Qt deletes it with the menu. It watches the menu
    // because an open pop-up menu receives the mouse presses made outside it.
    TClickThrough(QMenu *AMenu, QToolButton *AButton) : QObject(AMenu), FMenu(AMenu), FButton(AButton)
    {
        AMenu->installEventFilter(this);
    }

protected:
    // Returning false lets the menu handle the press as usual, which for a click outside it means
    // closing. Returning true stops the menu from seeing the press at all.
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::MouseButtonPress)
            return false;
        const auto *press = static_cast<QMouseEvent *>(AEvent);
        const QPoint global = press->globalPosition().toPoint();
        // Right and middle clicks, and any click inside the menu, go to the menu unchanged.
        if (press->button() != Qt::LeftButton || FMenu->rect().contains(FMenu->mapFromGlobal(global)))
            return false;
        const QPoint local = FButton->mapFromGlobal(global);
        // The width of the arrow part of a MenuButtonPopup button. For example, on a button 60
        // pixels wide with a 14-pixel indicator, presses from x = 46 on fall on the arrow, which
        // only toggles the menu, so they are left to it.
        const int arrow = FButton->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, FButton);
        QAction *action = FButton->defaultAction();
        // Only a press on the button's main part counts, and only while it has an enabled default
        // action and is shown. Otherwise a click would close the bar and do nothing else, as for
        // any menu.
        if (!FButton->rect().contains(local) || local.x() >= FButton->width() - arrow || !action ||
            !action->isEnabled() || !FButton->isVisible())
            return false;
        // The menu is hidden first, so the action runs with the bar already closed. The press is
        // then consumed so the menu does not process it a second time.
        FMenu->hide();
        action->trigger();
        return true;
    }

private:
    QMenu *FMenu;
    QToolButton *FButton;
};

// QSplitter's handle 0 is never shown, so the named handles are 1 to count() - 1. Handle i lies
// between widget i - 1 and widget i.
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
    // The base class lays out first; only then are the widths read back and rebalanced. Hidden
    // regions are left out of the count and the total.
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
        // With fewer than two regions shown there is nothing to balance, and the division below
        // would have no sensible divisor.
        if (shown < 2)
            return;
        // This is the even share of the shown width. For example, with widths {408, 200, 440},
        // total is 1048 and share is 349.
        const int share = total / shown;
        bool changed = false;
        for (int i = 0; i < count(); ++i) {
            // A side region shrinks only if it is wider than both the centre and the share. In the
            // example, the list gives 59 and the centre becomes 259; then the log gives 91,
            // because 440 is still above 259, and the result is {349, 350, 349}. The centre grows
            // as the loop runs, so later regions are compared against its new width.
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

// The returned lambda takes the handler's own parameter list by value. This lets it be connected
// to a Qt signal of that signature or stored as a device-list callback. RunGuarded receives a
// lambda that captures those arguments by reference.
template <class... TArgs> auto TfrmMain::Guarded(void (TfrmMain::*AHandler)(TArgs...))
{
    return [this, AHandler](TArgs... AArgs) { RunGuarded([&] { (this->*AHandler)(AArgs...); }); };
}

// Each action is a child of the window, and its object name is the one the rest of the tool looks
// it up by. Checkable actions stay down when triggered.
QAction *TfrmMain::NewAction(const QString &AsName, const TResString &ACaption, bool AbCheckable)
{
    auto *action = new QAction(this);
    action->setObjectName(AsName);
    KeepText(action, ACaption);
    action->setCheckable(AbCheckable);
    return action;
}

// The tool bar is built first because the device list, the parameter area and the log area all
// connect to its actions. These are ActionUIDebug, ActionFwUpTicked, ActionExport and
// ActionImport.
void TfrmMain::CreateComponents()
{
    // The starting width of 1327 is the same figure the splitter sizes below are computed from.
    resize(1327, 644);
    CreateToolBar();

    FMainSplitter = new TMainSplitter(this);
    FMainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    FMainSplitter->setHandleWidth(SplitterWidth);
    // The device list of the network way of operation fills this group.
    cxGroupBoxDevs = NewGroup(QStringLiteral("cxGroupBoxDevs"), resCptcxGroupBoxDevs, FMainSplitter);
    // CreateDevList fills cxGroupBoxDevs, so the group has to exist before it is called.
    CreateDevList();
    FMainSplitter->addWidget(cxGroupBoxDevs);
    // The order of addWidget fixes the indices: 0 is the device list, 1 the parameter area and 2
    // the log. TMainSplitter's centre index and GiveDevListRoom both rely on this order.
    FMainSplitter->addWidget(CreateParamsArea());
    FMainSplitter->addWidget(CreateLogArea());
    // Dragging resizes; neither side region can be collapsed or re-opened by a click.
    for (int i = 0; i < FMainSplitter->count(); ++i) {
        FMainSplitter->widget(i)->setMinimumWidth(SplitterMinSize);
        FMainSplitter->setCollapsible(i, false);
    }
    // Handle 1 separates the list from the parameters, and handle 2 separates the parameters from
    // the log.
    NameHandle(FMainSplitter, 1, QStringLiteral("cxSplitter1"));
    NameHandle(FMainSplitter, 2, QStringLiteral("cxSplitter3"));
    // Only the parameter area has a stretch factor, so the splitter gives it any extra width when
    // the window grows.
    FMainSplitter->setStretchFactor(1, 1);
    // These are the start widths: 408 for the list, 1327 - 408 - 440 = 479 for the parameters, and
    // 440 for the log.
    FMainSplitter->setSizes({DevListWidth, 1327 - DevListWidth - 440, 440});
    setCentralWidget(FMainSplitter);

    // The status bar has a fixed height of 20 and no size grip.
    statusBar()->setFixedHeight(20);
    statusBar()->setSizeGripEnabled(false);
    FStatusLink = new QLabel(statusBar());
    FStatusLink->setObjectName(QStringLiteral("StatusLink"));
    FStatusRead = new QLabel(statusBar());
    FStatusRead->setObjectName(QStringLiteral("StatusRead"));
    FStatusNote = new QLabel(statusBar());
    FStatusNote->setObjectName(QStringLiteral("StatusNote"));
    // The labels sit left to right in this order: the link, the read in progress, and the note.
    for (QLabel *label : {FStatusLink, FStatusRead, FStatusNote}) {
        label->setTextFormat(Qt::PlainText); // port names and MACs come from outside
        statusBar()->addWidget(label);
    }
}

void TfrmMain::GiveDevListRoom()
{
    // The list was hidden while the window was laid out (the window starts in serial operation):
    // the splitter then leaves it its smallest width, and names and columns would be cut off.
    QList<int> widths = FMainSplitter->sizes();
    // QSplitter reports 0 for a hidden widget, so the total is the width of the regions on screen.
    const int total = std::accumulate(widths.cbegin(), widths.cend(), 0);
    // At most a third of the total is wanted. For example, with a total of 1000 the list wants
    // min(408, 333) = 333; from its smallest width of 80, that takes 253 pixels from the parameter
    // area.
    const int want = std::min(DevListWidth, total / 3);
    // This only ever widens the list. A list the user has already made wider keeps its width.
    if (widths.at(0) >= want)
        return;
    // The width comes from the parameter area alone; the log keeps its own width.
    widths[1] -= want - widths.at(0);
    widths[0] = want;
    FMainSplitter->setSizes(widths);
}

void TfrmMain::CreateDevList()
{
    auto *layout = new QVBoxLayout(cxGroupBoxDevs);
    FDevList = new TDevList(cxGroupBoxDevs);
    layout->addWidget(FDevList);
    FDevList->HideCardsOnLeaving(cxGroupBoxDevs);
    // Through Guarded, an error raised by a device card's query, upgrade or factory button goes to
    // the log instead of ending the callback's caller.
    FDevList->OnQueryDevParams = Guarded(&TfrmMain::QueryDevParams);
    FDevList->OnFwUp = Guarded(&TfrmMain::DevFwUp);
    FDevList->OnRestoreFactory = Guarded(&TfrmMain::DevRestoreFactory);
    // A change of the ticked devices updates both the grid's device row and the import hint that
    // names them.
    FDevList->OnSelectionChanged = [this] {
        cxVerticalGridParams->UpdateDevsRow();
        ShowSelectedDevsHint();
    };
    // The find box's debug switch (the tool bar exists by now).
    connect(FDevList, &TDevList::DebugModeSwitched, ActionUIDebug, &QAction::setVisible);
}

void TfrmMain::CreateToolBar()
{
    // The tool bar cannot be moved or floated. Its toggle action is disabled, so the window's
    // context menu cannot hide it either.
    dxBarManager1BarMain = new QToolBar(this);
    KeepTranslated(dxBarManager1BarMain,
                   [bar = dxBarManager1BarMain] { bar->setWindowTitle(GetResStr(resCptToolBar)); });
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
    // A table of pointers to members lets one loop create every action and store it in its field.
    // The table order is not the order on the tool bar; that is set further down.
    static constexpr struct
    {
        QAction *TfrmMain::*Field;
        const char *sName;
        const TResString *Caption;
        bool bCheckable;
        QStyle::StandardPixmap Icon;
        void (TfrmMain::*Execute)();
    } actions[] = {
        {&TfrmMain::ActionUseUdp, "ActionUseUdp", &resCptActionUseUdp, true, NoIcon, &TfrmMain::ActionUseUdpExecute},
        {&TfrmMain::ActionUseUart, "ActionUseUart", &resCptActionUseUart, true, NoIcon, &TfrmMain::ActionUseUartExecute},
        {&TfrmMain::ActionSearch, "ActionSearch", &resCptActionSearch, false, QStyle::SP_BrowserReload,
         &TfrmMain::ActionSearchExecute},
        {&TfrmMain::ActionUartOpen, "ActionUartOpen", &resCptActionUartOpen, false, QStyle::SP_MediaPlay,
         &TfrmMain::ActionUartOpenExecute},
        {&TfrmMain::ActionUartClose, "ActionUartClose", &resCptActionUartClose, false, QStyle::SP_MediaStop,
         &TfrmMain::ActionUartCloseExecute},
        {&TfrmMain::ActionEnCfg, "ActionEnCfg", &resCptActionEnCfg, false, QStyle::SP_ArrowForward,
         &TfrmMain::ActionEnCfgExecute},
        {&TfrmMain::ActionUartQuery, "ActionUartQuery", &resCptActionUartQuery, false, QStyle::SP_FileDialogContentsView,
         &TfrmMain::ActionUartQueryExecute},
        {&TfrmMain::ActionEntm, "ActionEntm", &resCptActionEntm, false, QStyle::SP_ArrowBack, &TfrmMain::ActionEntmExecute},
        {&TfrmMain::ActionSetAll, "ActionSetAll", &resCptActionSetAll, false, NoIcon, nullptr},
        {&TfrmMain::ActionFwUp, "ActionFwUp", &resCptActionFwUp, true, NoIcon, &TfrmMain::ActionFwUpExecute},
        {&TfrmMain::ActionFwUpTicked, "ActionFwUpTicked", &resCptFwCampaign, false, QStyle::SP_ArrowUp,
         &TfrmMain::ActionFwUpTickedExecute},
        {&TfrmMain::ActionUIDebug, "dxBarLargeButtonUIDebug", &resCptUIDebug, false, NoIcon, &TfrmMain::ShowUIDebugView},
        {&TfrmMain::ActionSetCare, "ActionSetCare", &resCptActionSetCare, false, NoIcon, nullptr},
        {&TfrmMain::ActionParamsIE, "ActionParamsIE", &resCptActionParamsIE, true, NoIcon, nullptr},
        {&TfrmMain::ActionExport, "ActionExport", &resCptActionExport, true, QStyle::SP_DialogSaveButton, nullptr},
        {&TfrmMain::ActionImport, "ActionImport", &resCptActionImport, true, QStyle::SP_DialogOpenButton, nullptr},
        {&TfrmMain::ActionSoftCfg, "ActionSoftCfg", &resCptActionSoftCfg, false, NoIcon, nullptr},
        {&TfrmMain::ActionLanguage, "dxBarLargeButtonLang", &resCptdxBarLargeButtonLang, false, QStyle::SP_MessageBoxInformation, nullptr},
    };
    for (const auto &def : actions) {
        QAction *action = NewAction(QString::fromLatin1(def.sName), *def.Caption, def.bCheckable);
        // NoIcon uses SP_CustomBase only as a marker. Actions that carry it show text alone.
        if (def.Icon != NoIcon)
            action->setIcon(style()->standardIcon(def.Icon));
        // The new action is stored in the member the table entry names, for example ActionSearch.
        this->*def.Field = action;
    }
    // Because the separator made by beginGroup follows the item's visibility, hiding ActionSetAll
    // also hides the separator in front of it.
    ActionSetAll->setVisible(false);
    // A QActionGroup is exclusive by default, so ticking the network mode unticks the serial one
    // and the other way round.
    FTrxModeGroup = new QActionGroup(this);
    FTrxModeGroup->addAction(ActionUseUdp);
    FTrxModeGroup->addAction(ActionUseUart);

    QToolBar *bar = dxBarManager1BarMain;
    // The action is added first so the tool bar makes its button. In MenuButtonPopup mode the main
    // part triggers the action and the arrow opens the drop-down bar.
    const auto dropDown = [bar](QAction *AAction, QMenu *AMenu) {
        bar->addAction(AAction);
        auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(AAction));
        button->setMenu(AMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        new TClickThrough(AMenu, button);
        return button;
    };
    // The panel is put into the menu through a QWidgetAction, which takes ownership of the panel
    // widget.
    const auto menuOf = [this](QWidget *APanel, const QString &AsName) {
        auto *menu = new QMenu(this);
        menu->setObjectName(AsName);
        auto *panel = new QWidgetAction(menu);
        panel->setDefaultWidget(APanel);
        // The menu keeps the panel's size from when it was added: after a language switch the
        // panel's captions have other widths, so it is added again.
        KeepTranslated(menu, [menu, panel] {
            // Removing the panel and adding it again makes the menu measure it anew with the
            // translated captions.
            menu->removeAction(panel);
            menu->addAction(panel);
        });
        return menu;
    };

    // A separator starts the group of the item after it and shows only while that item does.
    const auto beginGroup = [bar](QAction *AItem) {
        // The separator starts in the item's current state and then follows every change of it.
        // For example, ActionUIDebug and its separator appear together when debug mode is switched
        // on.
        QAction *separator = bar->addSeparator();
        separator->setVisible(AItem->isVisible());
        connect(AItem, &QAction::visibleChanged, separator,
                [separator, AItem] { separator->setVisible(AItem->isVisible()); });
    };

    // The tool bar order is the two mode actions; then the group of Search, Open, EnCfg, UartQuery
    // and Entm; then the campaign; then one group each for SetAll, FwUp, UIDebug, SetCare and
    // ParamsIE. Export, Import, the software settings and the language drop-down follow in
    // ParamsIE's group.
    bar->addAction(ActionUseUdp);
    bar->addAction(ActionUseUart);
    beginGroup(ActionSearch);
    FSearchBar = new TSearchBar(this);
    FSearchMenu = menuOf(FSearchBar, QStringLiteral("SearchBarMenu"));
    dropDown(ActionSearch, FSearchMenu)->setObjectName(QStringLiteral("dxBarLargeButtonSearch"));
    FSerialBar = new TSerialBar(this);
    FSerialMenu = menuOf(FSerialBar, QStringLiteral("SerialBarMenu"));
    // The serial button is kept in a field because UpdateActions makes it follow the port's state.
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
    auto *merge = new QLabel(softCfg);
    KeepText(merge, resCptSoftCfgMerge);
    softCfgForm->addRow(merge);
    // There are three labelled edits, each 60 pixels wide, under the merge caption. None of them
    // is read here.
    for (const TResString *caption : {&resCptSoftCfgCount, &resCptSoftCfgBytes, &resCptSoftCfgDelay}) {
        auto *edit = new QLineEdit(softCfg);
        edit->setFixedWidth(60);
        auto *label = new QLabel(softCfg);
        KeepText(label, *caption);
        softCfgForm->addRow(label, edit);
    }
    dropDown(ActionSoftCfg, menuOf(softCfg, QStringLiteral("SoftCfgMenu")));
    FLanguageMenu = new QMenu(this);
    FLanguageMenu->setObjectName(QStringLiteral("LanguageMenu"));
    FLanguageButton = dropDown(ActionLanguage, FLanguageMenu);
    FLanguageButton->setObjectName(QStringLiteral("dxBarLargeButtonLangButton"));
    // InstantPopup overrides the MenuButtonPopup set by dropDown, so a click anywhere on the
    // language button opens its menu.
    FLanguageButton->setPopupMode(QToolButton::InstantPopup);
    // FsProgramDir is read here, so it must already hold the program directory when
    // CreateComponents runs.
    FLangMenu = new TLangMenu(FLanguageMenu, ActionLanguage, FsProgramDir, this);

    // Handlers are connected only after every action exists, and only for table entries that have
    // one. Each handler is wrapped by Guarded, and the connection uses the window as context.
    for (const auto &def : actions)
        if (def.Execute)
            connect(this->*def.Field, &QAction::triggered, this, Guarded(def.Execute));
    connect(FSearchBar, &TSearchBar::Changed, this, Guarded(&TfrmMain::ApplySearchParam));
    // A port the search bar refuses is reported in the log as a warning.
    connect(FSearchBar, &TSearchBar::PortRefused, this, [this](const QString &AsWhy) { FMainLog->AddWarn(AsWhy); });
    connect(FSerialBar, &TSerialBar::Changed, this, Guarded(&TfrmMain::ApplyUartParam));
}

QWidget *TfrmMain::CreateParamsArea()
{
    auto *centre = new QWidget(this);
    auto *centreLayout = new QVBoxLayout(centre);
    centreLayout->setContentsMargins(0, 0, 0, 0);

    // Its caption is the grid's (it tells the export mode), in every language.
    cxGroupBoxParams = new QGroupBox(GetResStr(resParamArea), centre);
    cxGroupBoxParams->setObjectName(QStringLiteral("cxGroupBoxParams"));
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
        const TResString *Caption;
        TManageCmd Cmd;
        int iLine;
    } buttons[] = {
        {"cxButtonS", &resCptSave, mcSave, 0},           {"cxButtonZ", &resCptRestart, mcRestart, 0},
        {"cxButtonRELD", &resCptFactory, mcClear, 0}, {"cxButtonMAC", &resCptQueryMac, mcMac, 0},
        {"cxButtonVER", &resCptQueryVer, mcVersion, 1},
    };
    int column[2] = {0, 0};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(RzToolbar5);
        KeepText(button, *b.Caption);
        button->setObjectName(QString::fromUtf8(b.sName));
        button->setFixedWidth(97);
        // The command is copied so that each button's lambda keeps its own value.
        const TManageCmd cmd = b.Cmd;
        connect(button, &QPushButton::clicked, this, [this, cmd] { Guarded(&TfrmMain::ManageButtonClick)(cmd); });
        manage->addWidget(button, b.iLine, column[b.iLine]++);
        // The MAC button is found by its object name and kept in a field.
        if (button->objectName() == QLatin1String("cxButtonMAC"))
            cxButtonMAC = button;
        // The save button is drawn in bold; it is the only one treated this way.
        if (button->objectName() == QLatin1String("cxButtonS")) {
            QFont bold = button->font();
            bold.setBold(true);
            button->setFont(bold);
        }
    }
    // The plain write goes with each edit; this one writes the changed rows again and proves them.
    cxButtonWriteVerify = new QPushButton(RzToolbar5);
    KeepText(cxButtonWriteVerify, resCptWriteVerify);
    cxButtonWriteVerify->setObjectName(QStringLiteral("cxButtonWriteVerify"));
    cxButtonWriteVerify->setMinimumWidth(97);
    connect(cxButtonWriteVerify, &QPushButton::clicked, this, Guarded(&TfrmMain::WriteAndVerify));
    manage->addWidget(cxButtonWriteVerify, 1, column[1]++);
    // The firmware campaign for the ticked modules, as in the tool bar (network operation only).
    cxButtonFwUpTicked = new QPushButton(RzToolbar5);
    KeepText(cxButtonFwUpTicked, resCptFwCampaign);
    cxButtonFwUpTicked->setObjectName(QStringLiteral("cxButtonFwUpTicked"));
    cxButtonFwUpTicked->setMinimumWidth(97);
    // The button fires the campaign action and takes on the action's enabled state each time that
    // state changes.
    connect(cxButtonFwUpTicked, &QPushButton::clicked, ActionFwUpTicked, &QAction::trigger);
    connect(ActionFwUpTicked, &QAction::enabledChanged, cxButtonFwUpTicked, &QWidget::setEnabled);
    manage->addWidget(cxButtonFwUpTicked, 1, column[1]++);
    paramsLayout->addWidget(RzToolbar5);
    RzToolbar5->setVisible(false);
    connect(cxVerticalGridParams, &TParamGrid::ManageBarVisible, RzToolbar5, &QWidget::setVisible);
    connect(cxVerticalGridParams, &TParamGrid::ParamAreaCaptionChanged, cxGroupBoxParams, &QGroupBox::setTitle);
    // Committed edits and opened category rows reach their handlers through Guarded. An error they
    // raise is therefore logged rather than propagated into the grid's signal.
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
    cxGroupBoxImport = NewGroup(QStringLiteral("cxGroupBoxImport"), resCptActionImport, paramsOrImport);
    paramsOrImportLayout->addWidget(cxGroupBoxImport, 1);
    cxGroupBoxExport = NewGroup(QStringLiteral("cxGroupBoxExport"), resCptActionExport, exportSplit);
    cxLabelISelectedDevsHint = new QLabel(cxGroupBoxImport);
    cxLabelISelectedDevsHint->setObjectName(QStringLiteral("cxLabelISelectedDevsHint"));
    cxLabelISelectedDevsHint->setTextFormat(Qt::PlainText); // the MACs in it come from the modules
    cxLabelISelectedDevsHint->setWordWrap(true);
    // The import hint is drawn in bold red.
    QPalette hintPalette = cxLabelISelectedDevsHint->palette();
    hintPalette.setColor(QPalette::WindowText, Qt::red);
    cxLabelISelectedDevsHint->setPalette(hintPalette);
    QFont hintFont = cxLabelISelectedDevsHint->font();
    hintFont.setBold(true);
    cxLabelISelectedDevsHint->setFont(hintFont);
    exportSplit->addWidget(paramsOrImport);
    exportSplit->addWidget(cxGroupBoxExport);
    cxGroupBoxExport->setMinimumHeight(SplitterMinSize);
    // Neither pane can be collapsed. The stretch factor sends extra height to the top pane, and
    // the split starts at 400 over 234.
    exportSplit->setCollapsible(0, false);
    exportSplit->setCollapsible(1, false);
    exportSplit->setStretchFactor(0, 1);
    exportSplit->setSizes({400, 234});
    NameHandle(exportSplit, 1, QStringLiteral("cxSplitter2"));
    centreLayout->addWidget(exportSplit, 1);
    // TParamIo gets a getter for the session rather than the session itself. FParams is made and
    // dropped with the transceiver, and the getter returns whatever session exists at call time,
    // or nullptr when there is none.
    FParamIo = new TParamIo({cxVerticalGridParams, cxGroupBoxParams, cxGroupBoxImport, cxGroupBoxExport,
                             exportSplit->handle(1), cxLabelISelectedDevsHint, ActionExport, ActionImport},
                            [this] { return FParams.get(); }, this);
    // An import, export or verify summary goes through ShowSummary. It arrives as a function so
    // that the text can be built in the language shown when it is displayed.
    connect(FParamIo, &TParamIo::Summary, this, [this](const std::function<QString()> &AText) { ShowSummary(AText); });
    connect(FParamIo, &TParamIo::Warn, this, [this](const QString &AsText) { FMainLog->AddWarn(AsText); });
    return centre;
}

QWidget *TfrmMain::CreateLogArea()
{
    cxGroupBoxLog = NewGroup(QStringLiteral("cxGroupBoxLog"), resCptLog, this);
    auto *layout = new QVBoxLayout(cxGroupBoxLog);
    auto *split = new QSplitter(Qt::Vertical, cxGroupBoxLog);
    split->setObjectName(QStringLiteral("LogSplitter"));
    split->setHandleWidth(SplitterWidth);

    cxRichEditLog = new TRichEditBox(split);
    cxRichEditLog->setObjectName(QStringLiteral("cxRichEditLog"));
    cxRichEditLog->setMinimumHeight(SplitterMinSize);
    // Ctrl+Delete clears the log. Because of the WidgetShortcut context, it works only while the
    // log has focus.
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
    // The send box uses a 21-pixel font.
    sendFont.setPixelSize(21);
    cxRichEditSend->setFont(sendFont);
    consoleLayout->addWidget(cxRichEditSend, 1);
    auto *sendBar = new QHBoxLayout;
    ActionSend = NewAction(QStringLiteral("ActionSend"), resCptActionSend);
    // Ctrl+Return triggers the send. The send button carries the action as its default action.
    ActionSend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    auto *sendButton = new QToolButton(console);
    sendButton->setObjectName(QStringLiteral("cxButtonSend"));
    sendButton->setDefaultAction(ActionSend);
    sendButton->setFixedWidth(115);
    cxButtonClear = new QPushButton(console);
    KeepText(cxButtonClear, resCptClear);
    cxButtonClear->setObjectName(QStringLiteral("cxButtonClear"));
    cxButtonClear->setFixedWidth(75);
    sendBar->addWidget(sendButton);
    sendBar->addWidget(cxButtonClear);
    sendBar->addStretch(1);
    consoleLayout->addLayout(sendBar);

    // The console gets the same kind of session getter as TParamIo, so it always uses the current
    // transceiver's session.
    FConsole = new TConsole(cxRichEditSend, sendButton, ActionSend, cxButtonClear, [this] { return FParams.get(); },
                            this);
    // The console can switch debug mode too, in the same way as the device list's find box, and it
    // shows or hides the UI debug action.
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
