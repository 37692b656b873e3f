// The writing commands of orvctl: set, apply FILE and apply --sheet. Each reads the modules first
// where it must know what they hold (set and the sheet always, apply with --check or
// --only-changed), writes what differs (or, for apply, the file's lines), and with --verify reads
// the written commands back.

#include "cli/uCliCmds.h"

#include "cli/uCliOut.h"
#include "cli/uCliSignals.h"
#include "model/uDmSql.h"
#include "session/uImportBatch.h"
#include "session/uParamFile.h"
#include "session/uParamSession.h"
#include "session/uParamSheet.h"
#include "support/uProFun.h"
#include "transport/uTRX.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>

namespace {

// How often a stop signal is looked for while modules are worked on.
constexpr int SignalPollMs = 100;

// The wait of a module's sequence for the replies to its orders (null: not sent), at most
// AiDeadlineMs. AOrders is the caller's and outlives the sequence.
template <typename TOrderKind>
TrSeqStep RepliesWait(const QVector<TOrderKind *> &AOrders, int AiDeadlineMs)
{
    return TrSeqStep::Wait(
        [&AOrders] {
            return std::none_of(AOrders.cbegin(), AOrders.cend(),
                                [](const TOrderKind *AOrder) { return AOrder && AOrder->OrderStatus() == osWaitResult; });
        },
        AiDeadlineMs);
}

QString ValuesText(const TrCmdWrite &ACmd)
{
    return ACmd.bRead && ACmd.ReadStatus == osSuccess ? ACmd.Before.join(QLatin1Char(',')) : QStringLiteral("?");
}

// The status a command ends with: its save's when it was written, else its read's.
TOrderStatus FinalStatus(const TrCmdWrite &ACmd)
{
    return ACmd.bSent ? ACmd.SaveStatus : ACmd.ReadStatus;
}

// The status shown for a command in a text report: "unchanged" when it was read and held its value.
QString StatusText(const TrCmdWrite &ACmd)
{
    return !ACmd.bSent && ACmd.bRead && ACmd.ReadStatus == osSuccess && !ACmd.bChanged ? QStringLiteral("unchanged")
                                                                                       : StatusName(FinalStatus(ACmd));
}

bool AnyChanged(const TrModuleWrite &AModule)
{
    return std::any_of(AModule.Cmds.cbegin(), AModule.Cmds.cend(), [](const TrCmdWrite &ACmd) { return ACmd.bChanged; });
}

// A restart makes the module silent for a while: the read-back waits for it.
bool RestartsModule(const QString &AsLine)
{
    return AsLine.trimmed().compare(TParamSession::ManageText(mcRestart).trimmed(), Qt::CaseInsensitive) == 0;
}

// The members of one command's JSON, after its word.
QList<QPair<QString, QJsonValue>> CmdJson(const TrCmdWrite &ACmd, bool AbVerify)
{
    // A plain apply reports only the statuses, as it always has.
    QList<QPair<QString, QJsonValue>> members{{QStringLiteral("status"), StatusName(FinalStatus(ACmd))}};
    if (ACmd.bRead || AbVerify)
        members.append({QStringLiteral("value"), ACmd.sValues});
    if (ACmd.bRead) {
        members.append({QStringLiteral("changed"), ACmd.bChanged});
        members.append({QStringLiteral("before"), QJsonArray::fromStringList(ACmd.Before)});
    }
    if (AbVerify && ACmd.bSent) {
        members.append({QStringLiteral("read_back"), QJsonArray::fromStringList(ACmd.ReadBack)});
        members.append({QStringLiteral("verified"), ACmd.bVerified()});
    }
    return members;
}

} // namespace

void PrintModuleLine(const TrModuleWrite &AModule, const QStringList &AFields)
{
    QStringList shown{PlainText(AModule.sModule), PlainText(AModule.sMac)};
    for (const QString &field : AFields)
        shown << PlainText(field);
    PrintLine(shown.join(QLatin1Char('\t')), stdout);
}

QJsonObject ModuleJson(const TrModuleWrite &AModule, bool AbOk, const QJsonArray &ACommands)
{
    QJsonObject object{{QStringLiteral("module"), AModule.sModule},
                       {QStringLiteral("mac"), AModule.sMac},
                       {QStringLiteral("name"), AModule.sName},
                       {QStringLiteral("ok"), AbOk},
                       {QStringLiteral("commands"), ACommands}};
    if (!AModule.sError.isEmpty())
        object.insert(QStringLiteral("error"), AModule.sError);
    return object;
}

bool TrCmdWrite::bVerified() const
{
    return BackStatus == osSuccess && SameValues(ReadBack, ValueFields(sKept));
}

TrModuleWrite TCliSession::ModuleWrite(TDevice *ADev, const QVector<TrCmdWrite> &ACmds) const
{
    TrModuleWrite module;
    module.Dev = ADev;
    module.sModule = FOptions.TargetKind == tkSerial ? FOptions.sTarget : ADev->DsIp();
    module.sMac = ADev->DsMac();
    module.sName = ADev->DsName();
    module.Cmds = ACmds;
    for (qsizetype c = 0; c < module.Cmds.size(); ++c) {
        TrCmdWrite &cmd = module.Cmds[c];
        const auto last = std::find_if(module.Cmds.crbegin(), module.Cmds.crend(), [&](const TrCmdWrite &ALater) {
            return ALater.sWord.compare(cmd.sWord, Qt::CaseInsensitive) == 0;
        });
        cmd.sKept = last->sValues;
    }
    // A module whose address is not its own alone is sent nothing, not even a read: the text would
    // reach whichever module answers there.
    module.sError = FParams ? FParams->SharedAddressRefusal({ADev}) : QString();
    module.bRefused = !module.sError.isEmpty();
    return module;
}

QVector<bool> TCliSession::RunModules(qsizetype AiCount, const TModuleStart &AStart)
{
    QVector<bool> done(AiCount, false);
    // A signal between two steps of the work (the read and the write) starts no module.
    FbInterrupted = FbInterrupted || TStopSignals::bStopped();
    if (FbInterrupted)
        return done;
    QEventLoop loop;
    qsizetype next = 0;
    int running = 0;
    // Each end makes room for the next module; that one starts from the loop, not inside the end.
    std::function<void()> fill = [&] {
        while (!FbInterrupted && running < FOptions.iParallel && next < AiCount) {
            const qsizetype m = next++;
            ++running;
            const bool started = AStart(m, [&, m](bool AbDone) {
                done[m] = AbDone;
                --running;
                QMetaObject::invokeMethod(&loop, fill, Qt::QueuedConnection);
            });
            if (!started) {
                done[m] = true;
                --running;
            }
        }
        if (running == 0)
            loop.quit();
    };
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, &loop, [&] {
        if (FbInterrupted || !TStopSignals::bStopped())
            return;
        FbInterrupted = true;
        Params().StopAll();
    });
    signalPoll.start(SignalPollMs);
    fill();
    if (running > 0)
        loop.exec();
    return done;
}

void TCliSession::NoteInterrupted(QVector<TrModuleWrite> &AModules, const QVector<bool> &ADone,
                                  const std::function<bool(qsizetype AiModule)> &AHadWork, const QString &AsWhat) const
{
    if (!FbInterrupted)
        return;
    // A module with nothing to do is done, whatever stopped the others.
    for (qsizetype m = 0; m < AModules.size(); ++m) {
        TrModuleWrite &module = AModules[m];
        if (!ADone.at(m) && AHadWork(m) && module.sError.isEmpty())
            module.sError = QStringLiteral("module %1 (MAC %2): interrupted: %3")
                                .arg(PlainText(module.sModule), PlainText(module.sMac), AsWhat);
    }
}

int TCliSession::ModulesExit(bool AbOk) const
{
    return FbInterrupted ? TStopSignals::InterruptedExit : AbOk ? 0 : 1;
}

void TCliSession::ReadModules(QVector<TrModuleWrite> &AModules, bool AbBack)
{
    // Each module's query orders of its commands, parallel to its Cmds (null: not read).
    QVector<QVector<TQueryOrder *>> queries(AModules.size());
    const auto wanted = [AbBack](const TrCmdWrite &ACmd) {
        return !AbBack || (ACmd.bSent && ACmd.BackStatus != osSuccess && ACmd.BackStatus != osFailure);
    };
    const QVector<bool> done = RunModules(AModules.size(), [&](qsizetype m, const TParamSession::TSeqEnd &AOnEnd) {
        TrModuleWrite &module = AModules[m];
        if (!module.Dev || module.bRefused || std::none_of(module.Cmds.cbegin(), module.Cmds.cend(), wanted))
            return false;
        const auto built = [&](TDevice *ADev) {
            for (const TrCmdWrite &cmd : std::as_const(module.Cmds))
                queries[m] << (wanted(cmd) ? FindQuery(ADev->Orders(), cmd.sWord) : nullptr);
            return true;
        };
        try {
            // The orders of earlier reads are rebuilt.
            if (!Params().BuildReadOrders(module.Dev, built,
                                          [&](const TQueryOrder &AOrder) { return queries[m].contains(&AOrder); }))
                return false;
        } catch (const EDatabaseError &e) {
            CliPrintErr(QStringLiteral("cannot read the catalogue: %1").arg(QString::fromUtf8(e.what())));
            queries[m].clear();
            return false;
        }
        // The read waits for its replies as long as --timeout says.
        return Params().RunOn(module.Dev, Params().ReadSequence(module.Dev), AOnEnd);
    });
    NoteInterrupted(
        AModules, done,
        [&](qsizetype m) { return std::any_of(AModules[m].Cmds.cbegin(), AModules[m].Cmds.cend(), wanted); },
        AbBack ? QStringLiteral("not read back") : QStringLiteral("not read"));

    for (qsizetype m = 0; m < AModules.size(); ++m) {
        for (qsizetype c = 0; c < queries[m].size(); ++c) {
            const TQueryOrder *query = queries[m].at(c);
            if (!query)
                continue;
            TrCmdWrite &cmd = AModules[m].Cmds[c];
            if (AbBack) {
                cmd.BackStatus = query->OrderStatus();
                cmd.ReadBack = QueriedValues(*query);
                continue;
            }
            cmd.bRead = true;
            cmd.ReadStatus = query->OrderStatus();
            // A command that was not read holds a value nobody knows: whether it differs cannot be
            // decided, so it is not written, and its module fails for it.
            cmd.Before = cmd.ReadStatus == osSuccess ? QueriedValues(*query) : QStringList();
            cmd.bChanged = cmd.ReadStatus == osSuccess && !SameValues(cmd.Before, ValueFields(cmd.sKept));
        }
    }
}

void TCliSession::VerifyModules(QVector<TrModuleWrite> &AModules, bool AbRestarts)
{
    const qint64 limitMs = AbRestarts ? qint64(FOptions.iVerifyWaitS) * 1000 : 0;
    QElapsedTimer clock;
    clock.start();
    const auto unanswered = [&] {
        return std::any_of(AModules.cbegin(), AModules.cend(), [](const TrModuleWrite &AModule) {
            return std::any_of(AModule.Cmds.cbegin(), AModule.Cmds.cend(), [](const TrCmdWrite &ACmd) {
                return ACmd.bSent && (ACmd.BackStatus == osUnExecuted || ACmd.BackStatus == osWaitResult);
            });
        });
    };
    // Each round waits up to --timeout-ms for the replies, so the rounds are bounded by time.
    do
        ReadModules(AModules, true);
    while (!FbInterrupted && unanswered() && clock.elapsed() < limitMs);
}

void TCliSession::WriteLines(QVector<TrModuleWrite> &AModules, const QVector<QStringList> &ALines)
{
    QVector<QVector<TSaveOrder *>> orders(AModules.size());
    const QVector<bool> done = RunModules(AModules.size(), [&](qsizetype m, const TParamSession::TSeqEnd &AOnEnd) {
        TrModuleWrite &module = AModules[m];
        const QStringList &lines = ALines.at(m);
        if (!module.Dev || module.bRefused || lines.isEmpty())
            return false;
        // Each save line also becomes a save order of its device whose text is the line as the
        // import sends it, so that the reply parser matches the module's echo and answer to it. A
        // line given twice is one order: its echo names the first.
        QHash<QString, TSaveOrder *> byText;
        for (TrCmdWrite &cmd : module.Cmds) {
            TSaveOrder *order = nullptr;
            if (lines.contains(cmd.sLine)) {
                const QString text = cmd.sLine.left(ImportLineMaxLen) + QLatin1Char('\r');
                TSaveOrder *&known = byText[text];
                if (!known) {
                    known = module.Dev->Orders().AddSave(SaveLineWord(cmd.sLine), cmd.sValues);
                    known->SetsToSendText(text);
                    known->SetOrderStatus(osWaitResult);
                }
                order = known;
                cmd.bSent = true;
            }
            orders[m] << order;
        }
        // The echo first, since replies are matched by it; then the lines as the window's import
        // sends them; then the wait for the module's replies.
        auto seq = std::make_unique<TSequence>();
        seq->Add(TrSeqStep::Send(stDevice, module.Dev, TParamSession::EchoOnText()));
        for (TrSeqStep &step : Params().ImportSteps(module.Dev, lines))
            seq->Add(std::move(step));
        seq->Add(RepliesWait(orders[m], FOptions.iTimeoutMs));
        return Params().RunOn(module.Dev, std::move(seq), AOnEnd);
    });
    NoteInterrupted(AModules, done, [&](qsizetype m) { return !ALines.at(m).isEmpty(); }, QStringLiteral("not written"));
    for (qsizetype m = 0; m < AModules.size(); ++m)
        for (qsizetype c = 0; c < orders[m].size(); ++c)
            if (const TSaveOrder *order = orders[m].at(c))
                AModules[m].Cmds[c].SaveStatus = order->OrderStatus();
}

void TCliSession::WriteSaves(QVector<TrModuleWrite> &AModules)
{
    QVector<QVector<TSaveOrder *>> orders(AModules.size());
    const QVector<bool> done = RunModules(AModules.size(), [&](qsizetype m, const TParamSession::TSeqEnd &AOnEnd) {
        TrModuleWrite &module = AModules[m];
        if (!module.Dev || module.bRefused || !AnyChanged(module))
            return false;
        // The echo first, since replies are matched by it; then each changed command, the next
        // only once the module has answered it or --timeout-ms has passed.
        auto seq = std::make_unique<TSequence>();
        seq->Add(TrSeqStep::Send(stDevice, module.Dev, TParamSession::EchoOnText()));
        for (TrCmdWrite &cmd : module.Cmds) {
            TSaveOrder *order = nullptr;
            if (cmd.bChanged) {
                std::vector<TrSeqStep> steps;
                order = TParamSession::AddSaveOrder(module.Dev, cmd.sWord, cmd.sValues, steps);
                for (TrSeqStep &step : steps)
                    seq->Add(std::move(step));
                seq->Add(TrSeqStep::Wait([order] { return order->OrderStatus() != osWaitResult; }, FOptions.iTimeoutMs));
                cmd.bSent = true;
            }
            orders[m] << order;
        }
        return Params().RunOn(module.Dev, std::move(seq), AOnEnd);
    });
    NoteInterrupted(AModules, done, [&](qsizetype m) { return AnyChanged(AModules.at(m)); }, QStringLiteral("not written"));
    for (qsizetype m = 0; m < AModules.size(); ++m)
        for (qsizetype c = 0; c < orders[m].size(); ++c)
            if (const TSaveOrder *order = orders[m].at(c))
                AModules[m].Cmds[c].SaveStatus = order->OrderStatus();
}

bool TCliSession::ModuleOk(const TrModuleWrite &AModule) const
{
    const QString module = QStringLiteral("module %1 (MAC %2)").arg(PlainText(AModule.sModule), PlainText(AModule.sMac));
    if (!AModule.sError.isEmpty()) {
        CliPrintErr(AModule.sError);
        return false;
    }
    QStringList notRead;
    QStringList failed;
    QStringList differs;
    for (const TrCmdWrite &cmd : AModule.Cmds) {
        const QString named = QStringLiteral("%1 (%2)").arg(PlainText(cmd.sWord), StatusName(FinalStatus(cmd)));
        if ((FOptions.bCheck || cmd.bRead) && cmd.ReadStatus != osSuccess)
            notRead << named;
        else if (cmd.bSent && cmd.SaveStatus != osSuccess)
            failed << named;
        else if (FOptions.bVerify && cmd.bSent && !cmd.bVerified())
            differs << QStringLiteral("%1 reads back %2, written %3")
                           .arg(PlainText(cmd.sWord),
                                cmd.BackStatus == osSuccess ? PlainText(cmd.ReadBack.join(QLatin1Char(',')))
                                                            : StatusName(cmd.BackStatus),
                                PlainText(cmd.sKept));
    }
    if (!notRead.isEmpty())
        CliPrintErr(QStringLiteral("%1: not read: %2").arg(module, notRead.join(QLatin1String(", "))));
    if (!failed.isEmpty())
        CliPrintErr(QStringLiteral("%1: not answered with OK: %2").arg(module, failed.join(QLatin1String(", "))));
    if (!differs.isEmpty())
        CliPrintErr(QStringLiteral("%1: not verified: %2").arg(module, differs.join(QLatin1String("; "))));
    return notRead.isEmpty() && failed.isEmpty() && differs.isEmpty();
}

bool TCliSession::PrintChanges(const QVector<TrModuleWrite> &AModules) const
{
    bool allOk = true;
    for (const TrModuleWrite &module : AModules) {
        allOk = ModuleOk(module) && allOk;
        if (!module.sError.isEmpty())
            continue;
        const QString head = PlainText(module.sModule) + QLatin1Char('\t') + PlainText(module.sMac) + QLatin1Char('\t');
        if (!AnyChanged(module))
            PrintLine(head + QStringLiteral("unchanged"), stdout);
        for (const TrCmdWrite &cmd : module.Cmds) {
            if (cmd.bChanged)
                PrintLine(head + QStringLiteral("%1: %2 -> %3").arg(PlainText(cmd.sWord), PlainText(ValuesText(cmd)),
                                                                    PlainText(cmd.sValues)),
                          stdout);
        }
    }
    return allOk;
}

bool TCliSession::ReportApplied(const QVector<TrModuleWrite> &AModules) const
{
    if (!FOptions.bJson && FOptions.bCheck)
        return PrintChanges(AModules);
    bool allOk = true;
    QJsonArray list;
    for (const TrModuleWrite &module : AModules) {
        const bool ok = ModuleOk(module);
        allOk = allOk && ok;
        QJsonArray commands;
        bool read = false;
        for (const TrCmdWrite &cmd : module.Cmds) {
            read = read || cmd.bRead;
            if (FOptions.bJson) {
                QList<QPair<QString, QJsonValue>> members{{QStringLiteral("word"), cmd.sWord}};
                members += CmdJson(cmd, FOptions.bVerify);
                QJsonObject object;
                for (const auto &[key, value] : std::as_const(members))
                    object.insert(key, value);
                commands.append(object);
                continue;
            }
            PrintModuleLine(module, {cmd.sWord, module.bRefused ? QStringLiteral("refused") : StatusText(cmd)});
        }
        if (!FOptions.bJson)
            continue;
        QJsonObject object = ModuleJson(module, ok, commands);
        if (module.iLine > 0)
            object.insert(QStringLiteral("line"), module.iLine);
        if (read)
            object.insert(QStringLiteral("changed"), AnyChanged(module));
        list.append(object);
    }
    if (FOptions.bJson)
        PrintLine(JsonText(list), stdout);
    return allOk;
}

int TCliSession::RunSet()
{
    TOrders catalogue;
    if (!ReadCatalogue(catalogue))
        return 1;
    QVector<TrCmdWrite> cmds;
    for (const auto &[word, values] : FOptions.Saves) {
        const TQueryOrder *query = FindQuery(catalogue, word);
        if (!query) {
            CliPrintErr(QStringLiteral("\"%1\" is not a command of the catalogue").arg(PlainText(word)));
            return 1;
        }
        // A value the module would take for another parameter (or none) is bad usage: nothing is
        // sent.
        if (const QString refused = ValueCountRefusal(*query, values); !refused.isEmpty()) {
            CliPrintErr(QStringLiteral("set: %1 (see orvctl --help)").arg(refused));
            return 2;
        }
        TrCmdWrite cmd;
        cmd.sWord = query->sCmdWord();
        cmd.sValues = values;
        cmds << cmd;
    }

    if (FOptions.bManyModules()) {
        QVector<TrModuleWrite> modules;
        if (!OpenModules(cmds, modules))
            return 1;
        // From here until the report is written, a signal only stops the work on the modules.
        const TStopSignals stopSignals;
        ReadModules(modules, false);
        if (!FOptions.bCheck) {
            WriteSaves(modules);
            if (FOptions.bVerify)
                VerifyModules(modules, false);
        }
        return ModulesExit(ReportApplied(modules));
    }

    TDevice *dev = OpenTarget();
    if (!dev)
        return 1;
    // A module whose address is not its own alone is sent nothing, not even a read: the text would
    // reach whichever module answers there.
    if (const QString refused = Params().SharedAddressRefusal({dev}); !refused.isEmpty()) {
        CliPrintErr(refused);
        return 1;
    }
    QVector<TrModuleWrite> modules{ModuleWrite(dev, cmds)};
    ReadModules(modules, false);
    TrModuleWrite &module = modules.first();
    if (FOptions.bCheck && !FOptions.bJson)
        return PrintChanges(modules) ? 0 : 1;

    if (!FOptions.bCheck) {
        // The write goes to the ticked devices: the target is the only one. Each command waits
        // for its reply before the next goes.
        TParamSession &params = Params();
        RunSequence([&](const TParamSession::TSeqEnd &AOnEnd) { return params.EchoOn(dev, AOnEnd); });
        dev->SetDbChecked(true);
        for (TrCmdWrite &cmd : module.Cmds) {
            if (!cmd.bChanged)
                continue;
            QVector<TrSentSave> sent;
            RunSequence([&](const TParamSession::TSeqEnd &AOnEnd) {
                sent = params.WriteCmd(cmd.sWord, cmd.sValues, AOnEnd);
                return !sent.isEmpty();
            });
            TSaveOrder *order = sent.isEmpty() ? nullptr : sent.first().Order;
            if (order)
                WaitReplies([order] { return order->OrderStatus() != osWaitResult; });
            cmd.bSent = true;
            cmd.SaveStatus = order ? order->OrderStatus() : osUnExecuted;
        }
        if (FOptions.bVerify)
            VerifyModules(modules, false);
    }

    const bool ok = ModuleOk(module);
    QList<QPair<QString, QJsonValue>> result;
    for (const TrCmdWrite &cmd : std::as_const(module.Cmds)) {
        if (FOptions.bJson) {
            QJsonObject object;
            for (const auto &[key, value] : CmdJson(cmd, FOptions.bVerify))
                object.insert(key, value);
            result.append({cmd.sWord, object});
            continue;
        }
        PrintLine(PlainText(cmd.sWord) + QLatin1Char('\t') + StatusText(cmd), stdout);
    }
    if (FOptions.bJson)
        PrintLine(OrderedJsonObject(result), stdout);
    return ok ? 0 : 1;
}

int TCliSession::RunApply()
{
    QStringList lines;
    try {
        lines = ImportLines(ReadParamFile(FOptions.sFile));
    } catch (const EParamFileError &e) {
        CliPrintErr(QString::fromUtf8(e.what()));
        return 1;
    }
    // The lines go out as they stand: one that the module would get otherwise stops the file.
    if (const TrUnsendableLine bad = FindUnsendableLine(lines); bad.iLine > 0) {
        CliPrintErr(QStringLiteral("%1: line %2 holds %3, which cannot be sent to a module as written (printable ASCII only)")
                        .arg(FOptions.sFile)
                        .arg(bad.iLine)
                        .arg(bad.Char.sName()));
        return 1;
    }
    QVector<TrCmdWrite> cmds;
    for (const QString &line : std::as_const(lines)) {
        const QString word = SaveLineWord(line);
        if (word.isEmpty())
            continue;
        TrCmdWrite cmd;
        cmd.sWord = word;
        cmd.sValues = line.mid(word.size() + 4);
        cmd.sLine = line;
        cmds << cmd;
    }
    if (cmds.isEmpty()) {
        CliPrintErr(QStringLiteral("%1 holds no save command").arg(FOptions.sFile));
        return 1;
    }
    // What is read must be a command of the catalogue. A file that is only sent goes without a
    // catalogue too; where there is one, a line whose values the command does not take stops the
    // file, as bad usage, before anything is sent.
    const bool reads = FOptions.bCheck || FOptions.bOnlyChanged || FOptions.bVerify;
    TOrders catalogue;
    if (!ReadCatalogue(catalogue, reads) && reads)
        return 1;
    for (const TrCmdWrite &cmd : std::as_const(cmds)) {
        if (reads && !FindQuery(catalogue, cmd.sWord)) {
            CliPrintErr(QStringLiteral("\"%1\" is not a command of the catalogue: it cannot be read").arg(PlainText(cmd.sWord)));
            return 1;
        }
    }
    if (const TrMiscountedLine bad = FindMiscountedLine(lines, [&](const QString &AsWord) { return FindQuery(catalogue, AsWord); });
        bad.iLine > 0) {
        CliPrintErr(QStringLiteral("%1: line %2: %3").arg(FOptions.sFile).arg(bad.iLine).arg(bad.sWhy));
        return 2;
    }
    QVector<TrModuleWrite> modules;
    if (!OpenModules(cmds, modules))
        return 1;
    // From here until the report is written, a signal only stops the work on the modules.
    const TStopSignals stopSignals;

    if (FOptions.bCheck || FOptions.bOnlyChanged)
        ReadModules(modules, false);
    if (!FOptions.bCheck) {
        // The file's lines as they stand; with --only-changed without the save lines a module
        // already holds, and nothing at all to a module that holds every value.
        QVector<QStringList> sends;
        for (const TrModuleWrite &module : std::as_const(modules)) {
            QStringList send;
            if (!FOptions.bOnlyChanged || AnyChanged(module)) {
                for (const QString &line : std::as_const(lines)) {
                    const auto cmd = std::find_if(module.Cmds.cbegin(), module.Cmds.cend(),
                                                  [&](const TrCmdWrite &ACmd) { return ACmd.sLine == line; });
                    if (cmd == module.Cmds.cend() || cmd->bChanged)
                        send << line;
                }
            }
            sends << send;
        }
        WriteLines(modules, sends);
        if (FOptions.bVerify)
            VerifyModules(modules, std::any_of(lines.cbegin(), lines.cend(), RestartsModule));
    }
    return ModulesExit(ReportApplied(modules));
}

int TCliSession::RunSheet()
{
    TOrders catalogue;
    if (!ReadCatalogue(catalogue))
        return 1;
    QString text;
    try {
        text = ReadSheetFile(FOptions.sFile);
    } catch (const ESheetError &e) {
        CliPrintErr(QString::fromUtf8(e.what()));
        return 2;
    }
    TrParamSheet sheet;
    try {
        sheet = ParseParamSheet(text, [&](const QString &AsWord, QString &AsCanonical) {
            const TQueryOrder *query = FindQuery(catalogue, AsWord);
            if (!query)
                return -1;
            AsCanonical = query->sCmdWord();
            return int(query->Params().Count());
        });
    } catch (const ESheetError &e) {
        CliPrintErr(QStringLiteral("%1: %2").arg(FOptions.sFile, PlainText(QString::fromUtf8(e.what()))));
        return 2;
    }

    // Modules named by their address are searched at that address, routed or not.
    if (FSearchTo.isEmpty() && sheet.Key == skIp)
        for (const TrSheetRow &row : std::as_const(sheet.Rows))
            FSearchTo << row.sKey;
    const auto find = [&](const TrSheetRow &ARow) -> TDevice * {
        const TDevices &devs = FTrx->GetDevices();
        for (int i = 0; i < devs.Count(); ++i) {
            TDevice *dev = devs.GetItem(i);
            if (sheet.Key == skIp ? dev->DsIp() == ARow.sKey : dev->DsMac().toUpper() == ARow.sKey)
                return dev;
        }
        return nullptr;
    };
    if (!Search([&] { return std::all_of(sheet.Rows.cbegin(), sheet.Rows.cend(), [&](const TrSheetRow &ARow) { return find(ARow); }); }))
        return 1;

    QVector<TrModuleWrite> modules;
    for (const TrSheetRow &row : std::as_const(sheet.Rows)) {
        QVector<TrCmdWrite> cmds;
        for (const TrSheetCell &cell : row.Cells) {
            TrCmdWrite cmd;
            cmd.sWord = cell.sWord;
            cmd.sValues = cell.sValues;
            cmd.sLine = ParamFileLine(cell.sWord, cell.sValues);
            cmds << cmd;
        }
        TrModuleWrite module;
        if (TDevice *dev = find(row)) {
            module = ModuleWrite(dev, cmds);
        } else {
            module.sModule = sheet.Key == skIp ? row.sKey : QString();
            module.sMac = sheet.Key == skMac ? row.sKey : QString();
            module.Cmds = cmds;
            module.sError = QStringLiteral("line %1: no module with %2 %3 answered the search within %4 ms")
                                .arg(row.iLine)
                                .arg(sheet.Key == skIp ? QStringLiteral("IP") : QStringLiteral("MAC"), row.sKey)
                                .arg(FOptions.iWaitMs);
        }
        module.iLine = row.iLine;
        modules << module;
    }
    // From here until the report is written, a signal only stops the work on the modules.
    const TStopSignals stopSignals;

    ReadModules(modules, false);
    if (!FOptions.bCheck) {
        QVector<QStringList> sends;
        for (const TrModuleWrite &module : std::as_const(modules)) {
            QStringList send;
            for (const TrCmdWrite &cmd : module.Cmds)
                if (cmd.bChanged)
                    send << cmd.sLine;
            sends << send;
        }
        WriteLines(modules, sends);
        if (FOptions.bVerify)
            VerifyModules(modules, false);
    }
    return ModulesExit(ReportApplied(modules));
}
