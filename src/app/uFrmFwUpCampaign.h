#pragma once
// The campaign window: upgrades the modules ticked in the device list, one row each, with the
// campaign engine that "orvctl fwup" runs too (pacing, retries, the search that proves the new
// firmware). Modeless; nothing in it waits, so the main window and its other windows go on
// working meanwhile. Leaving it (Escape, the window manager's close, done()) stops a running
// campaign and frees the window; the upgrade server stops when no other upgrade is registered,
// which ends the transfers and frees its ports.

#include "fwup/uFwUpCampaign.h"

#include <QDialog>
#include <QList>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class TRichEditCtrl;

// A ticked module as the device list shows it.
struct TrCampaignModule
{
    QString sMac;
    QString sIp;
    QString sName;
    QString sVer;
    QString sLocal; // the local address its search reply came to, when none is on its subnet
};

class TFrmFwUpCampaign : public QDialog
{
    Q_OBJECT

public:
    enum TeColumn { colIp, colMac, colName, colVer, colLocal, colStep, colProgress, colNote, colAttempts, colNewVer,
                    colCount };

    // AMainLog gets one line per module at its end; ASearchLog the verification search's traffic.
    // Shows itself.
    TFrmFwUpCampaign(QWidget *AOwner, PSubject_FwUp AServer, const QList<TrCampaignModule> &AModules,
                     TRichEditCtrl *AMainLog, IRichEditBox *ASearchLog);
    ~TFrmFwUpCampaign() override;

    bool bRunning() const { return FCampaign && FCampaign->bRunning(); }
    const TFwUpCampaign *Campaign() const { return FCampaign.get(); }
    QString CellText(int AiRow, int AiColumn) const;
    QProgressBar *RowProgress(int AiRow) const;
    QComboBox *RowLocal(int AiRow) const;

    QTableWidget *FTable;
    QLineEdit *cxButtonEditFile;
    QSpinBox *FParallel;
    QSpinBox *FWaitS;
    QSpinBox *FRetries;
    QCheckBox *FVerify;
    QSpinBox *FVerifyWaitS;
    QLineEdit *FExpectVersion;
    QPushButton *FStart;
    QPushButton *FStop;
    QLabel *FSummary;

public slots:
    void StartClick();
    void StopClick();
    // Every way of leaving ends here: QDialog's close event calls reject(), Escape too.
    void done(int AiResult) override;

private:
    void ChooseFile();
    // Why the rows and settings cannot start a campaign; empty when they can.
    QString StartRefusal(const std::vector<TrFwUpRow> &ARows) const;
    std::vector<TrFwUpRow> CampaignRows() const;
    void ShowRow(int AiRow);
    void LogRow(int AiRow);
    void ShowSummary();
    void ShowRunning();
    QString ResultText(const TrFwUpRow &ARow) const;

    const PSubject_FwUp FServer;
    TRichEditCtrl *const FMainLog;
    IRichEditBox *const FSearchLog;
    std::unique_ptr<TFwUpCampaign> FCampaign;
};
