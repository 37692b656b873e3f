// The window's own texts follow a language switch at once, in every window and dialog that is open:
// after each switch no text is one of them in the other language, and no text at all is in the
// other language. And the language menu shows the built-in flags.

#include "visible_texts.h"
#include "window_fixture.h"

#include "app/uFrmFwUpCampaign.h"
#include "app/uLangMenu.h"
#include "settings/uLanguageRes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTreeWidget>

namespace {

// A resource string's text as a pattern of the whole shown text: its %1, %2, ... stand for any
// text.
QRegularExpression TextPattern(const QString &AsText)
{
    QStringList pieces = AsText.split(QRegularExpression(QStringLiteral("%\\d")));
    for (QString &piece : pieces)
        piece = QRegularExpression::escape(piece);
    return QRegularExpression(QRegularExpression::anchoredPattern(pieces.join(QStringLiteral(".*"))),
                              QRegularExpression::DotMatchesEverythingOption);
}

class LiveTextsTest : public WindowTest
{
protected:
    QMenu *LanguageMenu() const { return Find<QMenu>("LanguageMenu"); }
};

TEST_F(LiveTextsTest, EveryOpenWindowFollowsALanguageSwitch)
{
    OpenWindow(LocaleChinese);
    // Everything that can be open at once: the upgrade dialog, the inspection window with a
    // search that found nothing, and the log's find bar.
    Action("ActionFwUp")->trigger();
    Action("dxBarLargeButtonUIDebug")->trigger();
    Find<TRichEditBox>("cxRichEditLog")->ShowFindBar();
    // The inspection window's note on a name it does not find.
    QWidget *view = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("frmView"))
            view = window;
    ASSERT_NE(view, nullptr);
    view->findChild<QLineEdit *>(QStringLiteral("cxTextEdit1"))->setText(QStringLiteral("NoSuchControl"));
    ASSERT_TRUE(view->findChild<QLabel *>(QStringLiteral("FindNote"))->isVisible());
    // The campaign window for two modules, as the tool bar opens it in network operation.
    new TFrmFwUpCampaign(FWindow.get(), nullptr,
                         {{QStringLiteral("0A1B2C3D4E5F"), QStringLiteral("10.0.0.2"), QStringLiteral("M1"),
                           QStringLiteral("1.0"), QString()},
                          {QStringLiteral("0A1B2C3D4E60"), QStringLiteral("10.0.0.3"), QStringLiteral("M2"),
                           QStringLiteral("1.0"), QString()}},
                         nullptr, nullptr);
    // Texts from outside: the names of the languages (each in its own), the product's name in
    // the title, the name looked for in the inspection window, the modules' data.
    QStringList data{FWindow->windowTitle(), QStringLiteral("NoSuchControl")};
    for (const QAction *item : LanguageMenu()->actions())
        data << item->text() << item->toolTip();
    // English words a Chinese text holds: keys and units.
    const QSet<QString> keys{QStringLiteral("Ctrl"), QStringLiteral("Enter"), QStringLiteral("Shift"),
                             QStringLiteral("bin"), QStringLiteral("MiB")};

    const struct
    {
        int iItem;
        bool bChinese;
    } switches[] = {{0, false}, {1, true}, {0, false}};
    for (const auto &to : switches) {
        SCOPED_TRACE(to.bChinese ? "to Chinese" : "to English");
        LanguageMenu()->actions().at(to.iItem)->trigger();
        const QStringList texts = ShownTexts();
        int shown = 0;
        for (const TResString *res : LiveResStrings) {
            const QString now = QString::fromUtf8(to.bChinese ? res->sChinese : res->sEnglish);
            const QString before = QString::fromUtf8(to.bChinese ? res->sEnglish : res->sChinese);
            const QRegularExpression nowPattern = TextPattern(now), beforePattern = TextPattern(before);
            for (const QString &text : texts) {
                EXPECT_FALSE(beforePattern.match(text).hasMatch() && !nowPattern.match(text).hasMatch())
                    << res->sKey << " still shows " << text.toStdString();
                shown += nowPattern.match(text).hasMatch() ? 1 : 0;
            }
        }
        // The scan sees the texts of ours that are shown: the find bar's placeholder and hints,
        // the status bar, the upgrade dialog's file box and hint, the inspection window's note.
        EXPECT_GE(shown, 7);
        // And no text of every window, the drop-down bars included, is in the other language.
        const QStringList other = OtherLanguageTexts(texts, to.bChinese, data, keys);
        EXPECT_TRUE(other.isEmpty()) << other.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(LiveTextsTest, TheLanguageMenuShowsTheBuiltInFlags)
{
    // Chinese and German have flags, the invented language 4242 has none.
    WriteFile(QStringLiteral("Language.ini"), QByteArray("[2052]\r\n_Translator=\"x\"\r\n\r\n[1031]\r\n"
                                                         "_Translator=\"y\"\r\n\r\n[4242]\r\n_Translator=\"z\"\r\n\r\n"));
    OpenWindow(LocaleEnglish);
    const QList<QAction *> items = LanguageMenu()->actions();
    ASSERT_EQ(items.size(), 4);
    const bool hasFlag[] = {true, true, true, false}; // English (1033), 2052, 1031, 4242
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items.at(i)->text().toStdString());
        ASSERT_EQ(!items.at(i)->icon().isNull(), hasFlag[i]);
        if (!hasFlag[i])
            continue;
        const QImage flag = items.at(i)->icon().pixmap(TLangMenu::FlagSize).toImage();
        EXPECT_EQ(flag.size(), QSize(TLangMenu::FlagSize, TLangMenu::FlagSize));
        // Centred: transparent rows above and below the flag, colour in the middle.
        EXPECT_EQ(qAlpha(flag.pixel(8, 0)), 0);
        EXPECT_EQ(qAlpha(flag.pixel(8, 8)), 255);
    }
    // Different languages, different images.
    EXPECT_NE(items.at(1)->icon().pixmap(16).toImage(), items.at(2)->icon().pixmap(16).toImage());
}

} // namespace
