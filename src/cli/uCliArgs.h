#pragma once
// The command line of orvctl: the command, the target module, the transport and the output
// options, checked and converted to the core's own settings records.

#include "session/uModuleList.h"
#include "transport/uCommCtrl.h"

#include <QCommandLineParser>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>

enum TCliCommand : uint8_t { ccSearch, ccGet, ccSet, ccSend, ccPorts, ccExport, ccApply };
// How the module is reached: found by a search and picked by its IP or MAC, or on a serial port;
// or every module a search finds (apply --all).
enum TCliTargetKind : uint8_t { tkNone, tkIp, tkMac, tkSerial, tkAll };

struct TrCliOptions
{
    TCliCommand Command = ccSearch;
    TCliTargetKind TargetKind = tkNone;
    // The IP address, the MAC (12 upper-case hexadecimal digits) or the serial port name.
    QString sTarget;
    TrOpenCom Line;

    // Empty optionals mean: as Cfg.ini's [Search] section says.
    bool bSearchWord = false;
    QString sSearchWord;
    int32_t iSearchPort = -1;
    int32_t iWaitMs = 500;
    // Searches and exchanges through this local IPv4 address only; empty: through every one.
    QString sLocal;
    // apply --all: only the modules whose name or MAC this regular expression matches; empty: all.
    QString sMatch;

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
    QString sFile;                         // export, apply: the parameter file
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

// Undoes the escapes \r \n \t \\ and \xHH; false for any other backslash sequence.
bool UnescapeCliText(const QString &AsText, QString &AsResult);
