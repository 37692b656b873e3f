/*
 * Reads and writes SoftCfg.ini's single section through TIniFile, with one key per combo object
 * name. The write reports what UpdateFile returns.
 */
#include "app/uSoftCfg.h"

#include "settings/uIniFile.h"

#include <QComboBox>
#include <QDir>

namespace {
const QString SoftCfgSection = QStringLiteral("frmMain");
}

QString GetSoftCfgIniPath()
{
    // Resolved against the working directory at the time of the call.
    return QDir::current().filePath(QStringLiteral("SoftCfg.ini"));
}

QHash<QString, QString> ReadSoftCfgTexts(const QString &AsFileName)
{
    QHash<QString, QString> texts;
    const TIniFile ini(AsFileName);
    for (const auto &[key, value] : ini.ReadSectionValues(SoftCfgSection))
        texts.insert(key, value);
    return texts;
}

bool WriteSoftCfgTexts(const QString &AsFileName, const QList<const QComboBox *> &ACombos)
{
    TIniFile ini(AsFileName);
    for (const QComboBox *combo : ACombos)
        ini.WriteString(SoftCfgSection, combo->objectName(), combo->currentText());
    return ini.UpdateFile();
}
