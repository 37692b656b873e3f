/*
 * Moves TIniSearch's word, port and target list to and from section "Search" of an INI file. The
 * file wrappers build a TIniFile around LoadSettings or SaveSettings; only the save writes to
 * disk, returning UpdateFile's result.
 */
#include "settings/uIniSearch.h"

#include "settings/uIniFile.h"

TIniSearch *IniSearch = nullptr;

namespace {
const QString Section = QStringLiteral("Search");
const QString KeyWord = QStringLiteral("Word");
const QString KeyPort = QStringLiteral("Port");
const QString KeyTo = QStringLiteral("To");
} // namespace

void TIniSearch::LoadSettings(const TIniFile *AIni)
{
    // A null file changes nothing.
    if (!AIni)
        return;
    // The default word applies only when the key is missing: an empty value stays empty.
    FSearchWord = AIni->ReadString(Section, KeyWord, DefSearchWord);
    FSearchPort = AIni->ReadInteger(Section, KeyPort, DefSearchPort);
    // A missing key gives an empty list, which the field's own comment reads as the broadcast.
    FSearchTo = AIni->ReadString(Section, KeyTo, QString());
}

void TIniSearch::SaveSettings(TIniFile *AIni) const
{
    if (!AIni)
        return;
    AIni->WriteString(Section, KeyWord, FSearchWord);
    AIni->WriteInteger(Section, KeyPort, FSearchPort);
    AIni->WriteString(Section, KeyTo, FSearchTo);
}

void TIniSearch::LoadFromFile(const QString &AsFileName)
{
    const TIniFile ini(AsFileName);
    LoadSettings(&ini);
}

bool TIniSearch::SaveToFile(const QString &AsFileName) const
{
    TIniFile ini(AsFileName);
    SaveSettings(&ini);
    return ini.UpdateFile();
}
