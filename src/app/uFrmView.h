#pragma once
// The UI inspection window, a developer's tool reached through the "UI debug" button while the
// hidden debug mode is on: it lists the named objects of the main window and shows the chosen
// one's properties, every readable one, in an inspector where writable ones can be changed while
// the tool runs. A chosen widget's outline flashes so that it can be found on the screen. The
// list keeps the objects themselves, not only their names: several windows' children share
// names (every upgrade dialog has the same ones). Escape closes the window.

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QMetaProperty;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;

class TfrmView : public QWidget
{
    Q_OBJECT
public:
    // AMainWindow: whose objects are listed. The window itself has no parent: one instance lives
    // for the run and is freed by its creator at the end.
    explicit TfrmView(QWidget *AMainWindow);

    QLineEdit *SearchEdit() const { return cxTextEdit1; }
    QListWidget *ComponentList() const { return cxListBoxComponents; }
    QTableWidget *Inspector() const { return cxRTTIInspector1; }
    // The object the inspector shows; null when none (or it was freed).
    QObject *Inspected() const { return FInspected; }

    // The list: the main window's name, then its named descendants, each parent before its
    // children and children in the order they were added.
    void FillList();
    // The selected entry's object to the inspector; a visible widget's outline flashes. Nothing
    // when the object is gone.
    void ListClick();
    // Selects the first name containing the search text (letter case ignored) and inspects its
    // object, without a flash; a text that no name contains says so.
    void SearchTextChanged();
    // Selects the next name after the current one that contains the search text and inspects it;
    // no wrap-around.
    void SearchNext();
    void Inspect(QObject *AObject);
    // Draws an inverting 4-pixel frame over the widget; a timer removes it after 100 ms.
    static void FlashOutline(QWidget *AWidget);
    // What the search says: that no name contains its text; empty otherwise.
    QString FindNote() const;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // The property that inspector row AiRow shows (the row keeps its index).
    QMetaProperty RowProperty(int AiRow) const;
    void ShowValue(int AiRow);
    void ValueEdited(QTableWidgetItem *AItem);
    // The object of list entry AiRow; null when it is gone.
    QObject *ListedObject(int AiRow) const;

    QWidget *FMainWindow;
    QSplitter *FSplitter;
    QLineEdit *cxTextEdit1;
    QListWidget *cxListBoxComponents;
    QLabel *FFindNote;
    // The object of each list entry, by row.
    QList<QPointer<QObject>> FListed;
    QTableWidget *cxRTTIInspector1;
    QPointer<QObject> FInspected;
    bool FbPlaced = false;
    int FiFilling = 0;
};
