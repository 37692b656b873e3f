#pragma once
// Which process holds a local UDP port, and where its executable lives: the search endpoint and
// the upgrade server name the culprit when their port is taken.

#include <QString>
#include <cstdint>

// Who holds a local IPv4 UDP socket on AiPort (any local address): bHeld when any socket does,
// the user of its socket, and the process when one may be inspected (0 when none may be, -1 when
// the system's socket table cannot be read).
struct TrUdpPortHolder
{
    bool bHeld = false;
    uint32_t iUid = 0;
    int64_t iPid = 0;
};
TrUdpPortHolder GetUdpPortHolder(uint16_t AiPort);

// The id of a process that holds a local IPv4 UDP socket on AiPort (any local address); 0 when no
// process does (or none that may be inspected), -1 when the system's socket table cannot be read.
int64_t GetUdpPortOwnerPid(uint16_t AiPort);

// The full path of the executable of process AiPid, at most 260 characters; empty when it cannot
// be read.
QString GetProcessPath(int64_t AiPid);
