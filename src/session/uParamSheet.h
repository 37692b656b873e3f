#pragma once
// A parameter sheet: per-module values of several commands in one CSV table, as a spreadsheet
// saves it. The first line is the header: "mac" or "ip", then one command word per column; each
// further line is one module, named by its MAC or its IP address, and the values of those
// commands. A cell holds a command's whole value text, the values separated by commas (the CSV
// quotes such a cell); an empty cell leaves that command alone.
//
// The whole sheet is checked before anything is sent: a bad line is refused with its line and
// column, so that a typing error never reaches half of the modules.

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <stdexcept>

class TQueryOrder;

// A sheet that cannot be read or is not well formed; the message names the line and column.
class ESheetError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum TSheetKey : uint8_t { skMac, skIp };

// One non-empty cell: the command word as the catalogue spells it and the value text to write.
struct TrSheetCell
{
    QString sWord;
    QString sValues;
};

// One module of the sheet.
struct TrSheetRow
{
    int iLine = 0;
    // The MAC (12 upper-case hexadecimal digits) or the IPv4 address.
    QString sKey;
    QVector<TrSheetCell> Cells;
};

struct TrParamSheet
{
    TSheetKey Key = skMac;
    QVector<TrSheetRow> Rows;
};

// The number of values the command AsWord takes, with the word as the catalogue spells it in
// AsCanonical; -1 when the catalogue has no such command.
using TSheetCmdLookup = std::function<int(const QString &AsWord, QString &AsCanonical)>;

// The values of a value text as typed (in a sheet, a file, on the command line), by position as a
// module's reply is split (SplitValues); the empty text gives none.
QStringList ValueFields(const QString &AsValues);

// Why the value text AsValues cannot be written to the command AQuery of the catalogue: the
// number of its values (ValueFields) is not the number of the command's parameters. Names the
// word, the parameters and the values given. Empty when the count is right, and for a command
// the catalogue gives no parameters for (what it takes is not known).
QString ValueCountRefusal(const TQueryOrder &AQuery, const QString &AsValues);

// The first save line of ALines (a parameter file, the import box) whose values the catalogue's
// command does not take (ValueCountRefusal): its number, counting from 1, and why; iLine 0 when
// every line can go. ALookup finds a word's command in the catalogue; a word it does not find
// goes as it stands (the module judges it), and so does every line that is no save command.
struct TrMiscountedLine
{
    int iLine = 0;
    QString sWhy;
};
using TCatalogueLookup = std::function<const TQueryOrder *(const QString &AsWord)>;
TrMiscountedLine FindMiscountedLine(const QStringList &ALines, const TCatalogueLookup &ALookup);

// Whether two lists of values are the same setting: equal field by field once a field's
// enclosing double quotes are taken off (a value written "Lab 7" reads back as Lab 7 or as
// "Lab 7", depending on the module).
bool SameValues(const QStringList &AA, const QStringList &AB);

// The records of a CSV text (RFC 4180: fields in double quotes may hold commas, line breaks and
// doubled quotes; lines end in CR LF, LF or CR), each with the line it starts on. Blank lines
// give no record. Throws ESheetError for an unclosed quote or text after a closing quote.
struct TrCsvRecord
{
    int iLine = 0;
    QStringList Fields;
};
QVector<TrCsvRecord> ParseCsv(const QString &AsText);

// Checks and converts the sheet's text; ALookup names the catalogue's commands. Throws
// ESheetError, also for a value that cannot be sent to a module as written (FindUnsendable),
// naming the character.
TrParamSheet ParseParamSheet(const QString &AsText, const TSheetCmdLookup &ALookup);

// The text of a sheet file: UTF-8, a leading byte-order mark dropped. Throws ESheetError, also
// for bytes that are not UTF-8 (a sheet saved in an 8-bit code page), naming the line.
QString ReadSheetFile(const QString &AsFileName);
