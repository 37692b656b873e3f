#pragma once
// "orvctl fwup": the firmware upgrade of one module or of a campaign of many, from the command
// line, through the same upgrade server and the same upgrade procedure as the upgrade dialog.

#include "cli/uCliArgs.h"
#include "fwup/uFwUpCampaign.h"
#include "session/uModuleList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct TrFwUpOptions
{
    QList<TrModuleAddr> Modules;
    bool bModuleList = false;       // not the --mac/--ip form: the JSON result is an array
    bool bAll = false;              // the modules come from a search
    QString sMatch;                 // --all: only modules whose IP, name, MAC or version contains it
    int32_t iSearchMs = 1000;       // --all: time for search replies
    QString sLocal;                 // empty: the local address on each module's subnet
    std::optional<int32_t> Binding; // unset: the binding of the local address
    bool bJson = false;
    bool bLog = false;
    QString sReport;                // CSV file of the results
    // The file, pacing, waits, retries and proof: the campaign's own settings.
    TrFwUpCampaignCfg Campaign;
};

// AArgs as the program got them, with "fwup" as the first argument after the program's name.
TCliParseResult ParseFwUpArgs(const QStringList &AArgs, TrFwUpOptions &AOptions, QString &AsError);

// Runs the upgrades; 0 when every module took its image (and answered with it, when verified),
// 1 when any did not, 2 for bad usage found only at run time (a local address that cannot serve a
// module, a search that found no module), 130 when interrupted by SIGINT or SIGTERM.
int RunFwUp(TrFwUpOptions AOptions);
