// The UI inspection window over the main window: reached through the debug switch and the
// "UI debug" button, it lists the window's named objects (the objects themselves, also when
// names repeat), inspects and changes their properties, searches the list without wrapping
// around, closes on Escape, and flashes a widget's outline and takes it back.

#include "app/uFrmView.h"
#include "app/uMain.h"
#include "event_wait.h"
#include "settings/uLanguageRes.h"
#include "settings/uSettingsUnits.h"
#include "support/uPublic.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

namespace {

class FrmViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FsOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FDir.path()));
        FSettings = std::make_unique<TSettingsUnits>(FDir.filePath(QStringLiteral("Cfg.ini")));
        FWindow = std::make_unique<TfrmMain>(FDir.path());
        FWindow->show();
        ASSERT_TRUE(WaitFor([&] { return FWindow->Send() != nullptr; }));
        QApplication::setActiveWindow(FWindow.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    }
    void TearDown() override
    {
        FWindow.reset();
        FSettings.reset();
        DebugMode = false;
        QDir::setCurrent(FsOldDir);
    }

    QAction *UIDebug() const { return FWindow->findChild<QAction *>(QStringLiteral("dxBarLargeButtonUIDebug")); }
    // "trace=up" committed in the send box, then "UI debug".
    TfrmView *OpenView()
    {
        auto *box = FWindow->findChild<QPlainTextEdit *>(QStringLiteral("cxRichEditSend"));
        EXPECT_FALSE(UIDebug()->isVisible());
        box->setFocus();
        box->setPlainText(QStringLiteral("trace=up"));
        FWindow->findChild<QLineEdit *>(QStringLiteral("cxTextEditExportFile"))->setFocus();
        EXPECT_TRUE(UIDebug()->isVisible());
        UIDebug()->trigger();
        return FindView();
    }
    static TfrmView *FindView()
    {
        TfrmView *view = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<TfrmView *>(top))
                view = v;
        return view;
    }
    int RowOf(QTableWidget *AInspector, const char *AsProperty) const
    {
        for (int i = 0; i < AInspector->rowCount(); ++i)
            if (AInspector->item(i, 0)->text() == QLatin1String(AsProperty))
                return i;
        return -1;
    }
    void Select(TfrmView *AView, const QString &AsName)
    {
        const QList<QListWidgetItem *> items = AView->ComponentList()->findItems(AsName, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << AsName.toStdString();
        AView->ComponentList()->setCurrentItem(items.first());
        AView->ListClick();
    }

    QTemporaryDir FDir;
    QString FsOldDir;
    std::unique_ptr<TSettingsUnits> FSettings;
    std::unique_ptr<TfrmMain> FWindow;
};

TEST_F(FrmViewTest, ListsTheNamedObjectsAndChangesALabelThroughTheInspector)
{
    TfrmView *view = OpenView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), GetResStr(resCptFrmView));
    EXPECT_EQ(view->parent(), nullptr);
    EXPECT_FALSE(view->testAttribute(Qt::WA_QuitOnClose)) << "an open inspector must not keep the program running";

    QStringList names;
    for (int i = 0; i < view->ComponentList()->count(); ++i)
        names << view->ComponentList()->item(i)->text();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), QStringLiteral("frmMain"));
    for (const char *name : {"dxBarManager1BarMain", "ActionSend", "cxVerticalGridParams", "cxRichEditSend",
                             "cxButtonClear", "cxLabelImportFile", "cxSplitter4"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    // The tool bar was made before the log area.
    EXPECT_LT(names.indexOf(QStringLiteral("dxBarManager1BarMain")), names.indexOf(QStringLiteral("cxRichEditSend")));
    EXPECT_FALSE(names.contains(QString()));

    // The label's text is shown, and a new one typed into the inspector is the label's at once.
    Select(view, QStringLiteral("cxLabelImportFile"));
    auto *label = FWindow->findChild<QLabel *>(QStringLiteral("cxLabelImportFile"));
    ASSERT_EQ(view->Inspected(), label);
    QTableWidget *inspector = view->Inspector();
    const int text = RowOf(inspector, "text");
    ASSERT_GE(text, 0);
    EXPECT_EQ(inspector->item(text, 1)->text(), GetResStr(resCptImportFile));
    EXPECT_TRUE(inspector->item(text, 1)->flags() & Qt::ItemIsEditable);
    inspector->item(text, 1)->setText(QStringLiteral("Pick a file:"));
    EXPECT_EQ(label->text(), QStringLiteral("Pick a file:"));

    // Read-only properties are shown, not editable; enumerations by their names; a refused value
    // goes back to what the object holds.
    const int width = RowOf(inspector, "width");
    ASSERT_GE(width, 0);
    EXPECT_FALSE(inspector->item(width, 1)->flags() & Qt::ItemIsEditable);
    const int format = RowOf(inspector, "textFormat");
    ASSERT_GE(format, 0);
    EXPECT_EQ(inspector->item(format, 1)->text(), QStringLiteral("AutoText"));
    inspector->item(format, 1)->setText(QStringLiteral("PlainText"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    const int indent = RowOf(inspector, "indent");
    ASSERT_GE(indent, 0);
    inspector->item(indent, 1)->setText(QStringLiteral("not a number"));
    EXPECT_EQ(inspector->item(indent, 1)->text(), QString::number(label->indent()));

    // An action is inspected as well; it has no outline to flash.
    Select(view, QStringLiteral("ActionSend"));
    ASSERT_NE(view->Inspected(), nullptr);
    EXPECT_EQ(view->Inspected(), FWindow->findChild<QAction *>(QStringLiteral("ActionSend")));
    EXPECT_GE(RowOf(inspector, "shortcut"), 0);

    // The window's own name inspects the window.
    Select(view, QStringLiteral("frmMain"));
    EXPECT_EQ(view->Inspected(), FWindow.get());

    // A second click on "UI debug" shows the same window.
    view->hide();
    UIDebug()->trigger();
    EXPECT_EQ(FindView(), view);
    EXPECT_TRUE(view->isVisible());
}

TEST_F(FrmViewTest, SearchSelectsMatchesForwardWithoutWrappingAround)
{
    TfrmView *view = OpenView();
    ASSERT_NE(view, nullptr);
    QListWidget *list = view->ComponentList();
    QStringList matches;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().contains(QLatin1String("splitter"), Qt::CaseInsensitive))
            matches << list->item(i)->text();
    ASSERT_GE(matches.size(), 2);

    // Typing selects the first match and shows its object.
    view->SearchEdit()->setText(QStringLiteral("SPLITTER"));
    EXPECT_EQ(list->currentItem()->text(), matches.first());
    ASSERT_NE(view->Inspected(), nullptr);
    EXPECT_EQ(view->Inspected()->objectName(), matches.first());
    EXPECT_TRUE(view->FindNote().isEmpty());

    for (int i = 1; i < matches.size(); ++i) {
        QTest::keyClick(view->SearchEdit(), Qt::Key_Return);
        EXPECT_EQ(list->currentItem()->text(), matches.at(i));
        EXPECT_EQ(view->Inspected()->objectName(), matches.at(i));
    }
    // At the last match Enter finds nothing further and keeps the selection.
    QTest::keyClick(view->SearchEdit(), Qt::Key_Return);
    EXPECT_EQ(list->currentItem()->text(), matches.last());

    // A text no name contains says so, and the pane shows nothing that was not found.
    view->SearchEdit()->setText(QStringLiteral("no such name"));
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_EQ(view->Inspected(), nullptr);
    EXPECT_TRUE(view->FindNote().contains(QStringLiteral("no such name"))) << view->FindNote().toStdString();

    // Escape, pressed in the find box, closes the window.
    QTest::keyClick(view->SearchEdit(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
}

// Children of two windows share their names, as every upgrade dialog's do: each entry inspects its
// own object, and an entry whose object is gone does nothing.
TEST_F(FrmViewTest, EntriesWithTheSameNameInspectTheirOwnObjects)
{
    QLabel *labels[2];
    for (QLabel *&label : labels) {
        auto *dialog = new QWidget(FWindow.get(), Qt::Dialog);
        dialog->setObjectName(QStringLiteral("frmDevFwUp"));
        label = new QLabel(QStringLiteral("step"), dialog);
        label->setObjectName(QStringLiteral("cxLabelStep"));
    }
    TfrmView *view = OpenView();
    ASSERT_NE(view, nullptr);
    QList<QListWidgetItem *> items = view->ComponentList()->findItems(QStringLiteral("cxLabelStep"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 2);
    for (int i : {1, 0}) {
        view->ComponentList()->setCurrentItem(items.at(i));
        view->ListClick();
        EXPECT_EQ(view->Inspected(), labels[i]) << i;
    }
    delete labels[1];
    view->Inspect(nullptr);
    view->ComponentList()->setCurrentItem(items.at(1));
    view->ListClick();
    EXPECT_EQ(view->Inspected(), nullptr);
}

// The frame is drawn over the widget while it flashes and is gone, pixels restored, afterwards.
TEST_F(FrmViewTest, OutlineFlashInvertsTheFrameAndRestoresIt)
{
    QWidget *target = FWindow->findChild<QWidget *>(QStringLiteral("cxRichEditLog"));
    ASSERT_NE(target, nullptr);
    const QPoint corner = target->mapTo(FWindow.get(), QPoint(1, 1));
    const QImage before = FWindow->grab().toImage();
    const qreal ratio = before.devicePixelRatio();
    const QPoint px = corner * ratio;
    TfrmView::FlashOutline(target);
    // The frame shows at once; the call does not wait for its end.
    EXPECT_NE(FWindow->grab().toImage().pixel(px), before.pixel(px));
    EXPECT_TRUE(WaitFor([&] { return FWindow->grab().toImage().pixel(px) == before.pixel(px); }));
}

} // namespace
