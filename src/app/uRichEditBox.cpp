/*
 * Keeps the log lines in memory, draws them and lets the user select, copy, find and save them.
 * TLogLines holds each line's UTF-8 text in large blocks and a packed record per line;
 * TRichEditBox reads lines from it by index. A write from the box's own thread is applied at once.
 * A write from another thread is queued per thread in FPending between BeginUpdate and EndUpdate,
 * then moved to FHanded, and one queued TakeHanded call applies it on the box's thread. Each
 * append or clear starts a single-shot timer, and Refresh then updates the scroll range, scrolls
 * to the end if that was asked for, and repaints. The vertical scroll bar's value is the index of
 * the top line, and fonts and metrics are cached per point size and weight in FLooks.
 */
#include "app/uRichEditBox.h"

#include "app/uResText.h"
#include "settings/uLanguageRes.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QStringEncoder>
#include <QThread>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace {
constexpr int TextMargin = 3; // pixels left of every line
// The vertical scroll bar's single step, so a wheel notch or an arrow click moves three lines.
constexpr int WheelLines = 3;
// The refresh timer's interval: every append and clear within one 16 ms window shares a single
// refresh.
constexpr int FrameMs = 16;

// Bits 0-2 hold the line type, bit 3 the part and bits 4-5 the hex/ASCII form; UnpackKind masks
// with 7, 1 and 3, so only values that fit those widths come back unchanged.
uint8_t PackKind(TLogLineKind AKind)
{
    return uint8_t(AKind.LineType | (AKind.Part << 3) | (AKind.Hat << 4));
}

TLogLineKind UnpackKind(uint8_t AiKind)
{
    return {TeLineType(AiKind & 7), TeLogPart((AiKind >> 3) & 1), THexAscType((AiKind >> 4) & 3)};
}
} // namespace

// ---- TLogLines ----

void TLogLines::Append(const QString &AsText, TLogLineKind AKind, int AiPointSize)
{
    // The encoder keeps no state between lines: each line is whole.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    // An upper bound on the bytes the encoder may write for this text, not its real length, so the
    // line is placed only where that bound fits.
    const uint32_t room = uint32_t(encoder.requiredSpace(AsText.size()));
    // A new block is started when the last one has less free space than the bound.
    if (FBlocks.empty() || FBlocks.back().iSize - FBlocks.back().iUsed < room) {
        // A new block; the tail of the last one stays unused (a line never spans two blocks).
        TBlock block;
        // A line whose bound exceeds 1 MiB gets a block of exactly that size, used by that line
        // alone.
        block.iSize = std::max(BlockSize, room);
        block.Data.reset(new char[block.iSize]);
        FBlocks.push_back(std::move(block));
    }
    TBlock &block = FBlocks.back();
    char *begin = block.Data.get() + block.iUsed;
    char *end = encoder.appendToBuffer(begin, AsText);
    const uint32_t len = uint32_t(end - begin);
    // The record keeps the block index, offset and byte length; the point size is clamped to fit
    // one byte, e.g. 300 is stored as 255 and 0 as 1.
    FLines.push_back({uint32_t(FBlocks.size() - 1), block.iUsed, len, PackKind(AKind),
                      uint8_t(std::clamp(AiPointSize, 1, 255))});
    // The block advances by the bytes actually written, which can be fewer than the bound.
    block.iUsed += len;
}

void TLogLines::Clear()
{
    // Swapping with an empty deque frees its chunks.
    std::deque<TLine>().swap(FLines); // gives the memory back, unlike clear()
    FBlocks.clear();
}

QString TLogLines::Text(int AiLine) const
{
    // AiLine must lie in 0..Count()-1; nothing here checks it.
    const TLine &line = FLines[size_t(AiLine)];
    return QString::fromUtf8(FBlocks[line.iBlock].Data.get() + line.iStart, qsizetype(line.iLen));
}

TLogLineKind TLogLines::Kind(int AiLine) const
{
    return UnpackKind(FLines[size_t(AiLine)].iKind);
}

int TLogLines::PointSize(int AiLine) const
{
    return FLines[size_t(AiLine)].iPointSize;
}

void TLogLines::AppendUtf8(int AiLine, QByteArray &AOut) const
{
    const TLine &line = FLines[size_t(AiLine)];
    AOut.append(FBlocks[line.iBlock].Data.get() + line.iStart, qsizetype(line.iLen));
}

// ---- TRichEditBox ----

TRichEditBox::TRichEditBox(QWidget *AParent) : QAbstractScrollArea(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // long lines stay whole: both scroll bars
    verticalScrollBar()->setSingleStep(WheelLines);    // the vertical scroll bar counts lines
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Single-shot: PostRefresh starts it only when it is idle, so a burst of appends ends in one
    // Refresh.
    FRefreshTimer.setSingleShot(true);
    FRefreshTimer.setInterval(FrameMs);
    connect(&FRefreshTimer, &QTimer::timeout, this, &TRichEditBox::Refresh);

    // The find bar is a child of the scroll area, placed by PlaceFindBar in the bottom margin that
    // ShowFindBar reserves below the viewport.
    FFindBar = new QWidget(this);
    auto *layout = new QHBoxLayout(FFindBar);
    layout->setContentsMargins(2, 2, 2, 2);
    FFindEdit = new QLineEdit(FFindBar);
    FFindEdit->setObjectName(QStringLiteral("LogFindEdit"));
    FFindEdit->setClearButtonEnabled(true);
    layout->addWidget(FFindEdit);
    KeepTranslated(FFindEdit, [this] { FFindEdit->setPlaceholderText(GetResStr(resLogFindHint)); });
    const auto addButton = [this, layout](Qt::ArrowType AArrow, void (TRichEditBox::*ASlot)(), const TResString &AHint) {
        auto *button = new QToolButton(FFindBar);
        button->setArrowType(AArrow);
        button->setAutoRaise(true);
        // The hint is captured by address, so the resource string has to outlive the button.
        KeepTranslated(button, [button, hint = &AHint] { button->setToolTip(GetResStr(*hint)); });
        connect(button, &QToolButton::clicked, this, ASlot);
        layout->addWidget(button);
    };
    addButton(Qt::UpArrow, &TRichEditBox::FindPrevious, resLogFindPrevious);
    addButton(Qt::DownArrow, &TRichEditBox::FindNext, resLogFindNext);
    // Enter searches forward and Shift+Enter backward.
    connect(FFindEdit, &QLineEdit::returnPressed, this, [this] {
        if (QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier))
            FindPrevious();
        else
            FindNext();
    });
    // Escape counts only while focus is in the find bar. It hides the bar, gives its margin back
    // to the viewport and returns focus to the box.
    auto *closeFind = new QShortcut(QKeySequence(Qt::Key_Escape), FFindBar);
    closeFind->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeFind, &QShortcut::activated, this, [this] {
        FFindBar->hide();
        setViewportMargins(0, 0, 0, 0);
        setFocus();
    });
    FFindBar->hide();

    // WidgetWithChildrenShortcut keeps these keys active while the find edit has focus, so F3 and
    // Shift+F3 work from there too.
    const auto addShortcut = [this](const QKeySequence &AKeys, void (TRichEditBox::*ASlot)()) {
        auto *shortcut = new QShortcut(AKeys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, ASlot);
    };
    addShortcut(QKeySequence::Find, &TRichEditBox::ShowFindBar);
    addShortcut(QKeySequence::FindNext, &TRichEditBox::FindNext);
    addShortcut(QKeySequence::FindPrevious, &TRichEditBox::FindPrevious);
    addShortcut(QKeySequence::Save, &TRichEditBox::SaveAs);
}

bool TRichEditBox::InOwnThread() const
{
    return QThread::currentThread() == thread();
}

int TRichEditBox::LineCount() const
{
    // An atomic, so any thread can read it. It counts lines already applied, not lines still
    // queued from other threads.
    return FiLineCount.load();
}

QColor TRichEditBox::KindColor(TLogLineKind AKind)
{
    // Head parts always use the palette's text colour, whatever their line type.
    if (AKind.Part == lpHead)
        return QColor();
    switch (AKind.LineType) {
    case ltTx:
        return QColor(0, 0, 255);
    case ltRxOk:
    case ltOk:
        return QColor(0, 128, 0);
    case ltRxErr:
    case ltWarn:
        return QColor(255, 0, 0);
    default:
        return QColor();
    }
}

bool TRichEditBox::KindBold(TLogLineKind AKind)
{
    return AKind.Part == lpMsg && AKind.LineType != ltTx && AKind.LineType != ltRxOk;
}

QColor TRichEditBox::LineColor(int AiLine) const
{
    const QColor color = KindColor(FLines.Kind(AiLine));
    // The invalid colour is resolved only when the line is drawn, so a palette change reaches the
    // default-coloured lines.
    return color.isValid() ? color : palette().color(QPalette::Text);
}

QFont TRichEditBox::LineFont(int AiLine) const
{
    return LineLook(AiLine).Font;
}

// ---- writing, from any thread ----

void TRichEditBox::BeginUpdate()
{
    // Nothing is drawn while the box's own thread appends; only other threads' pieces need keeping.
    if (!InOwnThread()) {
        std::lock_guard<std::mutex> lock(FPendingLock);
        // operator[] creates the thread's entry. From then on Defer queues that thread's writes
        // instead of handing them over, and nested pairs only raise the depth.
        ++FPending[std::this_thread::get_id()].iDepth;
    }
}

void TRichEditBox::EndUpdate()
{
    if (InOwnThread())
        return;
    TLogOps ops;
    {
        std::lock_guard<std::mutex> lock(FPendingLock);
        auto it = FPending.find(std::this_thread::get_id());
        // An EndUpdate without a matching BeginUpdate, or an inner one, returns. Example: Begin,
        // Begin, append, End leaves depth 1 and keeps the append; the second End reaches 0 and
        // hands it over.
        if (it == FPending.end() || --it->second.iDepth > 0)
            return;
        // The ops are moved out under the lock but handed over after it is released: Hand locks
        // the same non-recursive mutex.
        ops = std::move(it->second.Ops);
        FPending.erase(it);
    }
    if (!ops.isEmpty())
        Hand(std::move(ops));
}

void TRichEditBox::AppendLine(const QString &AsText, TLogLineKind AKind, int AiPointSize)
{
    if (InOwnThread())
        DoAppendLine(AsText, AKind, AiPointSize);
    else
        Defer({TLogOp::okAppend, AKind, AiPointSize, AsText});
}

void TRichEditBox::Clear()
{
    if (InOwnThread())
        DoClear();
    else
        Defer({TLogOp::okClear, {}, 0, {}});
}

void TRichEditBox::ScrollToEnd()
{
    if (InOwnThread()) {
        // Deferred, so the scroll happens once the caller is done; many entries in a row share one.
        FbScrollPending = true;
        PostRefresh();
    } else {
        Defer({TLogOp::okScroll, {}, 0, {}});
    }
}

void TRichEditBox::Defer(TLogOp AOp)
{
    {
        std::lock_guard<std::mutex> lock(FPendingLock);
        // find rather than operator[], so a thread outside an update creates no entry and its
        // write goes over alone.
        auto it = FPending.find(std::this_thread::get_id());
        if (it != FPending.end()) {
            it->second.Ops.append(std::move(AOp));
            return;
        }
    }
    Hand(TLogOps{std::move(AOp)}); // outside an update: goes over on its own
}

void TRichEditBox::Hand(TLogOps &&AOps)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(FPendingLock);
        FHanded.append(std::move(AOps));
        // FbTakePosted stays true from this post until TakeHanded swaps the queue out, so only the
        // first Hand in that interval posts a call.
        post = !FbTakePosted;
        FbTakePosted = true;
    }
    // One call takes everything handed over until it runs: a busy thread costs one event per pass.
    if (post)
        QMetaObject::invokeMethod(this, &TRichEditBox::TakeHanded, Qt::QueuedConnection);
}

void TRichEditBox::TakeHanded()
{
    TLogOps ops;
    {
        std::lock_guard<std::mutex> lock(FPendingLock);
        // The swap and the flag reset happen together under the lock, so any later Hand posts a
        // new call. The ops then run without the lock, and other threads can keep handing
        // meanwhile.
        ops.swap(FHanded);
        FbTakePosted = false;
    }
    for (const TLogOp &op : std::as_const(ops)) {
        switch (op.Kind) {
        case TLogOp::okAppend:
            DoAppendLine(op.sText, op.Line, op.iPointSize);
            break;
        case TLogOp::okClear:
            DoClear();
            break;
        case TLogOp::okScroll:
            // This now runs on the box's thread, so it only marks the scroll as pending and starts
            // the refresh timer.
            ScrollToEnd();
            break;
        }
    }
}

void TRichEditBox::DoAppendLine(const QString &AsText, TLogLineKind AKind, int AiPointSize)
{
    FLines.Append(AsText, AKind, AiPointSize);
    ++FiLineCount;
    PostRefresh();
    emit LinesChanged();
}

void TRichEditBox::DoClear()
{
    FLines.Clear();
    FiLineCount = 0;
    // With no lines left, the selection goes, and so does the widest width, so the horizontal
    // range can shrink again.
    FiAnchor = FiCurrent = -1;
    FiWidestLine = 0;
    horizontalScrollBar()->setRange(0, 0);
    PostRefresh();
    emit LinesChanged();
}

void TRichEditBox::PostRefresh()
{
    // An active timer is not restarted, so a steady stream of appends still refreshes every 16 ms
    // instead of being postponed.
    if (!FRefreshTimer.isActive())
        FRefreshTimer.start();
}

void TRichEditBox::Refresh()
{
    // The range comes first so that maximum() already counts the new lines when the scroll to the
    // end reads it.
    UpdateScrollRange();
    if (FbScrollPending)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    FbScrollPending = false;
    viewport()->update();
}

void TRichEditBox::UpdateScrollRange()
{
    // The vertical scroll bar's value is the top line. Its end is the top line at which the last
    // lines just fill the box, found by measuring back from the end: only a screenful is measured.
    const int count = FLines.Count();
    const int room = viewport()->height();
    int top = count, used = 0;
    while (top > 0) {
        const int height = LineLook(top - 1).iHeight;
        // top < count lets the last line count even when it is taller than the view, so the end
        // always shows at least one line.
        if (top < count && used + height > room)
            break;
        used += height;
        --top;
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, top);
    bar->setPageStep(std::max(1, count - top));
}

// ---- drawing ----

const TRichEditBox::TLook &TRichEditBox::Look(int AiPointSize, bool AbBold) const
{
    // Example: 10 pt bold is key 21 and 10 pt regular is key 20.
    const int key = AiPointSize * 2 + (AbBold ? 1 : 0);
    auto it = FLooks.find(key);
    if (it == FLooks.end()) {
        TLook look;
        look.Font = font();
        look.Font.setPointSize(AiPointSize);
        look.Font.setBold(AbBold);
        const QFontMetrics metrics(look.Font, viewport());
        // At least 1, so the loops that walk line heights always advance.
        look.iHeight = std::max(1, metrics.height());
        look.iAscent = metrics.ascent();
        it = FLooks.emplace(key, look).first;
    }
    return it->second;
}

const TRichEditBox::TLook &TRichEditBox::LineLook(int AiLine) const
{
    return Look(FLines.PointSize(AiLine), KindBold(FLines.Kind(AiLine)));
}

void TRichEditBox::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int count = FLines.Count();
    const int height = viewport()->height(), width = viewport()->width();
    const int x = TextMargin - horizontalScrollBar()->value();
    const int first = SelectionFirst(), last = SelectionLast();
    int widest = FiWidestLine;
    int y = 0;
    // Only the lines from the top line down to the bottom of the view are laid out and drawn.
    for (int i = verticalScrollBar()->value(); i < count && y < height; ++i) {
        const TLook &look = LineLook(i);
        const QString text = FLines.Text(i);
        // The check first >= 0 matters because with no selection both ends are -1.
        if (i >= first && i <= last && first >= 0) {
            painter.fillRect(0, y, width, look.iHeight, palette().brush(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(LineColor(i));
        }
        painter.setFont(look.Font);
        painter.drawText(x, y + look.iAscent, text);
        // Only drawn lines are measured, so FiWidestLine grows as wider lines scroll into view.
        widest = std::max(widest, QFontMetrics(look.Font, viewport()).horizontalAdvance(text));
        y += look.iHeight;
    }
    // The horizontal range grows with the widest line shown so far: no line is measured unseen.
    if (widest > FiWidestLine) {
        FiWidestLine = widest;
        // Example: widest 900 px in a 600 px view gives a range of 0..306, margins included.
        horizontalScrollBar()->setRange(0, std::max(0, FiWidestLine + 2 * TextMargin - width));
        horizontalScrollBar()->setPageStep(width);
    }
}

bool TRichEditBox::viewportEvent(QEvent *AEvent)
{
    if (AEvent->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(AEvent);
    const auto *help = static_cast<QHelpEvent *>(AEvent);
    // LineAt returns the last line for a point below the text, so the hint there shows the last
    // line.
    const int line = FLines.Count() > 0 ? LineAt(help->pos().y()) : -1;
    const QString text = line >= 0 ? FLines.Text(line) : QString();
    const int right = TextMargin - horizontalScrollBar()->value() +
                      QFontMetrics(LineLook(line >= 0 ? line : 0).Font, viewport()).horizontalAdvance(text);
    // The hint is hidden only when the line fits and the view is not scrolled sideways; once
    // scrolled, its start may be hidden, so it shows.
    if (text.isEmpty() || (right <= viewport()->width() && horizontalScrollBar()->value() == 0))
        QToolTip::hideText();
    else // plain text: log lines hold module replies
        QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), viewport());
    return true;
}

void TRichEditBox::resizeEvent(QResizeEvent *AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    PlaceFindBar();
    UpdateScrollRange();
    // The width changed, so the horizontal range is rebuilt from the stored widest line without
    // measuring again.
    horizontalScrollBar()->setRange(0, std::max(0, FiWidestLine + 2 * TextMargin - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// ---- selection, copy, find and save ----

int TRichEditBox::TopLine() const
{
    return verticalScrollBar()->value();
}

int TRichEditBox::LineAt(int AiY) const
{
    const int count = FLines.Count();
    int y = 0;
    // Heights accumulate from the top line. A negative AiY gives the top line, and with no lines
    // the result is -1.
    for (int i = TopLine(); i < count; ++i) {
        y += LineLook(i).iHeight;
        if (AiY < y)
            return i;
    }
    return count - 1;
}

int TRichEditBox::VisibleLineCount() const
{
    // The count of lines that fit at the end, as UpdateScrollRange set it. Page keys move by it
    // even where other lines' sizes differ.
    return verticalScrollBar()->pageStep();
}

void TRichEditBox::EnsureVisible(int AiLine)
{
    UpdateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    // A line above the view becomes the top line.
    if (AiLine < bar->value()) {
        bar->setValue(AiLine);
        return;
    }
    // The top line at which AiLine is the last one that fits.
    const int room = viewport()->height();
    // The same backward walk as UpdateScrollRange, starting at AiLine. top <= AiLine counts AiLine
    // itself even when it is taller than the view.
    int top = AiLine + 1, used = 0;
    while (top > 0) {
        const int height = LineLook(top - 1).iHeight;
        if (top <= AiLine && used + height > room)
            break;
        used += height;
        --top;
    }
    // The view scrolls only forward. A line already in view leaves the position unchanged.
    if (top > bar->value())
        bar->setValue(top);
}

void TRichEditBox::SetCurrent(int AiLine, bool AbExtend)
{
    if (FLines.Count() == 0)
        return;
    FiCurrent = std::clamp(AiLine, 0, FLines.Count() - 1);
    // Without extension, or with no anchor yet, the anchor follows, which leaves a single selected
    // line.
    if (!AbExtend || FiAnchor < 0)
        FiAnchor = FiCurrent;
    EnsureVisible(FiCurrent);
    viewport()->update();
}

void TRichEditBox::SelectLines(int AiFirst, int AiLast)
{
    if (FLines.Count() == 0)
        return;
    // The anchor is set first, and SetCurrent then extends from it to AiLast.
    FiAnchor = std::clamp(AiFirst, 0, FLines.Count() - 1);
    SetCurrent(AiLast, true);
}

void TRichEditBox::SelectAll()
{
    SelectLines(0, FLines.Count() - 1);
}

int TRichEditBox::SelectionFirst() const
{
    return std::min(FiAnchor, FiCurrent);
}

int TRichEditBox::SelectionLast() const
{
    return std::max(FiAnchor, FiCurrent);
}

QString TRichEditBox::SelectedText() const
{
    QByteArray text;
    // i >= 0 stops at once when there is no selection (-1..-1) and yields an empty string.
    for (int i = SelectionFirst(); i >= 0 && i <= SelectionLast(); ++i) {
        if (i > SelectionFirst())
            text += '\n';
        FLines.AppendUtf8(i, text);
    }
    return QString::fromUtf8(text);
}

QString TRichEditBox::toPlainText() const
{
    QByteArray text;
    for (int i = 0; i < FLines.Count(); ++i) {
        if (i > 0)
            text += '\n';
        FLines.AppendUtf8(i, text);
    }
    return QString::fromUtf8(text);
}

void TRichEditBox::CopySelection() const
{
    if (SelectionFirst() >= 0)
        QGuiApplication::clipboard()->setText(SelectedText());
}

bool TRichEditBox::Find(const QString &AsText, bool AbBackward)
{
    const int count = FLines.Count();
    if (count == 0 || AsText.isEmpty())
        return false;
    const int step = AbBackward ? -1 : 1;
    // The search starts one line past the current line. With no current line it starts at the last
    // line going back or the first going forward.
    int from = FiCurrent < 0 ? (AbBackward ? count - 1 : 0) : FiCurrent + step;
    for (int k = 0; k < count; ++k) {
        const int i = ((from + step * k) % count + count) % count;
        if (FLines.Text(i).contains(AsText, Qt::CaseInsensitive)) {
            SetCurrent(i, false);
            return true;
        }
    }
    return false;
}

void TRichEditBox::ShowFindBar()
{
    if (FFindBar->isHidden()) {
        FFindBar->show();
        // The viewport gives up a bottom margin as tall as the bar; Escape gives it back.
        setViewportMargins(0, 0, 0, FFindBar->sizeHint().height());
        PlaceFindBar();
    }
    FFindEdit->setFocus();
    FFindEdit->selectAll();
}

void TRichEditBox::PlaceFindBar()
{
    if (FFindBar->isHidden())
        return;
    const QRect view = viewport()->geometry();
    // bottom() + 1 is the first pixel row below the viewport, where the margin begins.
    FFindBar->setGeometry(view.left(), view.bottom() + 1, view.width(), FFindBar->sizeHint().height());
}

void TRichEditBox::FindNext()
{
    // F3 or a button while the bar is hidden or empty opens the bar instead of searching.
    if (FFindBar->isHidden() || FFindEdit->text().isEmpty()) {
        ShowFindBar();
        return;
    }
    const bool found = Find(FFindEdit->text(), false);
    // A miss turns the edit pink; the next hit clears it.
    FFindEdit->setStyleSheet(found ? QString() : QStringLiteral("background: #ffd0d0"));
}

void TRichEditBox::FindPrevious()
{
    if (FFindBar->isHidden() || FFindEdit->text().isEmpty()) {
        ShowFindBar();
        return;
    }
    const bool found = Find(FFindEdit->text(), true);
    FFindEdit->setStyleSheet(found ? QString() : QStringLiteral("background: #ffd0d0"));
}

bool TRichEditBox::SaveToFile(const QString &AsPath) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file as it was.
    QSaveFile file(AsPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (int i = 0; i < FLines.Count(); ++i) {
        FLines.AppendUtf8(i, chunk);
        chunk += '\n';
        // Bytes are flushed whenever more than 1 MiB has piled up, so saving a huge log needs no
        // full copy of it in memory.
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return file.commit();
}

void TRichEditBox::SaveAs()
{
    const QString path = QFileDialog::getSaveFileName(this, GetResStr(resLogSaveTitle), QStringLiteral("OrvCfg.log"),
                                                      GetResStr(resLogSaveFilter));
    if (path.isEmpty() || SaveToFile(path))
        return;
    // A cancelled dialog returns above with an empty path. Only a failed save reaches this
    // AddWarn, which gets the path in its text.
    TRichEditCtrl log(this, QString());
    log.SetMsgFontSize(12);
    log.AddWarn(GetResStr(resLogSaveFailed).arg(path));
}

// ---- keyboard and mouse ----

void TRichEditBox::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    if (AEvent->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    // With no current line, the keys move from the top line shown.
    const int current = FiCurrent < 0 ? TopLine() : FiCurrent;
    const bool extend = AEvent->modifiers().testFlag(Qt::ShiftModifier);
    switch (AEvent->key()) {
    case Qt::Key_Up:
        SetCurrent(current - 1, extend);
        return;
    case Qt::Key_Down:
        SetCurrent(current + 1, extend);
        return;
    case Qt::Key_PageUp:
        SetCurrent(current - VisibleLineCount(), extend);
        return;
    case Qt::Key_PageDown:
        SetCurrent(current + VisibleLineCount(), extend);
        return;
    case Qt::Key_Home:
        SetCurrent(0, extend);
        return;
    case Qt::Key_End:
        SetCurrent(FLines.Count() - 1, extend);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(AEvent);
    }
}

void TRichEditBox::mousePressEvent(QMouseEvent *AEvent)
{
    setFocus(Qt::MouseFocusReason);
    const int line = LineAt(int(AEvent->position().y()));
    // With no selection the range is -1..-1, so no real line is inside it.
    const bool inSelection = line >= SelectionFirst() && line <= SelectionLast();
    // A right click keeps a selection it falls into, for the context menu's copy.
    if (line >= 0 && !(AEvent->button() == Qt::RightButton && inSelection))
        SetCurrent(line, AEvent->modifiers().testFlag(Qt::ShiftModifier));
}

void TRichEditBox::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (!AEvent->buttons().testFlag(Qt::LeftButton) || FLines.Count() == 0)
        return;
    // Below the view, LineAt returns a line past the visible ones, so SetCurrent's EnsureVisible
    // scrolls the view forward there too.
    const int y = int(AEvent->position().y());
    // Dragging above or below the box scrolls it one line per move.
    const int line = y < 0 ? TopLine() - 1 : LineAt(y);
    SetCurrent(line, true);
}

void TRichEditBox::contextMenuEvent(QContextMenuEvent *AEvent)
{
    // The menu shows the shortcuts only as hints; the keys themselves are handled by keyPressEvent
    // and the QShortcuts.
    QMenu menu(this);
    QAction *copy = menu.addAction(GetResStr(resLogCopy), this, &TRichEditBox::CopySelection);
    copy->setShortcut(QKeySequence::Copy);
    // Copy is offered only when a selection exists.
    copy->setEnabled(SelectionFirst() >= 0);
    menu.addAction(GetResStr(resLogSelectAll), this, &TRichEditBox::SelectAll)->setShortcut(QKeySequence::SelectAll);
    menu.addSeparator();
    menu.addAction(GetResStr(resLogFind), this, &TRichEditBox::ShowFindBar)->setShortcut(QKeySequence::Find);
    menu.addAction(GetResStr(resLogSaveAs), this, &TRichEditBox::SaveAs)->setShortcut(QKeySequence::Save);
    menu.exec(AEvent->globalPos());
}
