#pragma once
// The inputs of the last firmware upgrade, section "FwUp" of Cfg.ini: the upgrade dialog opens
// with them and stores them again when an upgrade starts.

#include <QString>

class TIniFile;

class TIniFwUp
{
public:
    // MAC address of the device last upgraded, as the upgrade dialog takes it.
    const QString &FwUpDevMac() const { return FFwUpDevMac; }
    void SetFwUpDevMac(const QString &v) { FFwUpDevMac = v; }
    // IPv4 address given to the device in the last upgrade.
    const QString &FwUpDevIp() const { return FFwUpDevIp; }
    void SetFwUpDevIp(const QString &v) { FFwUpDevIp = v; }
    // Local IPv4 address that served the last upgrade.
    const QString &FwUpLoIp() const { return FFwUpLoIp; }
    void SetFwUpLoIp(const QString &v) { FFwUpLoIp = v; }
    // Full path of the firmware file last chosen.
    const QString &FwUpPath() const { return FFwUpPath; }
    void SetFwUpPath(const QString &v) { FFwUpPath = v; }
    // The dialog's "do not verify the MAC" box: true means ticked.
    bool FwUpChkMac() const { return FFwUpChkMac; }
    void SetFwUpChkMac(bool v) { FFwUpChkMac = v; }

    void LoadSettings(const TIniFile *AIni);
    void SaveSettings(TIniFile *AIni) const;
    void LoadFromFile(const QString &AsFileName);
    bool SaveToFile(const QString &AsFileName) const;

private:
    QString FFwUpDevMac;
    QString FFwUpDevIp;
    QString FFwUpLoIp;
    QString FFwUpPath;
    bool FFwUpChkMac = true;
};

extern TIniFwUp *IniFwUp;
