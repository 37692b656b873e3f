/*
 * Reads, splits and checks parameter sheets, and checks value counts for save lines. ReadSheetFile
 * turns the file's bytes into text, and ParseCsv splits that text into records that keep their
 * starting line. ParseParamSheet then checks the header, each row's key and each cell against the
 * catalogue lookup. Every refusal throws ESheetError, naming the line and, where known, the
 * column, so nothing is returned until the whole sheet has passed. ValueCountRefusal and
 * FindMiscountedLine apply the same value-count rule to save lines from other sources, and
 * SameValues compares value lists while ignoring enclosing quotes.
 */
#include "session/uParamSheet.h"

#include "model/uOrder.h"
#include "model/uWireText.h"
#include "settings/uLanguageRes.h"
#include "session/uModuleList.h"
#include "session/uParamFile.h"
#include "support/uProFun.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

namespace {

// Always throws; a column of zero or less leaves the column out of the message, for faults that
// belong to the whole line.
[[noreturn]] void Refuse(int AiLine, int AiColumn, const QString &AsWhy)
{
    const QString where = AiColumn > 0 ? QStringLiteral("line %1, column %2: ").arg(AiLine).arg(AiColumn)
                                       : QStringLiteral("line %1: ").arg(AiLine);
    throw ESheetError((where + AsWhy).toStdString());
}

// A field's text without its enclosing double quotes, inner doubled quotes undone.
QString Unquoted(const QString &AsField)
{
    // A field shorter than two characters, or without a quote at both ends, is returned as it is;
    // for example "a""b" becomes a"b, and a lone " stays a lone ".
    if (AsField.size() < 2 || !AsField.startsWith(QLatin1Char('"')) || !AsField.endsWith(QLatin1Char('"')))
        return AsField;
    return AsField.mid(1, AsField.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
}

} // namespace

QStringList ValueFields(const QString &AsValues)
{
    // The empty text gives an empty list without calling SplitValues, so a blank value counts as
    // zero values.
    return AsValues.isEmpty() ? QStringList() : SplitValues(AsValues);
}

QString ValueCountRefusal(const TQueryOrder &AQuery, const QString &AsValues)
{
    const TOdrParams &params = AQuery.Params();
    const qsizetype given = ValueFields(AsValues).size();
    // A command whose catalogue entry lists no parameters is never refused, since its expected
    // count is unknown.
    if (params.Count() == 0 || given == params.Count())
        return QString();
    QStringList names;
    for (int i = 0; i < params.Count(); ++i)
        names << params.GetItem(i)->sParamName();
    return GetResStr(resValueCount)
        .arg(AQuery.sCmdWord())
        .arg(params.Count())
        .arg(names.join(QLatin1Char(',')), AsValues)
        .arg(given);
}

TrMiscountedLine FindMiscountedLine(const QStringList &ALines, const TCatalogueLookup &ALookup)
{
    for (qsizetype i = 0; i < ALines.size(); ++i) {
        QString word;
        QString values;
        // A line that is no save line, or whose word the lookup does not find, gets no query and
        // is passed over.
        const TQueryOrder *query = SaveLineParts(ALines.at(i), word, values) ? ALookup(word) : nullptr;
        if (const QString why = query ? ValueCountRefusal(*query, values) : QString(); !why.isEmpty())
            return {int(i) + 1, why};
    }
    return {};
}

bool SameValues(const QStringList &AA, const QStringList &AB)
{
    if (AA.size() != AB.size())
        return false;
    for (qsizetype i = 0; i < AA.size(); ++i)
        if (Unquoted(AA.at(i)) != Unquoted(AB.at(i)))
            return false;
    return true;
}

QVector<TrCsvRecord> ParseCsv(const QString &AsText)
{
    QVector<TrCsvRecord> records;
    TrCsvRecord record;
    QString field;
    int line = 1;
    bool quoted = false;    // inside a quoted field
    bool wasQuoted = false; // the field's closing quote has been read
    bool any = false;       // the record has begun (a blank line gives none)
    record.iLine = line;

    // Closing a field also clears wasQuoted, so the next field may open with a quote of its own.
    const auto endField = [&] {
        record.Fields << field;
        field.clear();
        wasQuoted = false;
    };
    // A record is stored only if some character began it, so a blank line is dropped; the state is
    // reset either way.
    const auto endRecord = [&] {
        if (any) {
            endField();
            records << record;
        }
        record = TrCsvRecord();
        field.clear();
        wasQuoted = false;
        any = false;
    };

    int quoteLine = 0;
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, a doubled quote adds one quote to the field and skips the second;
                // any other quote closes the field.
                if (i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
                continue;
            }
            // Line breaks inside a quoted field still advance the line count: CR LF counts once,
            // at its LF, and a lone CR counts too.
            if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && !(i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('\n'))))
                ++line;
            field += c;
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is taken as one break, so it does not also end an empty record.
            if (c == QLatin1Char('\r') && i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRecord();
            // The next record is numbered from the line after the break, even if it turns out
            // blank.
            record.iLine = ++line;
            continue;
        }
        if (!any) {
            any = true;
            record.iLine = line;
        }
        if (c == QLatin1Char(',')) {
            endField();
            continue;
        }
        // After a closing quote only a comma or a line break may follow; "a"b is refused, with the
        // column being the field's position counting from 1.
        if (wasQuoted)
            Refuse(line, int(record.Fields.size()) + 1, QStringLiteral("text after the closing quote of a cell"));
        // A quote opens a quoted field only as the field's first character; in ab"c it stays a
        // literal character.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            quoteLine = line;
            continue;
        }
        field += c;
    }
    // An unclosed quote is reported at the line where it opened, not at the end of the text.
    if (quoted)
        Refuse(quoteLine, int(record.Fields.size()) + 1, QStringLiteral("a quote that is not closed"));
    // Emits the last record when the text does not end in a line break.
    endRecord();
    return records;
}

TrParamSheet ParseParamSheet(const QString &AsText, const TSheetCmdLookup &ALookup)
{
    const QVector<TrCsvRecord> records = ParseCsv(AsText);
    // A text of only blank lines also has no records.
    if (records.isEmpty())
        throw ESheetError("the sheet is empty: its first line names \"mac\" or \"ip\", then the commands");

    TrParamSheet sheet;
    const TrCsvRecord &header = records.first();
    // The key column's name is matched after trimming and lowering its case, so " MAC " is
    // accepted.
    const QString key = header.Fields.first().trimmed().toLower();
    if (key == QLatin1String("mac"))
        sheet.Key = skMac;
    else if (key == QLatin1String("ip"))
        sheet.Key = skIp;
    else
        Refuse(header.iLine, 1, QStringLiteral("the first column is \"mac\" or \"ip\", not \"%1\"").arg(header.Fields.first()));
    if (header.Fields.size() < 2)
        Refuse(header.iLine, 0, QStringLiteral("no command column after \"%1\"").arg(key));

    QStringList words;
    QVector<int> counts;
    for (qsizetype c = 1; c < header.Fields.size(); ++c) {
        QString word;
        // Duplicates are checked on the catalogue's spelling, so two spellings of one command are
        // refused as a second column.
        const int count = ALookup(header.Fields.at(c).trimmed(), word);
        if (count < 0)
            Refuse(header.iLine, int(c) + 1, QStringLiteral("\"%1\" is not a command of the catalogue").arg(header.Fields.at(c)));
        if (words.contains(word))
            Refuse(header.iLine, int(c) + 1, QStringLiteral("%1 has a second column").arg(word));
        words << word;
        counts << count;
    }

    QSet<QString> keys;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const TrCsvRecord &record = records.at(r);
        // Every row must have exactly as many cells as the header, trailing empty ones included.
        if (record.Fields.size() != header.Fields.size())
            Refuse(record.iLine, 0, QStringLiteral("%1 cells, the header has %2").arg(record.Fields.size()).arg(header.Fields.size()));
        TrSheetRow row;
        row.iLine = record.iLine;
        const QString id = record.Fields.first().trimmed();
        if (sheet.Key == skMac) {
            // In the forms --mac takes: ":" or "-" between the bytes, any letter case.
            row.sKey = PlainMacText(id);
            if (row.sKey.isEmpty())
                Refuse(record.iLine, 1, QStringLiteral("\"%1\" is no MAC (12 hexadecimal digits)").arg(id));
        } else {
            row.sKey = id;
            if (!IsPlainIPv4Text(id))
                Refuse(record.iLine, 1, QStringLiteral("\"%1\" is no IPv4 address").arg(id));
        }
        // Duplicates are compared on the stored key, which for MACs is the converted form rather
        // than the text as typed.
        if (keys.contains(row.sKey))
            Refuse(record.iLine, 1, QStringLiteral("%1 has a second line").arg(row.sKey));
        keys.insert(row.sKey);

        for (qsizetype c = 1; c < record.Fields.size(); ++c) {
            const QString &values = record.Fields.at(c);
            // A blank or whitespace-only cell adds no TrSheetCell, leaving that command alone for
            // this module.
            if (values.trimmed().isEmpty())
                continue;
            const QString &word = words.at(c - 1);
            if (const TrUnsendable bad = FindUnsendable(values))
                Refuse(record.iLine, int(c) + 1,
                       QStringLiteral("the %1 value holds %2, which cannot be sent to a module as written "
                                      "(values are printable ASCII)")
                           .arg(word, bad.sName()));
            const int count = counts.at(c - 1);
            // For example, a command taking 2 values with the cell "1,2,3" gives 3 here and is
            // refused at that cell's column.
            const qsizetype given = ValueFields(values).size();
            if (given != count)
                Refuse(record.iLine, int(c) + 1,
                       QStringLiteral("%1 takes %2 value(s), the cell \"%3\" holds %4").arg(word).arg(count).arg(values).arg(given));
            // The untrimmed cell text is kept as the value text to write.
            row.Cells << TrSheetCell{word, values};
        }
        sheet.Rows << row;
    }
    return sheet;
}

QString ReadSheetFile(const QString &AsFileName)
{
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ESheetError(QStringLiteral("Cannot read %1: %2").arg(AsFileName, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    // Drops a UTF-8 byte-order mark so that it does not become part of the first header cell.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // A spreadsheet may save in its system's 8-bit code page: such bytes are refused, never
    // decoded into replacement characters that would then be written to modules.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The whole file is decoded in one call; with Stateless, a sequence cut off at the end also
    // counts as an error.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // The first replacement character is the first bad byte's (an earlier one written in
        // UTF-8 is refused with the values anyway).
        const qsizetype bad = text.indexOf(QChar::ReplacementCharacter);
        const int line = int(TextLines(text.left(std::max<qsizetype>(bad, 0)) + QLatin1Char('x')).size());
        throw ESheetError(QStringLiteral("%1: line %2: not UTF-8 text (save the sheet as \"CSV UTF-8\")")
                              .arg(AsFileName)
                              .arg(line)
                              .toStdString());
    }
    return text;
}
