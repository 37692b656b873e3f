#pragma once
// The commands of orvctl: search, get, set, send, ports, export and apply, run over the same transceivers, catalogue,
// settings and parameter session as the window, with their results printed as text lines or JSON.

#include "cli/uCliArgs.h"
#include "support/uRichEditCtrl.h"

#include <QElapsedTimer>
#include <QString>
#include <QVector>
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

    // The network transceiver with the search sent; false (reported) when it could not bind.
    bool StartSearch();
    // The target module, reached; null (reported) when it was not found or would not open.
    TDevice *OpenTarget();
    TDevice *FindTarget() const;
    // The modules apply sends to: the target, or every module the search found that --match
    // selects; false (reported) when there is none.
    bool OpenTargets(QVector<TDevice *> &ADevs);
    bool ReadCatalogue(TOrders &AOrders);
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
    // Collects what the target module sends, as it arrives, beside the transceiver's own handling.
    void TapReplies(const TDevice *ADev);

    const TrCliOptions &FOptions;
    TStderrLogBox FLogBox;
    std::unique_ptr<TDataModuleSql> FCatalogue;
    QString FsReplies;
    QElapsedTimer FLastReply;
    // After the rest, so that its sockets and port stop before the rest is freed.
    std::unique_ptr<TTrx> FTrx;
    TUdpTrx *FUdpTrx = nullptr;
    TUartTrx *FUartTrx = nullptr;
    // After the transceiver, which it registers with: it goes before it.
    std::unique_ptr<TParamSession> FParams;
};
