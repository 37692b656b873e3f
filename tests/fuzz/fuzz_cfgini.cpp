// Cfg.ini from arbitrary bytes: the four settings load without fault, and what they save reads
// back to the same values; the reader's text is stable under a second read.

#include "settings/uIniFile.h"
#include "settings/uIniFwUp.h"
#include "settings/uIniOpt.h"
#include "settings/uIniSearch.h"
#include "settings/uIniSys.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct TSettings
{
    TIniOpt Opt;
    TIniFwUp FwUp;
    TIniSearch Search;
    TIniSys Sys;

    explicit TSettings(const TIniFile &AIni)
    {
        Opt.LoadSettings(&AIni);
        FwUp.LoadSettings(&AIni);
        Search.LoadSettings(&AIni);
        Sys.LoadSettings(&AIni);
    }

    bool operator==(const TSettings &o) const
    {
        return Opt.ATMaxSendOrdersCount() == o.Opt.ATMaxSendOrdersCount() &&
               Opt.ATMaxSendBufLen() == o.Opt.ATMaxSendBufLen() &&
               Opt.ATSendOrdersDelayMs() == o.Opt.ATSendOrdersDelayMs() &&
               FwUp.FwUpDevMac() == o.FwUp.FwUpDevMac() && FwUp.FwUpDevIp() == o.FwUp.FwUpDevIp() &&
               FwUp.FwUpLoIp() == o.FwUp.FwUpLoIp() && FwUp.FwUpPath() == o.FwUp.FwUpPath() &&
               FwUp.FwUpChkMac() == o.FwUp.FwUpChkMac() && Search.SearchWord() == o.Search.SearchWord() &&
               Search.SearchPort() == o.Search.SearchPort() && Sys.SystemLocale() == o.Sys.SystemLocale();
    }
};

TIniFile FromBytes(const QByteArray &ABytes)
{
    TIniFile ini;
    ini.SetText(TIniFile::DecodeText(ABytes));
    return ini;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    TIniFile ini = FromBytes(bytes);
    const TSettings loaded(ini);

    TIniFile again;
    again.SetText(ini.Text());
    if (again.Text() != ini.Text())
        abort();

    // The end of a run: every section written into the same text, in the units' order.
    loaded.Sys.SaveSettings(&ini);
    loaded.Search.SaveSettings(&ini);
    loaded.FwUp.SaveSettings(&ini);
    loaded.Opt.SaveSettings(&ini);
    if (!(TSettings(FromBytes(ini.Bytes())) == loaded))
        abort();
    return 0;
}
