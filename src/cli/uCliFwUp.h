#pragma once
// "orvctl fwup": the firmware upgrade of one or several modules from the command line, through the
// same upgrade server and the same upgrade procedure as the upgrade dialog.

#include "cli/uCliArgs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct TrFwUpTarget
{
    QString sMac; // 12 upper-case hexadecimal digits
    QString sIp;
};

struct TrFwUpOptions
{
    QList<TrFwUpTarget> Modules;
    bool bModuleList = false;       // given as --module: the JSON result is an array
    QString sFile;
    QString sLocal;                 // empty: the local address on each module's subnet
    std::optional<int32_t> Binding; // unset: the binding of the local address
    bool bNoMacCheck = false;
    bool bJson = false;
    bool bLog = false;
};

// AArgs as the program got them, with "fwup" as the first argument after the program's name.
TCliParseResult ParseFwUpArgs(const QStringList &AArgs, TrFwUpOptions &AOptions, QString &AsError);
QString FwUpHelpText();

// Runs the upgrades; 0 when every module took its image, 1 when a step failed for any, 2 for a
// local address that cannot serve a module (bad usage found only once the addresses are known).
int RunFwUp(const TrFwUpOptions &AOptions);
