#pragma once
// The life of the four process-wide settings objects. The program's main() creates one
// TSettingsUnits after the application object and before any window: it starts the units TIniOpt, TIniFwUp, TIniSearch and TIniSys
// in that order, each creating its instance (IniOpt, IniFwUp, IniSearch, IniSys) and loading it
// from Cfg.ini. Its destructor ends them in the reverse order, each saving its instance to the
// same file and freeing it, so a file written for the first time holds the sections in the order
// System, Search, FwUp, AT. A front end that only reads the settings (the command line) ends the
// units without saving.

#include <QCoreApplication>
#include <QString>

#include "settings/uIniFile.h"

class TSettingsUnits
{
public:
    explicit TSettingsUnits(const QString &AsCfgFileName = GetCfgIniPath(QCoreApplication::applicationFilePath()),
                            bool AbSaveAtEnd = true);
    ~TSettingsUnits();
    TSettingsUnits(const TSettingsUnits &) = delete;
    TSettingsUnits &operator=(const TSettingsUnits &) = delete;

    const QString &CfgFileName() const { return FsCfgFileName; }

private:
    QString FsCfgFileName;
    bool FbSaveAtEnd;
};
