#include "app/uRichEditBox.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QThread>

TRichEditBox::TRichEditBox(QWidget *AParent) : QPlainTextEdit(AParent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap); // both scroll bars, as long lines stay whole
    setUndoRedoEnabled(false);               // an undo stack would double the memory of a long log
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FEnd = QTextCursor(document());
}

bool TRichEditBox::InOwnThread() const
{
    return QThread::currentThread() == thread();
}

int TRichEditBox::LineCount() const
{
    return FiLineCount.load();
}

void TRichEditBox::BeginUpdate()
{
    if (!InOwnThread()) {
        std::lock_guard<std::mutex> lock(FPendingLock);
        ++FPending[std::this_thread::get_id()].iDepth;
        return;
    }
    if (FiUpdateDepth++ == 0)
        FEnd.beginEditBlock();
}

void TRichEditBox::EndUpdate()
{
    if (!InOwnThread()) {
        TLogOps ops;
        {
            std::lock_guard<std::mutex> lock(FPendingLock);
            auto it = FPending.find(std::this_thread::get_id());
            if (it == FPending.end() || --it->second.iDepth > 0)
                return;
            ops = std::move(it->second.Ops);
            FPending.erase(it);
        }
        if (!ops.isEmpty())
            QMetaObject::invokeMethod(this, [this, ops] { ApplyOps(ops); }, Qt::QueuedConnection);
        return;
    }
    if (FiUpdateDepth > 0 && --FiUpdateDepth == 0)
        FEnd.endEditBlock();
}

void TRichEditBox::AppendLine(const QString &AsText, TLogColor AColor, int AiPointSize, bool AbBold)
{
    if (InOwnThread())
        DoAppendLine(AsText, AColor, AiPointSize, AbBold);
    else
        Defer({TLogOp::okAppend, AsText, AColor, AiPointSize, AbBold});
}

void TRichEditBox::Clear()
{
    if (InOwnThread())
        DoClear();
    else
        Defer({TLogOp::okClear, {}, {}, 0, false});
}

void TRichEditBox::ScrollToEnd()
{
    if (InOwnThread()) {
        // Posted, so the scroll happens once the caller is done; many entries in a row share one.
        if (!FbScrollPosted) {
            FbScrollPosted = true;
            QMetaObject::invokeMethod(this, &TRichEditBox::DoScrollToEnd, Qt::QueuedConnection);
        }
    } else {
        Defer({TLogOp::okScroll, {}, {}, 0, false});
    }
}

void TRichEditBox::Defer(TLogOp AOp)
{
    TLogOps single;
    {
        std::lock_guard<std::mutex> lock(FPendingLock);
        auto it = FPending.find(std::this_thread::get_id());
        if (it != FPending.end()) {
            it->second.Ops.append(std::move(AOp));
            return;
        }
        single.append(std::move(AOp)); // outside an update: goes over on its own
    }
    QMetaObject::invokeMethod(this, [this, single] { ApplyOps(single); }, Qt::QueuedConnection);
}

void TRichEditBox::ApplyOps(const TLogOps &AOps)
{
    BeginUpdate();
    for (const TLogOp &op : AOps) {
        switch (op.Kind) {
        case TLogOp::okAppend:
            DoAppendLine(op.sText, op.Color, op.iPointSize, op.bBold);
            break;
        case TLogOp::okClear:
            DoClear();
            break;
        case TLogOp::okScroll:
            ScrollToEnd();
            break;
        }
    }
    EndUpdate();
}

void TRichEditBox::DoAppendLine(const QString &AsText, TLogColor AColor, int AiPointSize, bool AbBold)
{
    QTextCharFormat fmt;
    if (!AColor.bWindowText)
        fmt.setForeground(QColor(AColor.r, AColor.g, AColor.b));
    // Without a colour of its own the line follows the palette's text colour.
    fmt.setFontPointSize(AiPointSize);
    fmt.setFontWeight(AbBold ? QFont::Bold : QFont::Normal);

    // The cursor stays at the end as it inserts. Moving it would lay out the last line at every
    // append, and in a hidden box measure every line again, so it is only moved back when something
    // else changed the document.
    if (!FEnd.atEnd())
        FEnd.movePosition(QTextCursor::End);
    FEnd.beginEditBlock(); // one change notice for the line, however the caller groups its lines
    if (FiLineCount.load() == 0)
        FEnd.setBlockCharFormat(fmt); // the document's first, still empty block takes the line
    else
        FEnd.insertBlock(QTextBlockFormat(), fmt);
    FEnd.insertText(AsText, fmt); // plain text: markup in it is shown as it stands
    FEnd.endEditBlock();
    ++FiLineCount;
}

void TRichEditBox::DoClear()
{
    const bool inEdit = FiUpdateDepth > 0;
    if (inEdit)
        FEnd.endEditBlock();
    clear();
    FEnd = QTextCursor(document());
    if (inEdit)
        FEnd.beginEditBlock();
    FiLineCount = 0;
}

void TRichEditBox::DoScrollToEnd()
{
    FbScrollPosted = false;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
