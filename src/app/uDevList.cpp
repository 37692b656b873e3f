#include "app/uDevList.h"

#include "app/uResText.h"
#include "model/uDevice.h"
#include "model/uOrder.h"
#include "session/uConsoleText.h"
#include "settings/uLanguageRes.h"
#include "support/uPublic.h"
#include "transport/uSendIntf.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {
constexpr int TickSize = 32;
constexpr int CardButtonSize = 48;
constexpr int HintPauseMs = 300;

QIcon TickIcon(bool AbTicked)
{
    QPixmap pm(TickSize, TickSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(7, 7, 18, 18), 3, 3);
    if (AbTicked) {
        p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(10, 16), QPointF(14, 21), QPointF(22, 10)}));
    }
    return QIcon(pm);
}

// ASCII letters only: the find box compares case-blind the way the module texts are written.
QString AsciiUpper(const QString &AsText)
{
    QString s = AsText;
    for (QChar &c : s)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return s;
}
} // namespace

TDevCard::TDevCard(QWidget *AParent) : QWidget(AParent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("DevCard"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(230.0 / 255.0);
    setAutoFillBackground(true);

    FCaption = new QLabel(this);
    FCaption->setTextFormat(Qt::PlainText);
    FCaption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QFont f = FCaption->font();
    f.setBold(true);
    f.setPixelSize(13);
    FCaption->setFont(f);
    FClose = new QToolButton(this);
    FClose->setAutoRaise(true);
    FClose->setText(QStringLiteral("×"));
    connect(FClose, &QToolButton::clicked, this, &TDevCard::CloseClicked);

    FText = new QLabel(this);
    FText->setTextFormat(Qt::PlainText);

    auto *buttons = new QHBoxLayout;
    const struct { const TResString *Hint; QStyle::StandardPixmap icon; } defs[btnCount] = {
        {&resCptActionUartQuery, QStyle::SP_BrowserReload},
        {&resCptCardSet, QStyle::SP_DialogApplyButton},
        {&resCptCardWeb, QStyle::SP_ComputerIcon},
        {&resCptFactory, QStyle::SP_DialogResetButton},
        {&resCptFwForm, QStyle::SP_ArrowUp},
    };
    for (int i = 0; i < btnCount; ++i) {
        auto *b = new QToolButton(this);
        b->setFixedSize(CardButtonSize, CardButtonSize);
        b->setIconSize(QSize(32, 32));
        b->setIcon(style()->standardIcon(defs[i].icon));
        const TResString &hint = *defs[i].Hint;
        KeepTranslated(b, [b, &hint] { b->setToolTip(GetResStr(hint)); });
        connect(b, &QToolButton::clicked, this, [this, i] { emit ButtonClicked(i); });
        buttons->addWidget(b);
        FButtons[i] = b;
    }
    FButtons[btnSet]->setVisible(false);

    auto *head = new QHBoxLayout;
    head->addWidget(FCaption, 1);
    head->addWidget(FClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(FText);
    layout->addLayout(buttons);
}

void TDevCard::leaveEvent(QEvent *AEvent)
{
    QWidget::leaveEvent(AEvent);
    emit PointerLeft();
}

QString TDevCard::Caption() const
{
    return FCaption->text();
}

QString TDevCard::Text() const
{
    return FText->text();
}

void TDevCard::SetContent(const QString &AsCaption, const QString &AsText)
{
    FCaption->setText(AsCaption);
    FText->setText(AsText);
    adjustSize();
}

TDevList::TDevList(QWidget *AParent) : QWidget(AParent)
{
    OnOpenUrl = [](const QUrl &AUrl) { QDesktopServices::openUrl(AUrl); };
    FTickIcons[0] = TickIcon(false);
    FTickIcons[1] = TickIcon(true);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("cxListViewDevs"));
    FList->setRootIsDecorated(false);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setIconSize(QSize(TickSize, TickSize));
    FList->setColumnCount(colCount);
    FList->setMouseTracking(true);
    QHeaderView *header = FList->header();
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(colName, QHeaderView::Stretch);
    // The user may widen the address columns.
    header->setSectionResizeMode(colIp, QHeaderView::Interactive);
    header->setSectionResizeMode(colMac, QHeaderView::Interactive);
    const int widths[colCount] = {38, 100, 0, 90, 60, 0};
    for (int c = 0; c < colCount; ++c)
        if (c != colName)
            header->resizeSection(c, widths[c]);
    KeepTranslated(FList, [this] {
        static constexpr const TResString *Headers[colCount] = {&resCptLvDevSel, &resCptLvDevIP,  &resCptLvDevName,
                                                                &resCptLvDevMAC, &resCptLvDevVer, &resCptLvDevOps};
        for (int c = 0; c < colCount; ++c)
            FList->headerItem()->setText(c, GetResStr(*Headers[c]));
        FitColumnsToTexts();
    });
    for (int c = colIp; c < colOp; ++c)
        FList->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    FList->viewport()->installEventFilter(this);
    connect(FList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *ACurrent) { RowStateChanged(ACurrent); });

    FSelectAll = new QPushButton(this);
    KeepText(FSelectAll, resCptSelectAll);
    FInvert = new QPushButton(this);
    KeepText(FInvert, resCptSelectInvert);
    FAutoSingle = new QCheckBox(this);
    KeepText(FAutoSingle, resCptAutoSingle);
    // What the box is for shows while it is empty, whole, and in the language of the window.
    FFind = new QLineEdit(this);
    KeepTranslated(FFind, [this] {
        FFind->setPlaceholderText(GetResStr(resCptFindDevice));
        FFind->setMinimumWidth(FFind->fontMetrics().horizontalAdvance(FFind->placeholderText()) + 16);
    });
    FFind->setObjectName(QStringLiteral("cxTextEditPos"));
    FFind->installEventFilter(this);
    connect(FSelectAll, &QPushButton::clicked, this, [this] { CheckAllDevs(1); });
    connect(FInvert, &QPushButton::clicked, this, [this] { CheckAllDevs(0); });
    connect(FFind, &QLineEdit::textChanged, this, [this](const QString &AsText) {
        if (AsText.isEmpty() || FList->topLevelItemCount() == 0)
            return;
        FList->clearSelection();
        FindFrom(0);
    });
    connect(FFind, &QLineEdit::returnPressed, this, [this] {
        if (FFind->text().isEmpty() || FList->topLevelItemCount() == 0)
            return;
        const int current = FList->indexOfTopLevelItem(FList->currentItem());
        FindFrom(current + 1);
    });
    connect(FFind, &QLineEdit::editingFinished, this, [this] {
        bool on = false;
        if (IsDebugSwitch(FFind->text(), on)) {
            DebugMode = on;
            emit DebugModeSwitched(on);
        }
    });

    auto *bar = new QHBoxLayout;
    bar->addWidget(FSelectAll);
    bar->addWidget(FInvert);
    bar->addWidget(FAutoSingle);
    bar->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FList, 1);
    layout->addLayout(bar);
    // On a line of its own: beside the buttons it would take their captions' room.
    layout->addWidget(FFind);

    FCard = new TDevCard(this);
    FCard->hide();
    connect(FCard, &TDevCard::ButtonClicked, this, &TDevList::CardButtonClicked);
    connect(FCard, &TDevCard::CloseClicked, this, &TDevList::CardCloseClicked);
    connect(FCard, &TDevCard::PointerLeft, this, &TDevList::PointerLeftCard);

    FHintTimer = new QTimer(this);
    FHintTimer->setSingleShot(true);
    FHintTimer->setInterval(HintPauseMs);
    connect(FHintTimer, &QTimer::timeout, this, [this] { DoHintAt(FHintPos); });
}

TDevList::~TDevList() = default;

void TDevList::DoNewDev(TDevice *ADev)
{
    if (!ADev)
        return;
    auto *item = new QTreeWidgetItem;
    item->setIcon(colSel, FTickIcons[0]);
    item->setData(colSel, RoleTicked, false);
    const QString texts[] = {ADev->DsIp(), ADev->DsName(), ADev->DsMac(), ADev->DsVer()};
    for (int c = colIp; c <= colVer; ++c) {
        item->setText(c, texts[c - colIp]);
        item->setTextAlignment(c, Qt::AlignCenter);
    }
    // A name or version longer than its column shows whole in the hint.
    item->setToolTip(colName, ADev->DsName());
    item->setToolTip(colVer, ADev->DsVer());
    // The device is kept with a watch, so a row never reaches a device the registry has freed.
    item->setData(colIp, Qt::UserRole, QVariant::fromValue(static_cast<void *>(ADev)));
    FRowDevs.push_back(ADev->LifeWatch());
    FList->addTopLevelItem(item);
    MarkSharedAddresses();
    FitColumnsToTexts();
    RowStateChanged(item);
}

void TDevList::MarkSharedAddresses()
{
    if (!FSend)
        return;
    const TDevices &devs = FSend->GetDevices();
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        const TDevice *dev = RowDevice(i);
        if (!dev)
            continue;
        // A module that shares its address, or whose MAC or address another sender names too, is
        // one the tool cannot tell apart: it is marked, the tooltip naming the others.
        QString text = dev->DsIp();
        QString tip;
        if (const QStringList others = devs.MacsSharingAddress(dev); !others.isEmpty()) {
            text = GetResStr(resDevSharedAddress).arg(dev->DsIp());
            tip = GetResStr(resDevSharedAddressTip).arg(others.join(QLatin1String(", ")));
        } else if (const QStringList senders = devs.OtherSenders(dev); !senders.isEmpty()) {
            text = GetResStr(resDevOtherSender).arg(dev->DsIp());
            tip = GetResStr(resDevOtherSenderTip).arg(senders.join(QLatin1String(", ")));
        }
        QTreeWidgetItem *item = FList->topLevelItem(i);
        item->setText(colIp, text);
        item->setToolTip(colIp, tip);
        item->setForeground(colIp, tip.isEmpty() ? FList->palette().text() : QBrush(Qt::red));
    }
}

void TDevList::FitColumnsToTexts()
{
    // Sized in the font in use; widest of the longest address, the rows' texts and what the
    // user has set. Never narrowed, so a column the user widened stays so.
    const QFontMetrics fm(FList->font());
    const int margins = 2 * (FList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FList) + 1);
    const struct { int iColumn; const char *sWidest; } columns[] = {{colIp, "255.255.255.255"}, {colMac, "DDDDDDDDDDDD"}};
    QHeaderView *header = FList->header();
    for (const auto &c : columns) {
        int width = fm.horizontalAdvance(QLatin1String(c.sWidest)) + margins;
        for (int i = 0; i < FList->topLevelItemCount(); ++i)
            width = std::max(width, fm.horizontalAdvance(FList->topLevelItem(i)->text(c.iColumn)) + margins);
        if (width > header->sectionSize(c.iColumn))
            header->resizeSection(c.iColumn, width);
    }
    // The fixed columns hold their captions whole, in either language.
    for (const int c : {colSel, colVer}) {
        const int width = fm.horizontalAdvance(FList->headerItem()->text(c)) + 2 * margins +
                          FList->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, FList) * 2;
        if (width > header->sectionSize(c))
            header->resizeSection(c, width);
    }
}

TDevice *TDevList::RowDevice(int AiRow) const
{
    QTreeWidgetItem *item = FList->topLevelItem(AiRow);
    if (!item || size_t(AiRow) >= FRowDevs.size() || FRowDevs[size_t(AiRow)].expired())
        return nullptr;
    return static_cast<TDevice *>(item->data(colIp, Qt::UserRole).value<void *>());
}

bool TDevList::RowTicked(int AiRow) const
{
    QTreeWidgetItem *item = FList->topLevelItem(AiRow);
    return item && item->data(colSel, RoleTicked).toBool();
}

void TDevList::SetRowTicked(int AiRow, bool AbTicked)
{
    QTreeWidgetItem *item = FList->topLevelItem(AiRow);
    if (!item)
        return;
    item->setData(colSel, RoleTicked, AbTicked);
    RowStateChanged(item);
}

void TDevList::RowStateChanged(QTreeWidgetItem *AItem)
{
    const int row = AItem ? FList->indexOfTopLevelItem(AItem) : -1;
    if (TDevice *dev = row >= 0 ? RowDevice(row) : nullptr) {
        const bool ticked = RowTicked(row);
        dev->SetDbChecked(ticked);
        AItem->setIcon(colSel, FTickIcons[ticked ? 1 : 0]);
        if (OnSelectionChanged)
            OnSelectionChanged();
    }
    HideDevCards(true);
}

void TDevList::Clear()
{
    HideDevCards(true);
    FRows.Renew();
    FRowDevs.clear();
    FList->clear();
}

void TDevList::CheckAllDevs(int AiMode)
{
    const int n = FList->topLevelItemCount();
    if (n == 0)
        return;
    FList->setUpdatesEnabled(false);
    for (int i = 0; i < n; ++i) {
        const bool was = RowTicked(i);
        const bool now = AiMode < 0 ? false : AiMode == 0 ? !was : true;
        if (now != was)
            SetRowTicked(i, now);
    }
    FList->setUpdatesEnabled(true);
}

void TDevList::HideDevCards(bool AbForget)
{
    FCard->hide();
    if (AbForget)
        FiCardRow = -1;
}

void TDevList::HideCardsOnLeaving(QWidget *AArea)
{
    if (FLeaveArea)
        FLeaveArea->removeEventFilter(this);
    FLeaveArea = AArea;
    if (AArea)
        AArea->installEventFilter(this);
}

int TDevList::ColumnAtX(int AiX) const
{
    const int x = AiX + FList->horizontalScrollBar()->value();
    const QHeaderView *header = FList->header();
    int left = 0;
    for (int c = 0; c < colCount - 1; ++c) {
        const int right = left + header->sectionSize(c);
        if (x < right)
            return c;
        left = right;
    }
    return colCount - 1;
}

void TDevList::ListMouseReleased(const QPoint &APos, bool AbDoubleClick)
{
    QTreeWidgetItem *item = FList->currentItem();
    if (!item || !FList->visualItemRect(item).contains(APos))
        return;
    const int row = FList->indexOfTopLevelItem(item);
    TDevice *dev = RowDevice(row);
    if (!dev)
        return;
    // A double click reads once: a second read would take over the one its first click started
    // and send the module every command again.
    const bool read = OnQueryDevParams && !AbDoubleClick;
    if (FAutoSingle->isChecked()) {
        CheckAllDevs(-1);
        SetRowTicked(row, true);
        if (read)
            OnQueryDevParams(dev);
    } else if (ColumnAtX(APos.x()) == colSel) {
        SetRowTicked(row, !RowTicked(row));
    } else if (read) {
        OnQueryDevParams(dev);
    }
}

void TDevList::FindFrom(int AiFirstRow)
{
    const QString wanted = AsciiUpper(FFind->text());
    const auto rows = FRows.Watch();
    const QPointer<TDevList> self(this);
    for (int i = AiFirstRow; i < FList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = FList->topLevelItem(i);
        QString text;
        for (int c = colIp; c <= colVer; ++c)
            text += item->text(c) + QStringLiteral("\r\n");
        if (AsciiUpper(text).contains(wanted)) {
            FList->setCurrentItem(item);
            FList->scrollToItem(item);
            return;
        }
        // Other events (new rows among them) run during a long scan; a list emptied meanwhile
        // ends it.
        QCoreApplication::processEvents();
        if (!self || rows.expired())
            return;
    }
}

void TDevList::DoHintAt(const QPoint &APos)
{
    QTreeWidgetItem *item = FList->itemAt(APos);
    if (!item) {
        HideDevCards(true);
        return;
    }
    const int row = FList->indexOfTopLevelItem(item);
    if (row == FiCardRow)
        return;
    HideDevCards(false);
    TDevice *dev = RowDevice(row);
    if (!dev)
        return;
    FiCardRow = row;
    const QRect r = FList->visualItemRect(item);
    const QPoint s = FList->viewport()->mapToGlobal(QPoint(0, 0));
    const int top = r.top();
    const int bottom = r.top() + r.height();
    const int overlap = (bottom - top) / 6;
    FCard->SetContent(dev->DsMac(), QStringLiteral("\r\n  %1  [ %2 ]").arg(dev->DsName(), dev->DsIp()));
    const QSize size = FCard->sizeHint();
    const int x = s.x() + r.left() + r.width() - size.width();
    const int y = FbHintUp ? s.y() + top + overlap - size.height() : s.y() + bottom - overlap;
    FCard->setGeometry(QRect(QPoint(x, y), size));
    FCard->show();
}

void TDevList::CardButtonClicked(int AiIndex)
{
    TDevice *dev = FSend ? FSend->GetDevices().GetDevByMac(FCard->Caption()) : nullptr;
    if (!dev)
        return;
    switch (AiIndex) {
    case TDevCard::btnRead:
        if (OnQueryDevParams)
            OnQueryDevParams(dev);
        break;
    case TDevCard::btnWeb:
        if (OnOpenUrl)
            OnOpenUrl(QUrl(QStringLiteral("http://") + dev->DsIp()));
        break;
    case TDevCard::btnFactory:
        if (OnRestoreFactory)
            OnRestoreFactory(dev);
        break;
    case TDevCard::btnFwUp:
        if (OnFwUp)
            OnFwUp(dev);
        break;
    default:
        break;
    }
}

void TDevList::CardCloseClicked()
{
    FbHintUp = !FbHintUp;
    HideDevCards(true);
}

bool TDevList::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FList->viewport()) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonDblClick:
            FbDoubleClick = true;
            break;
        case QEvent::MouseButtonPress:
            FbDoubleClick = false;
            break;
        case QEvent::MouseButtonRelease:
            ListMouseReleased(static_cast<QMouseEvent *>(AEvent)->position().toPoint(), std::exchange(FbDoubleClick, false));
            break;
        case QEvent::MouseMove:
            FHintPos = static_cast<QMouseEvent *>(AEvent)->position().toPoint();
            FHintTimer->start();
            break;
        case QEvent::ToolTip:
            return true; // the card stands in for the list's own tooltip
        default:
            break;
        }
    } else if (AWatched == FFind && AEvent->type() == QEvent::MouseButtonRelease) {
        QTimer::singleShot(0, FFind, &QLineEdit::selectAll);
    } else if (AWatched == FLeaveArea && AEvent->type() == QEvent::Leave) {
        PointerLeft();
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TDevList::leaveEvent(QEvent *AEvent)
{
    PointerLeft();
    QWidget::leaveEvent(AEvent);
}

void TDevList::PointerLeftCard()
{
    // Back onto the card's own row keeps it; anywhere else hides it.
    const QPoint pos = FList->viewport()->mapFromGlobal(QCursor::pos());
    QTreeWidgetItem *item = FList->viewport()->rect().contains(pos) ? FList->itemAt(pos) : nullptr;
    if (!item || FList->indexOfTopLevelItem(item) != FiCardRow)
        HideDevCards(true);
}

void TDevList::PointerLeft()
{
    FHintTimer->stop();
    // The card is a window of its own: moving onto it to press a button is no leaving.
    if (!FCard->isVisible() || !FCard->geometry().contains(QCursor::pos()))
        HideDevCards(true);
}
