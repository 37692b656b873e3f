// The list of modules of a firmware campaign, as a user's file gives it: JSON or CSV lines.
#include "session/uModuleList.h"
#include "support/uProFun.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    QList<TrModuleAddr> modules;
    QString error;
    if (!ReadModuleList(bytes, modules, error)) {
        if (!modules.isEmpty() || error.isEmpty())
            __builtin_trap(); // a refused list yields no module, and says why
        return 0;
    }
    QByteArray lines("mac,ip\n");
    for (const TrModuleAddr &module : modules) {
        if (!IsMacText(module.sMac) || module.sMac != module.sMac.toUpper() || !IsPlainIPv4Text(module.sIp))
            __builtin_trap(); // only well-formed modules are ever upgraded
        lines += (module.sMac + QLatin1Char(',') + module.sIp + QLatin1Char('\n')).toUtf8();
    }
    // The modules written as a plain list read back as themselves.
    QList<TrModuleAddr> back;
    if (!ReadModuleList(lines, back, error) || back.size() != modules.size())
        __builtin_trap();
    for (qsizetype i = 0; i < back.size(); ++i)
        if (back[i].sMac != modules[i].sMac || back[i].sIp != modules[i].sIp)
            __builtin_trap();
    return 0;
}
