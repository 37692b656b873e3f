#pragma once
// Import and export of parameter sets in the parameter area. Export: while its toggle is down,
// every command row of the grid carries a mark, and the export box shows the save command of
// each ticked row whose values the module reported; "执行导出" writes them to a parameter file,
// and refuses, naming them, while a ticked row's values were not reported. Import: a file chosen
// in the combo box (the .txt files of the working directory) is loaded into the import box, and
// "执行导入" sends its lines to the selected devices as one sequence of the parameter session.
// The two toggles form one radio group: at most one is down.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class TDevice;
class TParamGrid;
class TParamSession;

class TParamIo : public QObject
{
    Q_OBJECT
public:
    struct TrWidgets
    {
        TParamGrid *Grid;
        QGroupBox *Params; // the grid's group, hidden while importing
        QGroupBox *Import; // filled here; the selected-devices label goes into it
        QGroupBox *Export; // filled here
        QWidget *ExportSplitter; // the splitter handle above the export box
        QLabel *SelectedDevsHint;
        QAction *ActionExport;
        QAction *ActionImport;
    };
    // The new actions and widgets belong to AOwner (the main window) and its groups. AGetSession
    // gives the parameter session over the active transceiver (null before the first one).
    TParamIo(const TrWidgets &AWidgets, std::function<TParamSession *()> AGetSession, QWidget *AOwner);

    QAction *ActionSaveFile() const { return FActionSaveFile; }
    QAction *ActionLoadFile() const { return FActionLoadFile; }
    QPlainTextEdit *ExportBox() const { return FExportBox; }
    QPlainTextEdit *ImportBox() const { return FImportBox; }
    QLineEdit *FileNameEdit() const { return FFileName; }
    QComboBox *ImportCombo() const { return FImportCombo; }

    // The update handler, run whenever the window is idle: export only with more than one grid
    // row; which boxes show; an import starts only while no other exchange runs (AbIdle).
    void UpdateActions(bool AbIdle = true);

    void ActionExportExecute();
    void ActionImportExecute();
    // The grid was rebuilt (a read): in export mode its new command rows get their marks.
    void GridRebuilt();
    // Rebuilds the export box from the ticked rows, in the order shown.
    void RebuildExportText();
    // A reply changed what the shown device's orders hold: the export box follows.
    void OrdersChanged();
    // Writes the ticked rows' lines to the named file, replacing it. File errors propagate, and
    // so does the refusal while a ticked row's values were not reported by the module.
    void ActionSaveFileExecute();
    // Loads the named file into the import box when it names an existing file; else nothing.
    // A file that cannot be read or decoded empties the box (so that nothing of an earlier file
    // goes out under this name), and the error propagates.
    void ImportFileChosen(const QString &AsFileName);
    // Sends the import box's lines (blank ones at the end left out) to the selected devices;
    // nothing while an import or another exchange runs, nor while the port is closed (Warn says
    // so). A line holding a character that cannot be sent as written (FindUnsendable) sends
    // nothing: the character is selected in the box and the refusal, naming line and character,
    // propagates. The rows of the shown device that the lines set show the values sent, marked as
    // not read, and stay out of an export until they are read again; Summary sums it up.
    void ActionLoadFileExecute();
    // The list of the combo box: the .txt files of the working directory.
    void RefillImportFiles();

    // "yyyymmdd_hhmmss.txt" of the local time now.
    static QString ProposedFileName();

signals:
    // The one line that ends an import or an export, built in the language shown when called.
    void Summary(const std::function<QString()> &AText);
    // Why an import was not sent, for the log.
    void Warn(const QString &AsText);

private:
    void BuildImportBox(QLabel *ASelectedDevsHint);
    void BuildExportBox();
    // The command words of the ticked rows, in the order shown.
    QStringList TickedWords() const;
    // The device whose orders the grid shows; null when none.
    TDevice *ShownDev() const;

    TrWidgets FW;
    std::function<TParamSession *()> FGetSession;
    bool FbIdle = true;
    QActionGroup *FToggles;
    QAction *FActionSaveFile;
    QAction *FActionLoadFile;
    QPlainTextEdit *FExportBox = nullptr;
    QLineEdit *FFileName = nullptr;
    QComboBox *FImportCombo = nullptr;
    QPlainTextEdit *FImportBox = nullptr;
    // The import file chosen last, when it could not be read (its name stays in the combo).
    QString FsUnreadFile;
};
