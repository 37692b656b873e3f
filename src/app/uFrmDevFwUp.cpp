#include "app/uFrmDevFwUp.h"

#include "app/uRefillComboBox.h"
#include "app/uResText.h"
#include "settings/uIniFwUp.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "support/uRichEditCtrl.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Runs AFn on the user-interface thread for a dialog that may be gone by then.
template <typename Fn> void OnGuiThread(const QPointer<TFrmDevFwUp> &ADialog, Fn AFn)
{
    QMetaObject::invokeMethod(
        qApp,
        [ADialog, AFn]() {
            if (ADialog)
                AFn(ADialog.data());
        },
        Qt::QueuedConnection);
}

QString ImageLimitText()
{
    return GetResStr(resFwUpImageLimit).arg(TDevFwUp::MaxImageBytes / (1024 * 1024));
}

} // namespace

TFrmDevFwUp::TFrmDevFwUp(QWidget *AOwner, PSubject_FwUp APIFwUpSvr, TRichEditCtrl *ASummaryLog)
    : QDialog(AOwner), FFwUp(std::make_shared<TDevFwUp>(std::move(APIFwUpSvr))), FSummaryLog(ASummaryLog)
{
    setObjectName(QStringLiteral("FrmDevFwUp"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);

    cxLabelDevMac = new QLabel(this);
    cxLabelDevMac->setObjectName(QStringLiteral("cxLabelDevMac"));
    cxTextEditDevMac = new QLineEdit(this);
    cxTextEditDevMac->setObjectName(QStringLiteral("cxTextEditDevMac"));
    // Letters are taken in upper case as they are typed.
    connect(cxTextEditDevMac, &QLineEdit::textEdited, this, [this](const QString &AsText) {
        const QString upper = AsText.toUpper();
        if (upper != AsText) {
            const int cursor = cxTextEditDevMac->cursorPosition();
            cxTextEditDevMac->setText(upper);
            cxTextEditDevMac->setCursorPosition(cursor);
        }
    });
    cxLabelDevIp = new QLabel(this);
    cxLabelDevIp->setObjectName(QStringLiteral("cxLabelDevIp"));
    cxTextEditDevIp = new QLineEdit(this);
    cxTextEditDevIp->setObjectName(QStringLiteral("cxTextEditDevIp"));
    cxLabelLoIp = new QLabel(this);
    cxLabelLoIp->setObjectName(QStringLiteral("cxLabelLoIp"));
    cxComboBoxLoIp = new TRefillComboBox(
        [](TRefillComboBox *ACombo) {
            QStringList addresses;
            GetLocalIPv4List(addresses);
            const QString text = ACombo->currentText();
            const QSignalBlocker quiet(ACombo);
            ACombo->clear();
            ACombo->addItems(addresses);
            ACombo->setCurrentText(text);
        },
        this);
    cxComboBoxLoIp->setObjectName(QStringLiteral("cxComboBoxLoIp"));
    cxComboBoxLoIp->setEditable(true);
    // The list is refilled whenever the mouse goes down on the box, its text part included.
    cxComboBoxLoIp->installEventFilter(this);
    cxComboBoxLoIp->lineEdit()->installEventFilter(this);
    cxLabelFile = new QLabel(this);
    cxLabelFile->setObjectName(QStringLiteral("cxLabelFile"));
    cxButtonEditFile = new QLineEdit(this);
    cxButtonEditFile->setObjectName(QStringLiteral("cxButtonEditFile"));
    QAction *ellipsis = cxButtonEditFile->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    ellipsis->setText(QStringLiteral("..."));
    connect(ellipsis, &QAction::triggered, this, &TFrmDevFwUp::ChooseFile);
    connect(cxButtonEditFile, &QLineEdit::textChanged, this, &TFrmDevFwUp::FileTextChanged);
    // How large an image may be, where the file is chosen (Start refuses a larger one): in the
    // empty box and under the box's hint.
    KeepTranslated(cxButtonEditFile, [this] {
        cxButtonEditFile->setPlaceholderText(ImageLimitText());
        ShowFileHint();
    });
    cxCheckBoxNoChkMac = new QCheckBox(this);
    cxCheckBoxNoChkMac->setObjectName(QStringLiteral("cxCheckBoxNoChkMac"));
    connect(cxCheckBoxNoChkMac, &QCheckBox::toggled, this, [this](bool AbTicked) { FFwUp->SetbNoChkMac(AbTicked); });
    cxButtonStartUp = new QPushButton(this);
    cxButtonStartUp->setObjectName(QStringLiteral("cxButtonStartUp"));
    connect(cxButtonStartUp, &QPushButton::clicked, this, &TFrmDevFwUp::cxButtonStartUpClick);

    // The path bar: the three steps with ">" between them. A step's caption with its note is
    // longer than a third of the dialog, so it wraps rather than being cut off.
    auto *pathBar = new QWidget(this);
    pathBar->setObjectName(QStringLiteral("RzPathBar1"));
    auto *pathRows = new QVBoxLayout(pathBar);
    pathRows->setContentsMargins(0, 0, 0, 0);
    auto *pathLayout = new QHBoxLayout;
    pathRows->addLayout(pathLayout);
    for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
        if (step > 0)
            pathLayout->addWidget(new QLabel(QStringLiteral(">"), pathBar));
        FStepIcons[step] = new QLabel(pathBar);
        FStepIcons[step]->setObjectName(QStringLiteral("RzPathBar1Icon%1").arg(step));
        FStepIcons[step]->hide();
        pathLayout->addWidget(FStepIcons[step]);
        FStepItems[step] = new QLabel(pathBar);
        FStepItems[step]->setObjectName(QStringLiteral("RzPathBar1Item%1").arg(step));
        FStepItems[step]->setTextFormat(Qt::PlainText);
        FStepItems[step]->setWordWrap(true);
        pathLayout->addWidget(FStepItems[step], 1);
    }
    FRefusal = new QLabel(pathBar);
    FRefusal->setObjectName(QStringLiteral("RzPathBar1Refusal"));
    FRefusal->setTextFormat(Qt::PlainText);
    FRefusal->setWordWrap(true);
    FRefusal->hide();
    pathRows->addWidget(FRefusal);

    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("FProgress"));
    FProgress->setRange(0, 1);
    FProgress->setValue(0);
    FRate = new QLabel(this);
    FRate->setObjectName(QStringLiteral("FRate"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(cxLabelDevMac, 0, 0);
    grid->addWidget(cxTextEditDevMac, 0, 1);
    grid->addWidget(cxLabelDevIp, 0, 2);
    grid->addWidget(cxTextEditDevIp, 0, 3);
    grid->addWidget(cxLabelLoIp, 1, 0);
    grid->addWidget(cxComboBoxLoIp, 1, 1);
    grid->addWidget(cxCheckBoxNoChkMac, 1, 3);
    grid->addWidget(cxLabelFile, 2, 0);
    grid->addWidget(cxButtonEditFile, 2, 1, 1, 3);
    grid->addWidget(FProgress, 3, 0, 1, 2);
    grid->addWidget(FRate, 3, 2);
    grid->addWidget(cxButtonStartUp, 3, 3);
    grid->addWidget(pathBar, 4, 0, 1, 4);

    TimerGlb = new QTimer(this);
    TimerGlb->setObjectName(QStringLiteral("TimerGlb"));
    TimerGlb->setInterval(1000);
    connect(TimerGlb, &QTimer::timeout, this, [this]() { FFwUp->Tick(); });
    TimerGlb->start();

    // The procedure's events come from the server's threads. They are set once and never
    // cleared: a notification already under way may still call them after the dialog is gone,
    // and all they do is queue work that a dead dialog skips.
    const QPointer<TFrmDevFwUp> self(this);
    FFwUp->SetOnStep([self](int AiStep, const QString &, bool) {
        OnGuiThread(self, [=](TFrmDevFwUp *ADialog) { ADialog->ShowStep(AiStep); });
    });
    FFwUp->SetOnEnable([self](bool) { OnGuiThread(self, [](TFrmDevFwUp *ADialog) { ADialog->ShowEnable(); }); });
    FFwUp->SetOnProgress([self](qint64 AiSent, qint64 AiTotal) {
        OnGuiThread(self, [=](TFrmDevFwUp *ADialog) { ADialog->ShowProgress(AiSent, AiTotal); });
    });

    FormCreate();
    setFixedSize(580, 203);
    PlaceBesideOthers(AOwner);
    show();
}

TFrmDevFwUp::~TFrmDevFwUp()
{
    // A transfer still running (the main window ends) is ended, not left running unseen.
    FFwUp->Stop();
}

void TFrmDevFwUp::PlaceBesideOthers(QWidget *AOwner)
{
    QScreen *screen = AOwner ? AOwner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    QPoint pos = (AOwner ? AOwner->window()->frameGeometry().center() : area.center()) - rect().center();
    QList<QPoint> taken;
    if (AOwner) {
        const auto others = AOwner->window()->findChildren<TFrmDevFwUp *>(Qt::FindDirectChildrenOnly);
        for (const TFrmDevFwUp *other : others) {
            if (other != this && other->isVisible())
                taken << other->pos();
        }
    }
    // Each further dialog one title bar lower and to the right, so that every caption stays in
    // view; past the screen's edge the cascade starts again at its top left, shifted a little.
    const int step = qMax(24, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 6);
    // The frame is not known before the first show: room for a title bar and thin borders.
    const QSize frame = size() + QSize(step / 2, step + step / 2);
    const auto fits = [&](const QPoint &APos) { return area.contains(QRect(APos, frame)); };
    const auto isTaken = [&](const QPoint &APos) {
        return std::any_of(taken.cbegin(), taken.cend(), [&](const QPoint &AOther) {
            return qAbs(AOther.x() - APos.x()) < step / 2 && qAbs(AOther.y() - APos.y()) < step / 2;
        });
    };
    if (!fits(pos))
        pos = area.topLeft();
    for (int wraps = 0, tries = 0; isTaken(pos) && tries < 1000; ++tries) {
        pos += QPoint(step, step);
        if (!fits(pos))
            pos = area.topLeft() + QPoint(++wraps * step / 3 % qMax(1, area.width() - frame.width()), 0);
    }
    move(pos);
}

void TFrmDevFwUp::FormCreate()
{
    // An open dialog follows a language switch, the notes of its steps included.
    KeepTranslated(this, [this] {
        setWindowTitle(GetResStr(resCptFwForm));
        cxLabelDevMac->setText(GetResStr(resCptcxLabelDevMac));
        cxLabelDevIp->setText(GetResStr(resCptcxLabelDevIp));
        cxLabelLoIp->setText(GetResStr(resCptcxLabelLoIp));
        cxLabelFile->setText(GetResStr(resCptcxLabelFile));
        cxCheckBoxNoChkMac->setText(GetResStr(resCptcxCheckBoxNoChkMac));
        cxButtonStartUp->setText(GetResStr(resCptcxButtonStartUp));
        for (int step = 0; step < TDevFwUp::fsStepCount; ++step)
            ShowStep(step);
    });
}

void TFrmDevFwUp::ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                            const QString &AsSvrIp, int32_t AiBindingIndex)
{
    cxTextEditDevMac->setText(AsMac);
    cxTextEditDevIp->setText(AsDevIp);
    cxComboBoxLoIp->setCurrentText(AsSvrIp);
    cxButtonEditFile->setText(AsFileName);
    FiBindingIndex = AiBindingIndex;
    FFwUp->ParamInit(AsFileName, AsMac, AsDevIp, AsSvrIp, AiBindingIndex);
    cxCheckBoxNoChkMac->setChecked(IniFwUp->FwUpChkMac());
}

bool TFrmDevFwUp::bEnable() const
{
    return FFwUp->GetbEnable();
}

QString TFrmDevFwUp::StepCaption(int AiStep) const
{
    return AiStep >= 0 && AiStep < TDevFwUp::fsStepCount ? FStepItems[AiStep]->text() : QString();
}

bool TFrmDevFwUp::StepFailedIconShown(int AiStep) const
{
    return AiStep >= 0 && AiStep < TDevFwUp::fsStepCount && !FStepIcons[AiStep]->isHidden();
}

QString TFrmDevFwUp::RefusalText() const
{
    return FRefusal->text();
}

bool TFrmDevFwUp::bTransferring() const
{
    // Step 3 gets its first note when the module's read request is granted, and the upgrade
    // ends with the transfer.
    return FFwUp->GetbEnable() && !FFwUp->StepNote(TDevFwUp::fsTransferFile).isEmpty();
}

void TFrmDevFwUp::cxButtonStartUpClick()
{
    // A second click of a double click arrives before the queued updates: it starts nothing.
    if (FFwUp->GetbEnable())
        return;
    FProgress->setRange(0, 1);
    FProgress->setValue(0);
    FRate->clear();
    const QString mac = StrRemoveAll(cxTextEditDevMac->text(), QStringLiteral(" "));
    const QString devIp = cxTextEditDevIp->text();
    const QString svrIp = cxComboBoxLoIp->currentText();
    const QString file = cxButtonEditFile->text();
    FFwUp->SetOtherModuleMacs(FKnownMacs ? FKnownMacs() : QStringList());
    const bool started = FFwUp->Start(file, mac, devIp, svrIp, FiBindingIndex);
    FRefusal->setText(started ? QString() : FFwUp->sStartRefusal());
    FRefusal->setVisible(!FRefusal->text().isEmpty());
    ShowEnable();
    if (!started)
        return;
    IniFwUp->SetFwUpDevMac(mac);
    IniFwUp->SetFwUpDevIp(devIp);
    IniFwUp->SetFwUpLoIp(svrIp);
    IniFwUp->SetFwUpPath(file);
    IniFwUp->SetFwUpChkMac(cxCheckBoxNoChkMac->isChecked());
    FTransferWatch.invalidate();
}

void TFrmDevFwUp::done(int AiResult)
{
    // A transfer under way stays in view until it ends; the module is not left half-written
    // behind a hidden window.
    if (bTransferring())
        return;
    // Hidden, not destroyed (the main window frees its dialogs at the end of the run), and no
    // longer registered: the module's address is free for another dialog.
    FFwUp->Close();
    FFwUp->SetbEnable(false);
    QDialog::done(AiResult);
}

bool TFrmDevFwUp::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress &&
        (AWatched == cxComboBoxLoIp || AWatched == cxComboBoxLoIp->lineEdit()))
        cxComboBoxLoIp->Refill();
    return QDialog::eventFilter(AWatched, AEvent);
}

void TFrmDevFwUp::ChooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), cxButtonEditFile->text(),
                                                      GetResStr(resFwUpFileFilter));
    if (!path.isEmpty())
        cxButtonEditFile->setText(path);
}

void TFrmDevFwUp::FileTextChanged(const QString &AsText)
{
    if (QFileInfo(AsText).isFile())
        IniFwUp->SetFwUpPath(AsText);
    ShowFileHint();
}

void TFrmDevFwUp::ShowFileHint()
{
    const QString path = cxButtonEditFile->text();
    cxButtonEditFile->setToolTip((QFileInfo(path).isFile() ? path : GetResStr(resSpecifyCorrectFile)) +
                                 QLatin1Char('\n') + ImageLimitText());
}

void TFrmDevFwUp::ShowStep(int AiStep)
{
    if (AiStep < 0 || AiStep >= TDevFwUp::fsStepCount)
        return;
    const bool failed = FFwUp->StepFailed(AiStep);
    FStepItems[AiStep]->setText(TDevFwUp::StepCaption(AiStep, FFwUp->StepNote(AiStep)));
    if (failed) {
        const int size = FStepItems[AiStep]->fontMetrics().height();
        FStepIcons[AiStep]->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size));
    }
    FStepIcons[AiStep]->setVisible(failed);
}

void TFrmDevFwUp::ShowEnable()
{
    const bool enabled = FFwUp->GetbEnable();
    cxButtonStartUp->setEnabled(!enabled);
    // The end of a transfer: one summary line in the main log.
    if (!enabled && FTransferWatch.isValid() && FSummaryLog) {
        const qint64 bytes = FFwUp->iBytesSent();
        const QString line = GetResStr(resFwUpSummary)
                                 .arg(FFwUp->sDevMac(), FFwUp->GetDevIp())
                                 .arg(bytes)
                                 .arg(FTransferWatch.elapsed() / 1000.0, 0, 'f', 2)
                                 .arg(GetResStr(FFwUp->bSucceeded() ? resSuccess : resFailure));
        if (FFwUp->bSucceeded())
            FSummaryLog->AddOk(line, GetResStr(resFwUp));
        else
            FSummaryLog->AddWarn(line, GetResStr(resFwUp));
    }
    if (!enabled) {
        FTransferWatch.invalidate();
        // Ended: the module's address is free for another upgrade, the dialog stays as it is.
        FFwUp->Close();
    }
}

void TFrmDevFwUp::ShowProgress(qint64 AiBytesSent, qint64 AiTotal)
{
    if (!FTransferWatch.isValid())
        FTransferWatch.start();
    // A progress bar counts in int: scale large images to KiB.
    const int shift = AiTotal > INT32_MAX ? 10 : 0;
    FProgress->setRange(0, int(qMax<qint64>(AiTotal >> shift, 1)));
    FProgress->setValue(int(AiBytesSent >> shift));
    FRate->setText(TDevFwUp::RateText(AiBytesSent, FFwUp->iTransferMs()));
}
