/*
 * Moves TIniOpt's three AT sending limits to and from integer keys of section "AT" in an INI file.
 * LoadFromFile and SaveToFile wrap a temporary TIniFile around LoadSettings and SaveSettings. Only
 * SaveToFile writes to disk, through UpdateFile, and it returns UpdateFile's result.
 */
#include "settings/uIniOpt.h"

#include "settings/uIniFile.h"

TIniOpt *IniOpt = nullptr;

namespace {
const QString Section = QStringLiteral("AT");
const QString KeyMaxSendOrdersCount = QStringLiteral("MaxSendOrdersCount");
const QString KeyMaxSendBufLen = QStringLiteral("MaxSendBufLen");
const QString KeySendOrdersDelayMs = QStringLiteral("SendOrdersDelayMs");
} // namespace

void TIniOpt::LoadSettings(const TIniFile *AIni)
{
    // A null file leaves every field as it was.
    if (!AIni)
        return;
    // A missing key yields the Def value, not the field's current value, so loading a file without
    // the section resets the limits.
    FATMaxSendOrdersCount = AIni->ReadInteger(Section, KeyMaxSendOrdersCount, DefMaxSendOrdersCount);
    FATMaxSendBufLen = AIni->ReadInteger(Section, KeyMaxSendBufLen, DefMaxSendBufLen);
    FATSendOrdersDelayMs = AIni->ReadInteger(Section, KeySendOrdersDelayMs, DefSendDelayMs);
}

void TIniOpt::SaveSettings(TIniFile *AIni) const
{
    if (!AIni)
        return;
    AIni->WriteInteger(Section, KeyMaxSendOrdersCount, FATMaxSendOrdersCount);
    AIni->WriteInteger(Section, KeyMaxSendBufLen, FATMaxSendBufLen);
    AIni->WriteInteger(Section, KeySendOrdersDelayMs, FATSendOrdersDelayMs);
}

void TIniOpt::LoadFromFile(const QString &AsFileName)
{
    const TIniFile ini(AsFileName);
    LoadSettings(&ini);
}

bool TIniOpt::SaveToFile(const QString &AsFileName) const
{
    TIniFile ini(AsFileName);
    SaveSettings(&ini);
    return ini.UpdateFile();
}
