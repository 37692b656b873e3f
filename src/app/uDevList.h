#pragma once
// The device list of network operation: one row per module that answered the last search, with
// its tick, the bar under the list (tick all, invert, auto single selection, the find box), and
// the device card that pops up over a row the pointer rests on.

#include "support/uLifeToken.h"

#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <vector>

class ISend;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TDevice;
class TDevList;

// The card shown over a row: caption (the device's MAC), message, a close button in the
// caption, and five buttons (read, set, web page, factory settings, firmware upgrade).
class TDevCard : public QWidget
{
    Q_OBJECT
public:
    enum : int { btnRead, btnSet, btnWeb, btnFactory, btnFwUp, btnCount };

    explicit TDevCard(QWidget *AParent = nullptr);
    QString Caption() const;
    QString Text() const;
    void SetContent(const QString &AsCaption, const QString &AsText);
    QToolButton *Button(int AiIndex) const { return FButtons[AiIndex]; }
    QToolButton *CloseButton() const { return FClose; }

signals:
    void ButtonClicked(int AiIndex);
    void CloseClicked();
    // The pointer left the card.
    void PointerLeft();

protected:
    void leaveEvent(QEvent *AEvent) override;

private:
    QLabel *FCaption;
    QLabel *FText;
    QToolButton *FClose;
    QToolButton *FButtons[btnCount];
};

class TDevList : public QWidget
{
    Q_OBJECT
public:
    enum : int { colSel, colIp, colName, colMac, colVer, colOp, colCount };
    enum : int { RoleTicked = Qt::UserRole + 1 };

    explicit TDevList(QWidget *AParent = nullptr);
    ~TDevList() override;

    // The transceiver whose registry the rows show; null in serial operation.
    void SetSend(ISend *ASend) { FSend = ASend; }

    // What the list asks of the window.
    std::function<void(TDevice *)> OnQueryDevParams; // read a device into the grid
    std::function<void()> OnSelectionChanged;        // refresh the summary row and label
    std::function<void(TDevice *)> OnFwUp;           // open the upgrade dialog for a device
    std::function<void(TDevice *)> OnRestoreFactory; // the device's factory settings
    std::function<void(const QUrl &)> OnOpenUrl;     // the desktop's default handler

    void DoNewDev(TDevice *ADev);
    // Empties the list (before the registry frees its devices) and forgets the card.
    void Clear();
    // -1 unticks every row, 0 inverts every tick, 1 ticks every row.
    void CheckAllDevs(int AiMode);
    void HideDevCards(bool AbForget);
    // The card is hidden also when the pointer leaves AArea (the group the list sits in).
    void HideCardsOnLeaving(QWidget *AArea);
    int ColumnAtX(int AiX) const;
    // The card logic for a pointer resting at APos (list viewport coordinates).
    void DoHintAt(const QPoint &APos);

    QTreeWidget *ListView() const { return FList; }
    TDevCard *Card() const { return FCard; }
    QLineEdit *FindBox() const { return FFind; }
    QCheckBox *AutoSingle() const { return FAutoSingle; }
    QPushButton *SelectAllButton() const { return FSelectAll; }
    QPushButton *InvertButton() const { return FInvert; }
    // The device of a row, or null when it has none (or it was freed meanwhile).
    TDevice *RowDevice(int AiRow) const;
    bool RowTicked(int AiRow) const;
    void SetRowTicked(int AiRow, bool AbTicked);
    int CardRow() const { return FiCardRow; }
    bool bHintUp() const { return FbHintUp; }

signals:
    // "trace=up" / "trace=out" in the find box: the debug switch.
    void DebugModeSwitched(bool AbOn);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    void RowStateChanged(QTreeWidgetItem *AItem);
    // A click on a row: ticks it in the selection column, otherwise reads its device.
    // AbDoubleClick: the release that ends a double click, whose first click has read already.
    void ListMouseReleased(const QPoint &APos, bool AbDoubleClick);
    void FindFrom(int AiFirstRow);
    void CardButtonClicked(int AiIndex);
    void CardCloseClicked();
    void PointerLeft();
    void PointerLeftCard();
    // The IP and MAC columns are at least as wide as their widest text.
    void FitColumnsToTexts();
    // The address of a row whose module shares it with another that answered says so, in red,
    // its tip naming the other MACs; so does one whose MAC or address another sender names too,
    // its tip naming the other senders.
    void MarkSharedAddresses();

    QTreeWidget *FList;
    QPushButton *FSelectAll;
    QPushButton *FInvert;
    QCheckBox *FAutoSingle;
    QLineEdit *FFind;
    TDevCard *FCard;
    QTimer *FHintTimer;
    // The unticked and the ticked mark, drawn once.
    QIcon FTickIcons[2];
    QPointer<QWidget> FLeaveArea;
    QPoint FHintPos;
    ISend *FSend = nullptr;
    int FiCardRow = -1;
    bool FbHintUp = false;
    // The list's last press was the second of a double click.
    bool FbDoubleClick = false;
    std::vector<TLifeToken::TWatch> FRowDevs;
    // Renewed whenever the rows are emptied: a find scan that handles events stops then.
    TLifeToken FRows;
};
