#pragma once
// The log box: a read-only plain-text view in which every appended line keeps its own colour,
// size and weight. Log controllers write into it through IRichEditBox, also from network
// threads: what such a thread writes between BeginUpdate and EndUpdate is carried over to the
// box's own thread in one piece, so an entry's lines never interleave with another's.

#include "support/uRichEditCtrl.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVector>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

class TRichEditBox : public QPlainTextEdit, public IRichEditBox
{
    Q_OBJECT

public:
    explicit TRichEditBox(QWidget *AParent = nullptr);

    int LineCount() const override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void AppendLine(const QString &AsText, TLogColor AColor, int AiPointSize, bool AbBold) override;
    void ScrollToEnd() override;

public slots:
    void Clear() override;

private:
    // One write to the box, as a thread other than the box's own asked for it.
    struct TLogOp
    {
        enum TKind : uint8_t { okAppend, okClear, okScroll } Kind;
        QString sText;
        TLogColor Color;
        int iPointSize = 0;
        bool bBold = false;
    };
    using TLogOps = QVector<TLogOp>;
    struct TPending
    {
        int iDepth = 0;
        TLogOps Ops;
    };

    bool InOwnThread() const;
    // Queues AOp for the box's thread; it is sent when the calling thread's entry is complete.
    void Defer(TLogOp AOp);
    void ApplyOps(const TLogOps &AOps);
    void DoAppendLine(const QString &AsText, TLogColor AColor, int AiPointSize, bool AbBold);
    void DoClear();
    void DoScrollToEnd();

    QTextCursor FEnd;      // kept at the end of the document: appending never searches
    int FiUpdateDepth = 0; // BeginUpdate nesting on the box's own thread
    bool FbScrollPosted = false;
    std::atomic<int> FiLineCount{0};

    std::mutex FPendingLock;
    std::map<std::thread::id, TPending> FPending;
};
