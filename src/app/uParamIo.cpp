/*
 * Builds the import and export panes inside the owner's group boxes and connects the two toggle
 * actions, the save and load actions, the grid's mark signal and the import combo to handlers,
 * each run inside RunGuarded. On export, the grid's ticked command rows give command words,
 * ParamExport turns the shown device's orders for them into the export box's lines, and saving
 * writes the file and emits Summary. On import, the combo lists the .txt files, a chosen file is
 * read into the import box, and loading checks every line before looking at the session, link or
 * idle state, then hands the lines to the session. UpdateActions stores FbIdle and
 * ImportFileChosen stores FsUnreadFile; ActionLoadFileExecute reads both.
 */
#include "app/uParamIo.h"

#include "app/uAppError.h"
#include "app/uParamGrid.h"
#include "app/uRefillComboBox.h"
#include "app/uResText.h"
#include "model/uDmSql.h"
#include "session/uParamFile.h"
#include "session/uParamSession.h"
#include "session/uParamSheet.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the import combo and the export name field, so the two file name fields have the same
// width.
constexpr int FileNameWidth = 266;
constexpr int BoxFontPointSize = 14;
// Export marks of the grid's images: unticked and ticked; -1 removes them.
constexpr int MarkUnticked = 4;
constexpr int MarkTicked = 5;
constexpr int NoMark = -1;
// Relative to the working directory, so the combo lists the files there.
const QString ImportMask = QStringLiteral("./*.txt");
// Command rows are named with this prefix plus the command word; TickedWords strips it, so
// "cxGrid_Cmd_ABC" gives "ABC".
const QString CmdRowPrefix = QStringLiteral("cxGrid_Cmd_");

QPlainTextEdit *NewBox(const QString &AsName, QWidget *AParent)
{
    auto *box = new QPlainTextEdit(AParent);
    box->setObjectName(AsName);
    box->setFrameShape(QFrame::NoFrame);
    // Without wrapping, each parameter line stays on one visual row.
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = box->font();
    font.setPointSize(BoxFontPointSize);
    box->setFont(font);
    return box;
}

QToolButton *NewBoldButton(const QString &AsName, QAction *AAction, QWidget *AParent)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(AsName);
    // Through the default action, the button follows the action's text and enabled state.
    button->setDefaultAction(AAction);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    return button;
}

// The first line of the box whose values the catalogue's command does not take. Without a
// readable catalogue there is none: the lines go as they stand, and the modules judge them.
TrMiscountedLine MiscountedLine(const TParamSession *ASession, const QStringList &ALines)
{
    // Without a session or catalogue, the default record is returned, so the lines are not checked
    // here.
    TDataModuleSql *catalogue = ASession ? ASession->Catalogue() : nullptr;
    if (!catalogue)
        return {};
    TOrders commands;
    try {
        catalogue->DefQueryOrders(commands);
    } catch (const EDatabaseError &) {
        return {};
    }
    // The lambda refers to the local commands, so it is valid only during this call.
    return FindMiscountedLine(ALines, [&](const QString &AsWord) -> const TQueryOrder * { return commands.FindQueryCmd(AsWord); });
}

} // namespace

TParamIo::TParamIo(const TrWidgets &AWidgets, std::function<TParamSession *()> AGetSession, QWidget *AOwner)
    : QObject(AOwner), FW(AWidgets), FGetSession(std::move(AGetSession))
{
    FToggles = new QActionGroup(AOwner);
    // At most one toggle is down, but both may be up; pressing the down one raises it.
    FToggles->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    FToggles->addAction(FW.ActionExport);
    FToggles->addAction(FW.ActionImport);

    FActionSaveFile = new QAction(AOwner);
    KeepText(FActionSaveFile, resCptActionSaveFile);
    FActionSaveFile->setObjectName(QStringLiteral("ActionSaveFile"));
    FActionLoadFile = new QAction(AOwner);
    KeepText(FActionLoadFile, resCptActionLoadFile);
    FActionLoadFile->setObjectName(QStringLiteral("ActionLoadFile"));
    BuildImportBox(FW.SelectedDevsHint);
    BuildExportBox();

    // Wraps a member handler so that it runs inside RunGuarded; the exceptions thrown by
    // ImportFileChosen and ActionLoadFileExecute go there instead of into Qt's signal dispatch.
    const auto guarded = [this](void (TParamIo::*AHandler)()) {
        return [this, AHandler] { RunGuarded([&] { (this->*AHandler)(); }); };
    };
    connect(FW.ActionExport, &QAction::triggered, this, guarded(&TParamIo::ActionExportExecute));
    connect(FW.ActionImport, &QAction::triggered, this, guarded(&TParamIo::ActionImportExecute));
    connect(FActionSaveFile, &QAction::triggered, this, guarded(&TParamIo::ActionSaveFileExecute));
    connect(FActionLoadFile, &QAction::triggered, this, guarded(&TParamIo::ActionLoadFileExecute));
    // Each tick or untick in the grid rebuilds the box, so it always matches the marks.
    connect(FW.Grid, &TParamGrid::ExportMarkToggled, this, guarded(&TParamIo::RebuildExportText));
    connect(FImportCombo, &QComboBox::currentTextChanged, this,
            [this](const QString &AsText) { RunGuarded([&] { ImportFileChosen(AsText); }); });
    // Sets the panes' visibility from the toggles' state at construction.
    UpdateActions();
}

void TParamIo::BuildImportBox(QLabel *ASelectedDevsHint)
{
    QGroupBox *group = FW.Import;
    auto *layout = new QVBoxLayout(group);
    auto *bar = new QHBoxLayout;
    auto *label = new QLabel(group);
    KeepText(label, resCptImportFile);
    label->setObjectName(QStringLiteral("cxLabelImportFile"));
    bar->addWidget(label);
    FImportCombo = new TRefillComboBox([this](TRefillComboBox *) { RefillImportFiles(); }, group);
    FImportCombo->setObjectName(QStringLiteral("cxComboBoxImport"));
    FImportCombo->setEditable(true);
    // A typed name is not added to the list, so the list holds only what RefillImportFiles found.
    FImportCombo->setInsertPolicy(QComboBox::NoInsert);
    FImportCombo->setFixedWidth(FileNameWidth);
    bar->addWidget(FImportCombo);
    bar->addWidget(NewBoldButton(QStringLiteral("cxButtonLoadFile"), FActionLoadFile, group));
    // The hint label moves into the import group and takes the bar's remaining width (stretch 1).
    ASelectedDevsHint->setParent(group);
    bar->addWidget(ASelectedDevsHint, 1);
    layout->addLayout(bar);
    FImportBox = NewBox(QStringLiteral("cxRichEditImport"), group);
    layout->addWidget(FImportBox, 1);
}

void TParamIo::BuildExportBox()
{
    QGroupBox *group = FW.Export;
    auto *layout = new QVBoxLayout(group);
    FExportBox = NewBox(QStringLiteral("cxRichEditExport"), group);
    // It shows what the file will hold: the values the module reported, not typed ones.
    FExportBox->setReadOnly(true);
    FExportBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FExportBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(FExportBox, 1);
    auto *bar = new QHBoxLayout;
    auto *label = new QLabel(group);
    KeepText(label, resCptExportFile);
    label->setObjectName(QStringLiteral("cxLabelExportFile"));
    bar->addWidget(label);
    FFileName = new QLineEdit(group);
    FFileName->setObjectName(QStringLiteral("cxTextEditExportFile"));
    FFileName->setFixedWidth(FileNameWidth);
    bar->addWidget(FFileName);
    bar->addWidget(NewBoldButton(QStringLiteral("cxButtonSaveFile"), FActionSaveFile, group));
    bar->addStretch(1);
    layout->addLayout(bar);
}

QString TParamIo::ProposedFileName()
{
    // The resolution is one second: two proposals within the same second give the same name, and
    // saving the second replaces the first file.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".txt");
}

void TParamIo::UpdateActions(bool AbIdle)
{
    // Stored for ActionLoadFileExecute, which returns early when it is false.
    FbIdle = AbIdle;
    FActionLoadFile->setEnabled(FbIdle);
    // One row or none (for example, only the selection summary) gives nothing to export.
    FW.ActionExport->setEnabled(FW.Grid->Rows().size() > 1);
    const bool exporting = FW.ActionExport->isChecked();
    const bool importing = FW.ActionImport->isChecked();
    FW.Export->setVisible(exporting);
    FW.ExportSplitter->setVisible(exporting);
    FW.Import->setVisible(importing);
    // The grid's group is hidden only while the import toggle is down.
    FW.Params->setVisible(!importing);
}

void TParamIo::ActionExportExecute()
{
    // The grid also sets the parameter area's caption for the mode.
    FW.Grid->GridRowSelectStatus(FW.ActionExport->isChecked() ? MarkUnticked : NoMark);
    RebuildExportText();
    // A fresh name is proposed each time the toggle is pressed, whether down or up.
    FFileName->setText(ProposedFileName());
    UpdateActions();
}

void TParamIo::GridRebuilt()
{
    if (!FW.ActionExport->isChecked())
        return;
    // The new rows all start unticked; ticks from before the rebuild are not carried over.
    FW.Grid->GridRowSelectStatus(MarkUnticked);
    RebuildExportText();
}

void TParamIo::ActionImportExecute()
{
    // Import always ends export mode; the action group has already raised the export toggle if it
    // was down.
    FW.Grid->GridRowSelectStatus(NoMark);
    UpdateActions();
}

TDevice *TParamIo::ShownDev() const
{
    // The function may be empty, and the session is null before the first transceiver.
    TParamSession *session = FGetSession ? FGetSession() : nullptr;
    return session ? session->CurrentDev() : nullptr;
}

QStringList TParamIo::TickedWords() const
{
    QStringList words;
    // DisplayRows gives the order shown, so the export follows the grid's order, not the order of
    // creation.
    for (const TGridRow *row : FW.Grid->DisplayRows())
        if (row->Kind() == rkCommand && row->EditorCount() > 0 && row->Editor(0)->iImageIndex() == MarkTicked)
            words << row->sName().mid(CmdRowPrefix.size());
    return words;
}

void TParamIo::RebuildExportText()
{
    const TDevice *dev = ShownDev();
    // With no device, the box is emptied.
    const QStringList lines = dev ? ParamExport(dev->Orders(), TickedWords()).Lines : QStringList();
    FExportBox->setPlainText(lines.join(QLatin1Char('\n')));
}

void TParamIo::OrdersChanged()
{
    if (FW.ActionExport->isChecked())
        RebuildExportText();
}

void TParamIo::ActionSaveFileExecute()
{
    const TOrders none;
    const TDevice *dev = ShownDev();
    const QString file = FFileName->text();
    // With no device, an empty order set is written rather than skipping the write.
    const int lines = WriteExportFile(file, dev ? dev->Orders() : none, TickedWords());
    // The values are captured by copy, so the text can be built later in whatever language is then
    // active.
    emit Summary([lines, mac = dev ? dev->DsMac() : QString(), path = QFileInfo(file).absoluteFilePath()] {
        return GetResStr(resExportSummary).arg(lines).arg(mac, path);
    });
}

void TParamIo::RefillImportFiles()
{
    QStringList files;
    ListFilesByMask(files, ImportMask);
    const QString text = FImportCombo->currentText();
    // Blocked so that clear and addItems do not fire currentTextChanged, which would reload the
    // import box through ImportFileChosen.
    const QSignalBlocker quiet(FImportCombo);
    FImportCombo->clear();
    FImportCombo->addItems(files);
    // Puts back the text the user typed or chose, which clear removed.
    FImportCombo->setEditText(text);
}

void TParamIo::ImportFileChosen(const QString &AsFileName)
{
    // An empty, missing, partly typed or directory name leaves the box as it is.
    if (AsFileName.isEmpty() || !QFileInfo(AsFileName).isFile())
        return;
    QString text;
    try {
        text = ReadParamFile(AsFileName);
    } catch (const EParamFileError &) {
        // Emptied so that nothing of an earlier file goes out under this name; the name is kept
        // for the warning in ActionLoadFileExecute.
        FImportBox->clear();
        FsUnreadFile = AsFileName;
        throw;
    }
    // A successful read forgets the last unreadable name.
    FsUnreadFile.clear();
    FImportBox->setPlainText(TextLines(text).join(QLatin1Char('\n')));
}

void TParamIo::ActionLoadFileExecute()
{
    TParamSession *session = FGetSession ? FGetSession() : nullptr;
    const QStringList lines = ImportLines(FImportBox->toPlainText());
    // The lines go out as they stand: one the modules would get as something else stops the
    // import before anything is sent, its character selected in the box.
    if (const TrUnsendableLine bad = FindUnsendableLine(lines); bad.iLine > 0) {
        QTextCursor at(FImportBox->document());
        // Lines are counted from 1: for iLine 3 and iPos 5, the start is block 2's position plus
        // 5.
        const int from = FImportBox->document()->findBlockByNumber(bad.iLine - 1).position() + int(bad.Char.iPos);
        at.setPosition(from);
        // A code point above 0xFFFF takes two UTF-16 units, so the selection covers both.
        at.setPosition(from + (bad.Char.CodePoint > 0xFFFF ? 2 : 1), QTextCursor::KeepAnchor);
        FImportBox->setTextCursor(at);
        FImportBox->setFocus();
        throw std::runtime_error(GetResStr(resImportUnsendable)
                                     .arg(bad.iLine)
                                     .arg(GetResStr(resValueUnsendable).arg(bad.Char.sName()))
                                     .toStdString());
    }
    // So does a line whose values the catalogue's command does not take, the line selected.
    if (const TrMiscountedLine bad = MiscountedLine(session, lines); bad.iLine > 0) {
        const QTextBlock block = FImportBox->document()->findBlockByNumber(bad.iLine - 1);
        // Selects the whole line, from the start of its block to its end.
        QTextCursor at(block);
        at.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        FImportBox->setTextCursor(at);
        FImportBox->setFocus();
        throw std::runtime_error(GetResStr(resImportUnsendable).arg(bad.iLine).arg(bad.sWhy).toStdString());
    }
    // While an import or another exchange runs, the session refuses a new one.
    if (!session || !FbIdle)
        return;
    // Nothing to send is said, with the file that gave nothing when one was chosen.
    if (lines.isEmpty()) {
        // The file is named only while the combo still shows the name that failed to read;
        // otherwise the box is reported empty.
        const bool unread = !FsUnreadFile.isEmpty() && FsUnreadFile == FImportCombo->currentText();
        emit Warn(GetResStr(resImportNotSent)
                      .arg(unread ? GetResStr(resImportFileUnread).arg(FsUnreadFile) : GetResStr(resImportBoxEmpty)));
        return;
    }
    // Every packet would fail alike: said once, here.
    if (!session->bLinkOpen()) {
        emit Warn(GetResStr(resImportNotSent).arg(GetResStr(resRefuseNotOpen)));
        return;
    }
    const QVector<TDevice *> devs = session->TickedDevs();
    // When Import returns false, the grid and the export box are left unchanged.
    if (!session->Import(lines))
        return;
    // The rows of the device shown, if it is one the lines go to, show what was sent; the module
    // has not confirmed it, so an export leaves those rows out until they are read again.
    TDevice *shown = ShownDev();
    // Rows are marked only when the shown device is among the ticked ones; NoteImported returns
    // the orders it marked.
    const QVector<TQueryOrder *> marked = devs.contains(shown) ? NoteImported(shown, lines) : QVector<TQueryOrder *>();
    FW.Grid->ShowUnconfirmed(marked);
    // The export box drops the rows that are now unconfirmed.
    OrdersChanged();
    // The counts are captured by value, so the summary text is built later.
    emit Summary([lines = lines.size(), devs = devs.size(), marked = marked.size()] {
        return GetResStr(resImportSummary).arg(lines).arg(devs).arg(marked);
    });
}
