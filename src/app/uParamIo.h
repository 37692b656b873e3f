#pragma once
// Import and export of parameter sets in the parameter area. Export: while its toggle is down,
// every command row of the grid carries a mark, and the export box shows the save command of
// each ticked row; "执行导出" writes them to a parameter file. Import: a file chosen in the combo
// box (the .txt files of the working directory) is loaded into the import box, and "执行导入"
// sends its lines to the selected devices in packets of bounded length. The two toggles form one
// radio group: at most one is down.

#include <QObject>
#include <QString>

#include <functional>

class ISend;
class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class TParamGrid;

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
    // The new actions and widgets belong to AOwner (the main window) and its groups.
    TParamIo(const TrWidgets &AWidgets, std::function<ISend *()> AGetSend, QWidget *AOwner);

    QAction *ActionSaveFile() const { return FActionSaveFile; }
    QAction *ActionLoadFile() const { return FActionLoadFile; }
    QPlainTextEdit *ExportBox() const { return FExportBox; }
    QPlainTextEdit *ImportBox() const { return FImportBox; }
    QLineEdit *FileNameEdit() const { return FFileName; }
    QComboBox *ImportCombo() const { return FImportCombo; }

    // The update handler, run whenever the window is idle: export only with more than one grid
    // row; which boxes show.
    void UpdateActions();

    void ActionExportExecute();
    void ActionImportExecute();
    // The grid was rebuilt (a read): in export mode its new command rows get their marks.
    void GridRebuilt();
    // Rebuilds the export box from the ticked rows, in the order shown.
    void RebuildExportText();
    // Writes the export box's lines to the named file, replacing it. File errors propagate.
    void ActionSaveFileExecute();
    // Loads the named file into the import box when it names an existing file; else nothing.
    // File errors propagate and leave the box as it was.
    void ImportFileChosen(const QString &AsFileName);
    // Sends the import box's lines to the selected devices.
    void ActionLoadFileExecute();
    // The list of the combo box: the .txt files of the working directory.
    void RefillImportFiles();

    // "yyyymmdd_hhmmss.txt" of the local time now.
    static QString ProposedFileName();

private:
    void BuildImportBox(QLabel *ASelectedDevsHint);
    void BuildExportBox();

    TrWidgets FW;
    std::function<ISend *()> FGetSend;
    QActionGroup *FToggles;
    QAction *FActionSaveFile;
    QAction *FActionLoadFile;
    QPlainTextEdit *FExportBox = nullptr;
    QLineEdit *FFileName = nullptr;
    QComboBox *FImportCombo = nullptr;
    QPlainTextEdit *FImportBox = nullptr;
};
