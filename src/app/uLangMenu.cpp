/*
 * Builds the language menu: English first, then each language the localizer holds, all checkable,
 * with flag icons, in one exclusive action group. Each item keeps its language id as a property
 * and chooses itself by its position. Choosing reloads the language file, activates the item's
 * language, translates, marks the item bold and checked, updates the language action's tooltip and
 * stores the choice in the settings. At start, the stored locale or the system's language picks
 * the item; item i + 1 is the localizer's language i.
 */
#include "app/uLangMenu.h"

#include "settings/uIniSys.h"
#include "settings/uLanguageRes.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>

namespace {
// The property name under which each menu item keeps its language id.
const char *const LangIdProperty = "iLangId";
} // namespace

QIcon TLangMenu::FlagIcon(int32_t AiLangId)
{
    // The flag resource is named by the id; a missing one gives an item without an icon.
    const QPixmap flag(QStringLiteral(":/flags/_%1.png").arg(AiLangId));
    if (flag.isNull())
        return QIcon();
    // The flags are narrower than high: centred on a 16 by 16 image, all items line up.
    QPixmap square(FlagSize, FlagSize);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // Centred: a flag 11 wide and 16 high is drawn at x = (16 - 11) / 2 = 2.
    painter.drawPixmap((FlagSize - flag.width()) / 2, (FlagSize - flag.height()) / 2, flag);
    return QIcon(square);
}

QString TLangMenu::EnglishCaption()
{
    return QStringLiteral("English (Original translation)");
}

TLangMenu::TLangMenu(QMenu *AMenu, QAction *ALangAction, const QString &AsProgramDir, QObject *AParent)
    : QObject(AParent), FMenu(AMenu), FLangAction(ALangAction), FsProgramDir(AsProgramDir)
{
}

void TLangMenu::Rebuild()
{
    FMenu->clear();
    // The old group is dropped with its items, and no item is bold any more.
    delete FGroup;
    FGroup = new QActionGroup(this);
    FiBoldItem = -1;
    const auto addItem = [this](const QString &AsCaption, int32_t AiLangId) {
        QAction *item = FMenu->addAction(AsCaption);
        item->setCheckable(true);
        item->setIcon(FlagIcon(AiLangId));
        item->setProperty(LangIdProperty, AiLangId);
        FGroup->addAction(item);
        // The position of the item just added; its handler chooses by that position.
        const int index = int(FMenu->actions().size()) - 1;
        connect(item, &QAction::triggered, this, [this, index] { ChooseItem(index); });
    };
    addItem(EnglishCaption(), EnglishItemId);
    const TLocalizer &store = Localizer();
    for (int i = 0; i < store.LanguageCount(); ++i)
        addItem(LangIdDisplayName(store.LanguageId(i)), store.LanguageId(i));
}

void TLangMenu::ChooseAtStartup()
{
    TLocalizer &store = Localizer();
    store.SetActiveLanguage(-1);
    const int32_t locale = IniSys ? IniSys->SystemLocale() : TIniSys::NoLocaleChosen;
    if (locale == TIniSys::NoLocaleChosen) {
        // Only the low 16 bits of the system's language id are used.
        store.SetActiveLanguage(SystemDefaultLangId() & 0xFFFF);
    } else if (locale >= 0) {
        // A stored locale is activated only when the localizer holds that language.
        for (int i = 0; i < store.LanguageCount(); ++i)
            if (store.LanguageId(i) == locale) {
                store.SetActiveLanguage(locale);
                break;
            }
    }
    // Plus one because item 0 is English.
    ChooseItem(store.ActiveLanguageIndex() + 1);
}

void TLangMenu::ChooseItem(int AiItem)
{
    const QList<QAction *> items = FMenu->actions();
    if (AiItem < 0 || AiItem >= items.size())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor comes back on every return path.
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });

    // The item chosen before goes back to the default font.
    if (FiBoldItem >= 0 && FiBoldItem < items.size())
        items.at(FiBoldItem)->setFont(QFont());
    TLocalizer &store = Localizer();
    // Edits made to the file while the tool runs take effect here.
    store.LoadFromFile(GetLanguageIniPath(FsProgramDir));
    QAction *item = items.at(AiItem);
    store.SetActiveLanguage(item->property(LangIdProperty).toInt());
    store.Translate();

    QFont bold(QStringLiteral("Tahoma"), 8);
    bold.setBold(true);
    item->setFont(bold);
    item->setChecked(true);
    FiBoldItem = AiItem;
    FLangAction->setToolTip(store.HasActiveLanguage() ? LangIdDisplayName(store.ActiveLanguage()) : EnglishCaption());
    if (IniSys)
        IniSys->SetSystemLocale(store.ActiveLanguage());
}
