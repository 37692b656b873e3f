#pragma once
// The chosen user-interface language, section "System" of Cfg.ini.

#include <QString>
#include <cstdint>

class TIniFile;

class TIniSys
{
public:
    static constexpr int32_t NoLocaleChosen = -1;

    // Windows language identifier of the chosen language; NoLocaleChosen before the first choice,
    // 0 for the untranslated English.
    int32_t SystemLocale() const { return FSystemLocale; }
    void SetSystemLocale(int32_t v) { FSystemLocale = v; }

    void LoadSettings(const TIniFile *AIni);
    void SaveSettings(TIniFile *AIni) const;
    void LoadFromFile(const QString &AsFileName);
    bool SaveToFile(const QString &AsFileName) const;

private:
    int32_t FSystemLocale = NoLocaleChosen;
};

extern TIniSys *IniSys;
