/*
 * Holds the inputs of the last firmware upgrade and moves them to and from the FwUp section of an
 * INI file. LoadFromFile and SaveToFile wrap LoadSettings and SaveSettings around a TIniFile of
 * the given path.
 */
#include "settings/uIniFwUp.h"

#include "settings/uIniFile.h"

// Stays null until something assigns it.
TIniFwUp *IniFwUp = nullptr;

namespace {
const QString Section = QStringLiteral("FwUp");
const QString KeyDevMac = QStringLiteral("DevMac");
const QString KeyDevIp = QStringLiteral("DevIp");
const QString KeyLoIp = QStringLiteral("LoIp");
const QString KeyPath = QStringLiteral("Path");
const QString KeyChkMac = QStringLiteral("ChkMac");
} // namespace

void TIniFwUp::LoadSettings(const TIniFile *AIni)
{
    // A null file leaves every field as it was.
    if (!AIni)
        return;
    FFwUpDevMac = AIni->ReadString(Section, KeyDevMac, QString());
    FFwUpDevIp = AIni->ReadString(Section, KeyDevIp, QString());
    FFwUpLoIp = AIni->ReadString(Section, KeyLoIp, QString());
    FFwUpPath = AIni->ReadString(Section, KeyPath, QString());
    // A missing or non-numeric ChkMac reads as true, matching the field's initial value.
    FFwUpChkMac = AIni->ReadBool(Section, KeyChkMac, true);
}

void TIniFwUp::SaveSettings(TIniFile *AIni) const
{
    if (!AIni)
        return;
    AIni->WriteString(Section, KeyDevMac, FFwUpDevMac);
    AIni->WriteString(Section, KeyDevIp, FFwUpDevIp);
    AIni->WriteString(Section, KeyLoIp, FFwUpLoIp);
    AIni->WriteString(Section, KeyPath, FFwUpPath);
    AIni->WriteBool(Section, KeyChkMac, FFwUpChkMac);
}

void TIniFwUp::LoadFromFile(const QString &AsFileName)
{
    const TIniFile ini(AsFileName);
    LoadSettings(&ini);
}

bool TIniFwUp::SaveToFile(const QString &AsFileName) const
{
    // The file is read first, so its other sections and lines survive. SaveSettings then replaces
    // or adds only the five FwUp keys, and UpdateFile still refuses a file read only in part.
    TIniFile ini(AsFileName);
    SaveSettings(&ini);
    return ini.UpdateFile();
}
