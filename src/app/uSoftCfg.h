#pragma once
// SoftCfg.ini keeps the texts of the main window's serial and local-address combos between runs.
// It lives in the process's working directory, not beside the program. One section, one key per
// combo, named as the combo.

#include <QHash>
#include <QList>
#include <QString>

class QComboBox;

// "SoftCfg.ini" in the current working directory.
QString GetSoftCfgIniPath();

// The stored texts by combo name; empty when the file or its section is missing.
QHash<QString, QString> ReadSoftCfgTexts(const QString &AsFileName);
// Stores the current text of every combo under its object name; false when the file cannot be
// written.
bool WriteSoftCfgTexts(const QString &AsFileName, const QList<const QComboBox *> &ACombos);
