// orvctl: reads and writes module parameters from the command line, over the same transport,
// catalogue and settings as the window.

#include "cli/uCliArgs.h"
#include "cli/uCliCmds.h"
#include "cli/uCliFwUp.h"
#include "settings/uFilePlaces.h"
#include "settings/uSettingsUnits.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 2 && app.arguments().at(1) == QLatin1String("--version")) {
        std::puts("orvctl " ORV_VERSION);
        return 0;
    }

    // The firmware upgrade has options of its own.
    if (app.arguments().size() > 1 && app.arguments().at(1) == QLatin1String("fwup")) {
        TrFwUpOptions options;
        QString error;
        switch (ParseFwUpArgs(app.arguments(), options, error)) {
        case cpHelp:
            std::fputs(CliHelpText(QStringLiteral("fwup")).toUtf8().constData(), stdout);
            return 0;
        case cpUsageError:
            CliPrintErr(error + QStringLiteral(" (see orvctl fwup --help)"));
            return 2;
        case cpRun:
            break;
        }
        // Read, never written: the search word and port of --all and --verify.
        const TSettingsUnits settings(GetSettingsDir() + QStringLiteral("/Cfg.ini"), false);
        return RunFwUp(options);
    }

    TrCliOptions options;
    QString error;
    switch (ParseCliArgs(app.arguments(), options, error)) {
    case cpHelp:
        std::fputs(CliHelpText(options.sHelpCommand).toUtf8().constData(), stdout);
        return 0;
    case cpUsageError:
        CliPrintErr(error + QStringLiteral(" (see orvctl --help)"));
        return 2;
    case cpRun:
        break;
    }

    if (options.sCatalogue == QLatin1String(CatalogueFileName))
        options.sCatalogue = FindCatalogue(); // not given: the working directory's, else the installed one
    // Read, never written: a run changes no setting, and the file may be the window's (or lie in
    // a directory the user cannot write).
    const TSettingsUnits settings(options.sCfgFile.isEmpty() ? GetSettingsDir() + QStringLiteral("/Cfg.ini")
                                                             : options.sCfgFile,
                                  false);
    TCliSession session(options);
    return session.Run();
}
