#include "cli/uCliCmds.h"

#include "model/uDmSql.h"
#include "session/uImportBatch.h"
#include "session/uParamFile.h"
#include "session/uParamSession.h"
#include "settings/uIniOpt.h"
#include "settings/uIniSearch.h"
#include "support/uProFun.h"
#include "transport/uUartTrx.h"
#include "transport/uUdpTrx.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// How often a wait for replies looks at the orders; the event loop runs in between.
constexpr int PollMs = 10;
// What send keeps of the replies: a module that keeps talking cannot make it grow without bound.
constexpr qsizetype MaxReplyChars = 1024 * 1024;

void PrintLine(const QString &AsLine, FILE *AFile)
{
    std::fputs((AsLine + QLatin1Char('\n')).toUtf8().constData(), AFile);
}

// Text from a module as plain text for a terminal: control characters as \xHH and the backslash
// doubled, so that no reply can move the cursor or fake a column, and the output stays readable
// back.
QString PlainText(const QString &AsText)
{
    QString out;
    out.reserve(AsText.size());
    for (const QChar c : AsText) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString StatusName(TOrderStatus AStatus)
{
    switch (AStatus) {
    case osUnExecuted:
        return QStringLiteral("osUnExecuted");
    case osFailure:
        return QStringLiteral("osFailure");
    case osSuccess:
        return QStringLiteral("osSuccess");
    case osWaitResult:
        return QStringLiteral("osWaitResult");
    }
    return QString();
}

// Keeps the event loop running until ADone holds or AiMs have passed; true when ADone held.
bool WaitFor(const std::function<bool()> &ADone, int AiMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!ADone()) {
        const qint64 left = AiMs - clock.elapsed();
        if (left <= 0)
            return false;
        WaitMs(int(std::min<qint64>(left, PollMs)));
    }
    return true;
}

// Starts a sequence of the parameter session and runs the event loop until it has ended; false
// when it did not start or was stopped.
bool RunSequence(const std::function<bool(const TParamSession::TSeqEnd &AOnEnd)> &AStart)
{
    QEventLoop loop;
    bool done = false;
    bool ended = false;
    if (!AStart([&](bool AbDone) {
            done = AbDone;
            ended = true;
            loop.quit();
        }))
        return false;
    if (!ended)
        loop.exec();
    return done;
}

// The command as the catalogue spells it, looked up without regard to letter case (the
// catalogue's words are unique that way).
TQueryOrder *FindQuery(const TOrders &AOrders, const QString &AsWord)
{
    if (TQueryOrder *exact = AOrders.FindQueryCmd(AsWord))
        return exact;
    for (int i = 0; i < AOrders.Count(); ++i) {
        TQueryOrder *query = OrderAs<TQueryOrder>(AOrders.GetItem(i));
        if (query && query->sCmdWord().compare(AsWord, Qt::CaseInsensitive) == 0)
            return query;
    }
    return nullptr;
}

QStringList QueriedValues(const TQueryOrder &AQuery)
{
    QStringList values;
    for (int i = 0; i < AQuery.Params().Count(); ++i)
        values << AQuery.Params().GetItem(i)->GetParamValue(0);
    return values;
}

// The compact JSON text of one value.
QString JsonText(const QJsonValue &AValue)
{
    const QByteArray array = QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1).chopped(1));
}

// A JSON object with its members in the order given (QJsonObject would sort them by key).
QString OrderedJsonObject(const QList<QPair<QString, QJsonValue>> &AMembers)
{
    QStringList members;
    for (const auto &[key, value] : AMembers)
        members << JsonText(key) + QLatin1Char(':') + JsonText(value);
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

// A line of a parameter file that is a save command, "AT+" WORD "=" VALUES: its word; else empty.
QString SaveLineWord(const QString &AsLine)
{
    const qsizetype eq = AsLine.indexOf(QLatin1Char('='));
    if (eq <= 3 || !AsLine.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive))
        return QString();
    return AsLine.mid(3, eq - 3);
}

void PrintCatalogueError(const EDatabaseError &AError)
{
    CliPrintErr(QStringLiteral("cannot read the catalogue: %1").arg(QString::fromUtf8(AError.what())));
}
} // namespace

void CliPrintErr(const QString &AsMessage)
{
    PrintLine(QStringLiteral("orvctl: ") + AsMessage, stderr);
}

QString CauseText(const QString &AsError)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    return PlainText(AsError.split(lineBreak).join(QLatin1String("; ")));
}

void TStderrLogBox::AppendLine(const QString &AsText, TLogLineKind, int)
{
    ++FiLineCount;
    if (FbPrint)
        PrintLine(PlainText(AsText), stderr);
}

TCliSession::TCliSession(const TrCliOptions &AOptions) : FOptions(AOptions), FLogBox(AOptions.bLog)
{
}

TCliSession::~TCliSession()
{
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
        return RunApply();
    }
    return 1;
}

bool TCliSession::StartSearch()
{
    auto trx = std::make_unique<TUdpTrx>(nullptr);
    FUdpTrx = trx.get();
    FTrx = std::move(trx);
    FTrx->CreatLogCtrl(&FLogBox);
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
    param._iBindPort = param._iSearchPort;
    FTrx->SetTrxParam(&param);

    FTrx->Search();
    if (FTrx->GetIsActive())
        return true;
    const QString cause = CauseText(FUdpTrx->UdpSvr()->LastError());
    CliPrintErr(QStringLiteral("cannot search: UDP port %1 could not be bound on the local IPv4 addresses%2")
                    .arg(param._iSearchPort)
                    .arg(cause.isEmpty() ? QStringLiteral(" (none up, or the port is in use)")
                                         : QStringLiteral(": ") + cause));
    return false;
}

TDevice *TCliSession::FindTarget() const
{
    const TDevices &devs = FTrx->GetDevices();
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *dev = devs.GetItem(i);
        if (FOptions.TargetKind == tkIp ? dev->DsIp() == FOptions.sTarget
                                        : dev->DsMac().compare(FOptions.sTarget, Qt::CaseInsensitive) == 0)
            return dev;
    }
    return nullptr;
}

TDevice *TCliSession::OpenTarget()
{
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

    if (!StartSearch())
        return nullptr;
    TDevice *dev = nullptr;
    WaitFor([&] { return (dev = FindTarget()) != nullptr; }, FOptions.iWaitMs);
    if (!dev)
        CliPrintErr(QStringLiteral("no module with %1 %2 answered the search within %3 ms")
                        .arg(FOptions.TargetKind == tkIp ? QStringLiteral("IP") : QStringLiteral("MAC"),
                             FOptions.sTarget)
                        .arg(FOptions.iWaitMs));
    return dev;
}

bool TCliSession::ReadCatalogue(TOrders &AOrders)
{
    if (!FCatalogue)
        FCatalogue = std::make_unique<TDataModuleSql>(FOptions.sCatalogue);
    try {
        FCatalogue->DefQueryOrders(AOrders);
        return true;
    } catch (const EDatabaseError &e) {
        PrintCatalogueError(e);
        return false;
    }
}

TParamSession &TCliSession::Params()
{
    if (!FParams)
        FParams = std::make_unique<TParamSession>(*FTrx, FCatalogue.get(), TrSessionCfg::FromIniOpt(IniOpt));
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
        FsReplies += AsText.left(MaxReplyChars - FsReplies.size());
        FLastReply.start();
    };
    if (FUartTrx) {
        TCommCtrl *comm = FUartTrx->Comm();
        comm->SetOnMyRcvData([take, inner = comm->OnMyRcvData()](QObject *ASender, const char *ABuffer,
                                                                  uint16_t AiLength) {
            take(BytesToChars(ABuffer, AiLength));
            if (inner)
                inner(ASender, ABuffer, AiLength);
        });
        return;
    }
    TUdpSvr *svr = FUdpTrx->UdpSvr();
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
    if (!StartSearch())
        return 1;
    WaitMs(FOptions.iWaitMs);

    const TDevices &devs = FTrx->GetDevices();
    QJsonArray list;
    for (int i = 0; i < devs.Count(); ++i) {
        const TDevice *dev = devs.GetItem(i);
        if (FOptions.bJson) {
            list.append(QJsonObject{{QStringLiteral("ip"), dev->DsIp()},
                                    {QStringLiteral("name"), dev->DsName()},
                                    {QStringLiteral("mac"), dev->DsMac()},
                                    {QStringLiteral("version"), dev->DsVer()},
                                    {QStringLiteral("local"), dev->BindIP()},
                                    {QStringLiteral("binding"), int(dev->BindIndex())}});
            continue;
        }
        const QStringList fields = {dev->DsIp(), dev->DsName(),  dev->DsMac(),
                                    dev->DsVer(), dev->BindIP(), QString::number(dev->BindIndex())};
        QStringList shown;
        for (const QString &field : fields)
            shown << PlainText(field);
        PrintLine(shown.join(QLatin1Char('\t')), stdout);
    }
    if (FOptions.bJson)
        PrintLine(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)), stdout);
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
        Params().QueryDevParams(
            dev, [&](TDevice *ADev) { return selected = SelectQueries(ADev->Orders(), AQueries); },
            [&](const TQueryOrder &AOrder) { return AQueries.contains(&AOrder); });
    } catch (const EDatabaseError &e) {
        PrintCatalogueError(e);
        return nullptr;
    }
    if (!selected)
        return nullptr;
    WaitFor(
        [&] {
            return std::none_of(AQueries.cbegin(), AQueries.cend(),
                                [](const TQueryOrder *q) { return q->OrderStatus() == osWaitResult; });
        },
        FOptions.iTimeoutMs);
    return dev;
}

bool TCliSession::PrintQueried(const QVector<TQueryOrder *> &AQueries) const
{
    bool allOk = true;
    QList<QPair<QString, QJsonValue>> result;
    for (const TQueryOrder *query : AQueries) {
        const QStringList values = QueriedValues(*query);
        const QString status = StatusName(query->OrderStatus());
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
    QVector<TQueryOrder *> queries;
    return ReadTarget(queries) && PrintQueried(queries) ? 0 : 1;
}

int TCliSession::RunSet()
{
    TOrders catalogue;
    if (!ReadCatalogue(catalogue))
        return 1;
    QList<QPair<QString, QString>> saves;
    for (const auto &[word, values] : FOptions.Saves) {
        const TQueryOrder *query = FindQuery(catalogue, word);
        if (!query) {
            CliPrintErr(QStringLiteral("\"%1\" is not a command of the catalogue").arg(PlainText(word)));
            return 1;
        }
        saves.append({query->sCmdWord(), values});
    }

    TDevice *dev = OpenTarget();
    if (!dev)
        return 1;
    // The window reads a module before it writes, and the read switches the echo on; here the
    // write comes alone, so it switches the echo on itself. The write goes to the ticked devices:
    // the target is the only one.
    TParamSession &params = Params();
    params.EchoOn(dev);
    dev->SetDbChecked(true);

    bool allOk = true;
    QList<QPair<QString, QJsonValue>> result;
    for (const auto &[word, values] : std::as_const(saves)) {
        const QVector<TrSentSave> sent = params.WriteCmd(word, values);
        TSaveOrder *order = sent.isEmpty() ? nullptr : sent.first().Order;
        if (order)
            WaitFor([order] { return order->OrderStatus() != osWaitResult; }, FOptions.iTimeoutMs);
        const TOrderStatus status = order ? order->OrderStatus() : osUnExecuted;
        allOk = allOk && status == osSuccess;
        if (FOptions.bJson)
            result.append({word, QJsonObject{{QStringLiteral("status"), StatusName(status)}}});
        else
            PrintLine(PlainText(word) + QLatin1Char('\t') + StatusName(status), stdout);
    }
    if (FOptions.bJson)
        PrintLine(OrderedJsonObject(result), stdout);
    return allOk ? 0 : 1;
}

int TCliSession::RunSend()
{
    TDevice *dev = OpenTarget();
    if (!dev)
        return 1;
    TapReplies(dev);
    FTrx->SendStrToDev(dev, FOptions.sText);
    WaitFor([this] { return FLastReply.isValid() && FLastReply.elapsed() >= FOptions.iQuietMs; },
            FOptions.iTimeoutMs);

    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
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
    QVector<TQueryOrder *> queries;
    TDevice *dev = ReadTarget(queries);
    if (!dev)
        return 1;
    PrintQueried(queries);
    // In the catalogue's order, as the window's grid lists the commands it exports.
    QStringList words;
    const TOrders &orders = dev->Orders();
    for (int i = 0; i < orders.Count(); ++i) {
        TQueryOrder *query = OrderAs<TQueryOrder>(orders.GetItem(i));
        if (query && queries.contains(query))
            words << query->sCmdWord();
    }
    try {
        WriteExportFile(FOptions.sFile, orders, words);
    } catch (const EParamFileError &e) {
        CliPrintErr(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

bool TCliSession::OpenTargets(QVector<TDevice *> &ADevs)
{
    if (FOptions.TargetKind != tkAll) {
        TDevice *dev = OpenTarget();
        if (dev)
            ADevs << dev;
        return dev != nullptr;
    }
    if (!StartSearch())
        return false;
    WaitMs(FOptions.iWaitMs);
    const QRegularExpression match(FOptions.sMatch);
    const TDevices &devs = FTrx->GetDevices();
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *dev = devs.GetItem(i);
        if (match.match(dev->DsName()).hasMatch() || match.match(dev->DsMac()).hasMatch())
            ADevs << dev;
    }
    if (devs.Count() == 0)
        CliPrintErr(QStringLiteral("no module answered the search within %1 ms").arg(FOptions.iWaitMs));
    else if (ADevs.isEmpty())
        CliPrintErr(QStringLiteral("none of the %1 modules found has a name or MAC that --match \"%2\" matches")
                        .arg(devs.Count())
                        .arg(FOptions.sMatch));
    return !ADevs.isEmpty();
}

int TCliSession::RunApply()
{
    QStringList lines;
    try {
        lines = TextLines(ReadParamFile(FOptions.sFile));
    } catch (const EParamFileError &e) {
        CliPrintErr(QString::fromUtf8(e.what()));
        return 1;
    }
    if (std::all_of(lines.cbegin(), lines.cend(), [](const QString &AsLine) { return SaveLineWord(AsLine).isEmpty(); })) {
        CliPrintErr(QStringLiteral("%1 holds no save command").arg(FOptions.sFile));
        return 1;
    }
    QVector<TDevice *> targets;
    if (!OpenTargets(targets))
        return 1;

    // The import sends to the ticked devices: the targets.
    TDevices &devs = FTrx->GetDevices();
    for (int i = 0; i < devs.Count(); ++i)
        devs.GetItem(i)->SetDbChecked(targets.contains(devs.GetItem(i)));
    // Each save command also becomes a save order of its device whose text is the line as the
    // import sends it, so that the reply parser matches the module's echo and answer to it.
    struct TrApplied
    {
        TDevice *Dev;
        QVector<QPair<QString, TSaveOrder *>> Saves; // command word and order, in file order
    };
    QVector<TrApplied> applied;
    for (TDevice *dev : std::as_const(targets)) {
        Params().EchoOn(dev);
        TrApplied entry{dev, {}};
        QHash<QString, TSaveOrder *> byText; // a line given twice is one order: its echo names the first
        for (const QString &line : std::as_const(lines)) {
            const QString word = SaveLineWord(line);
            if (word.isEmpty())
                continue;
            const QString text = line.left(ImportLineMaxLen) + QLatin1Char('\r');
            TSaveOrder *&order = byText[text];
            if (!order) {
                order = dev->Orders().AddSave(word, line.mid(word.size() + 4));
                order->SetsToSendText(text);
                order->SetOrderStatus(osWaitResult);
            }
            entry.Saves.append({word, order});
        }
        applied << entry;
    }

    RunSequence([&](const TParamSession::TSeqEnd &AOnEnd) { return Params().Import(lines, AOnEnd); });
    WaitFor(
        [&] {
            return std::none_of(applied.cbegin(), applied.cend(), [](const TrApplied &AEntry) {
                return std::any_of(AEntry.Saves.cbegin(), AEntry.Saves.cend(),
                                   [](const auto &ASave) { return ASave.second->OrderStatus() == osWaitResult; });
            });
        },
        FOptions.iTimeoutMs);

    bool allOk = true;
    QJsonArray modules;
    for (const TrApplied &entry : std::as_const(applied)) {
        const QString module = FOptions.TargetKind == tkSerial ? FOptions.sTarget : entry.Dev->DsIp();
        const QString mac = entry.Dev->DsMac();
        bool ok = true;
        QStringList failed;
        QJsonArray commands;
        for (const auto &[word, order] : entry.Saves) {
            const QString status = StatusName(order->OrderStatus());
            if (order->OrderStatus() != osSuccess) {
                ok = false;
                failed << QStringLiteral("%1 (%2)").arg(PlainText(word), status);
            }
            if (FOptions.bJson)
                commands.append(QJsonObject{{QStringLiteral("word"), word}, {QStringLiteral("status"), status}});
            else
                PrintLine(QStringList{PlainText(module), PlainText(mac), PlainText(word), status}.join(QLatin1Char('\t')),
                          stdout);
        }
        if (FOptions.bJson)
            modules.append(QJsonObject{{QStringLiteral("module"), module},
                                       {QStringLiteral("mac"), mac},
                                       {QStringLiteral("name"), entry.Dev->DsName()},
                                       {QStringLiteral("ok"), ok},
                                       {QStringLiteral("commands"), commands}});
        if (!ok)
            CliPrintErr(QStringLiteral("module %1 (MAC %2): not answered with OK: %3")
                            .arg(PlainText(module), PlainText(mac), failed.join(QLatin1String(", "))));
        allOk = allOk && ok;
    }
    if (FOptions.bJson)
        PrintLine(JsonText(modules), stdout);
    return allOk ? 0 : 1;
}
