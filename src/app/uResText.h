#pragma once
// Texts of the window that follow every language switch where they are shown.

#include "settings/uLanguageRes.h"

#include <QObject>

#include <functional>

class QLabel;

// Runs AApply now and again after every translation for as long as AOwner lives. AApply sets
// AOwner's texts, each fetched with GetResStr.
void KeepTranslated(QObject *AOwner, std::function<void()> AApply);

// Shows AText() in ALabel, now and again after every translation, until the next call for the
// label; an empty AText clears the label. AText builds the text with GetResStr (and whatever
// values it captured), so that a status shown before a switch is shown in the new language.
void SetLiveText(QLabel *ALabel, std::function<QString()> AText);

// Keeps AObject's caption (its setText) the text of AResString in every language.
template <class T> void KeepText(T *AObject, const TResString &AResString)
{
    KeepTranslated(AObject, [AObject, &AResString] { AObject->setText(GetResStr(AResString)); });
}
