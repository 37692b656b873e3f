#pragma once
// The command line of orvctl: the command, the target module, the transport and the output
// options, checked and converted to the core's own settings records.

#include "session/uModuleList.h"
#include "support/uProFun.h"
#include "transport/uCommCtrl.h"

#include <QCommandLineParser>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>

enum TCliCommand : uint8_t { ccSearch, ccGet, ccSet, ccSend, ccPorts, ccExport, ccApply };
// How the module is reached: found by a search and picked by its IP or MAC (one or several), or on
// a serial port; or every module a search finds (--all); or the modules of a sheet (apply --sheet).
enum TCliTargetKind : uint8_t { tkNone, tkIp, tkMac, tkSerial, tkAll, tkSheet };

struct TrCliOptions
{
    TCliCommand Command = ccSearch;
    TCliTargetKind TargetKind = tkNone;
    // The IP address, the MAC (12 upper-case hexadecimal digits) or the serial port name; the first
    // of Targets.
    QString sTarget;
    // Every IP address or MAC given (--ip or --mac repeated), in the order given.
    QStringList Targets;
    TrOpenCom Line;

    // Empty optionals mean: as Cfg.ini's [Search] section says.
    bool bSearchWord = false;
    QString sSearchWord;
    int32_t iSearchPort = -1;
    int32_t iWaitMs = 500;
    // Searches and exchanges through this local IPv4 address only; empty: through every one.
    QString sLocal;
    // --all: only the modules whose name or MAC this regular expression matches; empty: all.
    QString sMatch;
    // Where the search goes (--to): modules' or subnets' broadcast addresses; empty: the limited
    // broadcast.
    QStringList SearchTo;

    // set, apply: read first and print what would change, write nothing.
    bool bCheck = false;
    // set, apply: read the written commands back afterwards and compare.
    bool bVerify = false;
    // How long the read-back waits for a module that a line of the file restarts.
    int32_t iVerifyWaitS = 30;
    // apply FILE: send only the save commands whose values differ from the module's.
    bool bOnlyChanged = false;

    // At most this many modules are read or written at the same time.
    int32_t iParallel = 64;
    static constexpr int32_t MaxParallel = 4096;
    // The command works on many modules (--all, --sheet, or --ip or --mac given more than once),
    // each reported on its own, in the order given.
    bool bManyModules() const { return TargetKind == tkAll || TargetKind == tkSheet || Targets.size() > 1; }

    int32_t iTimeoutMs = 2000;
    int32_t iQuietMs = 300;
    bool bNoCr = false;
    bool bJson = false;
    bool bLog = false;
    QString sCfgFile;
    QString sCatalogue = QStringLiteral("VozIzed.db");

    QStringList Words;                     // get: the commands to read
    QList<QPair<QString, QString>> Saves;  // set: command word and values
    QString sText;                         // send: the text, escapes undone
    QString sFile;                         // export, apply: the parameter file; apply --sheet: the sheet
    QString sHelpCommand;                  // --help given after a command: that command's help
};

enum TCliParseResult : uint8_t { cpRun, cpHelp, cpUsageError };

// On cpUsageError AsError says what is wrong; on cpHelp nothing more is needed.
TCliParseResult ParseCliArgs(const QStringList &AArgs, TrCliOptions &AOptions, QString &AsError);
// The main help (every command on one line, and the options the module commands share), or the
// help of AsCommand; empty for an unknown command. "orvctl help COMMAND" and "orvctl COMMAND
// --help" both print it.
QString CliHelpText(const QString &AsCommand = QString());
// The commands, in the order the main help lists them.
QStringList CliCommandNames();

// The name of an option given more than once, except those of AMayRepeat; empty when none is:
// a second value would silently win.
QString RepeatedOption(const QCommandLineParser &AParser, const QStringList &AMayRepeat = QStringList());

// The option --to ADDR of every command that searches; it may be given more than once.
QCommandLineOption SearchToOption();
// The addresses given with --to, each checked to be an IPv4 address; false (AsError says which)
// when one is not.
bool TakeSearchTo(const QCommandLineParser &AParser, const QCommandLineOption &AOption, QStringList &ATo,
                  QString &AsError);
// The help of --to, for the help text of a command that searches.
QString SearchToHelp();

// Undoes the escapes \r \n \t \\ and \xHH; false for any other backslash sequence.
bool UnescapeCliText(const QString &AsText, QString &AsResult);
