/*
 * Moves the chosen interface language, as one integer under section "System", between TIniSys and
 * an INI file; only SaveToFile writes to disk.
 */
#include "settings/uIniSys.h"

#include "settings/uIniFile.h"

TIniSys *IniSys = nullptr;

namespace {
const QString Section = QStringLiteral("System");
const QString KeyLocale = QStringLiteral("Locale");
} // namespace

void TIniSys::LoadSettings(const TIniFile *AIni)
{
    if (!AIni)
        return;
    // A missing key, as before the first choice, gives NoLocaleChosen.
    FSystemLocale = AIni->ReadInteger(Section, KeyLocale, NoLocaleChosen);
}

void TIniSys::SaveSettings(TIniFile *AIni) const
{
    if (!AIni)
        return;
    AIni->WriteInteger(Section, KeyLocale, FSystemLocale);
}

void TIniSys::LoadFromFile(const QString &AsFileName)
{
    const TIniFile ini(AsFileName);
    LoadSettings(&ini);
}

bool TIniSys::SaveToFile(const QString &AsFileName) const
{
    TIniFile ini(AsFileName);
    SaveSettings(&ini);
    return ini.UpdateFile();
}
