/*
 * Turns the orvctl command line into a filled TrCliOptions and supplies every help text the tool
 * prints. ParseCliArgs drives the work in a fixed order: it parses the options, handles help
 * first, then picks the command, checks the single target, rejects options that do not belong to
 * the chosen command or target, converts the values, and finally checks the command's own
 * positional arguments. Each failure stops at its first error, stores the message in AsError and
 * returns cpUsageError. The CommandHelps table is shared by the help texts and by the check of
 * command names after "help". The --to option's definition, check and help text are separate
 * functions outside the anonymous namespace.
 */
#include "cli/uCliArgs.h"

#include "fwup/uDevFwUp.h"
#include "model/uWireText.h"
#include "support/uProFun.h"
#include "transport/uPrivBind.h"

#include <algorithm>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <limits>

namespace {

// Waits longer than an hour are a typing error, not a wish.
constexpr int32_t MaxWaitMs = 3600000;

// Reads AsText as a base-10 integer and accepts it only inside the inclusive range [AiMin, AiMax].
// AiValue is written only on success, so a caller's earlier value survives a rejected text.
bool ParseNumber(const QString &AsText, int64_t AiMin, int64_t AiMax, int64_t &AiValue)
{
    bool ok = false;
    const qlonglong value = AsText.toLongLong(&ok);
    // A text that is not a number and a number out of range fail alike. Example with the --port
    // bounds: "0" and "65536" fail, while "1" and "65535" pass.
    if (!ok || value < AiMin || value > AiMax)
        return false;
    AiValue = value;
    return true;
}


// The serial bar's value names (_8, _1_5), also accepted as the plain numbers 8 and 1.5.
QString LineSettingName(const QString &AsText)
{
    // A name that already has the leading underscore ("_8", "_1_5") is passed through unchanged.
    // Anything else is rewritten, so the Str* lookups see only the underscored form.
    if (AsText.startsWith(QLatin1Char('_')))
        return AsText;
    // The copy is needed because QString::replace changes its object and AsText is const. Example:
    // "1.5" becomes "1_5", then "_1_5"; "8" becomes "_8".
    QString name = AsText;
    return QLatin1Char('_') + name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

// Returns the first option name the user gave more than once, unless that name is in AMayRepeat;
// otherwise returns an empty string. Example: "--baud 9600 --baud 19200" returns "baud".
QString RepeatedOption(const QCommandLineParser &AParser, const QStringList &AMayRepeat)
{
    // optionNames() lists names in the order they were met and repeats a name once for each time
    // it was given. That is what lets count() detect repeats. It also means "-h" and "--help"
    // count as two different names.
    const QStringList given = AParser.optionNames();
    for (const QString &name : given) {
        if (!AMayRepeat.contains(name) && given.count(name) > 1)
            return name;
    }
    return QString();
}

// The --to option takes a value named ADDR and has no description. Its help comes from
// SearchToHelp instead.
QCommandLineOption SearchToOption()
{
    return QCommandLineOption(QStringLiteral("to"), QString(), QStringLiteral("ADDR"));
}

// Fills ATo with the --to addresses and rejects the ones no module can answer from. Returns false
// with a message in AsError at the first bad address. AsError must arrive empty, because the loop
// treats any non-empty AsError as a failure of the current address.
bool TakeSearchTo(const QCommandLineParser &AParser, const QCommandLineOption &AOption, QStringList &ATo,
                  QString &AsError)
{
    QString bad;
    // All --to values are joined with spaces, so "--to a,b --to c" reaches SplitIPv4List as "a,b
    // c" and is split in one pass. On failure, bad holds the piece that was not an address.
    if (!SplitIPv4List(AParser.values(AOption).join(QLatin1Char(' ')), ATo, &bad)) {
        AsError = QStringLiteral("--to: \"%1\" is no IPv4 address").arg(bad);
        return false;
    }
    // An empty --to (an unset variable in a script) must not turn into a search of the whole network.
    if (AParser.isSet(AOption) && ATo.isEmpty()) {
        AsError = QStringLiteral("--to: no address given (without --to the search goes to the whole local network)");
        return false;
    }
    // Addresses no module can hold: the search would find nothing, and say only that.
    for (const QString &to : std::as_const(ATo)) {
        const quint32 address = QHostAddress(to).toIPv4Address();
        if (address >> 24 == 0)
            AsError = QStringLiteral("--to: %1 is no module's address (0.0.0.0/8 stands for this host's own network)").arg(to);
        else if (address >> 24 == 127)
            AsError = QStringLiteral("--to: %1 is a loopback address: the search would not leave this host").arg(to);
        else if (address >= 0xE0000000u && address != 0xFFFFFFFFu)
            AsError = QStringLiteral("--to: %1 is a multicast or reserved address, which no module holds").arg(to);
        else if (QNetworkInterface::allAddresses().contains(QHostAddress(to)))
            AsError = QStringLiteral("--to: %1 is this host's own address: the search would not leave this host").arg(to);
        else if (const QString subnet = LocalSubnetNamedBy(to); !subnet.isEmpty())
            AsError = QStringLiteral("--to: %1 is the network address of the local subnet %2, which no module holds "
                                     "(give a module's address or the subnet's broadcast address)")
                          .arg(to, subnet);
        // The loop stops at the first bad address, so only that one is named. If every address
        // passes, AsError stays empty.
        if (!AsError.isEmpty())
            return false;
    }
    return true;
}

// The help block for --to, spliced into SharedOptionsHelp between the Search and Options sections.
// Its trailing newline, together with the newline that opens the next literal, leaves one blank
// line before "Options:".
QString SearchToHelp()
{
    return QStringLiteral(R"(  --to ADDR              Send the search word to ADDR instead of the broadcast: a module's
                         address, or a subnet's broadcast address (such as 10.1.2.255),
                         also beyond a router. It goes out from the local address whose
                         subnet holds ADDR, else from every local address (the routes decide).
                         May be given more than once, or with addresses separated by commas.
                         An address no module holds is bad usage: 0.0.0.0/8, a loopback
                         address, this host's own address, a multicast or reserved address
                         (224.0.0.0 to 255.255.255.254), the network address of a local
                         subnet (10.1.2.0 of 10.1.2.0/24), or an empty --to.
)");
}

bool UnescapeCliText(const QString &AsText, QString &AsResult)
{
    QString result;
    result.reserve(AsText.size());
    // Each character is appended unchanged unless it is a backslash. The escape branch then reads
    // the next character, and for \x also the two after it.
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        if (c != QLatin1Char('\\')) {
            result += c;
            continue;
        }
        // A backslash at the end of the text has nothing to escape. Example: "AT\" fails.
        if (++i >= AsText.size())
            return false;
        // unicode() lets the switch compare against plain character literals. Any letter not
        // listed falls to the default and fails, so "\a" is rejected rather than passed through.
        switch (AsText.at(i).unicode()) {
        case 'r':
            result += QLatin1Char('\r');
            break;
        case 'n':
            result += QLatin1Char('\n');
            break;
        case 't':
            result += QLatin1Char('\t');
            break;
        case '\\':
            result += QLatin1Char('\\');
            break;
        // \xHH yields one character with code 0 to 255. Example: "AT\x0D" becomes 'A', 'T',
        // U+000D.
        case 'x': {
            QByteArray byte;
            try {
                // mid(i + 1, 2) takes at most the two characters after the 'x', so "\x4" near the
                // end of the text gives just "4". A conversion error is caught and leaves byte
                // empty.
                byte = HexToBytes(AsText.mid(i + 1, 2));
            } catch (const EConvertError &) {
            }
            // Exactly one byte must come out of the two characters. An empty result (bad digits or
            // too short) fails the whole text.
            if (byte.size() != 1)
                return false;
            // One character of the 8-bit code page: the byte itself on the serial line.
            result += QChar(char16_t(uchar(byte.at(0))));
            // Skips the two hex digits. The loop's ++i then moves past the second digit to the
            // next unread character.
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    // The result is assigned only after the whole text has been read, so a failure anywhere leaves
    // AsResult as the caller had it.
    AsResult = result;
    return true;
}

namespace {

// One command of orvctl as its help describes it.
struct TrCommandHelp
{
    // The command word, compared exactly by FindCommandHelp and listed by CliCommandNames.
    const char *sName;
    const char *sSynopsis; // after "orvctl "
    const char *sSummary;  // the main help's line
    // Per-command help body, printed after the synopsis and followed by the shared sections. It is
    // nullptr for fwup, whose help CliHelpText builds with FwUpHelpText before sDetails would be
    // read.
    const char *sDetails;
};

// The sections that the commands reaching modules by search or serial line share.
QString SharedOptionsHelp()
{
    // Help sections common to the module commands, appended to each command's own help and to the
    // main help. It is built from two raw literals with SearchToHelp spliced between them.
    return QStringLiteral(R"(Target (get, set, send, export, apply):
  --ip IP                The module whose search reply names IP. A search runs first; there
                         is no addressing without a search reply. get, set, export and apply:
                         repeat it to name several modules, in the order wanted.
  --mac MAC              The module whose search reply names MAC (12 hexadecimal digits, any
                         letter case, ':' or '-' between the bytes allowed); repeatable as --ip.
  --all                  get, set, export, apply: every module the search finds.
  --match REGEX          --all: only the modules whose name or MAC REGEX matches (a match
                         anywhere in it; anchor with ^ and $).
  --serial PORT          The module on the serial port PORT (a name under /dev, or a path).
                         The module must be in its configuration state: send "+++" with
                         --no-cr, then "a" with --no-cr, to enter it.
  --baud N               Baud rate (default 115200).
  --parity P             None, Odd, Even, Mark or Space (default None).
  --data-bits B          5, 6, 7, 8 or _5, _6, _7, _8 (default 8).
  --stop-bits S          1, 1.5, 2 or _1, _1_5, _2 (default 1).
  --flow F               NFC (none) or FC (RTS/CTS) (default NFC).

Check and proof (set, apply):
  --check                Read the commands first and print per module what would change,
                         MODULE<TAB>MAC<TAB>WORD: OLD -> NEW (MODULE<TAB>MAC<TAB>unchanged
                         when nothing would); write nothing. With --json the output of the
                         command, each module with "changed" true or false.
  --verify               After writing, read the written commands back: a module whose
                         values differ fails, naming the command and both values. With
                         --json each command also has "read_back" and "verified".
  --verify-wait-s N      When the file restarts the modules (a line AT+Z), the read-back
                         waits up to N seconds for each to answer again (default 30).
  --only-changed         apply FILE: see apply.

Many modules (get, set, export, apply):
  With --all, or --ip or --mac given more than once, get, set and export report every module
  as apply does: one entry per module, in the order given (text: MODULE<TAB>MAC<TAB> before
  each line; --json: an array of objects with "module", "mac", "name", "ok" and "commands", an
  array of {"word", "status", "values"} for get and export, of apply --sheet's commands for
  set). A module named that did not answer the search has "error" and fails alone (exit 1).
  The --file of export then names a folder: each module wholly read gets its file there, named
  by its MAC (MAC.txt; "file" in the JSON, null when none was written).
  --parallel N           At most N modules are read or written at the same time (1 to 4096,
                         default 64); each module keeps its own pacing ([AT] SendOrdersDelayMs
                         after each of its packets), and no module waits for another's pause.
                         1: one module after the other. The output keeps the order in which
                         the modules were given (the search's, the sheet's, the options'),
                         whatever order they finish in. SIGINT, SIGTERM or SIGHUP during get,
                         set, export or apply over many modules starts no further module, ends
                         the running ones and reports every module (one not done:
                         "interrupted: not read", "not written" or "not read back"); exit
                         status 130.

Search (search, --ip, --mac, --all, --sheet):
  --word W               Search word (default: [Search] Word of Cfg.ini).
  --port P               Search port (default: [Search] Port of Cfg.ini, else 48899).
  --wait-ms N            Time for search replies (default 500). With --ip or --mac the wait
                         ends as soon as the module has answered.
  --local ADDR           Search and talk through the local IPv4 address ADDR only (default:
                         through every local address).
)") + SearchToHelp() + QStringLiteral(R"(
Options:
  --timeout-ms N         Time for replies (default 2000): get: after the last packet, ending
                         early once every command has its reply; set: after each save
                         command; send: after the text; apply: after the last packet, ending
                         early once every save command has its reply.
  --quiet-ms N           send: end once the line has been quiet for N ms after a reply
                         (default 300).
  --no-cr                send: send TEXT exactly as given (for "+++" and "a").
  --json                 JSON output. get, export: one object mapping each word to
                         {"status": STATUS, "values": [...]}, in the order the words were
                         given (the catalogue's when none was); set: each word to
                         {"status": STATUS}; send: {"lines": [...]}.
  --file FILE            export: the parameter file to write (over many modules: the folder
                         of their files).
  --log                  Print the transport's log to stderr: each entry's head line
                         (kind, source, time) and its message.
  --cfg PATH             Settings file (default: Cfg.ini beside orvctl). It is only read:
                         orvctl never writes it.
  --catalogue PATH       Command catalogue (default: VozIzed.db in the working directory).
  -h, --help             This help.

Statuses: osSuccess (the reply was decoded), osFailure (the module's reply reports a
failure), osWaitResult (no reply within the time-out), osUnExecuted (not sent).

Module texts (names, values, replies) are printed as plain text: control characters are
written as \xHH and a backslash as \\.

Exit status: 0 when every exchange succeeded; 1 when any failed or got no reply in time, a
search found no module, the target was not found or could not be opened, or a word is not in
the catalogue, no serial port was found, or a parameter file could not be read or written
or holds a character that cannot be sent, a module of a sheet was not found, or (with --verify) a module did not keep a value written;
2 for bad usage, a sheet that cannot be read or that --sheet refuses included; 130 when apply,
or get, set or export over many modules, was interrupted.

Values are sent inside AT commands as written: set, apply FILE and --sheet refuse, before
anything is sent, a value holding a character other than printable ASCII (a letter with an
accent, a CR or LF), naming it as U+XXXX; a sheet must be UTF-8 text.
)");
}

// The order of this table is the order of the main help's command list and of CliCommandNames.
// Adding a command here makes "help NAME" accepted and lists it. ParseCliArgs still maps command
// words to ccXxx values separately.
const TrCommandHelp CommandHelps[] = {
    {"search", "search [OPTIONS]", "List the modules that answer a network search.",
     R"(Broadcast the search word from every local IPv4 address and list the modules that answer
within --wait-ms: one line per module with IP, name, MAC, version, local address and binding
index, separated by tabs; with --json one array of objects with the keys "ip", "name", "mac",
"version", "local" and "binding". Modules that share an address (a batch fresh from the
factory) are each listed, with a further field "shared with MAC,..." (with --json the key
"shared_with", an array of the other MACs). A module whose MAC or address another sender also
names (a copy of its MAC, a stranger that claims its address) gets a field "also from
ADDR:PORT,..." (key "also_from", an array of the other senders); one whose replies come from an
address other than the one it names gets "sent from ADDR" (key "sent_from"). set, apply and
--sheet write to none of these, and fwup --all upgrades none that share an address or that
another sender names: such a module fails before anything is sent to it, naming both MACs or
both senders (fwup --all then upgrades no module: exit 1); its commands' status is
"refused", with --json its "error" says why. Before a write the search waits its whole
--wait-ms, so that a module that answers late is known too; a search sent with --to (or to a
sheet's addresses) then also goes to the broadcast, since a datagram to a shared address
reaches only one of the modules that hold it.)"},
    {"get", "get TARGET [WORD...] [OPTIONS]", "Read commands of one module or many.",
     R"(Read the named commands (default: every catalogue command that has parameters). AT+E=ON
switches the module's echo on, then the queries go out in packets of [AT] MaxSendOrdersCount
commands (its low 16 bits; 0: all in one packet), each followed by a pause of
[AT] SendOrdersDelayMs (Cfg.ini). Prints WORD=VALUES<TAB>STATUS per command; with --json one
object mapping each word to {"status": STATUS, "values": [...]}. A reply with another count of
values than the catalogue gives the command fails it (osFailure). Over many modules see "Many
modules".)"},
    {"set", "set TARGET WORD=VALUES... [OPTIONS]", "Write commands of one module or many.",
     R"(Write each command as the save command AT+WORD=VALUES (VALUES: all values of the command,
separated by commas), one after the other, each waiting for its reply. AT+E=ON goes first,
since replies are matched by the module's echo. A word given twice is bad usage, and so is a
command given another number of values than the catalogue lists parameters for it (counted
by position: "ON,30," is three values, the last empty; "" is one empty value; an empty VALUES
none). Prints WORD<TAB>STATUS per command.

set writes only the commands whose values differ from the module's (it reads them first):
WORD<TAB>unchanged for the others; with --json each word also has "changed", "before" (the
values read) and "value" (the text written). Over many modules it reports as apply --sheet does
(see "Many modules").)"},
    {"send", "send TARGET TEXT [OPTIONS]", "Send a text to one module and print what comes back.",
     R"(Send TEXT and print the lines received until the time-out or the quiet time. TEXT may hold
the escapes \r \n \t \\ and \xHH. A CR is appended unless TEXT ends with CR or CR LF, or --no-cr
is given.)"},
    {"ports", "ports [--json]", "List the serial ports.",
     R"(List the serial ports: name, description, maker and serial number, separated by tabs; with
--json one array of objects with the keys "name", "path", "description", "maker" and "serial".)"},
    {"export", "export TARGET [WORD...] --file FILE [OPTIONS]", "Save commands of one module (or many) as parameter files.",
     R"(Read the commands as get does (and print what get prints), then write them to FILE as a
parameter file: one save command AT+WORD=VALUES per line, UTF-16 LE with a byte-order mark,
CR LF after each line, in the catalogue's order; the same bytes as the window's export of the
same values. FILE is written only when every command was read. Over many modules (--all, or
--ip or --mac repeated) FILE is a folder: each module wholly read gets its file MAC.txt there.)"},
    {"apply", "apply FILE TARGET [OPTIONS]\n       orvctl apply --sheet FILE.csv [OPTIONS]",
     "Send a parameter file, or per-module values of a sheet, to modules.",
     R"(Send the lines of the parameter file FILE as the window's import does: in packets of at
most [AT] MaxSendBufLen characters, each followed by a pause of [AT] SendOrdersDelayMs. AT+E=ON
goes first. Blank or whitespace-only lines at the end of the file are not sent (those between
commands are). Every line AT+WORD=VALUES is a save command that must be answered with OK; other
lines are sent and not judged. A save line whose values the catalogue's command does not take
(as for set) is bad usage, named by its line, and nothing is sent; a word the catalogue does not
know goes as written. A word written twice is judged by its last value (--verify,
--only-changed). Prints MODULE<TAB>MAC<TAB>WORD<TAB>STATUS per save command
(MODULE: the IP, or the serial port); with --json one array with an object per module with the
keys "module", "mac", "name", "ok" and "commands" (an array of {"word": WORD, "status":
STATUS}). A save command that switches the echo off leaves the ones after it without a matched
reply. With --only-changed the modules are read first and a save command whose values a module
already holds is not sent to it (nor, when none is to be sent, the file's other lines); one whose
read gets no answer is not sent either, and the module fails with "not read" (set and apply
--sheet alike).

apply --sheet FILE.csv writes per-module values from a CSV sheet. Its first line is "mac" or
"ip", then one command word per column; every further line is one module (its MAC: found by the
search; or its IP address: the search goes to that address unless --to is given) and each cell
the command's whole value text, values separated by commas (the CSV quotes such a cell); an
empty cell leaves the command alone. The sheet is checked whole before anything is sent: a bad
MAC or IP, a word not in the catalogue or a cell with the wrong count of values is bad usage,
named by line and column. Each module is read first and only the commands whose values differ
are written, with the pacing of apply. A module of the sheet that is not found fails its line
only. Prints MODULE<TAB>MAC<TAB>WORD<TAB>STATUS per command (STATUS "unchanged" for one not
written); with --json the array of apply, each module also with "line" and "changed", each
command with "before" (the values read), "value" (the text to write) and "changed".)"},
    {"fwup", "fwup MODULES --file PATH [OPTIONS]", "Load a firmware file into one module or a campaign of many.",
     nullptr},
};

// Linear search by exact, case-sensitive name. Returns a pointer into the static table, which
// stays valid for the program's life, or nullptr for an unknown name.
const TrCommandHelp *FindCommandHelp(const QString &AsCommand)
{
    for (const TrCommandHelp &help : CommandHelps) {
        if (AsCommand == QLatin1String(help.sName))
            return &help;
    }
    return nullptr;
}

// Help for fwup, built apart from the table because it carries its own option list and three
// filled-in values. %1 is the image size limit in bytes and %2 is that limit in whole MiB by
// integer division. %3 appears twice, and one arg() call fills both places.
QString FwUpHelpText()
{
    return QStringLiteral(R"(Usage: orvctl fwup --mac MAC --ip IP --file PATH [OPTIONS]
       orvctl fwup --module MAC,IP [--module MAC,IP ...] --file PATH [OPTIONS]
       orvctl fwup --modules FILE --file PATH [OPTIONS]
       orvctl fwup --all [--match TEXT] --file PATH [OPTIONS]

Loads a firmware file into modules: sends each module the upgrade-mode request, answers its
BOOTP request (checking its MAC and the file's 4-byte firmware tag) and serves the file without
its first four bytes by TFTP. The image (the file after its tag) may hold at most %1 bytes
(%2 MiB). Needs UDP ports 9, 67 and 69: root, or membership in the group %3, whose members
may run the bind helper (sudo usermod -aG %3 USER, then log in again).

Modules (one way):
  --mac MAC, --ip IP     One module (12 hexadecimal digits; ":" and "-" are allowed between bytes).
  --module MAC,IP        One module of several; repeat the option.
  --modules FILE         The modules listed in FILE: what "orvctl search --json" or "orvctl fwup
                         --json" prints (an array, or one module's object), or CSV: one MAC,IP line per module, or a table whose
                         first line names its columns, "mac" and "ip" among them (a --report
                         file is one); # comment lines allowed. A first line that is neither
                         such a header nor a module is bad usage, named by its line.
  --failed-only          --modules: only the modules whose "result" in FILE (a report or the
                         JSON of orvctl fwup) is not success or already current: the failures
                         of a campaign tried again with one command.
  --all                  Every module that answers a search (word and port of Cfg.ini). One
                         that shares its address, or whose MAC or address another sender
                         names too, cannot be told apart: it is named, and nothing is
                         upgraded (exit 1).
  --match TEXT           --all: only the modules whose IP, name, MAC or version contains TEXT
                         (any letter case).
  --search-ms N          --all: time for search replies (default 1000).
A module listed twice, two modules with one address, or no module at all is bad usage.

Options:
  --file PATH            The firmware file (its first four bytes are the firmware tag).
  --parallel N           At most N modules (1 to 64, default 8) between the upgrade-mode
                         request and the end of their transfer; the others wait their turn in
                         the order listed.
  --wait-s S             How long each step waits for the module (default 30).
  --retries N            A module that failed starts again from the upgrade-mode request, up
                         to N more times (default 0), after the modules still waiting.
  --verify               After a transfer, search until the module answers again with its MAC
                         and report the version it then gives.
  --verify-wait-s S      --verify: how long to search (default 90).
  --expect-version TEXT  --verify: another version fails the module.
  --allow-same-version   --verify without --expect-version: a module that answers with the
                         version it had before passes (a re-flash of the same version). Without
                         it such a module fails: it did not take the image, or booted the old
                         one; a module whose version before is unknown fails too.
  --skip-version TEXT    A module that answers the search before the first module with
                         version TEXT is left alone and reported "already current"; what a
                         list says never skips a module.
The version before is what the module answers to a search before the first module (--verify,
--skip-version); the list's version (the "version" of a search's JSON, of a report) is used
only for a module that does not answer it.
  --local IP             The local address that serves the upgrade (default: the local address
                         on the module's subnet).
  --binding N            The binding (position of the local address, from 0) through which the
                         upgrade-mode request is sent; -1 sends it through every binding
                         (default: the binding of the local address).
  --no-mac-check         Answer a BOOTP request whatever MAC it carries (one module only: with
                         several, a module could take the address meant for another). The
                         first MAC answered takes the upgrade; when it is not the module's,
                         the module fails with outcome "another MAC took the image", the note
                         and "taken_by" name that MAC; requests for another firmware tag are left
                         alone until the wait ends, which names their tags.
  --json                 Print the results as JSON: one object per module with "mac", "ip",
                         "local", "result" (success, failure, interrupted, not started or
                         already current), "step" (1 to 3, 4 for the verification), "note",
                         "bytes", "seconds", "attempts", with --verify "version" (found by the
                         proof); then "version_before" (null when unknown), "outcome" (what
                         became of the module: upgraded, took the image, took the image, did
                         not come back, took the image, wrong version, left in upgrade mode,
                         another MAC took the image, interrupted during the transfer: state
                         unknown (a transfer cut by an interruption: the module may keep its
                         old firmware, wait in upgrade mode or restart; search for it), never
                         reached, not started or already current), "started" and "ended" (UTC,
                         ISO 8601, null when it never came), the firmware's "file" (name),
                         "sha256" (of the whole file) and "tag", and "taken_by" (the MAC that
                         took the image, null when none did). An array unless
                         the module was given with --mac and --ip.
  --report FILE          Write the same results as CSV to FILE, the same columns in the same
                         order. It is written whatever ends the run (signals included).
  --log                  Print the upgrade server's log on stderr.

Progress goes to stderr: on a terminal one line per module in flight, redrawn in place, and a
summary line; otherwise one line per event (a step's wait, its end with its note, each quarter
of the transfer, the verified version).

Everything the campaign needs (ports 9, 67 and 69, and the search port for --verify or
--skip-version) is checked before the first module is touched: when one is taken, no module is
touched, every module is reported not started with the cause, and the exit status is 1.

SIGINT, SIGTERM or SIGHUP stops starting modules, ends the running transfers and reports every
module; further signals during that shutdown do not keep the report from being written.

Exit status: 0 when every module took its image (and answered with it, with --verify) or was
already current; 1 when any did not; 2 for bad usage; 130 when interrupted.
)")
        .arg(TDevFwUp::MaxImageBytes)
        .arg(TDevFwUp::MaxImageBytes / (1024 * 1024))
        .arg(TPrivBind::GroupName());
}

} // namespace

// With an empty AsCommand, returns the main help. With a known command, returns its synopsis,
// details and the shared sections. With an unknown command, returns an empty string that the
// caller can test.
QString CliHelpText(const QString &AsCommand)
{
    if (!AsCommand.isEmpty()) {
        const TrCommandHelp *help = FindCommandHelp(AsCommand);
        // Looking the command up first means fwup must stay in CommandHelps even though its
        // details are not used.
        if (!help)
            return QString();
        // fwup returns before help->sDetails is read, which matters because that field is nullptr
        // for fwup.
        if (AsCommand == QLatin1String("fwup"))
            return FwUpHelpText();
        return QStringLiteral("Usage: orvctl %1\n\n%2\n\n%3")
            .arg(QLatin1String(help->sSynopsis), QString::fromUtf8(help->sDetails), SharedOptionsHelp());
    }
    // One line per command: two spaces, the name padded to 9 columns, then the summary. Example: "
    // get      Read commands of one module or many.". A name longer than 9 characters is not cut,
    // it only pushes the summary right.
    QString commands;
    for (const TrCommandHelp &help : CommandHelps)
        commands += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(help.sName).leftJustified(9)).arg(QLatin1String(help.sSummary));
    return QStringLiteral(R"(Usage: orvctl COMMAND [TARGET] [ARGUMENTS] [OPTIONS]

Reads and writes the parameters of serial-to-Ethernet modules with AT commands, over the
network (UDP) or a serial line, with the commands of the catalogue VozIzed.db, and loads
firmware into them.

Commands:
%1
"orvctl help COMMAND" or "orvctl COMMAND --help" describes a command.
  --version              The version of orvctl.

%2)")
        .arg(commands, SharedOptionsHelp());
}

// All command words of the table in its order, fwup included. ParseCliArgs uses the list to check
// the word after "help".
QStringList CliCommandNames()
{
    QStringList names;
    for (const TrCommandHelp &help : CommandHelps)
        names << QLatin1String(help.sName);
    return names;
}

// Returns cpHelp with AOptions.sHelpCommand set, cpUsageError with AsError set, or cpRun with
// AOptions filled. Fields are written as each stage passes, so after an error AOptions may be
// partly filled and should not be used.
TCliParseResult ParseCliArgs(const QStringList &AArgs, TrCliOptions &AOptions, QString &AsError)
{
    // Every option is declared without a description, because the help texts in this file are
    // written by hand rather than generated by the parser.
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption ip(QStringLiteral("ip"), QString(), QStringLiteral("IP"));
    const QCommandLineOption mac(QStringLiteral("mac"), QString(), QStringLiteral("MAC"));
    const QCommandLineOption serial(QStringLiteral("serial"), QString(), QStringLiteral("PORT"));
    const QCommandLineOption baud(QStringLiteral("baud"), QString(), QStringLiteral("N"));
    const QCommandLineOption parity(QStringLiteral("parity"), QString(), QStringLiteral("P"));
    const QCommandLineOption dataBits(QStringLiteral("data-bits"), QString(), QStringLiteral("B"));
    const QCommandLineOption stopBits(QStringLiteral("stop-bits"), QString(), QStringLiteral("S"));
    const QCommandLineOption flow(QStringLiteral("flow"), QString(), QStringLiteral("F"));
    const QCommandLineOption word(QStringLiteral("word"), QString(), QStringLiteral("W"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("P"));
    const QCommandLineOption waitMs(QStringLiteral("wait-ms"), QString(), QStringLiteral("N"));
    const QCommandLineOption timeoutMs(QStringLiteral("timeout-ms"), QString(), QStringLiteral("N"));
    const QCommandLineOption quietMs(QStringLiteral("quiet-ms"), QString(), QStringLiteral("N"));
    const QCommandLineOption noCr(QStringLiteral("no-cr"), QString());
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption log(QStringLiteral("log"), QString());
    const QCommandLineOption cfg(QStringLiteral("cfg"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption catalogue(QStringLiteral("catalogue"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption all(QStringLiteral("all"), QString());
    const QCommandLineOption match(QStringLiteral("match"), QString(), QStringLiteral("REGEX"));
    const QCommandLineOption local(QStringLiteral("local"), QString(), QStringLiteral("ADDR"));
    const QCommandLineOption file(QStringLiteral("file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption to = SearchToOption();
    const QCommandLineOption sheet(QStringLiteral("sheet"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption check(QStringLiteral("check"), QString());
    const QCommandLineOption verify(QStringLiteral("verify"), QString());
    const QCommandLineOption verifyWaitS(QStringLiteral("verify-wait-s"), QString(), QStringLiteral("N"));
    const QCommandLineOption onlyChanged(QStringLiteral("only-changed"), QString());
    const QCommandLineOption parallel(QStringLiteral("parallel"), QString(), QStringLiteral("N"));
    // Only options registered here are accepted; parse() treats any other option as an error.
    parser.addOptions({help, ip, mac, serial, baud, parity, dataBits, stopBits, flow, word, port, waitMs,
                       timeoutMs, quietMs, noCr, json, log, cfg, catalogue, all, match, local, file, to, sheet,
                       check, verify, verifyWaitS, onlyChanged, parallel});

    // Each usage error goes through this lambda so that the message and the cpUsageError result
    // stay together in one return.
    const auto bad = [&](const QString &AsWhy) {
        AsError = AsWhy;
        return cpUsageError;
    };
    // Rejects unknown options and options missing their value before anything else is looked at.
    if (!parser.parse(AArgs))
        return bad(parser.errorText());
    // Positional words in order. The first is the command, the rest are its arguments, or the
    // topic after "help".
    QStringList args = parser.positionalArguments();
    // "orvctl help [COMMAND]" and "orvctl [COMMAND] --help" print the same text.
    const bool helpCommand = !args.isEmpty() && args.first() == QLatin1String("help");
    // Help is handled before every other check. "orvctl set --baud x --help" therefore prints the
    // set help instead of reporting the bad baud value.
    if (parser.isSet(help) || helpCommand) {
        if (helpCommand)
            args.removeFirst();
        // The limit of one topic applies only to the "help" word. With --help the first positional
        // word is the topic and the rest are ignored, so "get WORD --help" shows get's help.
        if (args.size() > 1 && helpCommand)
            return bad(QStringLiteral("help: give at most one command"));
        // value(0) is empty when no topic was given, which makes CliHelpText return the main help.
        AOptions.sHelpCommand = args.value(0);
        // The topic is checked against the table here, so CliHelpText's empty result for an
        // unknown name is not reached from this path.
        if (!AOptions.sHelpCommand.isEmpty() && !CliCommandNames().contains(AOptions.sHelpCommand))
            return bad(QStringLiteral("unknown command \"%1\"").arg(AOptions.sHelpCommand));
        return cpHelp;
    }
    // Several modules may be named, each with its own --ip or --mac.
    if (const QString twice = RepeatedOption(parser, {to.names().constFirst(), ip.names().constFirst(),
                                                      mac.names().constFirst()});
        !twice.isEmpty())
        return bad(QStringLiteral("--%1 given more than once").arg(twice));

    // This check comes after help handling, so a bare "orvctl --help" is not an error.
    if (args.isEmpty())
        return bad(QStringLiteral("no command given"));
    // takeFirst leaves args holding only the command's own arguments, which the switch at the end
    // checks.
    const QString command = args.takeFirst();
    if (command == QLatin1String("search"))
        AOptions.Command = ccSearch;
    else if (command == QLatin1String("get"))
        AOptions.Command = ccGet;
    else if (command == QLatin1String("set"))
        AOptions.Command = ccSet;
    else if (command == QLatin1String("send"))
        AOptions.Command = ccSend;
    else if (command == QLatin1String("ports"))
        AOptions.Command = ccPorts;
    else if (command == QLatin1String("export"))
        AOptions.Command = ccExport;
    else if (command == QLatin1String("apply"))
        AOptions.Command = ccApply;
    else
        return bad(QStringLiteral("unknown command \"%1\"").arg(command));

    // The target.
    const int targets = int(parser.isSet(ip)) + int(parser.isSet(mac)) + int(parser.isSet(serial)) +
                        int(parser.isSet(all)) + int(parser.isSet(sheet));
    // search and ports work without a module and may name none. Every other command needs exactly
    // one kind of target.
    const bool targetless = AOptions.Command == ccSearch || AOptions.Command == ccPorts;
    if (targetless && targets > 0)
        return bad(QStringLiteral("%1 takes no target").arg(command));
    // targets counts kinds of target, not values: "--ip A --ip B" counts 1, "--ip A --mac M"
    // counts 2. The message lists only the kinds that the given command accepts.
    if (!targetless && targets != 1)
        return bad(AOptions.Command == ccApply  ? QStringLiteral("give one target: --ip, --mac, --serial, --all or --sheet")
                   : AOptions.Command == ccSend ? QStringLiteral("give one target: --ip, --mac or --serial")
                                                : QStringLiteral("give one target: --ip, --mac, --serial or --all"));
    // --all is counted as a target above, so here it only has to be refused for send, which talks
    // to a single module.
    if (parser.isSet(all)) {
        if (AOptions.Command == ccSend)
            return bad(QStringLiteral("--all applies only to get, set, export and apply"));
        AOptions.TargetKind = tkAll;
    } else if (parser.isSet(sheet)) {
        if (AOptions.Command != ccApply)
            return bad(QStringLiteral("--sheet applies only to apply"));
        AOptions.TargetKind = tkSheet;
    } else if (parser.isSet(ip) || parser.isSet(mac)) {
        // Only one of --ip and --mac can be set at this point, because the count above was exactly
        // 1.
        const bool byIp = parser.isSet(ip);
        AOptions.TargetKind = byIp ? tkIp : tkMac;
        const QString name = byIp ? QStringLiteral("ip") : QStringLiteral("mac");
        // values() returns every occurrence of the option. RepeatedOption exempted ip and mac so
        // that several modules can be named.
        const QStringList given = parser.values(byIp ? ip : mac);
        // send reaches exactly one module, so repeating --ip or --mac is refused for it alone.
        if (given.size() > 1 && AOptions.Command == ccSend)
            return bad(QStringLiteral("--%1 given more than once").arg(name));
        for (const QString &text : given) {
            // An IP is kept as typed once IsPlainIPv4Text accepts it. A MAC is replaced by what
            // PlainMacText returns. An empty result means the text was refused.
            const QString target = byIp ? (IsPlainIPv4Text(text) ? text : QString()) : PlainMacText(text);
            if (target.isEmpty())
                return bad(QStringLiteral("--%1: \"%2\" is no %3").arg(name, text,
                                                                      byIp ? QStringLiteral("IPv4 address") : QStringLiteral("MAC address")));
            // Which of two reports of one module counts would be a matter of order.
            if (AOptions.Targets.contains(target))
                return bad(QStringLiteral("--%1 %2 given twice").arg(name, text));
            // Targets keep the order they were given, which the multi-module output follows.
            AOptions.Targets << target;
        }
        // sTarget is the first target. It is the only one used when a single module is named.
        AOptions.sTarget = AOptions.Targets.constFirst();
    } else if (parser.isSet(serial)) {
        AOptions.TargetKind = tkSerial;
        AOptions.sTarget = parser.value(serial);
        // "--serial ''" parses as set but gives no port name.
        if (AOptions.sTarget.isEmpty())
            return bad(QStringLiteral("--serial: no port name"));
    }

    // Options that belong to one way of reaching a module, or to some commands only.
    const bool searches = AOptions.Command == ccSearch || AOptions.TargetKind == tkIp || AOptions.TargetKind == tkMac ||
                          AOptions.TargetKind == tkAll || AOptions.TargetKind == tkSheet;
    // Commands that write to modules. Only these may take --check and --verify.
    const bool writes = AOptions.Command == ccSet || AOptions.Command == ccApply;
    // Each row says whether an option is allowed for this command and target, and names where it
    // belongs for the error. The references point at the option objects above, which live until
    // the function returns.
    const struct
    {
        const QCommandLineOption &Option;
        bool bAllowed;
        const char *sWhere;
    } scopes[] = {
        {baud, AOptions.TargetKind == tkSerial, "--serial"},
        {parity, AOptions.TargetKind == tkSerial, "--serial"},
        {dataBits, AOptions.TargetKind == tkSerial, "--serial"},
        {stopBits, AOptions.TargetKind == tkSerial, "--serial"},
        {flow, AOptions.TargetKind == tkSerial, "--serial"},
        {word, searches, "a search"},
        {port, searches, "a search"},
        {waitMs, searches, "a search"},
        {local, searches, "a search"},
        {to, searches, "a search"},
        {check, writes, "set and apply"},
        {verify, writes, "set and apply"},
        {verifyWaitS, parser.isSet(verify), "--verify"},
        {onlyChanged, AOptions.Command == ccApply && AOptions.TargetKind != tkSheet, "apply FILE"},
        {timeoutMs, !targetless, "get, set, send, export and apply"},
        {parallel, !targetless && AOptions.Command != ccSend, "get, set, export and apply"},
        {quietMs, AOptions.Command == ccSend, "send"},
        {noCr, AOptions.Command == ccSend, "send"},
        {match, AOptions.TargetKind == tkAll, "--all"},
        {file, AOptions.Command == ccExport, "export"},
    };
    // The first option that is given and not allowed stops the parse. Example: "--baud 9600" with
    // --ip gives "--baud applies only to --serial".
    for (const auto &scope : scopes) {
        // names().constLast() is the long name, so an option with a short form is still named in
        // its long form.
        if (parser.isSet(scope.Option) && !scope.bAllowed)
            return bad(QStringLiteral("--%1 applies only to %2")
                           .arg(scope.Option.names().constLast(), QLatin1String(scope.sWhere)));
    }

    // The serial line, by the names the serial bar uses.
    AOptions.Line.sComName = ToAnsi(AOptions.sTarget);
    // Only the baud rate is given a default here. Parity, data bits, stop bits and flow keep the
    // values TrCliOptions already holds unless their options are given.
    AOptions.Line.BaudRate = 115200;
    // number is reused by every ParseNumber call below. Each call that succeeds overwrites it
    // before it is read.
    int64_t number = 0;
    if (parser.isSet(baud)) {
        // 1 to 2147483647, so the cast to uint32_t below cannot wrap.
        if (!ParseNumber(parser.value(baud), 1, std::numeric_limits<int32_t>::max(), number))
            return bad(QStringLiteral("--baud: \"%1\" is no baud rate").arg(parser.value(baud)));
        AOptions.Line.BaudRate = uint32_t(number);
    }
    if (parser.isSet(parity)) {
        // StrToParity returns a negative value for a name it does not know. A non-negative value
        // is used directly as the TParity enumerator.
        const int value = StrToParity(parser.value(parity));
        if (value < 0)
            return bad(QStringLiteral("--parity: None, Odd, Even, Mark or Space"));
        AOptions.Line.Parity = TParity(value);
    }
    if (parser.isSet(dataBits)) {
        // LineSettingName lets "8" and "_8" both reach StrToByteSize as "_8".
        const int value = StrToByteSize(LineSettingName(parser.value(dataBits)));
        if (value < 0)
            return bad(QStringLiteral("--data-bits: 5, 6, 7 or 8"));
        AOptions.Line.ByteSize = TByteSize(value);
    }
    if (parser.isSet(stopBits)) {
        // "1.5" and "_1_5" both reach StrToStopBits as "_1_5".
        const int value = StrToStopBits(LineSettingName(parser.value(stopBits)));
        if (value < 0)
            return bad(QStringLiteral("--stop-bits: 1, 1.5 or 2"));
        AOptions.Line.StopBits = TStopBits(value);
    }
    if (parser.isSet(flow)) {
        const QString text = parser.value(flow);
        // Only these two exact, case-sensitive spellings pass. "fc" or "RTS" is refused before
        // StrToFcType is called.
        if (text != QLatin1String("NFC") && text != QLatin1String("FC"))
            return bad(QStringLiteral("--flow: NFC or FC"));
        AOptions.Line.FcType = StrToFcType(text);
    }

    // The search.
    AOptions.bSearchWord = parser.isSet(word);
    // Empty when --word is absent. bSearchWord records presence, so an explicitly empty word can
    // be told apart from an absent one.
    AOptions.sSearchWord = parser.value(word);
    // A UDP port from 1 to 65535. Port 0 is refused.
    if (parser.isSet(port)) {
        if (!ParseNumber(parser.value(port), 1, 65535, number))
            return bad(QStringLiteral("--port: \"%1\" is no UDP port").arg(parser.value(port)));
        AOptions.iSearchPort = int32_t(number);
    }
    // The address is checked only when the option was given. An empty sLocal means "every local
    // address".
    AOptions.sLocal = parser.value(local);
    if (parser.isSet(local) && !IsPlainIPv4Text(AOptions.sLocal))
        return bad(QStringLiteral("--local: \"%1\" is no IPv4 address").arg(AOptions.sLocal));
    // TakeSearchTo writes AsError itself, so the result is returned directly rather than through
    // bad().
    if (!TakeSearchTo(parser, to, AOptions.SearchTo, AsError))
        return cpUsageError;
    AOptions.sMatch = parser.value(match);
    // The pattern is compiled only to test it. An empty --match compiles and so is accepted.
    if (parser.isSet(match) && !QRegularExpression(AOptions.sMatch).isValid())
        return bad(QStringLiteral("--match: \"%1\" is no regular expression: %2")
                       .arg(AOptions.sMatch, QRegularExpression(AOptions.sMatch).errorString()));
    // Binds each wait option to the field it fills, so one loop parses all three with the same
    // range and message.
    const struct
    {
        const QCommandLineOption &Option;
        int32_t &iValue;
    } waits[] = {{waitMs, AOptions.iWaitMs}, {timeoutMs, AOptions.iTimeoutMs}, {quietMs, AOptions.iQuietMs}};
    // Absent options leave the fields at the defaults TrCliOptions holds.
    for (const auto &wait : waits) {
        if (!parser.isSet(wait.Option))
            continue;
        // 0 to 3600000 ms. Example: "--timeout-ms 3600001" is refused, "--wait-ms 0" is accepted.
        if (!ParseNumber(parser.value(wait.Option), 0, MaxWaitMs, number))
            return bad(QStringLiteral("--%1: a time in milliseconds from 0 to %2")
                           .arg(wait.Option.names().constLast())
                           .arg(MaxWaitMs));
        // Writes through the reference in the table into AOptions. The cast is exact because the
        // value is at most MaxWaitMs.
        wait.iValue = int32_t(number);
    }

    // The upper bound is TrCliOptions::MaxParallel. The scope table has already refused --parallel
    // for search, ports and send.
    if (parser.isSet(parallel)) {
        if (!ParseNumber(parser.value(parallel), 1, TrCliOptions::MaxParallel, number))
            return bad(QStringLiteral("--parallel: a count of modules from 1 to %1").arg(TrCliOptions::MaxParallel));
        AOptions.iParallel = int32_t(number);
    }

    // Switches are copied after the scope table has refused them where they do not belong.
    AOptions.bCheck = parser.isSet(check);
    AOptions.bVerify = parser.isSet(verify);
    AOptions.bOnlyChanged = parser.isSet(onlyChanged);
    // --check only reads and prints, so combining it with options that act after or around a write
    // is a usage error.
    if (AOptions.bCheck && (AOptions.bVerify || AOptions.bOnlyChanged))
        return bad(QStringLiteral("--check writes nothing: it goes with neither --verify nor --only-changed"));
    if (parser.isSet(verifyWaitS)) {
        // 0 to 3600 seconds, the same one-hour limit expressed in seconds.
        if (!ParseNumber(parser.value(verifyWaitS), 0, MaxWaitMs / 1000, number))
            return bad(QStringLiteral("--verify-wait-s: a time in seconds from 0 to %1").arg(MaxWaitMs / 1000));
        AOptions.iVerifyWaitS = int32_t(number);
    }
    AOptions.bNoCr = parser.isSet(noCr);
    AOptions.bJson = parser.isSet(json);
    AOptions.bLog = parser.isSet(log);
    // Always assigned, so it is empty when --cfg is absent.
    AOptions.sCfgFile = parser.value(cfg);
    // Unlike --cfg, the catalogue path is overwritten only when given, so the default already in
    // AOptions survives.
    if (parser.isSet(catalogue))
        AOptions.sCatalogue = parser.value(catalogue);

    // The command's own arguments.
    switch (AOptions.Command) {
    // search and ports take no positional words. Their options were checked by the scope table.
    case ccSearch:
        if (!args.isEmpty())
            return bad(QStringLiteral("search takes no arguments"));
        break;
    case ccPorts:
        if (!args.isEmpty())
            return bad(QStringLiteral("ports takes no arguments"));
        break;
    case ccGet:
    case ccExport:
        // No words means every catalogue command with parameters, so an empty list is allowed. An
        // empty string, for example from an unset shell variable, is refused.
        for (const QString &arg : std::as_const(args)) {
            if (arg.isEmpty())
                return bad(QStringLiteral("%1: empty command word").arg(command));
        }
        AOptions.Words = args;
        AOptions.sFile = parser.value(file);
        // For get, --file is refused by the scope table, so sFile is empty there. export cannot
        // run without it.
        if (AOptions.Command == ccExport && AOptions.sFile.isEmpty())
            return bad(QStringLiteral("export: give the file to write with --file"));
        break;
    case ccApply:
        // With --sheet the file path comes from the option. Any positional word would be a second
        // source of values and is refused.
        if (AOptions.TargetKind == tkSheet) {
            if (!args.isEmpty())
                return bad(QStringLiteral("apply --sheet: the sheet names the values, give no parameter file"));
            AOptions.sFile = parser.value(sheet);
            if (AOptions.sFile.isEmpty())
                return bad(QStringLiteral("--sheet: no file name"));
            break;
        }
        // Exactly one non-empty positional word, the parameter file. Example: "apply a.txt b.txt"
        // is refused.
        if (args.size() != 1 || args.first().isEmpty())
            return bad(QStringLiteral("apply: give exactly one parameter file"));
        AOptions.sFile = args.first();
        break;
    case ccSet:
        // set with no WORD=VALUES would write nothing, so it is a usage error.
        if (args.isEmpty())
            return bad(QStringLiteral("set: give at least one WORD=VALUES"));
        for (const QString &arg : std::as_const(args)) {
            // The first '=' splits word from values, so later '=' belong to the values. Example:
            // "X=a=b" has word "X" and values "a=b".
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            // Refuses both a missing '=' (-1) and an empty word (0), as in "=5".
            if (eq <= 0)
                return bad(QStringLiteral("set: \"%1\" is not WORD=VALUES").arg(arg));
            // FindUnsendable scans the whole argument, word included. The first character outside
            // printable ASCII stops the parse and is named by the result's sName().
            if (const TrUnsendable unsendable = FindUnsendable(arg))
                return bad(QStringLiteral("set: %1 holds %2, which cannot be sent to a module as written "
                                          "(printable ASCII only)")
                               .arg(arg.left(eq), unsendable.sName()));
            // Which of two values the module keeps would be a matter of order: neither is written.
            const QString cmdWord = arg.left(eq);
            // Words are compared case-insensitively, so "BAUD=1" and "baud=2" count as the same
            // command given twice.
            if (std::any_of(AOptions.Saves.cbegin(), AOptions.Saves.cend(), [&](const auto &ASave) {
                    return ASave.first.compare(cmdWord, Qt::CaseInsensitive) == 0;
                }))
                return bad(QStringLiteral("set: %1 is given twice").arg(cmdWord));
            // Stores the word and everything after the '='. "W=" stores an empty values text, kept
            // apart from a missing '='.
            AOptions.Saves.append({cmdWord, arg.mid(eq + 1)});
        }
        break;
    case ccSend:
        // The whole text must be one shell word. Several unquoted words arrive as several
        // arguments and are refused.
        if (args.size() != 1)
            return bad(QStringLiteral("send: give exactly one TEXT (quote it)"));
        // The argument is quoted in the message as typed, before unescaping.
        if (!UnescapeCliText(args.first(), AOptions.sText))
            return bad(QStringLiteral("send: bad escape in \"%1\" (\\r \\n \\t \\\\ \\xHH)").arg(args.first()));
        // A CR is added unless the text already ends with CR or with CR LF. Example: "AT" becomes
        // "AT\r". A text ending in a bare LF still gets a CR, giving "...\n\r". --no-cr keeps
        // "+++" exactly as typed.
        if (!AOptions.bNoCr && !AOptions.sText.endsWith(QLatin1Char('\r')) &&
            !AOptions.sText.endsWith(QLatin1String("\r\n")))
            AOptions.sText += QLatin1Char('\r');
        break;
    }
    // Reached only when every stage has passed, with AOptions fully filled for the chosen command.
    return cpRun;
}
