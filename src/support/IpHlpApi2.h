#pragma once
// Which process holds a local UDP port, and where its executable lives: the search endpoint and
// the upgrade server name the culprit when their port is taken.

#include <QString>
#include <cstdint>

// The id of a process that holds a local IPv4 UDP socket on AiPort (any local address); 0 when no
// process does (or none that may be inspected), -1 when the system's socket table cannot be read.
int64_t GetUdpPortOwnerPid(uint16_t AiPort);

// The full path of the executable of process AiPid, at most 260 characters; empty when it cannot
// be read.
QString GetProcessPath(int64_t AiPid);
