#pragma once
// The privileged ports the bind helper binds: the firmware upgrade's upgrade-mode request, BOOTP
// and TFTP. Shared by the helper, which refuses every other port, and by the programs, which ask
// it for no other; plain C++, since the helper links no Qt.

#include <algorithm>
#include <array>
#include <cstdint>

inline constexpr std::array<uint16_t, 3> PrivBindPorts{9, 67, 69};

inline bool IsPrivBindPort(unsigned AiPort)
{
    return std::find(PrivBindPorts.begin(), PrivBindPorts.end(), AiPort) != PrivBindPorts.end();
}
