/*
 * Builds the campaign window: a table with one row per ticked module, the file box, the campaign
 * settings and the Start and Stop buttons. StartClick reads the rows back out of the table
 * (CampaignRows) and turns them away if StartRefusal finds a fault. Otherwise it builds a fresh
 * TFwUpCampaign and connects its RowChanged, RowEnded and Ended signals to ShowRow, LogRow and a
 * refresh of the buttons and summary. ShowRow rebuilds a row from the campaign's state when it
 * runs, LogRow writes one main-log line per ended row, and ShowSummary fills in only once the
 * campaign has ended. ShowRunning locks the settings and each row's local-address box while a
 * campaign runs.
 */
#include "app/uFrmFwUpCampaign.h"

#include "app/uResText.h"
#include "settings/uIniFwUp.h"
#include "settings/uLanguageRes.h"
#include "session/uModuleList.h"
#include "support/uProFun.h"
#include "support/uRichEditCtrl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The flags leave out ItemIsEditable, so the address, MAC and version cells that CampaignRows
// reads back can only be changed by code, not typed over.
QTableWidgetItem *PlainItem(const QString &AsText)
{
    // A table item shows its text as it stands: module names and notes are never markup.
    auto *item = new QTableWidgetItem(AsText);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The range is set before the value: a new QSpinBox allows only 0 to 99, so setting 3600 first
// would clamp it to 99.
QSpinBox *NewSpin(QWidget *AParent, const QString &AsName, int AiMin, int AiMax, int AiValue)
{
    auto *spin = new QSpinBox(AParent);
    spin->setObjectName(AsName);
    spin->setRange(AiMin, AiMax);
    spin->setValue(AiValue);
    return spin;
}

} // namespace

TFrmFwUpCampaign::TFrmFwUpCampaign(QWidget *AOwner, PSubject_FwUp AServer, const QList<TrCampaignModule> &AModules,
                                   TRichEditCtrl *AMainLog, IRichEditBox *ASearchLog)
    : QDialog(AOwner), FServer(std::move(AServer)), FMainLog(AMainLog), FSearchLog(ASearchLog)
{
    setObjectName(QStringLiteral("FrmFwUpCampaign"));
    setModal(false);

    // Table row i stays row i of the campaign. CampaignRows walks the table in order, and ShowRow
    // and LogRow index the campaign's Rows() by table row.
    FTable = new QTableWidget(int(AModules.size()), colCount, this);
    FTable->setObjectName(QStringLiteral("FTable"));
    FTable->verticalHeader()->hide();
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ordered as TeColumn, one caption per column. The translation lambda below captures this
    // array by copy, so it is still there after the constructor returns.
    const TResString *headers[colCount] = {&resCptLvDevIP,         &resCptLvDevMAC,          &resCptLvDevName,
                                           &resCptLvDevVer,        &resCptcxLabelLoIp,       &resCptFwCampaignStep,
                                           &resCptFwCampaignProgress, &resCptFwCampaignNote, &resCptFwCampaignAttempts,
                                           &resCptFwCampaignNewVer};
    for (int column = 0; column < colCount; ++column)
        FTable->setHorizontalHeaderItem(column, new QTableWidgetItem(GetResStr(*headers[column])));
    // The local IPv4 addresses, offered in every row's local-address box.
    QStringList local;
    GetLocalIPv4List(local);
    for (int row = 0; row < AModules.size(); ++row) {
        const TrCampaignModule &module = AModules[row];
        FTable->setItem(row, colIp, PlainItem(module.sIp));
        FTable->setItem(row, colMac, PlainItem(module.sMac));
        FTable->setItem(row, colName, PlainItem(module.sName));
        FTable->setItem(row, colVer, PlainItem(module.sVer));
        // The local address the module reaches: the one on its subnet, as for orvctl fwup.
        auto *localBox = new QComboBox(FTable);
        // Editable, so an address that is not in the list can be typed; CampaignRows then gives
        // that row a binding of -1.
        localBox->setEditable(true);
        localBox->addItems(local);
        const QString onSubnet = LocalIPv4OnSubnetOf(module.sIp, local);
        localBox->setCurrentText(onSubnet.isEmpty() ? module.sLocal : onSubnet);
        FTable->setCellWidget(row, colLocal, localBox);
        // These cells start as empty items because ShowRow calls setText on them without checking
        // for null.
        for (const int column : {colStep, colNote, colAttempts, colNewVer})
            FTable->setItem(row, column, PlainItem(QString()));
        auto *progress = new QProgressBar(FTable);
        // Shows "0 / 1" until ShowRow sets the range to the image's size.
        progress->setRange(0, 1);
        progress->setValue(0);
        progress->setFormat(QStringLiteral("%v / %m"));
        FTable->setCellWidget(row, colProgress, progress);
    }
    FTable->setWordWrap(false);
    FTable->resizeColumnsToContents();
    // Room for what the run writes into the columns that start empty.
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    // qMax keeps a column that its contents already made wider.
    for (const auto &[column, ems] : {std::pair{colLocal, 10}, {colStep, 26}, {colProgress, 11}})
        FTable->setColumnWidth(column, qMax(FTable->columnWidth(column), ems * em));
    // The note column takes whatever width the other columns leave.
    FTable->horizontalHeader()->setSectionResizeMode(colNote, QHeaderView::Stretch);

    auto *fileLabel = new QLabel(this);
    // Starts from the path saved by the last campaign that got past StartRefusal.
    cxButtonEditFile = new QLineEdit(IniFwUp->FwUpPath(), this);
    cxButtonEditFile->setObjectName(QStringLiteral("cxButtonEditFile"));
    // A folder button at the right end of the box opens ChooseFile.
    QAction *ellipsis = cxButtonEditFile->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    ellipsis->setText(QStringLiteral("..."));
    connect(ellipsis, &QAction::triggered, this, &TFrmFwUpCampaign::ChooseFile);

    // The same settings and defaults as orvctl fwup.
    const TrFwUpCampaignCfg defaults;
    // Parallel runs from 1 to 64, the waits from 1 to 3600 seconds, retries from 0 to 100.
    FParallel = NewSpin(this, QStringLiteral("FParallel"), 1, 64, defaults.iParallel);
    FWaitS = NewSpin(this, QStringLiteral("FWaitS"), 1, 3600, defaults.iWaitS);
    FRetries = NewSpin(this, QStringLiteral("FRetries"), 0, 100, defaults.iRetries);
    FVerify = new QCheckBox(this);
    FVerify->setObjectName(QStringLiteral("FVerify"));
    FVerifyWaitS = NewSpin(this, QStringLiteral("FVerifyWaitS"), 1, 3600, defaults.iVerifyWaitS);
    FExpectVersion = new QLineEdit(this);
    FExpectVersion->setObjectName(QStringLiteral("FExpectVersion"));
    // Both start disabled because FVerify starts unticked; the two toggled connections then keep
    // them in step with the box.
    FVerifyWaitS->setEnabled(false);
    FExpectVersion->setEnabled(false);
    connect(FVerify, &QCheckBox::toggled, FVerifyWaitS, &QWidget::setEnabled);
    connect(FVerify, &QCheckBox::toggled, FExpectVersion, &QWidget::setEnabled);

    FStart = new QPushButton(this);
    FStart->setObjectName(QStringLiteral("FStart"));
    FStop = new QPushButton(this);
    FStop->setObjectName(QStringLiteral("FStop"));
    // Stop is enabled only while a campaign runs; ShowRunning keeps the two buttons opposite.
    FStop->setEnabled(false);
    connect(FStart, &QPushButton::clicked, this, &TFrmFwUpCampaign::StartClick);
    connect(FStop, &QPushButton::clicked, this, &TFrmFwUpCampaign::StopClick);
    FSummary = new QLabel(this);
    FSummary->setObjectName(QStringLiteral("FSummary"));
    // Plain text, so a refusal or a count line is never read as markup.
    FSummary->setTextFormat(Qt::PlainText);
    FSummary->setWordWrap(true);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(cxButtonEditFile, 1);
    auto *settings = new QHBoxLayout;
    // Each caption is paired with its field; the labels made for them get their text in the
    // translation lambda.
    const std::pair<const TResString *, QWidget *> fields[] = {
        {&resCptFwCampaignParallel, FParallel}, {&resCptFwCampaignWait, FWaitS}, {&resCptFwCampaignRetries, FRetries}};
    QLabel *fieldLabels[std::size(fields)];
    for (size_t i = 0; i < std::size(fields); ++i) {
        fieldLabels[i] = new QLabel(this);
        settings->addWidget(fieldLabels[i]);
        settings->addWidget(fields[i].second);
    }
    settings->addWidget(FVerify);
    settings->addWidget(FVerifyWaitS);
    auto *expectLabel = new QLabel(this);
    settings->addWidget(expectLabel);
    settings->addWidget(FExpectVersion);
    settings->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FSummary, 1);
    buttons->addWidget(FStart);
    buttons->addWidget(FStop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(settings);
    layout->addWidget(FTable, 1);
    layout->addLayout(buttons);
    // An open window follows a language switch: its captions and the rows and summary it shows.
    KeepTranslated(this, [=, this] {
        setWindowTitle(GetResStr(resCptFwCampaign));
        for (int column = 0; column < colCount; ++column)
            FTable->horizontalHeaderItem(column)->setText(GetResStr(*headers[column]));
        fileLabel->setText(GetResStr(resCptcxLabelFile));
        cxButtonEditFile->setPlaceholderText(
            GetResStr(resFwUpImageLimit).arg(TDevFwUp::MaxImageBytes / (1024 * 1024)));
        for (size_t i = 0; i < std::size(fields); ++i)
            fieldLabels[i]->setText(GetResStr(*fields[i].first));
        FVerify->setText(GetResStr(resCptFwCampaignVerify));
        expectLabel->setText(GetResStr(resCptFwCampaignExpect));
        FStart->setText(GetResStr(resCptcxButtonStartUp));
        FStop->setText(GetResStr(resCptFwCampaignStop));
        // Rows and summary are refreshed only once a campaign exists, because ShowRow reads the
        // rows from FCampaign.
        if (FCampaign) {
            for (int row = 0; row < FTable->rowCount(); ++row)
                ShowRow(row);
            ShowSummary();
        }
    });
    resize(1180, 420);
    show();
}

TFrmFwUpCampaign::~TFrmFwUpCampaign()
{
    // The rows that were running end as interrupted, each with its line in the main log.
    if (bRunning())
        FCampaign->Stop();
}

QString TFrmFwUpCampaign::CellText(int AiRow, int AiColumn) const
{
    // The local column holds a combo box rather than an item, so its text is the box's current
    // text, typed text included.
    if (AiColumn == colLocal)
        return RowLocal(AiRow)->currentText();
    const QTableWidgetItem *item = FTable->item(AiRow, AiColumn);
    // Empty for a cell that has no item.
    return item ? item->text() : QString();
}

QProgressBar *TFrmFwUpCampaign::RowProgress(int AiRow) const
{
    // qobject_cast gives null when the cell holds no progress bar; the callers here rely on the
    // constructor having put one in every row.
    return qobject_cast<QProgressBar *>(FTable->cellWidget(AiRow, colProgress));
}

QComboBox *TFrmFwUpCampaign::RowLocal(int AiRow) const
{
    // Null likewise when the cell holds no combo box; ShowRunning uses the result without a check.
    return qobject_cast<QComboBox *>(FTable->cellWidget(AiRow, colLocal));
}

void TFrmFwUpCampaign::ChooseFile()
{
    // Opens at the current path; a cancelled dialog returns an empty path, which leaves the box as
    // it was.
    const QString path = QFileDialog::getOpenFileName(this, QString(), cxButtonEditFile->text(),
                                                      GetResStr(resFwUpFileFilter));
    if (!path.isEmpty())
        cxButtonEditFile->setText(path);
}

// One TrFwUpRow per table row, in table order.
std::vector<TrFwUpRow> TFrmFwUpCampaign::CampaignRows() const
{
    QStringList local;
    // The local addresses are read again here, so the binding index refers to the current list
    // rather than to the one put into the boxes at construction.
    GetLocalIPv4List(local);
    std::vector<TrFwUpRow> rows;
    for (int i = 0; i < FTable->rowCount(); ++i) {
        TrFwUpRow row;
        // The MAC goes through TDevFwUp::NormalMac before it reaches the refusal check and the
        // campaign.
        row.sMac = TDevFwUp::NormalMac(CellText(i, colMac));
        row.sIp = CellText(i, colIp);
        row.sLocal = CellText(i, colLocal).trimmed();
        // The index of the chosen local address in that list, or -1 when it is not one of them,
        // for example a typed address or one that has since gone.
        row.iBinding = int32_t(local.indexOf(row.sLocal));
        // The version the module answered the search with: the proof tells the new one from it.
        row.sVersionBefore = CellText(i, colVer);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The first refusal found is returned: first the firmware file's own, then the module-list check.
QString TFrmFwUpCampaign::StartRefusal(const std::vector<TrFwUpRow> &ARows) const
{
    QByteArray tag;
    QByteArray image;
    // The tag and image read here serve only the check; the campaign gets the file as cfg.sFile.
    if (const QString refusal = TDevFwUp::ReadFirmware(cxButtonEditFile->text(), tag, image); !refusal.isEmpty())
        return refusal;
    // Two rows for one module, or for one address, would take each other's replies.
    QList<TrModuleAddr> modules;
    for (const TrFwUpRow &row : ARows)
        modules << TrModuleAddr{row.sMac, row.sIp};
    // The check's text, empty or not, is what comes back as the refusal.
    return ModuleListFault(modules);
}

void TFrmFwUpCampaign::StartClick()
{
    // The second click of a double click finds the campaign running.
    if (bRunning())
        return;
    // The rows are read once, so the check and the campaign see the same rows.
    std::vector<TrFwUpRow> rows = CampaignRows();
    // A refusal shows in the summary and changes nothing else: the earlier campaign, if any,
    // stays.
    if (const QString refusal = StartRefusal(rows); !refusal.isEmpty()) {
        FSummary->setText(refusal);
        return;
    }
    // The path is saved only once the check has passed.
    IniFwUp->SetFwUpPath(cxButtonEditFile->text());
    TrFwUpCampaignCfg cfg;
    cfg.sFile = cxButtonEditFile->text();
    cfg.iParallel = FParallel->value();
    cfg.iWaitS = FWaitS->value();
    cfg.iRetries = FRetries->value();
    cfg.bVerify = FVerify->isChecked();
    cfg.iVerifyWaitS = FVerifyWaitS->value();
    // The expected version is set only when verifying and when the box is not empty; otherwise cfg
    // keeps its default.
    if (cfg.bVerify && !FExpectVersion->text().isEmpty())
        cfg.ExpectVersion = FExpectVersion->text();
    cfg.Search = TFwUpCampaign::IniSearchParam();
    // The window's own transceiver holds the search port.
    cfg.Search._bAnyBindPort = true;

    // The old campaign is destroyed before the new one is built, so the two never exist at the
    // same time.
    FCampaign.reset();
    FCampaign = std::make_unique<TFwUpCampaign>(FServer, cfg, std::move(rows), FSearchLog);
    // Connected before Start, so a row change that happens during Start reaches ShowRow.
    connect(FCampaign.get(), &TFwUpCampaign::RowChanged, this, &TFrmFwUpCampaign::ShowRow);
    connect(FCampaign.get(), &TFwUpCampaign::RowEnded, this, &TFrmFwUpCampaign::LogRow);
    connect(FCampaign.get(), &TFwUpCampaign::Ended, this, [this] {
        ShowRunning();
        ShowSummary();
    });
    // Each row is repainted from the new campaign's state, which clears the text left by the last
    // run.
    for (int i = 0; i < FTable->rowCount(); ++i)
        ShowRow(i);
    ShowRunning();
    FSummary->clear();
    // Start reports failure with false. The warning goes to the main log only when there is one,
    // and the failed campaign is still kept.
    if (!FCampaign->Start() && FMainLog)
        FMainLog->AddWarn(GetResStr(resFwUpSvrNotStarted).arg(FCampaign->sServerError()), GetResStr(resFwUp));
    // Shows the state after Start, which may already have ended.
    ShowRunning();
    ShowSummary();
}

void TFrmFwUpCampaign::StopClick()
{
    if (bRunning())
        FCampaign->Stop();
}

void TFrmFwUpCampaign::done(int AiResult)
{
    // Stops a running campaign first. The window then hides and frees itself, so opening it again
    // makes a new window.
    StopClick();
    QDialog::done(AiResult);
    deleteLater();
}

void TFrmFwUpCampaign::ShowRunning()
{
    const bool running = bRunning();
    FStart->setEnabled(!running);
    FStop->setEnabled(running);
    for (QWidget *setting : std::initializer_list<QWidget *>{cxButtonEditFile, FParallel, FWaitS, FRetries, FVerify})
        setting->setEnabled(!running);
    // The verify wait and expected version follow the tick box only while idle, as the toggled
    // connections do.
    FVerifyWaitS->setEnabled(!running && FVerify->isChecked());
    FExpectVersion->setEnabled(!running && FVerify->isChecked());
    for (int i = 0; i < FTable->rowCount(); ++i)
        RowLocal(i)->setEnabled(!running);
}

// A running or verifying row gets empty text here; ShowRow names those states itself.
QString TFrmFwUpCampaign::ResultText(const TrFwUpRow &ARow) const
{
    switch (ARow.State) {
    case TrFwUpRow::rsSucceeded: return GetResStr(resSuccess);
    case TrFwUpRow::rsFailed: return GetResStr(resFailure);
    case TrFwUpRow::rsInterrupted: return GetResStr(resFwCampaignInterrupted);
    case TrFwUpRow::rsNotStarted: return GetResStr(resFwCampaignNotStarted);
    case TrFwUpRow::rsWaiting: return GetResStr(resFwCampaignWaiting);
    default: return QString();
    }
}

void TFrmFwUpCampaign::ShowRow(int AiRow)
{
    // The row's state now, not when the signal was queued.
    const TrFwUpRow &row = FCampaign->Rows()[size_t(AiRow)];
    QString step;
    QString note = row.sNote;
    if (row.State == TrFwUpRow::rsRunning) {
        // The step the procedure is at, with its note as it stands (a countdown included).
        const int current = row.FwUp->CurrentStep();
        step = TFwUpCampaign::StepName(current);
        note = row.FwUp->StepNote(current);
    } else if (row.State == TrFwUpRow::rsVerifying) {
        step = TFwUpCampaign::StepName(TFwUpCampaign::VerifyStep);
        note.clear();
    } else if (row.bEnded()) {
        step = ResultText(row) + QStringLiteral(": ") + TFwUpCampaign::StepName(row.iStep);
    } else {
        // A row that has not started or is waiting shows its result text alone.
        step = ResultText(row);
    }
    FTable->item(AiRow, colStep)->setText(step);
    FTable->item(AiRow, colNote)->setText(note);
    // Whole in the hint when the column cuts them off; a hint would take markup for rich text,
    // and the note may hold a module's reply.
    const auto hint = [](const QString &AsText) {
        // Escapes the text so it cannot be read as markup; WhiteSpaceNoWrap keeps it on one line.
        return AsText.isEmpty() ? QString() : Qt::convertFromPlainText(AsText, Qt::WhiteSpaceNoWrap);
    };
    FTable->item(AiRow, colStep)->setToolTip(hint(step));
    FTable->item(AiRow, colNote)->setToolTip(hint(note));
    // Left blank until the first attempt.
    FTable->item(AiRow, colAttempts)->setText(row.iAttempts > 0 ? QString::number(row.iAttempts) : QString());
    FTable->item(AiRow, colNewVer)->setText(row.sVersion);
    QProgressBar *progress = RowProgress(AiRow);
    // At least 1: while the image size is 0 the range is 0 to 1, because a bar with a range of 0
    // to 0 shows a busy indicator instead.
    progress->setRange(0, int(qMax<qint64>(FCampaign->iImageBytes(), 1)));
    // Clamped to the maximum, so more bytes than the range allows still show as full.
    progress->setValue(int(qMin<qint64>(row.iBytes, progress->maximum())));
    // Green for success, red for failure; any other state gets an invalid colour, which resets the
    // background to the default brush.
    const QColor tint = row.State == TrFwUpRow::rsSucceeded ? QColor(0xd8, 0xf0, 0xd8)
                        : row.State == TrFwUpRow::rsFailed  ? QColor(0xf8, 0xd8, 0xd8)
                                                            : QColor();
    for (int column = 0; column < colCount; ++column) {
        if (QTableWidgetItem *item = FTable->item(AiRow, column))
            item->setBackground(tint.isValid() ? QBrush(tint) : QBrush());
    }
    // While running, the summary is a progress line; the running count adds the verifying rows.
    if (bRunning())
        FSummary->setText(GetResStr(resFwCampaignProgressLine)
                              .arg(FCampaign->Count(TrFwUpRow::rsSucceeded))
                              .arg(FCampaign->Count(TrFwUpRow::rsFailed))
                              .arg(FCampaign->Count(TrFwUpRow::rsRunning) + FCampaign->Count(TrFwUpRow::rsVerifying))
                              .arg(FCampaign->WaitingCount()));
}

// Called once per ended row through RowEnded; there is nothing to do without a main log.
void TFrmFwUpCampaign::LogRow(int AiRow)
{
    if (!FMainLog)
        return;
    const TrFwUpRow &row = FCampaign->Rows()[size_t(AiRow)];
    // The step, followed by the note in parentheses when there is one, as "<step>(<note>)".
    const QString step = TFwUpCampaign::StepName(row.iStep) +
                         (row.sNote.isEmpty() ? QString() : QLatin1Char('(') + row.sNote + QLatin1Char(')'));
    const QString line = GetResStr(resFwCampaignLogLine)
                             .arg(row.sMac, row.sIp, ResultText(row), step)
                             .arg(row.iBytes)
                             .arg(row.dSeconds, 0, 'f', 2)
                             .arg(row.iAttempts);
    // Only a success logs as OK; failed, interrupted and any other ended state log as a warning.
    if (row.State == TrFwUpRow::rsSucceeded)
        FMainLog->AddOk(line, GetResStr(resFwUp));
    else
        FMainLog->AddWarn(line, GetResStr(resFwUp));
}

void TFrmFwUpCampaign::ShowSummary()
{
    // Only after the end; while running, ShowRow writes the progress line into the same label.
    if (!FCampaign || !FCampaign->bEnded())
        return;
    FSummary->setText(GetResStr(resFwCampaignSummary)
                          .arg(FCampaign->Count(TrFwUpRow::rsSucceeded))
                          .arg(FCampaign->Count(TrFwUpRow::rsFailed))
                          .arg(FCampaign->Count(TrFwUpRow::rsInterrupted))
                          .arg(FCampaign->Count(TrFwUpRow::rsNotStarted)));
}
