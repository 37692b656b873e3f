#include "cli/uCliFwUp.h"

#include "cli/uCliCmds.h"
#include "fwup/uDevFwUp.h"
#include "fwup/uFwUpSvr.h"
#include "settings/uLanguageRes.h"
#include "support/uProFun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

void PrintTo(FILE *AFile, const QString &AsText)
{
    std::fputs(AsText.toUtf8().constData(), AFile);
    std::fflush(AFile);
}

// The local IPv4 address whose subnet holds AsIp, or empty.
QString LocalAddressOnSubnetOf(const QString &AsIp, const QStringList &ALocal)
{
    const QHostAddress target(AsIp);
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &netIf : interfaces) {
        const auto entries = netIf.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QString ip = entry.ip().toString();
            if (ALocal.contains(ip) && target.isInSubnet(entry.ip(), entry.prefixLength()))
                return ip;
        }
    }
    return QString();
}

// One module's upgrade as the command line follows it.
struct TrRun
{
    TrFwUpTarget Target;
    QString sLocal;
    int32_t iBinding = -1;
    std::shared_ptr<TDevFwUp> FwUp;
    QElapsedTimer Watch;
    double dSeconds = 0;
    bool bDone = false;
    QString PrintedSteps[TDevFwUp::fsStepCount];
};

// The step a result names: the failed one, else the last one reached.
int ResultStep(const TDevFwUp &AFwUp)
{
    for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
        if (AFwUp.StepFailed(step))
            return step;
    }
    for (int step = TDevFwUp::fsStepCount - 1; step > 0; --step) {
        if (!AFwUp.StepNote(step).isEmpty())
            return step;
    }
    return TDevFwUp::fsEnterState;
}

QString Rate(qint64 AiBytes, double AdSeconds)
{
    const double rate = AdSeconds > 0 ? double(AiBytes) / AdSeconds : 0;
    return rate >= 1048576.0 ? QStringLiteral("%1 MiB/s").arg(rate / 1048576.0, 0, 'f', 2)
                             : QStringLiteral("%1 KiB/s").arg(rate / 1024.0, 0, 'f', 1);
}

} // namespace

QString FwUpHelpText()
{
    return QStringLiteral(R"(Usage: orvctl fwup --mac MAC --ip IP --file PATH [options]
       orvctl fwup --module MAC,IP [--module MAC,IP ...] --file PATH [options]

Loads a firmware file into modules: sends each module the upgrade-mode request, answers its
BOOTP request (checking its MAC and the file's 4-byte firmware tag) and serves the file without
its first four bytes by TFTP. Each wait lasts 30 s. Needs UDP ports 9, 67 and 69 (root or
CAP_NET_BIND_SERVICE).

  --mac MAC, --ip IP     The module (12 hexadecimal digits; ":" and "-" are allowed between bytes).
  --module MAC,IP        One module of several, all served at once; repeat the option.
  --file PATH            The firmware file (its first four bytes are the firmware tag).
  --local IP             The local address that serves the upgrade (default: the local address
                         on the module's subnet).
  --binding N            The binding (position of the local address, from 0) through which the
                         upgrade-mode request is sent; -1 sends it through every binding
                         (default: the binding of the local address).
  --no-mac-check         Answer a BOOTP request whatever MAC it carries.
  --json                 Print the result as JSON (an array with --module).
  --log                  Print the upgrade server's log on stderr.

Exit status: 0 when every module took its image; 1 when a step failed; 2 for bad usage.
)");
}

TCliParseResult ParseFwUpArgs(const QStringList &AArgs, TrFwUpOptions &AOptions, QString &AsError)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption mac(QStringLiteral("mac"), QString(), QStringLiteral("MAC"));
    const QCommandLineOption ip(QStringLiteral("ip"), QString(), QStringLiteral("IP"));
    const QCommandLineOption module(QStringLiteral("module"), QString(), QStringLiteral("MAC,IP"));
    const QCommandLineOption file(QStringLiteral("file"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption local(QStringLiteral("local"), QString(), QStringLiteral("IP"));
    const QCommandLineOption binding(QStringLiteral("binding"), QString(), QStringLiteral("N"));
    const QCommandLineOption noMacCheck(QStringLiteral("no-mac-check"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption log(QStringLiteral("log"), QString());
    parser.addOptions({help, mac, ip, module, file, local, binding, noMacCheck, json, log});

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
    if (parser.positionalArguments() != QStringList{QStringLiteral("fwup")})
        return bad(QStringLiteral("fwup takes no further arguments"));

    const auto addModule = [&](const QString &AsMac, const QString &AsIp) {
        TrFwUpTarget target;
        target.sMac = CliMacText(AsMac);
        if (target.sMac.isEmpty())
            return bad(QStringLiteral("\"%1\" is no MAC address").arg(AsMac));
        if (!IsPlainIPv4Text(AsIp))
            return bad(QStringLiteral("\"%1\" is no IPv4 address").arg(AsIp));
        for (const TrFwUpTarget &other : std::as_const(AOptions.Modules)) {
            if (other.sIp == AsIp)
                return bad(QStringLiteral("module address %1 given twice").arg(AsIp));
        }
        target.sIp = AsIp;
        AOptions.Modules.append(target);
        return cpRun;
    };
    if (parser.isSet(module)) {
        if (parser.isSet(mac) || parser.isSet(ip))
            return bad(QStringLiteral("give either --module or --mac with --ip"));
        AOptions.bModuleList = true;
        const QStringList values = parser.values(module);
        for (const QString &value : values) {
            const QStringList parts = value.split(QLatin1Char(','));
            if (parts.size() != 2)
                return bad(QStringLiteral("--module: \"%1\" is not MAC,IP").arg(value));
            if (addModule(parts[0].trimmed(), parts[1].trimmed()) != cpRun)
                return cpUsageError;
        }
    } else {
        if (!parser.isSet(mac) || !parser.isSet(ip))
            return bad(QStringLiteral("give the module: --mac and --ip, or --module"));
        if (addModule(parser.value(mac), parser.value(ip)) != cpRun)
            return cpUsageError;
    }

    if (!parser.isSet(file))
        return bad(QStringLiteral("give the firmware file: --file"));
    AOptions.sFile = parser.value(file);
    const QFileInfo info(AOptions.sFile);
    if (!info.isFile())
        return bad(QStringLiteral("--file: \"%1\" does not exist").arg(AOptions.sFile));
    if (!info.isReadable())
        return bad(QStringLiteral("--file: \"%1\" cannot be read").arg(AOptions.sFile));
    if (info.size() <= 4)
        return bad(QStringLiteral("--file: \"%1\" holds no image after its 4-byte firmware tag").arg(AOptions.sFile));

    if (parser.isSet(local)) {
        AOptions.sLocal = parser.value(local);
        if (!IsPlainIPv4Text(AOptions.sLocal))
            return bad(QStringLiteral("--local: \"%1\" is no IPv4 address").arg(AOptions.sLocal));
    }
    if (parser.isSet(binding)) {
        bool ok = false;
        const int value = parser.value(binding).toInt(&ok);
        if (!ok || value < -1)
            return bad(QStringLiteral("--binding: \"%1\" is no binding index").arg(parser.value(binding)));
        AOptions.Binding = value;
    }
    AOptions.bNoMacCheck = parser.isSet(noMacCheck);
    AOptions.bJson = parser.isSet(json);
    AOptions.bLog = parser.isSet(log);
    return cpRun;
}

int RunFwUp(const TrFwUpOptions &AOptions)
{
    QStringList localList;
    GetLocalIPv4List(localList);
    std::vector<TrRun> runs;
    for (const TrFwUpTarget &target : AOptions.Modules) {
        TrRun run;
        run.Target = target;
        run.sLocal = AOptions.sLocal.isEmpty() ? LocalAddressOnSubnetOf(target.sIp, localList) : AOptions.sLocal;
        if (run.sLocal.isEmpty()) {
            CliPrintErr(QStringLiteral("no local address on the subnet of %1: give --local").arg(target.sIp));
            return 2;
        }
        if (!localList.contains(run.sLocal)) {
            CliPrintErr(QStringLiteral("--local: %1 is no local address of this host").arg(run.sLocal));
            return 2;
        }
        run.iBinding = AOptions.Binding ? *AOptions.Binding : int32_t(localList.indexOf(run.sLocal));
        runs.push_back(std::move(run));
    }

    // The server always gets a log controller: without one it would not check who holds its ports.
    TStderrLogBox logBox(AOptions.bLog);
    const auto server = std::make_shared<TFwUpSvr>();
    server->CreatLogCtrl(&logBox);

    const bool terminal = isatty(fileno(stderr));
    for (TrRun &run : runs) {
        run.FwUp = std::make_shared<TDevFwUp>(server);
        run.FwUp->SetbNoChkMac(AOptions.bNoMacCheck);
        run.Watch.start();
        if (!run.FwUp->Start(AOptions.sFile, run.Target.sMac, run.Target.sIp, run.sLocal, run.iBinding)) {
            const QString cause = CauseText(server->LastError());
            CliPrintErr(QStringLiteral("the upgrade server could not start on UDP ports 9, 67 and 69%1")
                            .arg(cause.isEmpty() ? QStringLiteral(" (needs root or CAP_NET_BIND_SERVICE)")
                                                 : QStringLiteral(": ") + cause));
            for (TrRun &started : runs) {
                if (started.FwUp)
                    started.FwUp->Close();
            }
            return 1;
        }
    }

    // Steps and progress are printed from the main thread; the procedures change on the
    // server's threads and are polled here.
    const auto report = [&]() {
        bool allDone = true;
        for (TrRun &run : runs) {
            if (run.bDone)
                continue;
            const QString who = runs.size() > 1 ? run.Target.sMac + QStringLiteral(": ") : QString();
            for (int step = 0; step < TDevFwUp::fsStepCount; ++step) {
                const QString note = run.FwUp->StepNote(step);
                // Countdowns change every second; only their first and the outcome are printed.
                const bool countdown = note.endsWith(GetResStr(resPlsWaitMoment)) && !run.PrintedSteps[step].isEmpty();
                if (note.isEmpty() || note == run.PrintedSteps[step] || countdown)
                    continue;
                run.PrintedSteps[step] = note;
                PrintTo(stderr, (terminal ? QStringLiteral("\r\x1b[K") : QString()) + who +
                                    TDevFwUp::StepTitle(step) + QStringLiteral(": ") + note + QLatin1Char('\n'));
            }
            if (!run.FwUp->GetbEnable()) {
                run.bDone = true;
                run.dSeconds = run.Watch.elapsed() / 1000.0;
                continue;
            }
            allDone = false;
        }
        return allDone;
    };

    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        for (TrRun &run : runs)
            run.FwUp->Tick();
    });
    tick.start(1000);
    QTimer poll;
    QElapsedTimer lastProgress;
    lastProgress.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (report()) {
            loop.quit();
            return;
        }
        if (lastProgress.elapsed() < (terminal ? 200 : 1000))
            return;
        lastProgress.restart();
        for (const TrRun &run : runs) {
            const qint64 sent = run.FwUp->iBytesSent();
            if (run.bDone || sent == 0)
                continue;
            const qint64 total = QFileInfo(AOptions.sFile).size() - 4;
            const QString who = runs.size() > 1 ? run.Target.sMac + QStringLiteral(": ") : QString();
            const QString rate = Rate(sent, run.Watch.elapsed() / 1000.0);
            if (terminal) {
                const int filled = total > 0 ? int(sent * 30 / total) : 30;
                PrintTo(stderr, QStringLiteral("\r\x1b[K%1[%2%3] %4 of %5 bytes, %6")
                                    .arg(who, QString(filled, QLatin1Char('#')), QString(30 - filled, QLatin1Char(' ')))
                                    .arg(sent)
                                    .arg(total)
                                    .arg(rate));
            } else {
                PrintTo(stderr, QStringLiteral("%1%2: %3 of %4 bytes, %5\n")
                                    .arg(who, TDevFwUp::StepTitle(TDevFwUp::fsTransferFile))
                                    .arg(sent)
                                    .arg(total)
                                    .arg(rate));
            }
        }
    });
    poll.start(100);
    if (!report())
        loop.exec();
    for (TrRun &run : runs)
        run.FwUp->Close();

    int status = 0;
    QJsonArray results;
    for (const TrRun &run : runs) {
        const bool success = run.FwUp->bSucceeded();
        const int step = ResultStep(*run.FwUp);
        const qint64 bytes = run.FwUp->iBytesSent();
        if (!success) {
            status = 1;
            CliPrintErr(QStringLiteral("%1 (%2): %3: %4")
                            .arg(run.Target.sMac, run.Target.sIp, TDevFwUp::StepTitle(step), run.FwUp->StepNote(step)));
        } else if (!AOptions.bJson) {
            PrintTo(stdout, QStringLiteral("%1 %2 success %3 bytes %4 s\n")
                                .arg(run.Target.sMac, run.Target.sIp)
                                .arg(bytes)
                                .arg(run.dSeconds, 0, 'f', 2));
        }
        results.append(QJsonObject{{QStringLiteral("mac"), run.Target.sMac},
                                   {QStringLiteral("ip"), run.Target.sIp},
                                   {QStringLiteral("local"), run.sLocal},
                                   {QStringLiteral("result"), success ? QStringLiteral("success") : QStringLiteral("failure")},
                                   {QStringLiteral("step"), step + 1},
                                   {QStringLiteral("note"), run.FwUp->StepNote(step)},
                                   {QStringLiteral("bytes"), bytes},
                                   {QStringLiteral("seconds"), run.dSeconds}});
    }
    if (AOptions.bJson) {
        const QJsonDocument doc = AOptions.bModuleList ? QJsonDocument(results)
                                                              : QJsonDocument(results.first().toObject());
        PrintTo(stdout, QString::fromUtf8(doc.toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    }
    return status;
}
