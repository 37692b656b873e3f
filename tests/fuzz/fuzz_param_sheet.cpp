// A parameter sheet as a spreadsheet saves it: the CSV records and the sheet's checks.
#include "session/uParamSheet.h"
#include "support/uProFun.h"

#include <cstddef>
#include <cstdint>

namespace {

// A few commands as a catalogue knows them: MID takes one value, NETP four.
int Lookup(const QString &AsWord, QString &AsCanonical)
{
    AsCanonical = AsWord.toUpper();
    if (AsCanonical == QLatin1String("MID"))
        return 1;
    if (AsCanonical == QLatin1String("NETP"))
        return 4;
    return -1;
}

QString Quoted(const QString &AsField)
{
    return QLatin1Char('"') + QString(AsField).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    QVector<TrCsvRecord> records;
    try {
        records = ParseCsv(text);
    } catch (const ESheetError &) {
        return 0;
    }
    // Every record written back with each field quoted reads as the same fields.
    QString again;
    for (const TrCsvRecord &record : std::as_const(records)) {
        QStringList fields;
        for (const QString &field : record.Fields)
            fields << Quoted(field);
        again += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    const QVector<TrCsvRecord> back = ParseCsv(again);
    if (back.size() != records.size())
        __builtin_trap();
    for (qsizetype i = 0; i < back.size(); ++i)
        if (back[i].Fields != records[i].Fields)
            __builtin_trap();

    try {
        const TrParamSheet sheet = ParseParamSheet(text, Lookup);
        for (const TrSheetRow &row : sheet.Rows) {
            if (sheet.Key == skMac ? !IsMacText(row.sKey) : !IsPlainIPv4Text(row.sKey))
                __builtin_trap(); // a row names its module in the sheet's key
            for (const TrSheetCell &cell : row.Cells) {
                QString word;
                if (ValueFields(cell.sValues).size() != Lookup(cell.sWord, word))
                    __builtin_trap(); // a cell holds as many values as its command takes
            }
        }
    } catch (const ESheetError &) {
    }
    return 0;
}
