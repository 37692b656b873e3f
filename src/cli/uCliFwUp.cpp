/*
 * Runs the fwup command of orvctl: parses its arguments into TrFwUpOptions, finds the modules by a
 * search when --all asks for it, builds one campaign row per module with its local address and
 * binding, then runs a TFwUpCampaign whose progress TFwUpPrinter shows on stderr. ParseFwUpArgs
 * has to fill the options before RunFwUp takes them. The upgrade server is shared by the campaign
 * and its per-module procedures, and all of it is released inside one scope before the results are
 * printed as text or JSON and, with --report, written as CSV. The exit status is 0 when every
 * module succeeded or was already current, 1 on a failure, 2 on a module list or local address
 * fault, and 130 when a signal interrupted the run.
 */
#include "cli/uCliFwUp.h"

#include "cli/uCliSignals.h"

#include "cli/uCliCmds.h"
#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpCampaign.h"
#include "fwup/uFwUpSvr.h"
#include "model/uDevice.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"
#include "transport/uUdpTrx.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// How often a signal is looked for, and how often a terminal's lines are redrawn.
constexpr int PollMs = 100;
// Redraw is called on every poll but draws only when RedrawMs has passed since it last drew. With
// polls every 100 ms and a limit of 250 ms, it draws on every third poll, about every 300 ms.
constexpr int RedrawMs = 250;
// Width of a terminal's progress bar.
constexpr int BarWidth = 24;

// Flushes after every write, so an in-place redraw, an erase and a result line reach the terminal
// at once and in the order they were written.
void PrintTo(FILE *AFile, const QString &AsText)
{
    std::fputs(AsText.toUtf8().constData(), AFile);
    std::fflush(AFile);
}

// What identifies the firmware in a report: the file's name, the SHA-256 of the whole file and
// its tag (as text when printable, else in hexadecimal).
struct TrFirmwareId
{
    QString sFile;
    QString sSha256;
    QString sTag;
};

// Streams the whole file through SHA-256, then reads the first FwTagBytes bytes again as the tag.
// When the file cannot be opened or read, only the name is filled, and the hash and tag go into
// the report empty.
TrFirmwareId FirmwareId(const QString &AsPath)
{
    TrFirmwareId id{QFileInfo(AsPath).fileName(), QString(), QString()};
    QFile file(AsPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return id;
    id.sSha256 = QString::fromLatin1(hash.result().toHex());
    // addData has read the file to its end, so the tag can only be read after a rewind.
    file.seek(0);
    const QByteArray tag = file.read(TDevFwUp::FwTagBytes);
    // Each tag byte must lie in 0x20..0x7E for the tag to print as text. A char is signed here, so
    // a byte of 0x80 or above compares as negative and counts as not printable. A tag holding a
    // 0x00 byte therefore prints as "0x" followed by two hex digits per byte.
    const bool printable = std::all_of(tag.begin(), tag.end(), [](char AC) { return AC >= 0x20 && AC < 0x7F; });
    id.sTag = printable ? QString::fromLatin1(tag) : QStringLiteral("0x") + QString::fromLatin1(tag.toHex());
    return id;
}

// A time of the report: ISO 8601 in UTC with milliseconds; empty when it never came.
QString ReportTime(const QDateTime &ATime)
{
    // An invalid time, one never set because the row did not get that far, gives an empty text.
    // OrNull turns that into JSON null, and the CSV leaves the field empty.
    return ATime.isValid() ? ATime.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
QString CsvField(const QString &AsText)
{
    // Fields without a comma, quote or line end pass unchanged. Any other field is wrapped in
    // quotes with its own quotes doubled: a note a,"b" becomes "a,""b""".
    if (!AsText.contains(QLatin1Char(',')) && !AsText.contains(QLatin1Char('"')) &&
        !AsText.contains(QLatin1Char('\n')) && !AsText.contains(QLatin1Char('\r')))
        return AsText;
    return QLatin1Char('"') + QString(AsText).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Shows a campaign as it runs: on a terminal one line per module in flight, redrawn in place,
// and a summary line, with a result line as each module ends; otherwise one plain line per
// module event.
class TFwUpPrinter
{
public:
    // Whether stderr is a terminal is decided once, here. The connections use FContext as their
    // context, so they end when the printer goes, even if the campaign still emits.
    explicit TFwUpPrinter(TFwUpCampaign &ACampaign) : FCampaign(ACampaign), FbTerminal(isatty(fileno(stderr)))
    {
        // Plain lines are printed only when stderr is not a terminal. On a terminal the same
        // progress shows through Redraw's in-place lines.
        QObject::connect(&ACampaign, &TFwUpCampaign::RowEvent, &FContext, [this](int AiRow, const QString &AsText) {
            if (!FbTerminal)
                PrintTo(stderr, Who(AiRow) + AsText + QLatin1Char('\n'));
        });
        // On a terminal, the in-place block is erased first, so the result line stays above it and
        // the next Redraw draws a fresh block below.
        QObject::connect(&ACampaign, &TFwUpCampaign::RowEnded, &FContext, [this](int AiRow) {
            if (!FbTerminal)
                return;
            // AiRow is the index of the row in Rows(), in the order of the modules given.
            const TrFwUpRow &row = FCampaign.Rows()[size_t(AiRow)];
            Erase();
            PrintTo(stderr, QStringLiteral("%1 %2 %3: %4: %5\n")
                                .arg(row.sMac, row.sIp, row.Result(), TFwUpCampaign::StepName(row.iStep), row.sNote));
        });
    }

    // Runs the campaign to its end; true when interrupted.
    bool Run()
    {
        // orvctl's own wait for the campaign's end: the campaign itself never waits.
        QEventLoop loop;
        // Connected before Start, because Start can end the campaign at once, for example when it
        // cannot start. A quit sent before exec would be lost, which is why bEnded is checked
        // before entering the loop.
        QObject::connect(&FCampaign, &TFwUpCampaign::Ended, &loop, &QEventLoop::quit);
        QTimer poll;
        // Each poll turns a stop signal into Stop and then redraws. The loop itself ends only when
        // the campaign emits Ended.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (TStopSignals::bStopped())
                FCampaign.Stop();
            Redraw();
        });
        poll.start(PollMs);
        // Kept for RunFwUp, which prints why the campaign did not start.
        FbStarted = FCampaign.Start();
        if (!FCampaign.bEnded())
            loop.exec();
        // A stop ends the transfers and the campaign at once: what the server's threads left to
        // this thread to release (the last references to the procedures, and through them to
        // the server) is released before the server is expected to go.
        QCoreApplication::sendPostedEvents();
        // Leaves the terminal without the in-place block, so the final output starts on a clean
        // line.
        Erase();
        return FCampaign.bInterrupted();
    }

    // Whether the campaign had what it needs (the server, the search's port) and started.
    bool bStarted() const { return FbStarted; }

private:
    QString Who(int AiRow) const
    {
        // The MAC prefix is added only when there are several rows. With a single module the plain
        // lines carry no prefix.
        return FCampaign.Rows().size() > 1 ? FCampaign.Rows()[size_t(AiRow)].sMac + QStringLiteral(": ") : QString();
    }

    // Erases the lines drawn in place on a terminal.
    void Erase()
    {
        // Each drawn line is removed by moving the cursor up one line and clearing it. FiDrawn
        // counts down to zero, so a second call erases nothing.
        for (; FiDrawn > 0; --FiDrawn)
            PrintTo(stderr, QStringLiteral("\x1b[1A\x1b[2K"));
    }

    // On a terminal: one line per module in flight and a summary line, at most a few times a second.
    void Redraw()
    {
        // The first call always draws, because the watch is not yet valid then.
        if (!FbTerminal || (FRedrawWatch.isValid() && FRedrawWatch.elapsed() < RedrawMs))
            return;
        FRedrawWatch.start();
        const TrFwUpCampaignCfg &cfg = FCampaign.Cfg();
        const qint64 imageBytes = FCampaign.iImageBytes();
        QStringList lines;
        for (const TrFwUpRow &run : FCampaign.Rows()) {
            // A verifying row shows how long it has waited, in whole seconds.
            if (run.State == TrFwUpRow::rsVerifying) {
                lines << QStringLiteral("%1 %2  %3: %4 s")
                             .arg(run.sMac, run.sIp, TFwUpCampaign::StepName(TFwUpCampaign::VerifyStep))
                             .arg(run.VerifyWatch.elapsed() / 1000);
                continue;
            }
            // Only rows running or verifying get a line. Waiting and ended rows show only as
            // counts in the summary line.
            if (run.State != TrFwUpRow::rsRunning)
                continue;
            const int step = run.FwUp->CurrentStep();
            const QString note = run.FwUp->StepNote(step);
            // A wait shows as its length, not as a countdown that would change the line each second.
            QString detail = note.isEmpty() || TFwUpCampaign::IsCountdown(note)
                                 ? QStringLiteral("waiting up to %1 s").arg(cfg.iWaitS)
                                 : note;
            if (step == TDevFwUp::fsTransferFile) {
                // The number of '#' is bytes × BarWidth / imageBytes in integer arithmetic: 300000
                // of 1200000 bytes gives 6 '#' and 18 spaces. The imageBytes > 0 test keeps the
                // division from running on zero.
                const int filled = imageBytes > 0 ? int(run.iBytes * BarWidth / imageBytes) : 0;
                detail = QStringLiteral("%1 of %2 bytes, %3 [%4%5]")
                             .arg(run.iBytes)
                             .arg(imageBytes)
                             .arg(TDevFwUp::RateText(run.iBytes, run.FwUp->iTransferMs()),
                                  QString(filled, QLatin1Char('#')), QString(BarWidth - filled, QLatin1Char(' ')));
            }
            lines << QStringLiteral("%1 %2  %3: %4").arg(run.sMac, run.sIp, TFwUpCampaign::StepName(step), detail);
        }
        // "In flight" counts running and verifying rows together.
        lines << QStringLiteral("%1 done, %2 failed, %3 in flight, %4 waiting")
                     .arg(FCampaign.Count(TrFwUpRow::rsSucceeded))
                     .arg(FCampaign.Count(TrFwUpRow::rsFailed))
                     .arg(FCampaign.Count(TrFwUpRow::rsRunning) + FCampaign.Count(TrFwUpRow::rsVerifying))
                     .arg(FCampaign.WaitingCount());
        // The old block is erased and the new one printed in one go. FiDrawn then records how many
        // lines the next Erase has to remove.
        Erase();
        PrintTo(stderr, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        FiDrawn = int(lines.size());
    }

    TFwUpCampaign &FCampaign;
    const bool FbTerminal;
    QObject FContext; // the connections end with the printer
    QElapsedTimer FRedrawWatch;
    int FiDrawn = 0;
    bool FbStarted = false;
};

// A report's field that may be unknown: JSON null when empty.
QJsonValue OrNull(const QString &AsText)
{
    // An empty text becomes JSON null rather than "", so an unknown value can be told apart in the
    // report.
    return AsText.isEmpty() ? QJsonValue() : QJsonValue(AsText);
}

// The keys come in the same order as WriteReport's columns. "step" is one-based (iStep 0 is
// reported as 1), and "version" appears only with --verify.
QJsonObject ResultJson(const TrFwUpRow &ARun, bool AbVerify, const TrFirmwareId &AFirmware)
{
    QJsonObject result{{QStringLiteral("mac"), ARun.sMac},
                       {QStringLiteral("ip"), ARun.sIp},
                       {QStringLiteral("local"), ARun.sLocal},
                       {QStringLiteral("result"), ARun.Result()},
                       {QStringLiteral("step"), ARun.iStep + 1},
                       {QStringLiteral("note"), ARun.sNote},
                       {QStringLiteral("bytes"), ARun.iBytes},
                       {QStringLiteral("seconds"), ARun.dSeconds},
                       {QStringLiteral("attempts"), ARun.iAttempts}};
    if (AbVerify)
        result.insert(QStringLiteral("version"), OrNull(ARun.sVersion));
    result.insert(QStringLiteral("version_before"), OrNull(ARun.sVersionBefore));
    result.insert(QStringLiteral("outcome"), ARun.OutcomeText());
    result.insert(QStringLiteral("started"), OrNull(ReportTime(ARun.StartTime)));
    result.insert(QStringLiteral("ended"), OrNull(ReportTime(ARun.EndTime)));
    result.insert(QStringLiteral("file"), AFirmware.sFile);
    result.insert(QStringLiteral("sha256"), AFirmware.sSha256);
    result.insert(QStringLiteral("tag"), AFirmware.sTag);
    result.insert(QStringLiteral("taken_by"), OrNull(ARun.sTakenBy));
    return result;
}

// Builds the whole CSV in memory: a header, then one row per run, with CRLF line ends and seconds
// to two decimals. QSaveFile replaces the target only on commit, so a failed write leaves any
// existing file at AsPath as it was, and AsError takes the file's error text.
bool WriteReport(const QString &AsPath, const std::vector<TrFwUpRow> &ARuns, bool AbVerify,
                 const TrFirmwareId &AFirmware, QString &AsError)
{
    QStringList header{QStringLiteral("mac"),  QStringLiteral("ip"),    QStringLiteral("local"),
                       QStringLiteral("result"), QStringLiteral("step"), QStringLiteral("note"),
                       QStringLiteral("bytes"), QStringLiteral("seconds"), QStringLiteral("attempts")};
    if (AbVerify)
        header << QStringLiteral("version");
    header << QStringLiteral("version_before") << QStringLiteral("outcome") << QStringLiteral("started")
           << QStringLiteral("ended") << QStringLiteral("file") << QStringLiteral("sha256") << QStringLiteral("tag")
           << QStringLiteral("taken_by");
    QString text = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const TrFwUpRow &run : ARuns) {
        QStringList fields{run.sMac, run.sIp, run.sLocal, run.Result(), QString::number(run.iStep + 1),
                           run.sNote, QString::number(run.iBytes), QString::number(run.dSeconds, 'f', 2),
                           QString::number(run.iAttempts)};
        if (AbVerify)
            fields << run.sVersion;
        fields << run.sVersionBefore << run.OutcomeText() << ReportTime(run.StartTime) << ReportTime(run.EndTime)
               << AFirmware.sFile << AFirmware.sSha256 << AFirmware.sTag << run.sTakenBy;
        for (QString &field : fields)
            field = CsvField(field);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    QSaveFile file(AsPath);
    // write returns -1 on failure. Both the write and the commit must succeed for the report to
    // count as written.
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit())
        return true;
    AsError = file.errorString();
    return false;
}

// --all: the modules a search finds, those --match selects. False when the search cannot start
// (AsError says why) or a module selected cannot be told apart from another sender (each said on
// stderr).
bool SearchModules(TrFwUpOptions &AOptions, TStderrLogBox &ALogBox, QString &AsError)
{
    // A null search means it could not start, and AsError holds the reason.
    auto search = TFwUpCampaign::StartSearch(&ALogBox, TFwUpCampaign::IniSearchParam(), AsError);
    if (!search)
        return false;
    // orvctl's own wait for the replies, on its top-level event loop.
    QEventLoop wait;
    // The wait always lasts the full --search-ms, however many modules answer. With 0 it ends as
    // soon as the loop runs.
    QTimer::singleShot(AOptions.iSearchMs, &wait, &QEventLoop::quit);
    wait.exec();
    const TDevices &devs = search->GetDevices();
    bool refused = false;
    for (int i = 0; i < devs.Count(); ++i) {
        const TDevice *dev = devs.GetItem(i);
        // --match selects a module when its IP, name, MAC or version contains the text,
        // case-insensitively. An empty --match selects every module.
        const QStringList fields{dev->DsIp(), dev->DsName(), dev->DsMac(), dev->DsVer()};
        if (!AOptions.sMatch.isEmpty() && std::none_of(fields.begin(), fields.end(), [&](const QString &AField) {
                return AField.contains(AOptions.sMatch, Qt::CaseInsensitive);
            }))
            continue;
        // Modules that share an address cannot be told apart there, nor can a module from another
        // sender that names its MAC or address: none of them is upgraded, and every one is named
        // (the order the replies came in decides nothing).
        if (const QStringList others = devs.MacsSharingAddress(dev); !others.isEmpty()) {
            CliPrintErr(QStringLiteral("MAC %1 answers from %2 as MAC %3 does: not upgraded, since modules that share "
                                       "an address cannot be told apart; give each its own address")
                            .arg(dev->DsMac(), dev->BindPeerIP(), others.join(QLatin1String(", "))));
            refused = true;
            continue;
        }
        if (const QStringList senders = devs.OtherSenders(dev); !senders.isEmpty()) {
            CliPrintErr(QStringLiteral("MAC %1 answers from %2:%3, and %4 answers with its MAC or address too: not "
                                       "upgraded, since the module cannot be told apart from the other sender; look "
                                       "for a copy of its MAC or address on the network")
                            .arg(dev->DsMac(), dev->BindPeerIP())
                            .arg(dev->BindPeerPort())
                            .arg(senders.join(QLatin1String(", "))));
            refused = true;
            continue;
        }
        // A reply without a usable MAC or IPv4 address is skipped with a note, but unlike a
        // refusal it does not make the search fail.
        const QString mac = PlainMacText(dev->DsMac());
        if (mac.isEmpty() || !IsPlainIPv4Text(dev->DsIp())) {
            CliPrintErr(QStringLiteral("skipped a search reply without a usable MAC and address: %1 %2")
                            .arg(dev->DsMac(), dev->DsIp()));
            continue;
        }
        // The version the search reported becomes the row's version_before in the results.
        AOptions.Modules << TrModuleAddr{mac, dev->DsIp(), dev->DsVer()};
    }
    // A single refused module fails the whole --all run, even when others were selected. AsError
    // stays empty then, since each refusal was already printed.
    return !refused;
}

} // namespace

// Returns cpHelp, cpUsageError with AsError set, or cpRun with AOptions filled. The checks run in
// order and stop at the first fault, and options not given leave AOptions' defaults as they are.
TCliParseResult ParseFwUpArgs(const QStringList &AArgs, TrFwUpOptions &AOptions, QString &AsError)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption mac(QStringLiteral("mac"), QString(), QStringLiteral("MAC"));
    const QCommandLineOption ip(QStringLiteral("ip"), QString(), QStringLiteral("IP"));
    const QCommandLineOption module(QStringLiteral("module"), QString(), QStringLiteral("MAC,IP"));
    const QCommandLineOption modules(QStringLiteral("modules"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption all(QStringLiteral("all"), QString());
    const QCommandLineOption match(QStringLiteral("match"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption searchMs(QStringLiteral("search-ms"), QString(), QStringLiteral("N"));
    const QCommandLineOption file(QStringLiteral("file"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption local(QStringLiteral("local"), QString(), QStringLiteral("IP"));
    const QCommandLineOption binding(QStringLiteral("binding"), QString(), QStringLiteral("N"));
    const QCommandLineOption noMacCheck(QStringLiteral("no-mac-check"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption log(QStringLiteral("log"), QString());
    const QCommandLineOption parallel(QStringLiteral("parallel"), QString(), QStringLiteral("N"));
    const QCommandLineOption waitS(QStringLiteral("wait-s"), QString(), QStringLiteral("S"));
    const QCommandLineOption retries(QStringLiteral("retries"), QString(), QStringLiteral("N"));
    const QCommandLineOption verify(QStringLiteral("verify"), QString());
    const QCommandLineOption verifyWaitS(QStringLiteral("verify-wait-s"), QString(), QStringLiteral("S"));
    const QCommandLineOption expectVersion(QStringLiteral("expect-version"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption allowSameVersion(QStringLiteral("allow-same-version"), QString());
    const QCommandLineOption skipVersion(QStringLiteral("skip-version"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption failedOnly(QStringLiteral("failed-only"), QString());
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("FILE"));
    parser.addOptions({help, mac, ip, module, modules, all, match, searchMs, file, local, binding, noMacCheck, json,
                       log, parallel, waitS, retries, verify, verifyWaitS, expectVersion, allowSameVersion,
                       skipVersion, failedOnly, report});

    const auto bad = [&](const QString &AsWhy) {
        AsError = AsWhy;
        return cpUsageError;
    };
    if (!parser.parse(AArgs))
        return bad(parser.errorText());
    if (parser.isSet(help))
        return cpHelp;
    if (const QString twice = RepeatedOption(parser, module.names()); !twice.isEmpty())
        return bad(QStringLiteral("--%1 given more than once").arg(twice));
    // The only positional argument allowed is the command word fwup itself.
    if (parser.positionalArguments() != QStringList{QStringLiteral("fwup")})
        return bad(QStringLiteral("fwup takes no further arguments"));

    // Where the modules come from: exactly one way.
    const int sources = int(parser.isSet(mac) || parser.isSet(ip)) + int(parser.isSet(module)) +
                        int(parser.isSet(modules)) + int(parser.isSet(all));
    // --mac and --ip together count as a single source. --mac with --all counts as two and is
    // refused, and so is giving no source at all.
    if (sources != 1)
        return bad(QStringLiteral("give the modules one way: --mac with --ip, --module, --modules or --all"));
    // Each option here has meaning only beside another. For example, --match without --all is
    // refused with "--match applies only with --all", using the option's long name.
    const struct
    {
        const QCommandLineOption &Option;
        bool bAllowed;
        const char *sWhere;
    } scopes[] = {
        {match, parser.isSet(all), "--all"},
        {searchMs, parser.isSet(all), "--all"},
        {verifyWaitS, parser.isSet(verify), "--verify"},
        {expectVersion, parser.isSet(verify), "--verify"},
        {allowSameVersion, parser.isSet(verify), "--verify"},
        {failedOnly, parser.isSet(modules), "--modules"},
    };
    for (const auto &scope : scopes) {
        if (parser.isSet(scope.Option) && !scope.bAllowed)
            return bad(QStringLiteral("--%1 applies only with %2")
                           .arg(scope.Option.names().constLast(), QLatin1String(scope.sWhere)));
    }

    QString error;
    // Reduces the MAC to its plain form and checks the address. On the first bad pair it sets
    // error, prefixed by AsWhere, and returns false. Otherwise it appends the module.
    const auto add = [&](const QString &AsMac, const QString &AsIp, const QString &AsWhere) {
        const QString plain = PlainMacText(AsMac);
        if (plain.isEmpty())
            error = QStringLiteral("%1\"%2\" is no MAC address").arg(AsWhere, AsMac);
        else if (!IsPlainIPv4Text(AsIp))
            error = QStringLiteral("%1\"%2\" is no IPv4 address").arg(AsWhere, AsIp);
        else
            AOptions.Modules << TrModuleAddr{plain, AsIp};
        return error.isEmpty();
    };
    // False only for --mac with --ip. It decides the JSON shape: one object for that single
    // module, an array for --module, --modules and --all, even when they hold one module.
    AOptions.bModuleList = !parser.isSet(mac) && !parser.isSet(ip);
    if (parser.isSet(mac) || parser.isSet(ip)) {
        if (!parser.isSet(mac) || !parser.isSet(ip))
            return bad(QStringLiteral("give the module: --mac and --ip, or --module"));
        if (!add(parser.value(mac), parser.value(ip), QString()))
            return bad(error);
    } else if (parser.isSet(module)) {
        const QStringList values = parser.values(module);
        for (const QString &value : values) {
            // A --module value must hold exactly one comma. Both halves are trimmed, so a space
            // after the comma is accepted.
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() != 2)
                return bad(QStringLiteral("--module: \"%1\" is not MAC,IP").arg(value));
            if (!add(parts[0].trimmed(), parts[1].trimmed(), QStringLiteral("--module: ")))
                return bad(error);
        }
    } else if (parser.isSet(modules)) {
        QFile list(parser.value(modules));
        if (!list.open(QIODevice::ReadOnly))
            return bad(QStringLiteral("--modules: \"%1\" cannot be read: %2").arg(list.fileName(), list.errorString()));
        if (!ReadModuleList(list.readAll(), AOptions.Modules, error))
            return bad(QStringLiteral("--modules: %1: %2").arg(list.fileName(), error));
        // KeepUnfinished is false when the file holds no results. A filter that leaves no module
        // is refused as well, rather than running with nothing to do.
        if (parser.isSet(failedOnly)) {
            if (!KeepUnfinished(AOptions.Modules))
                return bad(QStringLiteral("--failed-only: %1 holds no results (give a report of orvctl fwup)")
                               .arg(list.fileName()));
            if (AOptions.Modules.isEmpty())
                return bad(QStringLiteral("--failed-only: no module of %1 is left to upgrade").arg(list.fileName()));
        }
    } else {
        AOptions.bAll = true;
        AOptions.sMatch = parser.value(match);
    }
    // Explicit lists are checked here. For --all the same check runs in RunFwUp after the search.
    if (!AOptions.bAll) {
        if (const QString fault = ModuleListFault(AOptions.Modules); !fault.isEmpty())
            return bad(fault);
    }

    if (!parser.isSet(file))
        return bad(QStringLiteral("give the firmware file: --file"));
    AOptions.Campaign.sFile = parser.value(file);
    const QFileInfo info(AOptions.Campaign.sFile);
    if (!info.isFile())
        return bad(QStringLiteral("--file: \"%1\" does not exist").arg(AOptions.Campaign.sFile));
    if (!info.isReadable())
        return bad(QStringLiteral("--file: \"%1\" cannot be read").arg(AOptions.Campaign.sFile));
    // A file no longer than the tag holds no image. A file of exactly FwTagBytes bytes is refused.
    if (info.size() <= TDevFwUp::FwTagBytes)
        return bad(QStringLiteral("--file: \"%1\" holds no image after its %2-byte firmware tag")
                       .arg(AOptions.Campaign.sFile)
                       .arg(TDevFwUp::FwTagBytes));

    if (parser.isSet(local)) {
        AOptions.sLocal = parser.value(local);
        if (!IsPlainIPv4Text(AOptions.sLocal))
            return bad(QStringLiteral("--local: \"%1\" is no IPv4 address").arg(AOptions.sLocal));
    }
    // Each number is checked against its range and written only when given. --binding goes through
    // bindingIndex, so Binding stays unset unless given, and RunFwUp then derives it from the
    // local address.
    int32_t bindingIndex = -1;
    const struct
    {
        const QCommandLineOption &Option;
        int32_t iMin, iMax;
        int32_t &iValue;
    } numbers[] = {
        {binding, -1, 65535, bindingIndex},
        {parallel, 1, 64, AOptions.Campaign.iParallel},
        {waitS, 1, 3600, AOptions.Campaign.iWaitS},
        {retries, 0, 100, AOptions.Campaign.iRetries},
        {verifyWaitS, 1, 3600, AOptions.Campaign.iVerifyWaitS},
        {searchMs, 0, 60000, AOptions.iSearchMs},
    };
    for (const auto &number : numbers) {
        if (!parser.isSet(number.Option))
            continue;
        bool ok = false;
        // toInt fails on text and on values beyond int. For example, --parallel 0 is refused as
        // below the minimum of 1.
        const int value = parser.value(number.Option).toInt(&ok);
        if (!ok || value < number.iMin || value > number.iMax)
            return bad(QStringLiteral("--%1: \"%2\" is not a number from %3 to %4")
                           .arg(number.Option.names().constLast(), parser.value(number.Option))
                           .arg(number.iMin)
                           .arg(number.iMax));
        number.iValue = value;
    }
    if (parser.isSet(binding))
        AOptions.Binding = bindingIndex;

    AOptions.Campaign.bNoMacCheck = parser.isSet(noMacCheck);
    // Checked after the module list is known. --all is refused even if the search would find only
    // one module.
    if (AOptions.Campaign.bNoMacCheck && (AOptions.bAll || AOptions.Modules.size() > 1))
        return bad(QStringLiteral("--no-mac-check takes one module: with several, a module could take the "
                                  "address meant for another"));
    AOptions.bJson = parser.isSet(json);
    AOptions.bLog = parser.isSet(log);
    AOptions.Campaign.bVerify = parser.isSet(verify);
    if (parser.isSet(expectVersion))
        AOptions.Campaign.ExpectVersion = parser.value(expectVersion);
    AOptions.Campaign.bAllowSameVersion = parser.isSet(allowSameVersion);
    if (parser.isSet(skipVersion)) {
        if (parser.value(skipVersion).isEmpty())
            return bad(QStringLiteral("--skip-version: give the version"));
        AOptions.Campaign.SkipVersion = parser.value(skipVersion);
    }
    AOptions.sReport = parser.value(report);
    // value() is empty when --report is absent, so an empty sReport later means that no report is
    // to be written.
    if (parser.isSet(report) && AOptions.sReport.isEmpty())
        return bad(QStringLiteral("--report: give the file to write"));
    return cpRun;
}

// Takes the options by value, since the --all search appends the modules it finds to them.
int RunFwUp(TrFwUpOptions AOptions)
{
    // The server always gets a log controller: without one it would not check who holds its ports.
    TStderrLogBox logBox(AOptions.bLog);
    // A search that fails or refuses a module gives 1. No module found, or a fault in the found
    // list, gives 2.
    if (AOptions.bAll) {
        QString error;
        if (!SearchModules(AOptions, logBox, error)) {
            if (!error.isEmpty())
                CliPrintErr(error);
            return 1;
        }
        const QString fault = AOptions.Modules.isEmpty()
                                  ? QStringLiteral("--all: no module%1 answered the search within %2 ms")
                                        .arg(AOptions.sMatch.isEmpty() ? QString()
                                                                       : QStringLiteral(" matching \"%1\"").arg(AOptions.sMatch))
                                        .arg(AOptions.iSearchMs)
                                  : ModuleListFault(AOptions.Modules);
        if (!fault.isEmpty()) {
            CliPrintErr(fault);
            return 2;
        }
    }

    // Every row's local address is settled before anything is sent. The first module without a
    // usable local address ends the run with 2.
    QStringList localList;
    GetLocalIPv4List(localList);
    std::vector<TrFwUpRow> rows;
    for (const TrModuleAddr &target : std::as_const(AOptions.Modules)) {
        TrFwUpRow row;
        row.sMac = target.sMac;
        row.sIp = target.sIp;
        // With no --local given, the local address is the host's IPv4 address on the module's
        // subnet, as LocalIPv4OnSubnetOf finds it.
        row.sLocal = AOptions.sLocal.isEmpty() ? LocalIPv4OnSubnetOf(target.sIp, localList) : AOptions.sLocal;
        if (row.sLocal.isEmpty()) {
            CliPrintErr(QStringLiteral("no local address on the subnet of %1: give --local").arg(target.sIp));
            return 2;
        }
        if (!localList.contains(row.sLocal)) {
            CliPrintErr(QStringLiteral("--local: %1 is no local address of this host").arg(row.sLocal));
            return 2;
        }
        // Without --binding, the binding is the local address's index in the host's list: the
        // third address gives 2.
        row.iBinding = AOptions.Binding ? *AOptions.Binding : int32_t(localList.indexOf(row.sLocal));
        row.sVersionBefore = target.sVersion;
        rows.push_back(std::move(row));
    }

    TrFwUpCampaignCfg cfg = AOptions.Campaign;
    cfg.Search = TFwUpCampaign::IniSearchParam();
    // The firmware is hashed once, before the campaign, and the same identity goes into every
    // result.
    const TrFirmwareId firmware = FirmwareId(cfg.sFile);
    // From here until the report is written, a signal only stops the campaign.
    const TStopSignals stopSignals;
    bool interrupted = false;
    bool started = false;
    {
        // The server is shared: the campaign and its procedures keep it alive. The printer is
        // declared after the campaign so that it goes first, ending its connections and poll
        // before the campaign is destroyed.
        auto server = std::make_shared<TFwUpSvr>();
        server->CreatLogCtrl(&logBox);
        TFwUpCampaign campaign(server, cfg, std::move(rows), &logBox);
        TFwUpPrinter printer(campaign);
        interrupted = printer.Run();
        started = printer.bStarted();
        // A search error is the more specific cause and takes precedence. Otherwise the server's
        // last error is shown, or, when it has none, the privilege needed for ports below 1024.
        if (!started && !campaign.sSearchError().isEmpty()) {
            CliPrintErr(campaign.sSearchError());
        } else if (!started) {
            const QString cause = CauseText(server->LastError());
            CliPrintErr(QStringLiteral("the upgrade server could not start on UDP ports 9, 67 and 69%1")
                            .arg(cause.isEmpty() ? QStringLiteral(" (needs root or CAP_NET_BIND_SERVICE)")
                                                 : QStringLiteral(": ") + cause));
        }
        // The rows are copied out because the campaign goes at the end of this scope.
        rows = campaign.Rows();
        // The procedures hold the server: it goes, ending any transfer still running, with them
        // and the campaign.
        for (TrFwUpRow &row : rows)
            row.FwUp.reset();
    }

    // An already current module does not set status 1. A non-success is named per module only when
    // the campaign started.
    int status = 0;
    QJsonArray results;
    for (const TrFwUpRow &run : rows) {
        if (run.State == TrFwUpRow::rsAlreadyCurrent) {
            if (!AOptions.bJson)
                PrintTo(stdout, QStringLiteral("%1 %2 already current %3\n").arg(run.sMac, run.sIp, run.sVersionBefore));
        } else if (run.State != TrFwUpRow::rsSucceeded) {
            status = 1;
            // A campaign that never started has said its one cause already: not again per module.
            if (started)
                CliPrintErr(QStringLiteral("%1 (%2): %3: %4: %5")
                            .arg(run.sMac, run.sIp, run.Result(), TFwUpCampaign::StepName(run.iStep), run.sNote));
        } else if (!AOptions.bJson) {
            PrintTo(stdout, QStringLiteral("%1 %2 success %3 bytes %4 s%5\n")
                                .arg(run.sMac, run.sIp)
                                .arg(run.iBytes)
                                .arg(run.dSeconds, 0, 'f', 2)
                                .arg(AOptions.Campaign.bVerify ? QStringLiteral(" version ") + run.sVersion : QString()));
        }
        // Every row goes into the JSON, already current ones included.
        results.append(ResultJson(run, AOptions.Campaign.bVerify, firmware));
    }
    // The summary counts rows by their result text, and only for more than one module. "Already
    // current" appears only when some module was.
    if (rows.size() > 1) {
        const auto count = [&](const QString &AsResult) {
            return std::count_if(rows.begin(), rows.end(), [&](const TrFwUpRow &ARun) { return ARun.Result() == AsResult; });
        };
        const auto current = count(QStringLiteral("already current"));
        PrintTo(stderr, QStringLiteral("%1 succeeded, %2 failed, %3 interrupted, %4 not started%5\n")
                            .arg(count(QStringLiteral("success")))
                            .arg(count(QStringLiteral("failure")))
                            .arg(count(QStringLiteral("interrupted")))
                            .arg(count(QStringLiteral("not started")))
                            .arg(current > 0 ? QStringLiteral(", %1 already current").arg(current) : QString()));
    }
    if (AOptions.bJson) {
        // With --mac and --ip there is exactly one row, so first() is the single module's object.
        const QJsonDocument doc = AOptions.bModuleList ? QJsonDocument(results) : QJsonDocument(results.first().toObject());
        PrintTo(stdout, QString::fromUtf8(doc.toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    }
    if (!AOptions.sReport.isEmpty()) {
        QString error;
        // The report is written even after an interruption. A write failure sets status 1, but 130
        // still takes precedence.
        if (!WriteReport(AOptions.sReport, rows, AOptions.Campaign.bVerify, firmware, error)) {
            CliPrintErr(QStringLiteral("--report: %1 cannot be written: %2").arg(AOptions.sReport, error));
            status = 1;
        }
    }
    // An interruption overrides every other status, so a stopped run exits with 130 even when all
    // the modules that ran succeeded.
    return interrupted ? 130 : status;
}
