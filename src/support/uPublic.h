#pragma once
// Constants and switches shared across the tool.

#include <QString>
#include <cstdint>

inline const QString BroadcastAddr = QStringLiteral("255.255.255.255");
inline const QString CRLF = QStringLiteral("\r\n");
inline constexpr uint16_t DefSearchPort = 48899;
// Ten upper-case ASCII characters: the word broadcast to find modules unless Cfg.ini says otherwise.
inline const QString DefSearchWord = QStringLiteral("ORVCFGSCAN");
inline constexpr int32_t DefSendDelayMs = 80;

// The hidden debug mode: hexadecimal copies of traffic in the log, the "UI debug" button.
// Switched only by the console and the device-find edit.
inline bool DebugMode = false;
