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

// Saves the instance unless an earlier unit could not (the file is the same: it would fail the
// same way), then frees it. ASaving turns false at the first failure, which is said once.
template <class T>
void EndUnit(T *&AInstance, const QString &AsFileName, bool &AbSaving)
{
    if (!AInstance)
        return;
    // Nothing else can be done at the end of the run: the changes of this run are lost.
    if (AbSaving && !AInstance->SaveToFile(AsFileName)) {
        qWarning().noquote() << QStringLiteral("Settings could not be saved to %1").arg(AsFileName);
        AbSaving = false;
    }
    delete AInstance;
    AInstance = nullptr;
}

} // namespace

TSettingsUnits::TSettingsUnits(const QString &AsCfgFileName, bool AbSaveAtEnd)
    : FsCfgFileName(AsCfgFileName), FbSaveAtEnd(AbSaveAtEnd)
{
    StartUnit(IniOpt, FsCfgFileName);
    StartUnit(IniFwUp, FsCfgFileName);
    StartUnit(IniSearch, FsCfgFileName);
    StartUnit(IniSys, FsCfgFileName);
}

TSettingsUnits::~TSettingsUnits()
{
    bool saving = FbSaveAtEnd;
    EndUnit(IniSys, FsCfgFileName, saving);
    EndUnit(IniSearch, FsCfgFileName, saving);
    EndUnit(IniFwUp, FsCfgFileName, saving);
    EndUnit(IniOpt, FsCfgFileName, saving);
}
