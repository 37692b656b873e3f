#pragma once
// Limits for sending AT commands, section "AT" of Cfg.ini. The tool itself never changes them:
// they are edited in the file while the tool is not running.

#include "support/uPublic.h"

#include <QString>
#include <cstdint>

class TIniFile;

class TIniOpt
{
public:
    static constexpr int32_t DefMaxSendOrdersCount = 1;
    static constexpr int32_t DefMaxSendBufLen = 2;

    // Commands merged into one packet when parameters are read (used as its low 16 bits).
    int32_t ATMaxSendOrdersCount() const { return FATMaxSendOrdersCount; }
    void SetATMaxSendOrdersCount(int32_t v) { FATMaxSendOrdersCount = v; }
    // Longest text, in characters, sent as one packet when a parameter file is imported.
    int32_t ATMaxSendBufLen() const { return FATMaxSendBufLen; }
    void SetATMaxSendBufLen(int32_t v) { FATMaxSendBufLen = v; }
    // Pause in milliseconds after each packet.
    int32_t ATSendOrdersDelayMs() const { return FATSendOrdersDelayMs; }
    void SetATSendOrdersDelayMs(int32_t v) { FATSendOrdersDelayMs = v; }

    void LoadSettings(const TIniFile *AIni);
    void SaveSettings(TIniFile *AIni) const;
    void LoadFromFile(const QString &AsFileName);
    bool SaveToFile(const QString &AsFileName) const;

private:
    int32_t FATMaxSendOrdersCount = DefMaxSendOrdersCount;
    int32_t FATMaxSendBufLen = DefMaxSendBufLen;
    int32_t FATSendOrdersDelayMs = DefSendDelayMs;
};

// The process-wide instance, alive between the settings units' start and end (uSettingsUnits).
extern TIniOpt *IniOpt;
