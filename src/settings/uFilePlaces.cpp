/*
 * Chooses where the settings files and the command catalogue are found. GetSettingsDir prefers the
 * executable's own directory and otherwise falls back to a per-user directory, which it creates.
 * FindCatalogue walks CatalogueDirs in order and returns the first place that holds the catalogue
 * file.
 */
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
    // canonicalFilePath resolves symbolic links and is empty for a directory that does not exist,
    // so a missing directory goes straight to the fallback; access with W_OK tests writability for
    // the process's real user.
    const QString exeDir = QFileInfo(AsExeDir).canonicalFilePath();
    if (!exeDir.isEmpty() && !IsSystemDir(exeDir) && access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
        return exeDir;
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + AppDirName;
    // mkpath also creates missing parent directories and succeeds when the directory already
    // exists.
    QDir().mkpath(dir);
    return dir;
}

QStringList CatalogueDirs()
{
    QStringList dirs{QDir::currentPath()};
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs << data + QLatin1Char('/') + AppDirName;
    return dirs;
}

QString FindCatalogue()
{
    const QString name = QString::fromLatin1(CatalogueFileName);
    const QStringList dirs = CatalogueDirs();
    for (qsizetype i = 0; i < dirs.size(); ++i) {
        const QString path = dirs.at(i) + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return i == 0 ? name : path;
    }
    return name;
}
