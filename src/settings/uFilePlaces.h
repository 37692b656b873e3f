#pragma once
// Where the tool's files live on Linux.
//
// Cfg.ini and Language.ini stay beside the executable when its directory can be written (a build
// tree, a copied folder: portable use) and is not a system directory; otherwise they go to the
// user's configuration directory, orvcfg under $XDG_CONFIG_HOME (~/.config/orvcfg).
//
// The command catalogue VozIzed.db is taken from the working directory first, then from orvcfg
// under the user's and the system's data directories ($XDG_DATA_HOME, then $XDG_DATA_DIRS:
// ~/.local/share, /usr/local/share, /usr/share), so that an installed tool finds its sample.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

inline constexpr char CatalogueFileName[] = "VozIzed.db";

// The directory for Cfg.ini and Language.ini, for an executable in AsExeDir; the user's
// configuration directory is created when it is chosen and missing.
QString GetSettingsDir(const QString &AsExeDir = QCoreApplication::applicationDirPath());

// The directories the catalogue is looked for in, in that order: the working directory first.
QStringList CatalogueDirs();
// The catalogue to open: the first existing one of the places above; the name alone (in the
// working directory, where the error then points) when there is none.
QString FindCatalogue();
