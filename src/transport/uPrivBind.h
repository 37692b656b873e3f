#pragma once
// Privileged ports for a program that holds no privilege. Neither the window nor orvctl may bind
// a port below 1024; the bind helper orvbind, which only the members of one group may run, holds
// that single capability, binds the firmware upgrade's ports on local addresses and hands the
// sockets back over a socket pair. Run as root, or with the capability granted to the program
// itself, the system grants the bind and the helper is never asked.

#include "transport/uUdpBindings.h"

#include <QString>
#include <QStringList>
#include <QUdpSocket>
#include <cstdint>
#include <vector>

class TPrivBind
{
public:
    enum TBindResult : uint8_t { brBound, brMissing, brNoAccess, brRefused };

    // Asks the helper for one UDP socket on AiPort per address of AsIPs, in their order, each bound
    // with SO_REUSEADDR and close-on-exec. brMissing: there is no helper (a build tree, an
    // installation without the package); brNoAccess: this user may not run it (not in its group);
    // brRefused: it could not be run, or it refused. AsError says why, in the helper's words.
    static TBindResult BindUdp(uint16_t AiPort, const QStringList &AsIPs, std::vector<int> &AFds,
                               QString &AsError);

    // ORVCFG_BIND_HELPER when set (the tests' copy: whatever runs there runs with this program's
    // own rights, so the variable widens nothing), else the helper's installed place relative to
    // this program's directory.
    static QString HelperPath();
    // The group whose members may run the helper, and this process's user name.
    static QString GroupName();
    static QString UserName();
};

// Binds ASocket to AsIP:AiPort, sharing the port with our other endpoints (SO_REUSEADDR). Where the
// system refuses this process one of the helper's ports and AbAskHelper allows, the helper binds it
// and ASocket takes its socket.
// On failure AFailure says why.
bool BindShared(QUdpSocket &ASocket, const QString &AsIP, uint16_t AiPort, bool AbAskHelper, TrBindFailure &AFailure);
