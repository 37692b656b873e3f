#pragma once
// The language menu of the tool bar's "语言" button: the untranslated English and every language
// of Language.ini, the choice at start-up (the remembered System/Locale, or the system's language
// the first time), and the choice by a click, which reloads the file, translates and remembers.

#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>

class QAction;
class QActionGroup;
class QMenu;

class TLangMenu : public QObject
{
    Q_OBJECT
public:
    // The caption of the first item, and its identifier (English, United States).
    static QString EnglishCaption();
    static constexpr int32_t EnglishItemId = 1033;
    // The item's flag: the built-in image "_" and the identifier, on FlagSize by FlagSize
    // pixels; none for a language without one.
    static constexpr int FlagSize = 16;
    static QIcon FlagIcon(int32_t AiLangId);

    // AMenu: the language button's drop-down; ALangAction: the button's action (its hint names
    // the active language); AsProgramDir: where Language.ini lives.
    TLangMenu(QMenu *AMenu, QAction *ALangAction, const QString &AsProgramDir, QObject *AParent);

    // Empties the menu, then the English item and one item per language of the translation store,
    // in file order, each carrying its identifier.
    void Rebuild();
    // No language, then the remembered one (or, the first time, the system's), then the choice
    // of its item.
    void ChooseAtStartup();
    // A click on item AiItem (0: English).
    void ChooseItem(int AiItem);

    QMenu *Menu() const { return FMenu; }
    // The item drawn in bold; -1 before the first choice.
    int iActiveItem() const { return FiBoldItem; }

private:
    QMenu *FMenu;
    QAction *FLangAction;
    QString FsProgramDir;
    QActionGroup *FGroup = nullptr;
    int FiBoldItem = -1;
};
