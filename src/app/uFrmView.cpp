/*
 * Shows a window that lists the main window and each of its named descendants, leaving out those
 * whose names start with "qt_". For the selected object it shows a table of its readable Qt
 * properties, and writable properties that can be typed as text are editable. A click, the first
 * match of the search box or Enter for the next match calls Inspect, which rebuilds the table; a
 * click on a widget also flashes an inverted frame over it. Edits go through ValueEdited, which
 * writes the typed text through the property and then reads the value back. FiFilling counts the
 * table's own writes so that itemChanged from them is not taken as an edit.
 */
#include "app/uFrmView.h"

#include "app/uResText.h"
#include "settings/uLanguageRes.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPainter>
#include <QRect>
#include <QScopeGuard>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long the frame stays, in milliseconds.
constexpr int FlashMs = 100;
// The frame's thickness in pixels.
constexpr int FlashPenWidth = 4;

// The inverted frame, drawn over the widget it covers: the same drawing on the same pixels
// would give them back, so removing it restores them.
class TOutlineOverlay : public QWidget
{
public:
    explicit TOutlineOverlay(QWidget *AParent) : QWidget(AParent)
    {
        // Clicks pass through to the widgets underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No background is painted, so the pixels below stay and the difference mode draws over
        // them.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Difference with white inverts each colour channel: a grey of 100 becomes 155.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        QPen pen(Qt::white, FlashPenWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inside the frame: the pen's middle runs half its width in from the edge.
        const int half = FlashPenWidth / 2;
        painter.drawRect(rect().adjusted(half, half, -half, -half));
    }
};

bool IsInternalName(const QString &AsName)
{
    // Object names with this prefix are the ones Qt gives its own internal objects.
    return AsName.startsWith(QLatin1String("qt_"));
}

QString ValueText(const QMetaProperty &AProp, const QVariant &AValue)
{
    // An enumeration shows its key name, and a flag set shows its keys joined. A value with no key
    // gives null from valueToKey, which makes an empty string.
    if (AProp.isEnumType()) {
        const QMetaEnum e = AProp.enumerator();
        const int v = AValue.toInt();
        return QString::fromLatin1(AProp.isFlagType() ? e.valueToKeys(v) : QByteArray(e.valueToKey(v)));
    }
    switch (AValue.metaType().id()) {
    case QMetaType::QStringList:
        return AValue.toStringList().join(QStringLiteral(", "));
    case QMetaType::QRect: {
        const QRect r = AValue.toRect();
        // For example "10, 20, 300 x 40".
        return QStringLiteral("%1, %2, %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize:
        return QStringLiteral("%1 x %2").arg(AValue.toSize().width()).arg(AValue.toSize().height());
    case QMetaType::QPoint:
        return QStringLiteral("%1, %2").arg(AValue.toPoint().x()).arg(AValue.toPoint().y());
    case QMetaType::QFont:
        return AValue.value<QFont>().toString();
    default:
        break;
    }
    if (AValue.canConvert<QString>())
        return AValue.toString();
    // A value with no text form shows only its type name, in parentheses.
    return QStringLiteral("(%1)").arg(QString::fromLatin1(AValue.typeName()));
}

// Writable properties whose value can be typed as text: texts, numbers, Booleans, colours,
// enumerations by their key names.
bool IsEditable(const QMetaProperty &AProp)
{
    if (!AProp.isWritable())
        return false;
    if (AProp.isEnumType())
        return true;
    // True when a QString converts to the property's type.
    return QMetaType::canConvert(QMetaType::fromType<QString>(), AProp.metaType());
}

} // namespace

TfrmView::TfrmView(QWidget *AMainWindow)
    : QWidget(nullptr), FMainWindow(AMainWindow)
{
    setObjectName(QStringLiteral("frmView"));
    KeepTranslated(this, [this] { setWindowTitle(GetResStr(resCptFrmView)); });
    // Closing the main window ends the program also while this window is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(479, 525);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("cxSplitter1"));
    auto *left = new QWidget(FSplitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    cxTextEdit1 = new QLineEdit(left);
    cxTextEdit1->setObjectName(QStringLiteral("cxTextEdit1"));
    cxListBoxComponents = new QListWidget(left);
    cxListBoxComponents->setObjectName(QStringLiteral("cxListBoxComponents"));
    FFindNote = new QLabel(left);
    FFindNote->setObjectName(QStringLiteral("FindNote"));
    FFindNote->setTextFormat(Qt::PlainText);
    FFindNote->hide();
    leftLayout->addWidget(cxTextEdit1);
    leftLayout->addWidget(FFindNote);
    leftLayout->addWidget(cxListBoxComponents, 1);

    cxRTTIInspector1 = new QTableWidget(0, 2, FSplitter);
    cxRTTIInspector1->setObjectName(QStringLiteral("cxRTTIInspector1"));
    KeepTranslated(cxRTTIInspector1, [this] {
        cxRTTIInspector1->setHorizontalHeaderLabels({GetResStr(resCptViewProperty), GetResStr(resCptViewValue)});
    });
    cxRTTIInspector1->verticalHeader()->hide();
    cxRTTIInspector1->horizontalHeader()->resizeSection(0, 134);
    cxRTTIInspector1->horizontalHeader()->setStretchLastSection(true);
    cxRTTIInspector1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    FSplitter->addWidget(left);
    FSplitter->addWidget(cxRTTIInspector1);
    // 231 pixels for the list and the remaining 248 of the 479-pixel width for the table.
    FSplitter->setSizes({231, 479 - 231});
    layout->addWidget(FSplitter);

    // itemClicked fires only for the user's clicks, so selections made by the search do not flash.
    connect(cxListBoxComponents, &QListWidget::itemClicked, this, [this] { ListClick(); });
    connect(cxTextEdit1, &QLineEdit::textChanged, this, [this] { SearchTextChanged(); });
    // The filter catches Enter in the search box.
    cxTextEdit1->installEventFilter(this);
    // itemChanged also fires when code sets a cell's text; ValueEdited skips those through
    // FiFilling.
    connect(cxRTTIInspector1, &QTableWidget::itemChanged, this, &TfrmView::ValueEdited);
}

void TfrmView::showEvent(QShowEvent *AEvent)
{
    // Centred on the main window at the first show only; later shows keep where the user put it.
    if (!FbPlaced && FMainWindow) {
        FbPlaced = true;
        move(FMainWindow->frameGeometry().center() - rect().center());
    }
    // Refilled at every show, so objects created since the last show appear.
    FillList();
    QWidget::showEvent(AEvent);
}

void TfrmView::FillList()
{
    cxListBoxComponents->clear();
    FListed.clear();
    if (!FMainWindow)
        return;
    // The main window comes first even without a name; findChildren searches all descendants, not
    // only direct children.
    QList<QObject *> objects{FMainWindow};
    for (QObject *child : FMainWindow->findChildren<QObject *>()) {
        const QString name = child->objectName();
        if (!name.isEmpty() && !IsInternalName(name))
            objects << child;
    }
    for (QObject *object : std::as_const(objects)) {
        cxListBoxComponents->addItem(object->objectName());
        // FListed runs parallel to the list: list row i is FListed[i].
        FListed << object;
    }
}

QObject *TfrmView::ListedObject(int AiRow) const
{
    // A row of -1 (nothing selected) or one past the end gives null.
    return AiRow >= 0 && AiRow < FListed.size() ? FListed.at(AiRow).data() : nullptr;
}

void TfrmView::ListClick()
{
    QObject *found = ListedObject(cxListBoxComponents->currentRow());
    if (!found)
        return;
    Inspect(found);
    // Only widgets get the flash.
    if (found->isWidgetType())
        FlashOutline(static_cast<QWidget *>(found));
}

QString TfrmView::FindNote() const
{
    // Empty unless the last search found nothing.
    return FFindNote->isVisible() ? FFindNote->text() : QString();
}

void TfrmView::SearchTextChanged()
{
    const QString text = cxTextEdit1->text();
    FFindNote->hide();
    // Empty text leaves the current selection and pane as they are.
    if (text.isEmpty() || cxListBoxComponents->count() == 0)
        return;
    cxListBoxComponents->clearSelection();
    // Selection and current item are cleared so that the search starts again at the top of the
    // list.
    cxListBoxComponents->setCurrentItem(nullptr);
    for (int i = 0; i < cxListBoxComponents->count(); ++i)
        if (cxListBoxComponents->item(i)->text().contains(text, Qt::CaseInsensitive)) {
            cxListBoxComponents->setCurrentRow(i);
            // The pane shows what the list selects; a flash on every key would only distract.
            Inspect(ListedObject(i));
            return;
        }
    // With no match the pane empties and the note names the text. SetLiveText takes a function, so
    // the note follows a language switch.
    Inspect(nullptr);
    SetLiveText(FFindNote, [text] { return GetResStr(resViewNoMatch).arg(text); });
    FFindNote->show();
}

void TfrmView::SearchNext()
{
    const QString text = cxTextEdit1->text();
    if (text.isEmpty() || cxListBoxComponents->count() == 0)
        return;
    // Searches from the row after the current one and does not wrap: once past the last match,
    // Enter does nothing.
    for (int i = cxListBoxComponents->currentRow() + 1; i < cxListBoxComponents->count(); ++i)
        if (cxListBoxComponents->item(i)->text().contains(text, Qt::CaseInsensitive)) {
            cxListBoxComponents->setCurrentRow(i);
            ListClick();
            return;
        }
}

void TfrmView::keyPressEvent(QKeyEvent *AEvent)
{
    // Only Escape with no modifier closes the window; other keys pass on.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

bool TfrmView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == cxTextEdit1 && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SearchNext();
            // Returning true keeps the line edit from getting the Enter.
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmView::Inspect(QObject *AObject)
{
    FInspected = AObject;
    // A counter rather than a flag, so the ShowValue calls nested inside Inspect leave it raised;
    // the guard lowers it on every return, the null one included.
    ++FiFilling;
    const auto filled = qScopeGuard([this] { --FiFilling; });
    // The rows are cleared before the null check, so Inspect(nullptr) leaves the table empty.
    cxRTTIInspector1->setRowCount(0);
    if (!AObject)
        return;
    const QMetaObject *meta = AObject->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty prop = meta->property(i);
        if (!prop.isReadable())
            continue;
        const int row = cxRTTIInspector1->rowCount();
        cxRTTIInspector1->insertRow(row);
        auto *name = new QTableWidgetItem(QString::fromLatin1(prop.name()));
        name->setFlags(Qt::ItemIsEnabled);
        // Unreadable properties are skipped, so row numbers and property indexes differ;
        // RowProperty finds the property through this index.
        name->setData(Qt::UserRole, i);
        cxRTTIInspector1->setItem(row, 0, name);
        auto *value = new QTableWidgetItem;
        value->setFlags(IsEditable(prop) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cxRTTIInspector1->setItem(row, 1, value);
        ShowValue(row);
    }
}

QMetaProperty TfrmView::RowProperty(int AiRow) const
{
    // Needs FInspected to be set; ShowValue and ValueEdited check that before calling.
    return FInspected->metaObject()->property(cxRTTIInspector1->item(AiRow, 0)->data(Qt::UserRole).toInt());
}

void TfrmView::ShowValue(int AiRow)
{
    if (!FInspected)
        return;
    ++FiFilling;
    const auto filled = qScopeGuard([this] { --FiFilling; });
    const QMetaProperty prop = RowProperty(AiRow);
    // Reads the object's current value, not the one shown before.
    cxRTTIInspector1->item(AiRow, 1)->setText(ValueText(prop, prop.read(FInspected)));
}

void TfrmView::ValueEdited(QTableWidgetItem *AItem)
{
    // Skips the table's own writes, edits while nothing is inspected, and the name column.
    if (FiFilling > 0 || !FInspected || AItem->column() != 1)
        return;
    const int row = AItem->row();
    const QMetaProperty prop = RowProperty(row);
    QVariant value(AItem->text());
    // An enumeration takes its key names as text; anything else the property's own type.
    if (prop.isEnumType() || value.convert(prop.metaType()))
        prop.write(FInspected, value);
    // Shows what the object took, also when it refused the text.
    ShowValue(row);
}

void TfrmView::FlashOutline(QWidget *AWidget)
{
    if (!AWidget || !AWidget->isVisible())
        return;
    QWidget *window = AWidget->window();
    auto *overlay = new TOutlineOverlay(window);
    overlay->setGeometry(AWidget == window ? window->rect()
                                           : QRect(AWidget->mapTo(window, QPoint(0, 0)), AWidget->size()));
    overlay->show();
    overlay->raise();
    overlay->repaint();
    // Removing the overlay repaints what lies beneath; it goes with its window at the latest.
    QTimer::singleShot(FlashMs, overlay, &QObject::deleteLater);
}
