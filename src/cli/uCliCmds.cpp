/*
 * Runs one parsed orvctl command against modules reached by a UDP search or on a serial port,
 * printing results to stdout and errors, prefixed "orvctl: ", to stderr. Run dispatches on the
 * command. Search or OpenTarget creates the session's single transport FTrx, which FindTarget,
 * TapReplies and Params then use, so a transport must exist before Params() is first called. Reads
 * check the command words against the catalogue first, then run TParamSession sequences through
 * RunSequence and report each command's values and status as text or JSON. The Run methods shown
 * return 0 on success and 1 on failure, or, for many modules, what ModulesExit makes of the
 * overall result.
 */
#include "cli/uCliCmds.h"

#include "cli/uCliOut.h"
#include "cli/uCliSignals.h"

#include "model/uDmSql.h"
#include "session/uParamFile.h"
#include "session/uParamSession.h"
#include "settings/uIniOpt.h"
#include "settings/uIniSearch.h"
#include "support/uProFun.h"
#include "transport/uUartTrx.h"
#include "transport/uUdpTrx.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// What send keeps of the replies: a module that keeps talking cannot make it grow without bound.
constexpr qsizetype MaxReplyChars = 1024 * 1024;

// The exception text is decoded as UTF-8 and goes to stderr through CliPrintErr.
void PrintCatalogueError(const EDatabaseError &AError)
{
    CliPrintErr(QStringLiteral("cannot read the catalogue: %1").arg(QString::fromUtf8(AError.what())));
}

// The words of the query orders of AOrders that ATaken takes, in the catalogue's order: the order
// in which the window's grid lists the commands it exports.
QStringList CatalogueOrderWords(const TOrders &AOrders, const std::function<bool(const TQueryOrder &)> &ATaken)
{
    QStringList words;
    for (int i = 0; i < AOrders.Count(); ++i) {
        // Entries that OrderAs cannot take as a query order come back null and are skipped, so
        // only query orders that ATaken accepts are listed.
        const TQueryOrder *query = OrderAs<TQueryOrder>(AOrders.GetItem(i));
        if (query && ATaken(*query))
            words << query->sCmdWord();
    }
    return words;
}
} // namespace

void CliPrintErr(const QString &AsMessage)
{
    // Every error line goes to stderr with the same prefix, whatever command printed it.
    PrintLine(QStringLiteral("orvctl: ") + AsMessage, stderr);
}

QString CauseText(const QString &AsError)
{
    // CRLF is tried before a lone CR or LF, so a Windows line end makes one break rather than an
    // empty piece: "bind failed\r\nport busy" becomes "bind failed; port busy", one stderr line.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    return PlainText(AsError.split(lineBreak).join(QLatin1String("; ")));
}

void TStderrLogBox::AppendLine(const QString &AsText, TLogLineKind, int)
{
    // Each line is counted, printed or not; the line kind and the last argument are not used.
    ++FiLineCount;
    if (FbPrint)
        PrintLine(PlainText(AsText), stderr);
}

TCliSession::TCliSession(const TrCliOptions &AOptions)
    : FOptions(AOptions), FSearchTo(AOptions.SearchTo), FLogBox(AOptions.bLog)
{
}

TCliSession::~TCliSession()
{
    // The transport, UDP or serial, is set inactive before the members go; when no command opened
    // one, FTrx is null and nothing is done.
    if (FTrx)
        FTrx->SetIsActive(false);
}

int TCliSession::Run()
{
    switch (FOptions.Command) {
    case ccSearch:
        return RunSearch();
    case ccGet:
        return RunGet();
    case ccSet:
        return RunSet();
    case ccSend:
        return RunSend();
    case ccPorts:
        return RunPorts();
    case ccExport:
        return RunExport();
    case ccApply:
        // apply with --sheet works on the sheet's modules; any other target goes to RunApply.
        return FOptions.TargetKind == tkSheet ? RunSheet() : RunApply();
    }
    // Reached only for a Command value outside the enum; exit code 1.
    return 1;
}

bool TCliSession::Search(const std::function<bool()> &AFound)
{
    // Any earlier transport in FTrx is replaced; FUdpTrx keeps a typed pointer to the same object
    // for the UDP-only calls below.
    auto trx = std::make_unique<TUdpTrx>(nullptr);
    FUdpTrx = trx.get();
    FTrx = std::move(trx);
    FTrx->CreatLogCtrl(&FLogBox);
    // --local is checked before anything is bound, so a wrong address fails at once and names the
    // local addresses that exist.
    if (!FOptions.sLocal.isEmpty()) {
        QStringList local;
        GetLocalIPv4List(local);
        if (!local.contains(FOptions.sLocal)) {
            CliPrintErr(QStringLiteral("--local: %1 is no local IPv4 address (local: %2)")
                            .arg(FOptions.sLocal,
                                 local.isEmpty() ? QStringLiteral("none") : local.join(QLatin1String(", "))));
            return false;
        }
        // The local addresses as they are at each refresh of the bindings, narrowed to the one.
        FUdpTrx->UdpSvr()->SetLocalIPv4Source([only = FOptions.sLocal](QStringList &AList) {
            GetLocalIPv4List(AList);
            AList = AList.contains(only) ? QStringList{only} : QStringList();
            return int(AList.size());
        });
    }

    TrUdpTrxParam param;
    param._sSearchWord = FOptions.bSearchWord ? FOptions.sSearchWord : IniSearch->SearchWord();
    // As the search bar takes the port: its low 16 bits.
    param._iSearchPort = uint16_t(FOptions.iSearchPort >= 0 ? FOptions.iSearchPort : IniSearch->SearchPort());
    // The local bind port is the search port itself.
    param._iBindPort = param._iSearchPort;
    FTrx->SetTrxParam(&param);
    // Before a write, every module that answers from the target's address must be known, so the
    // search waits its whole time whatever answered first. A datagram to an address reaches one
    // of the modules that hold it: the broadcast goes too, which all of them answer.
    const bool writes = FOptions.Command == ccSet || FOptions.Command == ccApply;
    FUdpTrx->SetSearchTo(writes && !FSearchTo.isEmpty() ? FSearchTo + QStringList{BroadcastAddr} : FSearchTo);

    // Each new device may be the one waited for; a search that could not bind waits no longer.
    FTrx->RegisterOnNewDev([this](TDevice *) { Params().Poll(); });
    RunSequence([&](const TParamSession::TSeqEnd &AOnEnd) {
        return Params().Search(
            FOptions.iWaitMs, [&] { return !FTrx->GetIsActive() || (!writes && AFound && AFound()); }, AOnEnd);
    });
    // A transport still active after the sequence means the bind held; otherwise its last socket
    // error, made one line by CauseText, explains the failure.
    if (FTrx->GetIsActive())
        return true;
    const QString cause = CauseText(FUdpTrx->UdpSvr()->LastError());
    CliPrintErr(QStringLiteral("cannot search: UDP port %1 could not be bound on the local IPv4 addresses%2")
                    .arg(param._iSearchPort)
                    .arg(cause.isEmpty() ? QStringLiteral(" (none up, or the port is in use)")
                                         : QStringLiteral(": ") + cause));
    return false;
}

TDevice *TCliSession::FindTarget(const QString &AsTarget) const
{
    const TDevices &devs = FTrx->GetDevices();
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *dev = devs.GetItem(i);
        // IPs must match exactly; MACs match ignoring case, so "00a1b2c3d4e5" finds
        // "00A1B2C3D4E5". The first match in device order is returned, even when several modules
        // share the address.
        if (FOptions.TargetKind == tkIp ? dev->DsIp() == AsTarget
                                        : dev->DsMac().compare(AsTarget, Qt::CaseInsensitive) == 0)
            return dev;
    }
    return nullptr;
}

QString TCliSession::NotFoundText(const QString &AsTarget) const
{
    return QStringLiteral("no module with %1 %2 answered the search within %3 ms")
        .arg(FOptions.TargetKind == tkIp ? QStringLiteral("IP") : QStringLiteral("MAC"), AsTarget)
        .arg(FOptions.iWaitMs);
}

TDevice *TCliSession::OpenTarget()
{
    // A serial target is not searched for: the port opens with the --port line settings, and the
    // transport's current device is the target.
    if (FOptions.TargetKind == tkSerial) {
        auto trx = std::make_unique<TUartTrx>(nullptr);
        FUartTrx = trx.get();
        FTrx = std::move(trx);
        FTrx->CreatLogCtrl(&FLogBox);
        FTrx->SetTrxParam(&FOptions.Line);
        if (!FTrx->SetIsActive(true)) {
            CliPrintErr(QStringLiteral("cannot open the serial port: %1").arg(CauseText(FUartTrx->Comm()->LastError())));
            return nullptr;
        }
        return FTrx->GetCurrentDev();
    }

    // Search reports only whether it could run, not which device answered, so the target is looked
    // up again after it; a target that never answered is reported here.
    if (!Search([&] { return FindTarget(FOptions.sTarget) != nullptr; }))
        return nullptr;
    TDevice *dev = FindTarget(FOptions.sTarget);
    if (!dev)
        CliPrintErr(NotFoundText(FOptions.sTarget));
    return dev;
}

bool TCliSession::ReadCatalogue(TOrders &AOrders, bool AbReport)
{
    // The catalogue is opened once, on first use. A param session made before that was given a
    // null catalogue, so it is handed this one now.
    if (!FCatalogue) {
        FCatalogue = std::make_unique<TDataModuleSql>(FOptions.sCatalogue);
        if (FParams)
            FParams->SetCatalogue(FCatalogue.get());
    }
    try {
        // The orders are read into AOrders on every call; a database error becomes false and is
        // printed only when AbReport asks for it.
        FCatalogue->DefQueryOrders(AOrders);
        return true;
    } catch (const EDatabaseError &e) {
        if (AbReport)
            PrintCatalogueError(e);
        return false;
    }
}

void TCliSession::WaitReplies(const std::function<bool()> &ADone)
{
    // Waits through a sequence until ADone holds or --timeout-ms has passed.
    RunSequence([&](const TParamSession::TSeqEnd &AOnEnd) { return Params().WaitUntil(ADone, FOptions.iTimeoutMs, AOnEnd); });
}

TParamSession &TCliSession::Params()
{
    // The session is made once, on first use, over the transport FTrx holds at that moment, with
    // whatever catalogue has been opened so far.
    if (!FParams) {
        TrSessionCfg cfg = TrSessionCfg::FromIniOpt(IniOpt);
        // A read waits for its replies as long as the command line says.
        cfg.iReplyWaitMs = FOptions.iTimeoutMs;
        FParams = std::make_unique<TParamSession>(*FTrx, FCatalogue.get(), cfg);
    }
    return *FParams;
}

bool TCliSession::SelectQueries(const TOrders &AOrders, QVector<TQueryOrder *> &AQueries) const
{
    AQueries.clear();
    if (FOptions.Words.isEmpty()) {
        // As the window reads: a command without parameters has no row and is never queried.
        for (int i = 0; i < AOrders.Count(); ++i) {
            TQueryOrder *query = OrderAs<TQueryOrder>(AOrders.GetItem(i));
            if (query && query->Params().Count() > 0)
                AQueries << query;
        }
        return true;
    }
    // Each named word must name a query of the catalogue; a repeated word is queried once, in the
    // place it was first given: "get A B A" reads A then B. The first unknown word stops the
    // command.
    for (const QString &word : FOptions.Words) {
        TQueryOrder *query = FindQuery(AOrders, word);
        if (!query) {
            CliPrintErr(QStringLiteral("\"%1\" is not a command of the catalogue").arg(PlainText(word)));
            return false;
        }
        if (!AQueries.contains(query))
            AQueries << query;
    }
    return true;
}

void TCliSession::TapReplies(const TDevice *ADev)
{
    const auto take = [this](const QString &AsText) {
        // Replies are kept only up to MaxReplyChars: with 1048570 characters held, 6 of a
        // 10-character reply are kept; once full, left(0) adds nothing.
        FsReplies += AsText.left(MaxReplyChars - FsReplies.size());
        // Each reply restarts the quiet timer while RunSend has one set, so the wait ends only
        // after --quiet-ms without replies.
        if (FQuietTimer)
            FQuietTimer->start(FOptions.iQuietMs);
    };
    if (FUartTrx) {
        TCommCtrl *comm = FUartTrx->Comm();
        // The handler installed before is captured and still called after the tap, so the
        // transport's own handling of the bytes goes on.
        comm->SetOnMyRcvData([take, inner = comm->OnMyRcvData()](QObject *ASender, const char *ABuffer,
                                                                  uint16_t AiLength) {
            take(BytesToChars(ABuffer, AiLength));
            if (inner)
                inner(ASender, ABuffer, AiLength);
        });
        return;
    }
    TUdpSvr *svr = FUdpTrx->UdpSvr();
    // Only datagrams from the target's bound peer IP and port are kept, that peer taken when the
    // tap is made; every datagram still reaches the earlier handler.
    svr->OnUDPRead = [take, inner = svr->OnUDPRead, peerIP = ADev->BindPeerIP(),
                      peerPort = ADev->BindPeerPort()](const QByteArray &AData, const TrSocketBinding &ABinding) {
        if (ABinding.sPeerIP == peerIP && ABinding.iPeerPort == peerPort)
            take(TUdpSvr::AsciiText(AData));
        if (inner)
            inner(AData, ABinding);
    };
}

int TCliSession::RunSearch()
{
    // No stop condition: the search waits its whole --wait time, to list every module that
    // answers.
    if (!Search({}))
        return 1;

    const TDevices &devs = FTrx->GetDevices();
    QJsonArray list;
    for (int i = 0; i < devs.Count(); ++i) {
        const TDevice *dev = devs.GetItem(i);
        // Every module that answered is listed; one that shares its address with others says so.
        const QStringList others = devs.MacsSharingAddress(dev);
        // So does one whose MAC or address another sender also names, or whose replies come from an
        // address other than the one it names: a text for it may reach another sender.
        const QStringList alsoFrom = devs.OtherSenders(dev);
        const QString sentFrom = TDevices::ForeignSender(dev);
        // JSON gathers one object per module into one array printed after the loop; text prints
        // one tab-separated line per module, each field passed through PlainText.
        if (FOptions.bJson) {
            QJsonObject object{{QStringLiteral("ip"), dev->DsIp()},
                               {QStringLiteral("name"), dev->DsName()},
                               {QStringLiteral("mac"), dev->DsMac()},
                               {QStringLiteral("version"), dev->DsVer()},
                               {QStringLiteral("local"), dev->BindIP()},
                               {QStringLiteral("binding"), int(dev->BindIndex())}};
            if (!others.isEmpty())
                object.insert(QStringLiteral("shared_with"), QJsonArray::fromStringList(others));
            if (!alsoFrom.isEmpty())
                object.insert(QStringLiteral("also_from"), QJsonArray::fromStringList(alsoFrom));
            if (!sentFrom.isEmpty())
                object.insert(QStringLiteral("sent_from"), sentFrom);
            list.append(object);
            continue;
        }
        QStringList fields = {dev->DsIp(), dev->DsName(),  dev->DsMac(),
                              dev->DsVer(), dev->BindIP(), QString::number(dev->BindIndex())};
        if (!others.isEmpty())
            fields << QStringLiteral("shared with ") + others.join(QLatin1Char(','));
        if (!alsoFrom.isEmpty())
            fields << QStringLiteral("also from ") + alsoFrom.join(QLatin1Char(','));
        if (!sentFrom.isEmpty())
            fields << QStringLiteral("sent from ") + sentFrom;
        QStringList shown;
        for (const QString &field : fields)
            shown << PlainText(field);
        PrintLine(shown.join(QLatin1Char('\t')), stdout);
    }
    if (FOptions.bJson)
        PrintLine(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)), stdout);
    // In JSON the empty array is still printed before this error, and the exit code is 1.
    if (devs.Count() == 0) {
        CliPrintErr(QStringLiteral("no module answered the search within %1 ms").arg(FOptions.iWaitMs));
        return 1;
    }
    return 0;
}

TDevice *TCliSession::ReadTarget(QVector<TQueryOrder *> &AQueries)
{
    // The words are checked before anything is sent.
    TOrders catalogue;
    if (!ReadCatalogue(catalogue) || !SelectQueries(catalogue, AQueries))
        return nullptr;

    TDevice *dev = OpenTarget();
    if (!dev)
        return nullptr;
    // As the window reads, with the named commands as the visible ones.
    bool selected = false;
    try {
        // The selector runs SelectQueries again on the device's own orders, so AQueries ends up
        // pointing into dev->Orders() rather than into the local catalogue, which is gone on
        // return; PrintQueried and RunExport then read those orders. selected stays false if the
        // selector failed or never ran.
        RunSequence([&](const TParamSession::TSeqEnd &AOnEnd) {
            return Params().QueryDevParams(
                dev, [&](TDevice *ADev) { return selected = SelectQueries(ADev->Orders(), AQueries); },
                [&](const TQueryOrder &AOrder) { return AQueries.contains(&AOrder); }, AOnEnd);
        });
    } catch (const EDatabaseError &e) {
        PrintCatalogueError(e);
        return nullptr;
    }
    // The read itself has waited for the replies, as long as --timeout says.
    return selected ? dev : nullptr;
}

bool TCliSession::PrintQueried(const QVector<TQueryOrder *> &AQueries) const
{
    bool allOk = true;
    QList<QPair<QString, QJsonValue>> result;
    for (const TQueryOrder *query : AQueries) {
        const QStringList values = QueriedValues(*query);
        const QString status = StatusName(query->OrderStatus());
        // One command whose status is not osSuccess makes the whole result false, though every
        // command is still printed.
        allOk = allOk && query->OrderStatus() == osSuccess;
        if (FOptions.bJson) {
            const QJsonObject read{{QStringLiteral("status"), status},
                                   {QStringLiteral("values"), QJsonArray::fromStringList(values)}};
            result.append({query->sCmdWord(), read});
            continue;
        }
        QStringList shown;
        for (const QString &value : values)
            shown << PlainText(value);
        // A text line reads like "WORD=v1,v2" then a tab and the status name; in JSON the keys
        // keep the query order through OrderedJsonObject.
        PrintLine(PlainText(query->sCmdWord()) + QLatin1Char('=') + shown.join(QLatin1Char(',')) + QLatin1Char('\t') +
                      status,
                  stdout);
    }
    if (FOptions.bJson)
        PrintLine(OrderedJsonObject(result), stdout);
    return allOk;
}

int TCliSession::RunGet()
{
    if (FOptions.bManyModules())
        return ReadMany();
    QVector<TQueryOrder *> queries;
    const TDevice *dev = ReadTarget(queries);
    if (!dev)
        return 1;
    if (PrintQueried(queries))
        return 0;
    // The tally the window's status line shows at the end of a read.
    const TrReadTally tally(dev->Orders());
    // Printed only when some command failed; the values were already printed above.
    CliPrintErr(QStringLiteral("read %1 commands: %2 answered, %3 failed, %4 without a reply")
                    .arg(tally.iSent)
                    .arg(tally.iAnswered)
                    .arg(tally.iFailed)
                    .arg(tally.iSilent()));
    return 1;
}

int TCliSession::RunSend()
{
    TDevice *dev = OpenTarget();
    if (!dev)
        return 1;
    TapReplies(dev);
    // Until the replies have been quiet for --quiet-ms after the first, or --timeout-ms in all: a
    // timer on the command's own loop that each reply sets again.
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The overall --timeout-ms limit runs from here whatever arrives. The quiet timer starts only
    // with the first reply, so with no reply the wait lasts the full timeout.
    QTimer::singleShot(FOptions.iTimeoutMs, &loop, &QEventLoop::quit);
    FQuietTimer = &quiet;
    // The scope guard clears FQuietTimer on every return, so a reply after RunSend cannot start a
    // timer that no longer exists.
    const auto untap = qScopeGuard([this] { FQuietTimer = nullptr; });
    RunSequence([&](const TParamSession::TSeqEnd &AOnEnd) { return Params().SendText(FOptions.sText, dev, AOnEnd); });
    loop.exec();

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // Empty lines are dropped: "OK\r\n\r\nDONE" gives two lines; no line at all means exit code 1.
    const QStringList lines = FsReplies.split(lineBreak, Qt::SkipEmptyParts);
    if (FOptions.bJson) {
        PrintLine(JsonText(QJsonObject{{QStringLiteral("lines"), QJsonArray::fromStringList(lines)}}), stdout);
    } else {
        for (const QString &line : lines)
            PrintLine(PlainText(line), stdout);
    }
    if (lines.isEmpty()) {
        CliPrintErr(QStringLiteral("no reply within %1 ms").arg(FOptions.iTimeoutMs));
        return 1;
    }
    return 0;
}

int TCliSession::RunPorts()
{
    // With no port found, JSON still prints an empty array before the error and exit code 1.
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    QJsonArray list;
    for (const QSerialPortInfo &port : ports) {
        if (FOptions.bJson) {
            list.append(QJsonObject{{QStringLiteral("name"), port.portName()},
                                    {QStringLiteral("path"), port.systemLocation()},
                                    {QStringLiteral("description"), port.description()},
                                    {QStringLiteral("maker"), port.manufacturer()},
                                    {QStringLiteral("serial"), port.serialNumber()}});
            continue;
        }
        const QStringList fields = {port.portName(), port.description(), port.manufacturer(), port.serialNumber()};
        QStringList shown;
        for (const QString &field : fields)
            shown << PlainText(field);
        PrintLine(shown.join(QLatin1Char('\t')), stdout);
    }
    if (FOptions.bJson)
        PrintLine(JsonText(list), stdout);
    if (ports.isEmpty()) {
        CliPrintErr(QStringLiteral("no serial port found"));
        return 1;
    }
    return 0;
}

int TCliSession::RunExport()
{
    if (FOptions.bManyModules())
        return ReadMany();
    QVector<TQueryOrder *> queries;
    TDevice *dev = ReadTarget(queries);
    if (!dev)
        return 1;
    // A command not read (or read with the wrong count of values) has no value to export: the file
    // would set the module's old values, or empty ones, wherever it is applied.
    if (!PrintQueried(queries)) {
        CliPrintErr(QStringLiteral("%1 not written: not every command was read").arg(FOptions.sFile));
        return 1;
    }
    const TOrders &orders = dev->Orders();
    const QStringList words =
        CatalogueOrderWords(orders, [&](const TQueryOrder &AQuery) { return queries.contains(&AQuery); });
    try {
        WriteExportFile(FOptions.sFile, orders, words);
    } catch (const EParamFileError &e) {
        CliPrintErr(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

bool TCliSession::OpenModules(const QVector<TrCmdWrite> &ACmds, QVector<TrModuleWrite> &AModules)
{
    // A single target and --all go through OpenTargets; several named modules are searched for
    // together, and a read stops as soon as every one of them has answered.
    if (FOptions.Targets.size() <= 1) {
        QVector<TDevice *> targets;
        if (!OpenTargets(targets))
            return false;
        for (TDevice *dev : std::as_const(targets))
            AModules << ModuleWrite(dev, ACmds);
        return true;
    }
    // Each module named is reported, in the order named; one that did not answer fails alone.
    if (!Search([&] {
            return std::all_of(FOptions.Targets.cbegin(), FOptions.Targets.cend(),
                               [&](const QString &AsTarget) { return FindTarget(AsTarget) != nullptr; });
        }))
        return false;
    for (const QString &target : FOptions.Targets) {
        if (TDevice *dev = FindTarget(target)) {
            AModules << ModuleWrite(dev, ACmds);
            continue;
        }
        TrModuleWrite module;
        (FOptions.TargetKind == tkIp ? module.sModule : module.sMac) = target;
        module.Cmds = ACmds;
        module.sError = NotFoundText(target);
        AModules << module;
    }
    return true;
}

bool TCliSession::OpenTargets(QVector<TDevice *> &ADevs)
{
    if (FOptions.TargetKind != tkAll) {
        TDevice *dev = OpenTarget();
        if (dev)
            ADevs << dev;
        return dev != nullptr;
    }
    if (!Search({}))
        return false;
    // An empty --match pattern matches every string, so every module is taken. The match is not
    // anchored: --match pump takes a module named "pump-3" or "old-pump".
    const QRegularExpression match(FOptions.sMatch);
    const TDevices &devs = FTrx->GetDevices();
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *dev = devs.GetItem(i);
        if (match.match(dev->DsName()).hasMatch() || match.match(dev->DsMac()).hasMatch())
            ADevs << dev;
    }
    // The error tells a search that no module answered apart from one whose modules --match all
    // left out.
    if (devs.Count() == 0)
        CliPrintErr(QStringLiteral("no module answered the search within %1 ms").arg(FOptions.iWaitMs));
    else if (ADevs.isEmpty())
        CliPrintErr(QStringLiteral("none of the %1 modules found has a name or MAC that --match \"%2\" matches")
                        .arg(devs.Count())
                        .arg(FOptions.sMatch));
    return !ADevs.isEmpty();
}

QString TCliSession::ExportFileOf(const TrModuleWrite &AModule) const
{
    // The folder plus the upper-cased MAC plus ".txt": folder "out" and MAC 00a1b2c3d4e5 give
    // out/00A1B2C3D4E5.txt.
    return QDir(FOptions.sFile).filePath(AModule.sMac.toUpper() + QStringLiteral(".txt"));
}

int TCliSession::ReadMany()
{
    // The words and the export's folder are checked before anything is sent.
    TOrders catalogue;
    QVector<TQueryOrder *> queries;
    if (!ReadCatalogue(catalogue) || !SelectQueries(catalogue, queries))
        return 1;
    const bool exports = FOptions.Command == ccExport;
    // For a many-module export, --file must be an existing folder, checked before any search.
    if (exports && !QFileInfo(FOptions.sFile).isDir()) {
        CliPrintErr(QStringLiteral("%1 is no folder: with --all, --file names the folder of the modules' files")
                        .arg(FOptions.sFile));
        return 1;
    }
    QVector<TrCmdWrite> cmds;
    for (const TQueryOrder *query : std::as_const(queries)) {
        // Each selected command becomes a write record holding only its word; the read fills in
        // its values and read status.
        TrCmdWrite cmd;
        cmd.sWord = query->sCmdWord();
        cmds << cmd;
    }
    QVector<TrModuleWrite> modules;
    if (!OpenModules(cmds, modules))
        return 1;
    // A read is no write: as get of one module, a module whose address is shared is read.
    for (TrModuleWrite &module : modules) {
        if (module.bRefused) {
            module.sError.clear();
            module.bRefused = false;
        }
    }
    // From here until the report is written, a signal only stops the work on the modules.
    const TStopSignals stopSignals;
    ReadModules(modules, false);

    bool allOk = true;
    QJsonArray list;
    for (TrModuleWrite &module : modules) {
        // A module's file is written only when the module read wholly and has a device; a write
        // error marks the module failed, prints the error and leaves its JSON "file" null.
        bool ok = ModuleOk(module);
        // A module's file holds only values it was seen to have: none of a module not wholly read.
        QString file;
        if (exports && ok && module.Dev) {
            file = ExportFileOf(module);
            const TOrders &orders = module.Dev->Orders();
            try {
                // The module's file lists, in its catalogue's order, only the commands this run
                // read from it.
                WriteExportFile(file, orders, CatalogueOrderWords(orders, [&](const TQueryOrder &AQuery) {
                                    return std::any_of(module.Cmds.cbegin(), module.Cmds.cend(),
                                                       [&](const TrCmdWrite &ACmd) { return ACmd.sWord == AQuery.sCmdWord(); });
                                }));
            } catch (const EParamFileError &e) {
                module.sError = QString::fromUtf8(e.what());
                CliPrintErr(module.sError);
                file.clear();
                ok = false;
            }
        }
        allOk = allOk && ok;
        QJsonArray commands;
        for (const TrCmdWrite &cmd : std::as_const(module.Cmds)) {
            if (FOptions.bJson) {
                commands.append(QJsonObject{{QStringLiteral("word"), cmd.sWord},
                                            {QStringLiteral("status"), StatusName(cmd.ReadStatus)},
                                            {QStringLiteral("values"), QJsonArray::fromStringList(cmd.Before)}});
                continue;
            }
            // In text, each command becomes one module line of "WORD=values" and its read status.
            PrintModuleLine(module, {cmd.sWord + QLatin1Char('=') + cmd.Before.join(QLatin1Char(',')),
                                     StatusName(cmd.ReadStatus)});
        }
        // Text output prints no per-module summary; the module objects exist only for JSON.
        if (!FOptions.bJson)
            continue;
        QJsonObject object = ModuleJson(module, ok, commands);
        if (exports)
            object.insert(QStringLiteral("file"), file.isEmpty() ? QJsonValue() : QJsonValue(file));
        list.append(object);
    }
    if (FOptions.bJson)
        PrintLine(JsonText(list), stdout);
    // The exit code comes from ModulesExit, given whether every module read, and exported, without
    // error.
    return ModulesExit(allOk);
}
