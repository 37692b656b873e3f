#pragma once
// The commands of orvctl: search, get, set, send, ports, export and apply, run over the same transceivers, catalogue,
// settings and parameter session as the window, with their results printed as text lines or JSON.

#include "cli/uCliArgs.h"
#include "model/uOrder.h"
#include "support/uRichEditCtrl.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

class QTimer;
#include <functional>
#include <memory>

class TDataModuleSql;
class TDevice;
class TOrders;
class TParamSession;
class TQueryOrder;
class TTrx;
class TUartTrx;
class TUdpTrx;

// "orvctl: " and the message, on stderr.
void CliPrintErr(const QString &AsMessage);

// The cause of a failure as a transport keeps it (LastError), on one line for stderr: its lines
// joined by "; ", control characters escaped.
QString CauseText(const QString &AsError);

// The log box of the command line: prints every line of the log (head lines and messages) to
// stderr when asked to.
class TStderrLogBox : public IRichEditBox
{
public:
    explicit TStderrLogBox(bool AbPrint) : FbPrint(AbPrint) {}

    int LineCount() const override { return FiLineCount; }
    void Clear() override { FiLineCount = 0; }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void AppendLine(const QString &AsText, TLogLineKind AKind, int AiPointSize) override;
    void ScrollToEnd() override {}

private:
    bool FbPrint;
    int FiLineCount = 0;
};

// One command to write to one module, and what became of it.
struct TrCmdWrite
{
    QString sWord;
    // The value text to write, and the line that writes it (apply: the file's line).
    QString sValues;
    QString sLine;
    // The value text the module is to hold when the writing is done: the last one written to the
    // word (a parameter file may write a word twice). Whether the module holds it already, and
    // whether it reads it back, is judged by this one.
    QString sKept;
    // The values read before writing.
    bool bRead = false;
    TOrderStatus ReadStatus = osUnExecuted;
    QStringList Before;
    // The module was read and does not hold the values yet (not read: unknown, not written).
    bool bChanged = true;
    bool bSent = false;
    TOrderStatus SaveStatus = osUnExecuted;
    // The values read back after writing.
    TOrderStatus BackStatus = osUnExecuted;
    QStringList ReadBack;

    bool bVerified() const;
};

// One module that commands are written to.
struct TrModuleWrite
{
    // Null when the module was not found (sError says so).
    TDevice *Dev = nullptr;
    QString sModule;
    QString sMac;
    QString sName;
    // The sheet's line that names the module; 0 for none.
    int iLine = 0;
    QString sError;
    // Sent nothing since its address is not its own alone (sError says why).
    bool bRefused = false;
    QVector<TrCmdWrite> Cmds;
};

// A text line of a command over many modules: the module and its MAC, then AFields, separated by
// tabs, as plain text.
void PrintModuleLine(const TrModuleWrite &AModule, const QStringList &AFields);
// A module's object in the JSON of a command over many modules: "module", "mac", "name", "ok",
// "commands", and "error" when it has one.
QJsonObject ModuleJson(const TrModuleWrite &AModule, bool AbOk, const QJsonArray &ACommands);

class TCliSession
{
public:
    explicit TCliSession(const TrCliOptions &AOptions);
    ~TCliSession();
    TCliSession(const TCliSession &) = delete;
    TCliSession &operator=(const TCliSession &) = delete;

    // Runs the command; returns the exit status: 0 when every exchange succeeded, else 1.
    int Run();

private:
    int RunSearch();
    int RunGet();
    int RunSet();
    int RunSend();
    int RunPorts();
    int RunExport();
    int RunApply();
    int RunSheet();
    // get and export over every module the search finds (--all): the modules read side by side,
    // reported in the search's order; export writes each wholly read module's file.
    int ReadMany();
    // export --all: the file of a module, named by its MAC, in the folder --file names.
    QString ExportFileOf(const TrModuleWrite &AModule) const;
    // set --all: each module's changed commands written as set writes them, one after the other,
    // each waiting up to --timeout-ms for its reply; the modules side by side.
    void WriteSaves(QVector<TrModuleWrite> &AModules);

    // The network transceiver, the search sent and its --wait-ms over, sooner once AFound (when
    // set) holds; false (reported) when it could not bind.
    bool Search(const std::function<bool()> &AFound);
    // The target module, reached; null (reported) when it was not found or would not open.
    TDevice *OpenTarget();
    // The module found by the search with the IP or MAC AsTarget (as the target kind says); null
    // when none answered.
    TDevice *FindTarget(const QString &AsTarget) const;
    // The error of a module named by AsTarget that did not answer the search.
    QString NotFoundText(const QString &AsTarget) const;
    // The modules apply sends to: the target, or every module the search found that --match
    // selects; false (reported) when there is none.
    bool OpenTargets(QVector<TDevice *> &ADevs);
    // The modules of a command over many (or of one), with the commands of ACmds each: those of
    // OpenTargets, or every module named by --ip or --mac, in the order named, one that did not
    // answer the search with its error; false (reported) when the search could not run or found
    // none of --all.
    bool OpenModules(const QVector<TrCmdWrite> &ACmds, QVector<TrModuleWrite> &AModules);
    // The catalogue's commands; false when it cannot be read (said on stderr with AbReport).
    bool ReadCatalogue(TOrders &AOrders, bool AbReport = true);
    // Runs the event loop until ADone holds (the replies to what was sent have come) or
    // --timeout-ms has passed: a wait of the parameter session, which each reply wakes.
    void WaitReplies(const std::function<bool()> &ADone);
    // The parameter session over the open transceiver.
    TParamSession &Params();
    // The query orders of the named commands, or of every command with parameters; false
    // (reported) for a word the catalogue does not hold.
    bool SelectQueries(const TOrders &AOrders, QVector<TQueryOrder *> &AQueries) const;
    // Reads the target as get does: AQueries are the device's query orders of the commands read,
    // in the order named (the catalogue's when none is named). Returns the device read; null
    // (reported) when nothing could be read.
    TDevice *ReadTarget(QVector<TQueryOrder *> &AQueries);
    // Prints what get prints for AQueries; true when every command succeeded.
    bool PrintQueried(const QVector<TQueryOrder *> &AQueries) const;
    // The modules of a write, with the commands of ACmds each.
    TrModuleWrite ModuleWrite(TDevice *ADev, const QVector<TrCmdWrite> &ACmds) const;
    // Starts module AiModule's sequence (TParamSession::RunOn) with AOnEnd as its end; false
    // when the module has nothing to run.
    using TModuleStart = std::function<bool(qsizetype AiModule, const std::function<void(bool AbDone)> &AOnEnd)>;
    // Runs one sequence for each of AiCount modules, at most --parallel at a time, started in the
    // modules' order, and waits for their ends. Which modules' sequences took every step (those
    // with nothing to run included). A stop signal starts no further module and ends the
    // running ones (FbInterrupted).
    QVector<bool> RunModules(qsizetype AiCount, const TModuleStart &AStart);
    // After an interruption: the modules that had something to do (AHadWork) and whose sequence
    // did not end say so, with what was not done (AsWhat: "not read", ...).
    void NoteInterrupted(QVector<TrModuleWrite> &AModules, const QVector<bool> &ADone,
                         const std::function<bool(qsizetype AiModule)> &AHadWork, const QString &AsWhat) const;
    // The exit status of a command over many modules: 130 when interrupted.
    int ModulesExit(bool AbOk) const;
    // Reads the commands of every module found (those written, with AbBack) into Before (or
    // ReadBack), side by side, each module's read waiting up to --timeout-ms after its last
    // packet; then marks what would change.
    void ReadModules(QVector<TrModuleWrite> &AModules, bool AbBack);
    // Reads the written commands back; when AbRestarts (the lines restart the modules), again
    // until every module has answered or --verify-wait-s has passed.
    void VerifyModules(QVector<TrModuleWrite> &AModules, bool AbRestarts);
    // Sends each module its lines as the window's import does, the modules side by side, every
    // save line as a save order that the module's reply is matched to, and waits up to
    // --timeout-ms after each module's last packet for its replies.
    void WriteLines(QVector<TrModuleWrite> &AModules, const QVector<QStringList> &ALines);
    // Whether the module succeeded; names every failure on stderr.
    bool ModuleOk(const TrModuleWrite &AModule) const;
    // What --check prints: per module what would change; true when every module was read.
    bool PrintChanges(const QVector<TrModuleWrite> &AModules) const;
    // What apply prints; true when every module succeeded.
    bool ReportApplied(const QVector<TrModuleWrite> &AModules) const;
    // Collects what the target module sends, as it arrives, beside the transceiver's own handling.
    void TapReplies(const TDevice *ADev);

    const TrCliOptions &FOptions;
    // Where the search goes; empty: the broadcast.
    QStringList FSearchTo;
    TStderrLogBox FLogBox;
    std::unique_ptr<TDataModuleSql> FCatalogue;
    QString FsReplies;
    // Set while send waits for its replies to go quiet.
    QTimer *FQuietTimer = nullptr;
    // After the rest, so that its sockets and port stop before the rest is freed.
    std::unique_ptr<TTrx> FTrx;
    TUdpTrx *FUdpTrx = nullptr;
    TUartTrx *FUartTrx = nullptr;
    // After the transceiver, which it registers with: it goes before it.
    std::unique_ptr<TParamSession> FParams;
    // A stop signal ended the work on the modules.
    bool FbInterrupted = false;
};
