#pragma once
// The network search word and port, section "Search" of Cfg.ini; the search bar shows and
// changes them.

#include "support/uPublic.h"

#include <QString>
#include <cstdint>

class TIniFile;

class TIniSearch
{
public:
    // Text broadcast to find devices; empty when the file says so.
    const QString &SearchWord() const { return FSearchWord; }
    void SetSearchWord(const QString &v) { FSearchWord = v; }
    // UDP port to which the search word is broadcast.
    int32_t SearchPort() const { return FSearchPort; }
    void SetSearchPort(int32_t v) { FSearchPort = v; }
    // Where the search goes instead of the broadcast: addresses of modules or of subnets'
    // broadcasts, as the search bar's address box holds them; empty: the broadcast. Files written
    // before the box existed lack the key.
    const QString &SearchTo() const { return FSearchTo; }
    void SetSearchTo(const QString &v) { FSearchTo = v; }

    void LoadSettings(const TIniFile *AIni);
    void SaveSettings(TIniFile *AIni) const;
    void LoadFromFile(const QString &AsFileName);
    bool SaveToFile(const QString &AsFileName) const;

private:
    QString FSearchWord = DefSearchWord;
    int32_t FSearchPort = DefSearchPort;
    QString FSearchTo;
};

extern TIniSearch *IniSearch;
