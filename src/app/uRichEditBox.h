#pragma once
// The log box: a read-only view of log lines in which every line is drawn in the colour and weight
// of its entry's kind, at its own size. Lines are kept compactly (UTF-8 text in large blocks and a
// small record per line) and only the visible ones are laid out and drawn, so the box holds
// millions of lines and appending stays cheap however long the log grows.
//
// Log controllers write into it through IRichEditBox, also from network threads: what such a
// thread writes between BeginUpdate and EndUpdate is queued as one piece, so an entry's lines never
// interleave with another's, and the queued pieces reach the box's own thread in batches.
//
// The user can select lines (mouse, Shift+arrows, Ctrl+A) and copy them as plain text, find a
// text (Ctrl+F, then Enter or F3 for the next match, Shift+Enter or Shift+F3 for the previous one),
// and save the whole log as a text file (Ctrl+S or the context menu).

#include "support/uRichEditCtrl.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QLineEdit;

// The lines of a log, stored compactly: each line's text as UTF-8 in one of a list of large blocks,
// and a 16-byte record per line with where its text lies, its kind and its point size.
class TLogLines
{
public:
    void Append(const QString &AsText, TLogLineKind AKind, int AiPointSize);
    void Clear();
    int Count() const { return int(FLines.size()); }
    QString Text(int AiLine) const;
    TLogLineKind Kind(int AiLine) const;
    int PointSize(int AiLine) const;
    // Appends the line's UTF-8 text to AOut.
    void AppendUtf8(int AiLine, QByteArray &AOut) const;

private:
    struct TLine
    {
        uint32_t iBlock;
        uint32_t iStart;
        uint32_t iLen;
        uint8_t iKind; // line type, part and data form, packed
        uint8_t iPointSize;
    };
    struct TBlock
    {
        std::unique_ptr<char[]> Data;
        uint32_t iSize = 0;
        uint32_t iUsed = 0;
    };
    static constexpr uint32_t BlockSize = 1u << 20;

    std::deque<TLine> FLines;
    std::vector<TBlock> FBlocks;
};

class TRichEditBox : public QAbstractScrollArea, public IRichEditBox
{
    Q_OBJECT

public:
    explicit TRichEditBox(QWidget *AParent = nullptr);

    int LineCount() const override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void AppendLine(const QString &AsText, TLogLineKind AKind, int AiPointSize) override;
    void ScrollToEnd() override;

    // How a line of the given kind is drawn: its colour (invalid: the palette's text colour) and
    // whether it is bold. Head lines are plain text in the text colour.
    static QColor KindColor(TLogLineKind AKind);
    static bool KindBold(TLogLineKind AKind);

    QString LineText(int AiLine) const { return FLines.Text(AiLine); }
    // The colour and font a line is drawn with.
    QColor LineColor(int AiLine) const;
    QFont LineFont(int AiLine) const;
    // Every line, each ended by a line feed except the last.
    QString toPlainText() const;

    // Selected lines: from AiFirst to AiLast, both included (in either order).
    void SelectLines(int AiFirst, int AiLast);
    int SelectionFirst() const;
    int SelectionLast() const;
    // The selected lines as plain text, one per line.
    QString SelectedText() const;
    // The first line shown at the top of the box.
    int TopLine() const;

    // Selects the next (or with AbBackward the previous) line holding AsText, case-insensitively,
    // starting after (before) the current line and wrapping round; false when no line holds it.
    bool Find(const QString &AsText, bool AbBackward = false);
    // Writes every line to the file, UTF-8, each ended by a line feed; false when it cannot.
    bool SaveToFile(const QString &AsPath) const;

signals:
    // Lines were appended or the box was cleared.
    void LinesChanged();

public slots:
    void Clear() override;
    void CopySelection() const;
    void SelectAll();
    void ShowFindBar();
    void FindNext();
    void FindPrevious();
    void SaveAs();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    // A line cut off at the right edge shows whole in the hint of the pointer's line.
    bool viewportEvent(QEvent *AEvent) override;

private:
    // One write to the box, as a thread other than the box's own asked for it.
    struct TLogOp
    {
        enum TKind : uint8_t { okAppend, okClear, okScroll } Kind;
        TLogLineKind Line;
        int iPointSize = 0;
        QString sText;
    };
    using TLogOps = QVector<TLogOp>;
    struct TPending
    {
        int iDepth = 0;
        TLogOps Ops;
    };
    struct TLook
    {
        QFont Font;
        int iHeight = 0;
        int iAscent = 0;
    };

    bool InOwnThread() const;
    // Queues AOp; it goes over once the calling thread's entry is complete.
    void Defer(TLogOp AOp);
    // Moves AOps to the box's queue, and asks the box's thread to take them unless it was asked.
    void Hand(TLogOps &&AOps);
    void TakeHanded();
    void DoAppendLine(const QString &AsText, TLogLineKind AKind, int AiPointSize);
    void DoClear();
    // The scroll range, a scroll to the end asked for and the picture follow the lines once the
    // caller is done, at most once a frame: a busy log costs one repaint per frame, not per entry.
    void PostRefresh();
    void Refresh();
    void UpdateScrollRange();

    const TLook &Look(int AiPointSize, bool AbBold) const;
    const TLook &LineLook(int AiLine) const;
    int LineAt(int AiY) const;
    void SetCurrent(int AiLine, bool AbExtend);
    void EnsureVisible(int AiLine);
    int VisibleLineCount() const;
    void PlaceFindBar();

    TLogLines FLines;
    std::atomic<int> FiLineCount{0};
    QTimer FRefreshTimer;
    bool FbScrollPending = false;
    int FiAnchor = -1; // selection: from the anchor to the current line
    int FiCurrent = -1;
    int FiWidestLine = 0; // widest line drawn since the last clear, in pixels
    mutable std::map<int, TLook> FLooks;

    QWidget *FFindBar = nullptr;
    QLineEdit *FFindEdit = nullptr;

    std::mutex FPendingLock;
    std::map<std::thread::id, TPending> FPending;
    TLogOps FHanded; // complete pieces from other threads, waiting for the box's thread
    bool FbTakePosted = false;
};
