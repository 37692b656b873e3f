#include "settings/uFilePlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {
const QString AppDirName = QStringLiteral("orvcfg");

// Directories that belong to the system's packages: a program installed there keeps its user's
// settings in the user's configuration directory, even when run by root.
bool IsSystemDir(const QString &AsCanonicalDir)
{
    for (const char *prefix : {"/usr", "/bin", "/sbin"}) {
        const QString p = QString::fromLatin1(prefix);
        if (AsCanonicalDir == p || AsCanonicalDir.startsWith(p + QLatin1Char('/')))
            return true;
    }
    return false;
}
} // namespace

QString GetSettingsDir(const QString &AsExeDir)
{
    const QString exeDir = QFileInfo(AsExeDir).canonicalFilePath();
    if (!exeDir.isEmpty() && !IsSystemDir(exeDir) && access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
        return exeDir;
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + AppDirName;
    QDir().mkpath(dir);
    return dir;
}

QString FindCatalogue()
{
    const QString name = QString::fromLatin1(CatalogueFileName);
    if (QFileInfo(name).isFile())
        return name;
    const QString installed =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, AppDirName + QLatin1Char('/') + name);
    return installed.isEmpty() ? name : installed;
}
