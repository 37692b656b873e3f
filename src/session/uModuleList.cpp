#include "session/uModuleList.h"

#include "support/uProFun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

// One module from its MAC and address texts; empty AsError when both are good.
TrModuleAddr ModuleFrom(const QString &AsMac, const QString &AsIp, QString &AsError)
{
    TrModuleAddr module{PlainMacText(AsMac), AsIp};
    if (module.sMac.isEmpty())
        AsError = QStringLiteral("\"%1\" is no MAC address").arg(AsMac);
    else if (!IsPlainIPv4Text(AsIp))
        AsError = QStringLiteral("\"%1\" is no IPv4 address").arg(AsIp);
    return module;
}

bool ReadSearchJson(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(AData, &parseError);
    if (doc.isNull()) {
        AsError = QStringLiteral("not JSON: %1 at byte %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    if (!doc.isArray()) {
        AsError = QStringLiteral("the JSON is not an array of modules");
        return false;
    }
    const QJsonArray list = doc.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject entry = list.at(i).toObject();
        if (!entry.value(QLatin1String("mac")).isString() || !entry.value(QLatin1String("ip")).isString()) {
            AsError = QStringLiteral("module %1: no \"mac\" and \"ip\" texts").arg(i + 1);
            return false;
        }
        QString error;
        AModules << ModuleFrom(entry.value(QLatin1String("mac")).toString(), entry.value(QLatin1String("ip")).toString(),
                               error);
        if (!error.isEmpty()) {
            AsError = QStringLiteral("module %1: %2").arg(i + 1).arg(error);
            return false;
        }
    }
    return true;
}

bool ReadLines(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError)
{
    const QStringList lines = QString::fromUtf8(AData).split(QLatin1Char('\n'));
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        const bool header = first && PlainMacText(fields.first().trimmed()).isEmpty();
        first = false;
        if (header)
            continue; // "mac,ip" or any other title row
        QString error;
        if (fields.size() != 2)
            error = QStringLiteral("\"%1\" is not MAC,IP").arg(line);
        else
            AModules << ModuleFrom(fields.at(0).trimmed(), fields.at(1).trimmed(), error);
        if (!error.isEmpty()) {
            AsError = QStringLiteral("line %1: %2").arg(i + 1).arg(error);
            return false;
        }
    }
    return true;
}

} // namespace

QString PlainMacText(const QString &AsText)
{
    static const QRegularExpression separators(QStringLiteral("[:-]"));
    const QString mac = QString(AsText).remove(separators).toUpper();
    return IsMacText(mac) ? mac : QString();
}

bool ReadModuleList(const QByteArray &AData, QList<TrModuleAddr> &AModules, QString &AsError)
{
    AModules.clear();
    const bool json = AData.trimmed().startsWith('[') || AData.trimmed().startsWith('{');
    const bool read = json ? ReadSearchJson(AData, AModules, AsError) : ReadLines(AData, AModules, AsError);
    if (!read)
        AModules.clear();
    return read;
}

QString ModuleListFault(const QList<TrModuleAddr> &AModules)
{
    if (AModules.isEmpty())
        return QStringLiteral("the list of modules is empty");
    QSet<QString> macs;
    QSet<QString> ips;
    for (const TrModuleAddr &module : AModules) {
        if (macs.contains(module.sMac))
            return QStringLiteral("module %1 is listed twice").arg(module.sMac);
        if (ips.contains(module.sIp))
            return QStringLiteral("two modules share the address %1").arg(module.sIp);
        macs.insert(module.sMac);
        ips.insert(module.sIp);
    }
    return QString();
}
