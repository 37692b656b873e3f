#include "settings/uSettingsUnits.h"

#include "settings/uIniFwUp.h"
#include "settings/uIniOpt.h"
#include "settings/uIniSearch.h"
#include "settings/uIniSys.h"

#include <QDebug>

namespace {

template <class T>
void StartUnit(T *&AInstance, const QString &AsFileName)
{
    Q_ASSERT(!AInstance); // one set of settings per process
    AInstance = new T;
    AInstance->LoadFromFile(AsFileName);
}

template <class T>
void EndUnit(T *&AInstance, const QString &AsFileName)
{
    if (!AInstance)
        return;
    // Nothing else can be done at the end of the run: the changes of this run are lost.
    if (!AInstance->SaveToFile(AsFileName))
        qWarning().noquote() << QStringLiteral("Settings could not be saved to %1").arg(AsFileName);
    delete AInstance;
    AInstance = nullptr;
}

} // namespace

TSettingsUnits::TSettingsUnits(const QString &AsCfgFileName)
    : FsCfgFileName(AsCfgFileName)
{
    StartUnit(IniOpt, FsCfgFileName);
    StartUnit(IniFwUp, FsCfgFileName);
    StartUnit(IniSearch, FsCfgFileName);
    StartUnit(IniSys, FsCfgFileName);
}

TSettingsUnits::~TSettingsUnits()
{
    EndUnit(IniSys, FsCfgFileName);
    EndUnit(IniSearch, FsCfgFileName);
    EndUnit(IniFwUp, FsCfgFileName);
    EndUnit(IniOpt, FsCfgFileName);
}
