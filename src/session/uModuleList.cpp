/*
 * Reads a campaign's module list from JSON or CSV into TrModuleAddr records and checks it.
 * ReadModuleList picks the format by the first non-blank byte. ReadSearchJson or ReadLines then
 * builds each module through ModuleFrom, which puts the MAC in its plain form and checks the
 * address. The first fault stops reading and leaves the list empty. KeepUnfinished narrows a
 * campaign report to the modules still to try, and ModuleListFault names what keeps a list from
 * being a campaign.
 */
#include "session/uModuleList.h"

#include "session/uParamSheet.h"
#include "support/uProFun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// One module from its MAC and address texts; empty AsError when both are good.
TrModuleAddr ModuleFrom(const QString &AsMac, const QString &AsIp, QString &AsError)
{
    TrModuleAddr module{PlainMacText(AsMac), AsIp};
    // The MAC is checked first, and the address only when the MAC is good. The module is returned
    // even with a fault, so its other fields can still be filled.
    if (module.sMac.isEmpty())
        AsError = QStringLiteral("\"%1\" is no MAC address").arg(AsMac);
    else if (!IsPlainIPv4Text(AsIp))
        AsError = QStringLiteral("\"%1\" is no IPv4 address").arg(AsIp);
    return module;
}

// The version a list gives: the one a campaign's proof found, else the one known before.
QString KnownVersion(const QString &AsVersion, const QString &AsVersionBefore)
{
    return AsVersion.isEmpty() ? AsVersionBefore : AsVersion;
}

bool ReadSearchJson(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(AData, &parseError);
    if (doc.isNull()) {
        AsError = QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    // An array of modules, or the object of one: "orvctl fwup --json" of one module prints that.
    const QJsonArray list = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An entry that is not an object becomes an empty object and fails the check below.
        const QJsonObject entry = list.at(i).toObject();
        if (!entry.value(QLatin1String("mac")).isString() || !entry.value(QLatin1String("ip")).isString()) {
            AsError = QStringLiteral("module %1: no \"mac\" and \"ip\" texts").arg(i + 1);
            return false;
        }
        QString error;
        TrModuleAddr module = ModuleFrom(entry.value(QLatin1String("mac")).toString(),
                                         entry.value(QLatin1String("ip")).toString(), error);
        // A missing or non-string "version", "version_before" or "result" reads as empty text.
        // "version" wins when both version fields are set.
        module.sVersion = KnownVersion(entry.value(QLatin1String("version")).toString(),
                                       entry.value(QLatin1String("version_before")).toString());
        module.sResult = entry.value(QLatin1String("result")).toString();
        // The module is appended before its fault is tested; ReadModuleList clears the list when
        // false comes back.
        AModules << module;
        if (!error.isEmpty()) {
            AsError = QStringLiteral("module %1: %2").arg(i + 1).arg(error);
            return false;
        }
    }
    return true;
}

bool ReadLines(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError)
{
    QString text = QString::fromUtf8(AData);
    // A UTF-8 byte-order mark is dropped so that it does not stick to the first field and hide a
    // "mac" header word.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // A comment line is read as a blank one, so that the records keep their line numbers.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Only a line whose first non-blank character is "#" counts as a comment; a "#" later in a
        // line is kept as data.
        if (line.trimmed().startsWith(QLatin1Char('#')))
            line.clear();
    }
    QVector<TrCsvRecord> records;
    try {
        records = ParseCsv(lines.join(QLatin1Char('\n')));
    } catch (const ESheetError &error) {
        // ParseCsv's message becomes AsError, and nothing has been appended yet.
        AsError = QString::fromStdString(error.what());
        return false;
    }
    // No records, for example a file of comments only, reads as an empty list and true;
    // ModuleListFault then reports the list empty.
    if (records.isEmpty())
        return true;

    // A header is told by its words: a first line that is neither a header nor a module is a
    // fault, never a title to pass over (it may be a module with a typing error).
    QStringList names;
    for (const QString &field : std::as_const(records.first().Fields))
        names << field.trimmed().toLower();
    // Header words are trimmed and lower-cased, so " MAC ,Ip,version" is a header. Without both
    // words, the first record is read as a module.
    const bool header = names.contains(QLatin1String("mac")) && names.contains(QLatin1String("ip"));
    // An absent column gives -1, which field reads as empty text. Without a header, every optional
    // column is -1.
    const auto column = [&](const char *AsName) { return header ? int(names.indexOf(QLatin1String(AsName))) : -1; };
    const int macColumn = header ? column("mac") : 0;
    const int ipColumn = header ? column("ip") : 1;
    const int versionColumn = column("version");
    const int beforeColumn = column("version_before");
    const int resultColumn = column("result");
    const auto field = [](const TrCsvRecord &ARecord, int AiColumn) {
        // at() stays in range because each record's field count is checked, against the header's
        // or against 2, before any field is read.
        return AiColumn >= 0 ? ARecord.Fields.at(AiColumn).trimmed() : QString();
    };

    for (qsizetype r = header ? 1 : 0; r < records.size(); ++r) {
        const TrCsvRecord &record = records.at(r);
        QString error;
        // With a header of 3 fields, a record of 2 or 4 fields is a fault; without a header, a
        // record must hold exactly MAC and IP.
        if (header && record.Fields.size() != names.size())
            error = QStringLiteral("%1 fields, the header has %2").arg(record.Fields.size()).arg(names.size());
        else if (!header && record.Fields.size() != 2)
            error = QStringLiteral("\"%1\" is not MAC,IP").arg(record.Fields.join(QLatin1Char(',')));
        if (error.isEmpty()) {
            TrModuleAddr module = ModuleFrom(field(record, macColumn), field(record, ipColumn), error);
            module.sVersion = KnownVersion(field(record, versionColumn), field(record, beforeColumn));
            module.sResult = field(record, resultColumn);
            AModules << module;
        }
        // The first bad record ends reading, and its iLine names that line of the file.
        if (!error.isEmpty()) {
            AsError = QStringLiteral("line %1: %2").arg(record.iLine).arg(error);
            return false;
        }
    }
    return true;
}

} // namespace

QString PlainMacText(const QString &AsText)
{
    // Every ":" and "-" is removed wherever it stands before the case is raised, so
    // "aa-bb:cc-dd-ee-ff" gives "AABBCCDDEEFF" if IsMacText accepts it.
    static const QRegularExpression separators(QStringLiteral("[:-]"));
    const QString mac = QString(AsText).remove(separators).toUpper();
    return IsMacText(mac) ? mac : QString();
}

bool ReadModuleList(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError)
{
    AModules.clear();
    // A first non-blank byte of "[" or "{" means JSON; any other text, empty included, goes to the
    // CSV reader.
    const bool json = AData.trimmed().startsWith('[') || AData.trimmed().startsWith('{');
    const bool read = json ? ReadSearchJson(AData, AModules, AsError) : ReadLines(AData, AModules, AsError);
    // On failure the modules read so far are dropped, so the caller never gets a half-read list.
    if (!read)
        AModules.clear();
    return read;
}

bool KeepUnfinished(QList<TrModuleAddr> &AModules)
{
    // all_of is also true for an empty list, which is returned unchanged with false.
    if (std::all_of(AModules.begin(), AModules.end(), [](const TrModuleAddr &AModule) { return AModule.sResult.isEmpty(); }))
        return false;
    // Modules with an empty or any other result stay: the results "success", "" and "timeout" keep
    // the last two.
    AModules.removeIf([](const TrModuleAddr &AModule) {
        return AModule.sResult == QLatin1String("success") || AModule.sResult == QLatin1String("already current");
    });
    return true;
}

QString ModuleListFault(const QList<TrModuleAddr> &AModules)
{
    if (AModules.isEmpty())
        return QStringLiteral("the list of modules is empty");
    QSet<QString> macs;
    QSet<QString> ips;
    for (const TrModuleAddr &module : AModules) {
        // The MAC is compared before the address, so a module listed twice is reported as such and
        // not as a shared address. Both are compared as text.
        if (macs.contains(module.sMac))
            return QStringLiteral("module %1 is listed twice").arg(module.sMac);
        if (ips.contains(module.sIp))
            return QStringLiteral("two modules share the address %1").arg(module.sIp);
        macs.insert(module.sMac);
        ips.insert(module.sIp);
    }
    return QString();
}
