#pragma once
// The upgrade dialog: loads a firmware file into one module and shows the three steps of the
// upgrade with their notes, the countdowns of the waits and the transfer's progress. The steps
// themselves (checks, replies, time-outs) are the upgrade procedure's, which the dialog registers
// with the upgrade server; its events arrive on the server's threads and are carried over to the
// user-interface thread here. Modeless. Leaving it (Escape, the window manager's close, close())
// hides it and stops following the upgrade, except while the file is being sent: then it stays
// in view until the transfer ends, so that no transfer runs unseen. An upgrade that ended holds
// nothing: the module's address is free for another upgrade while the dialog stays open.

#include "fwup/uDevFwUp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TRefillComboBox;
class TRichEditCtrl;

class TFrmDevFwUp : public QDialog
{
    Q_OBJECT

public:
    // Shows itself. ASummaryLog, when given, gets one line at the end of each transfer.
    TFrmDevFwUp(QWidget *AOwner, PSubject_FwUp APIFwUpSvr, TRichEditCtrl *ASummaryLog = nullptr);
    ~TFrmDevFwUp() override;

    // Fills the boxes, keeps the binding index and sets the check box from the settings.
    void ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp, const QString &AsSvrIp,
                   int32_t AiBindingIndex);
    bool bEnable() const;
    // Where Start takes the MACs of the other modules the tool knows (the device list) from:
    // without the MAC check none of them is answered.
    void SetKnownMacs(std::function<QStringList()> AProvider) { FKnownMacs = std::move(AProvider); }
    const std::shared_ptr<TDevFwUp> &FwUp() const { return FFwUp; }
    // The caption of path-bar item AiStep and whether it shows the failure icon.
    QString StepCaption(int AiStep) const;
    bool StepFailedIconShown(int AiStep) const;
    // Why the last Start did not start, as the path bar shows it; empty when it started.
    QString RefusalText() const;
    // True from the module's read request until the end of the transfer.
    bool bTransferring() const;

    QLineEdit *cxTextEditDevMac;
    QLineEdit *cxTextEditDevIp;
    TRefillComboBox *cxComboBoxLoIp;
    QLineEdit *cxButtonEditFile;
    QCheckBox *cxCheckBoxNoChkMac;
    QPushButton *cxButtonStartUp;
    QProgressBar *FProgress;
    QTimer *TimerGlb;

public slots:
    void cxButtonStartUpClick();
    // Every way of leaving the dialog ends here: QDialog hides itself in done() without a close
    // event, and its close event calls reject().
    void done(int AiResult) override;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void FormCreate();
    void ChooseFile();
    void FileTextChanged(const QString &AsText);
    // The file box's hint: the file, or that there is none, and how large an image may be.
    void ShowFileHint();
    // Placed where the owner's earlier upgrade dialogs leave it in view, inside the screen.
    void PlaceBesideOthers(QWidget *AOwner);
    // The effects of the procedure's events, on the user-interface thread. An update queued by
    // one thread may arrive after a newer one from another, so each shows the procedure's state
    // as it is when it runs, not as it was when it was queued.
    void ShowStep(int AiStep);
    void ShowEnable();
    void ShowProgress(qint64 AiBytesSent, qint64 AiTotal);

    std::shared_ptr<TDevFwUp> FFwUp;
    std::function<QStringList()> FKnownMacs;
    TRichEditCtrl *FSummaryLog;
    int32_t FiBindingIndex = -1;
    QElapsedTimer FTransferWatch;

    QLabel *cxLabelDevMac;
    QLabel *cxLabelDevIp;
    QLabel *cxLabelLoIp;
    QLabel *cxLabelFile;
    QLabel *FStepItems[TDevFwUp::fsStepCount];
    QLabel *FStepIcons[TDevFwUp::fsStepCount]; // the failure icon, shown beside a failed step
    QLabel *FRefusal;                          // why Start did not start, below the steps
    QLabel *FRate;
};
