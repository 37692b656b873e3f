// The parameter grid: rows built from a catalogue and a device's orders, their placement, names,
// editors and values, the summary row, styles, the click mark, export marks and the signals the
// main window acts on.

#include "catalogue_file.h"
#include "event_wait.h"
#include "model/uCommaText.h"
#include "model/uDmSql.h"
#include "settings/uLanguageRes.h"
#include "app/uParamGrid.h"
#include "recording_trx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <string>

namespace {

// Posted signals that would have come by now have come.
void Settle()
{
    // One pass delivers the events already queued, and the second delivers those posted while the
    // first pass ran, such as a queued signal emitted from a slot.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class ParamGridTest : public ::testing::Test
{
protected:
    // A fixed MAC, so the device row's caption and tooltip can be checked against Dev.DsMac().
    ParamGridTest() { Dev.SetDsMac(QStringLiteral("A0B1C2D3E4F5")); }

    // Builds the catalogue from SQL, reads the device's orders from it and the grid from both.
    void Build(const std::string &AsSql)
    {
        // Each call numbers a new file (cat1.db, cat2.db and so on), so a test that builds twice
        // never reopens a catalogue written for an earlier build.
        const QString path = Dir.filePath(QStringLiteral("cat%1.db").arg(++FiDb));
        // The catalogue is the shared schema followed by the test's own rows, and the assertion
        // expects no error text back. ASSERT_EQ only returns from this helper, so the calling test
        // goes on after a failed write.
        ASSERT_EQ(WriteCatalogue(path, CatalogueSchema + AsSql), "");
        // Kept in the fixture so a test can rebuild the grid later and pass Dm->Catgs() again.
        Dm = std::make_unique<TDataModuleSql>(path);
        // The device's orders must be read before the grid is made, because the command rows and
        // their editors come from those orders.
        Dm->DefQueryOrders(Dev.Orders());
        Grid.CreateGridByDev(&Dev, Dm->Catgs());
    }

    // Gives nullptr when no row has the name, and several tests compare against that.
    TGridRow *Row(const char *AsName) const { return Grid.GridRowByName(QString::fromUtf8(AsName)); }
    static QString Name(const QTreeWidgetItem *AItem)
    {
        return AItem ? static_cast<const TGridRow *>(AItem)->sName() : QStringLiteral("<none>");
    }
    // Names in the order the top-level items stand in the tree, not the order they were created.
    QStringList TopLevelNames() const
    {
        QStringList names;
        for (int i = 0; i < Grid.topLevelItemCount(); ++i)
            names << Name(Grid.topLevelItem(i));
        return names;
    }
    static QStringList ChildNames(const TGridRow *ARow)
    {
        QStringList names;
        for (int i = 0; i < ARow->childCount(); ++i)
            names << Name(ARow->child(i));
        return names;
    }
    // Shows the grid and waits until the command rows in view have their widgets.
    void ShowGrid(int AiHeight = 700)
    {
        Grid.resize(900, AiHeight);
        Grid.show();
        Grid.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Grid));
        // Only rows that have editors and lie in the viewport are waited on. Rows out of view may
        // get their widgets later, and a row without editors has no Editor(0) to ask.
        ASSERT_TRUE(WaitFor([&] {
            for (const TGridRow *r : Grid.Rows())
                if (r->EditorCount() > 0 && InView(r) && !r->Editor(0)->EditWidget())
                    return false;
            return true;
        }));
    }
    // An item hidden under a collapsed parent has an invalid rect, so it counts as out of view.
    // Otherwise any overlap with the viewport is enough.
    bool InView(const TGridRow *ARow) const
    {
        const QRect r = Grid.visualItemRect(ARow);
        return r.isValid() && r.intersects(Grid.viewport()->rect());
    }

    // Holds the catalogue files, which are removed along with the fixture.
    QTemporaryDir Dir;
    // Counter behind the cat<N>.db file names.
    int FiDb = 0;
    std::unique_ptr<TDataModuleSql> Dm;
    // Dev is declared before Grid, so Grid is destroyed first, while the device it was built from
    // still exists.
    TDevice Dev;
    TParamGrid Grid;
};

// One text parameter per command, named after the command.
std::string TextCmd(const char *AsCmd, const char *AsCatg, int AiOrder)
{
    // Arguments are pasted into the SQL as they are, so they must hold no quote characters. For
    // TextCmd("X", "C", 1), command X goes into category C at order 1, with one text parameter
    // keyed pX, captioned "X value" and defaulting to "dX".
    const std::string c = AsCmd;
    return "INSERT INTO cmd VALUES('" + c + "','" + AsCatg + "'," + std::to_string(AiOrder) + ");" +
           "INSERT INTO param VALUES('p" + c + "','" + c + " value','','TcxTextEditProperties','','d" + c + "','" + c +
           "',1);";
}

} // namespace

// Category values are the key, the parent key, the caption, a flag that chooses whether the row
// starts expanded, a text left empty here, and the order among siblings.
TEST_F(ParamGridTest, CategoriesAndCommandsArePlacedAsTheCatalogueOrdersThem)
{
    // "A" sorts before "Dev", so A1 (under A) is met before A's row exists; "Net" sorts after.
    Build("INSERT INTO category VALUES('A','Dev','Cat A',1,'',1);"
          "INSERT INTO category VALUES('A1','A','Cat A1',1,'',1);"
          "INSERT INTO category VALUES('Net','Dev','Network',1,'',2);"
          "INSERT INTO category VALUES('Net1','Net','Socket 1',1,'',1);"
          "INSERT INTO category VALUES('Net2','Net','Socket 2',1,'',2);" +
          TextCmd("CA1", "A1", 1) + TextCmd("N1", "Net1", 2) + TextCmd("N2", "Net2", 3) + TextCmd("N2B", "Net2", 4));

    // A1's parent row did not exist yet when A1 was placed, so A1 stands at the top level after
    // the device row, and A ends up with no children.
    EXPECT_EQ(TopLevelNames(), (QStringList{QStringLiteral("cxGrid_Devs_SelectedCount"), QStringLiteral("cxGrid_Dev_Dev"),
                                            QStringLiteral("cxGrid_Catg_A1")}));
    EXPECT_EQ(ChildNames(Row("cxGrid_Dev_Dev")),
              (QStringList{QStringLiteral("cxGrid_Catg_A"), QStringLiteral("cxGrid_Catg_Net")}));
    EXPECT_TRUE(ChildNames(Row("cxGrid_Catg_A")).isEmpty());
    EXPECT_EQ(ChildNames(Row("cxGrid_Catg_A1")), QStringList{QStringLiteral("cxGrid_Cmd_CA1")});
    EXPECT_EQ(ChildNames(Row("cxGrid_Catg_Net")),
              (QStringList{QStringLiteral("cxGrid_Catg_Net1"), QStringLiteral("cxGrid_Catg_Net2")}));
    EXPECT_EQ(ChildNames(Row("cxGrid_Catg_Net2")),
              (QStringList{QStringLiteral("cxGrid_Cmd_N2"), QStringLiteral("cxGrid_Cmd_N2B")}));

    // The flat list is in creation order: summary, device, categories, then commands.
    QStringList created;
    for (const TGridRow *r : Grid.Rows())
        created << r->sName();
    // A1 is the first category created, ahead of its own parent A, so it comes third, right after
    // the summary and device rows.
    EXPECT_EQ(created.mid(0, 3), (QStringList{QStringLiteral("cxGrid_Devs_SelectedCount"),
                                              QStringLiteral("cxGrid_Dev_Dev"), QStringLiteral("cxGrid_Catg_A1")}));
    EXPECT_EQ(created.last(), QStringLiteral("cxGrid_Cmd_N2B"));
    // DisplayRows holds the same rows in tree order, walked depth first: summary, device, A, Net,
    // Net1, N1, Net2, N2, N2B, then the top-level A1 and finally its CA1.
    EXPECT_EQ(Grid.DisplayRows().size(), Grid.Rows().size());
    EXPECT_EQ(Grid.DisplayRows().at(2)->sName(), QStringLiteral("cxGrid_Catg_A"));
    EXPECT_EQ(Grid.DisplayRows().last()->sName(), QStringLiteral("cxGrid_Cmd_CA1"));

    // Category rows: caption, hint, not focusable; the device row has image 0 and the MAC.
    const TGridRow *net = Row("cxGrid_Catg_Net");
    EXPECT_EQ(net->Kind(), rkCategory);
    EXPECT_EQ(net->sCaption(), QStringLiteral("Network"));
    EXPECT_FALSE(net->bFocusable());
    const TGridRow *dev = Row("cxGrid_Dev_Dev");
    EXPECT_EQ(dev->iImageIndex(), 0);
    // The caption is whatever TDevice::GetDevRowCaption makes of the MAC set in the fixture.
    EXPECT_EQ(dev->sCaption(), TDevice::GetDevRowCaption(Dev.DsMac()));
    EXPECT_TRUE(dev->toolTip(0).contains(Dev.DsMac()));
}

TEST_F(ParamGridTest, OddOrdersAreStillShownOnce)
{
    Build("INSERT INTO category VALUES('Sys','Dev','System',1,'',1);" + TextCmd("VER", "Sys", 1) +
          TextCmd("ver", "Sys", 2));
    // Two words that differ only in letter case: the first row stands for both.
    EXPECT_TRUE(Row("cxGrid_Cmd_VER"));
    // Because lookup ignores ASCII case, both names reach the VER row, and the single child shows
    // that no second row was made for ver.
    EXPECT_EQ(Row("cxGrid_Cmd_ver"), Row("cxGrid_Cmd_VER"));
    EXPECT_EQ(Row("cxGrid_Catg_Sys")->childCount(), 1);

    // A command whose category has no row, and one without parameters, added by hand.
    TQueryOrder *stray = Dev.Orders().AddQuery(QStringLiteral("STRAY"));
    stray->SetsCatg(QStringLiteral("Nowhere"));
    // This one parameter gives STRAY an editor, unlike BARE below.
    stray->Params().Add()->SetsParamOwnCmd(QStringLiteral("STRAY"));
    Dev.Orders().AddQuery(QStringLiteral("BARE"))->SetsCatg(QStringLiteral("Sys"));
    Dev.Orders().AddSave(QStringLiteral("SAVED"), QStringLiteral("1"));
    // The grid is rebuilt from the orders changed by hand, and every row is looked up again
    // afterwards.
    Grid.CreateGridByDev(&Dev, Dm->Catgs());
    // STRAY has no category row to hang under, so it goes to the top level.
    EXPECT_EQ(Row("cxGrid_Cmd_STRAY")->parent(), nullptr);
    const TGridRow *bare = Row("cxGrid_Cmd_BARE");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->EditorCount(), 0);
    // The command word comes from the row's first editor, so a row without editors yields an empty
    // word and an empty parameter text.
    EXPECT_EQ(Grid.GetsCmdWordByGridRow(bare), QString());
    EXPECT_EQ(Grid.GetsParamsByGridRow(bare), QString());
    EXPECT_EQ(Row("cxGrid_Cmd_SAVED"), nullptr); // save orders have no rows

    // With no device the grid is left empty, without even the summary row.
    Grid.CreateGridByDev(nullptr, Dm->Catgs());
    EXPECT_EQ(Grid.topLevelItemCount(), 0);
    EXPECT_TRUE(Grid.Rows().isEmpty());
}

TEST_F(ParamGridTest, RowNamesAreFoundWithoutRegardToAsciiCase)
{
    Build("INSERT INTO category VALUES('Uart','Dev','Serial',1,'',1);"
          "INSERT INTO category VALUES('\xc3\xa9t\xc3\xa9','Dev','Accented',1,'',2);" +
          TextCmd("UART", "Uart", 1));
    const TGridRow *uart = Row("cxGrid_Cmd_UART");
    ASSERT_TRUE(uart);
    for (const char *name : {"cxgrid_cmd_uart", "CXGRID_CMD_UART", "cxGrid_Cmd_uArT"})
        EXPECT_EQ(Row(name), uart) << name;
    // Whole names are compared, so a prefix of a name does not match.
    EXPECT_EQ(Row("cxGrid_Cmd_UAR"), nullptr);
    // The summary row is the first top-level item, and it is found under an all-lower-case
    // spelling.
    EXPECT_EQ(Row("cxgrid_devs_selectedcount"), Grid.topLevelItem(0));
    // Letters beyond ASCII are compared as they are.
    EXPECT_TRUE(Row("cxGrid_Catg_\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(Row("cxGrid_Catg_\xc3\x89T\xc3\x89"), nullptr);
}

TEST_F(ParamGridTest, CollapsedCategoriesHideTheirCommands)
{
    // Shut's flag is 0, so Shut starts collapsed. Inner's flag is 1, so it starts expanded, but it
    // sits under Shut.
    Build("INSERT INTO category VALUES('Open','Dev','Open',1,'',1);"
          "INSERT INTO category VALUES('Shut','Dev','Shut',0,'',2);"
          "INSERT INTO category VALUES('Inner','Shut','Inner',1,'',1);" +
          TextCmd("O1", "Open", 1) + TextCmd("S1", "Inner", 2));
    QSignalSpy expanded(&Grid, &TParamGrid::CatgRowExpanded);

    TGridRow *shut = Row("cxGrid_Catg_Shut");
    EXPECT_FALSE(shut->isExpanded());
    EXPECT_TRUE(Row("cxGrid_Catg_Inner")->isExpanded());
    // GetCmdRowVisiable looks at the rows above a row. O1's chain is all open, while S1's runs
    // through the collapsed Shut, even though Inner itself is expanded.
    EXPECT_TRUE(Grid.GetCmdRowVisiable(Row("cxGrid_Cmd_O1")));
    EXPECT_TRUE(Grid.GetCmdRowVisiable(shut)); // its own expansion does not count
    EXPECT_FALSE(Grid.GetCmdRowVisiable(Row("cxGrid_Cmd_S1")));
    EXPECT_TRUE(Grid.GetCmdRowVisiable(Row("cxGrid_Devs_SelectedCount")));
    Settle();
    EXPECT_EQ(expanded.count(), 0); // building expands rows but that is not the user's doing

    Grid.expandItem(shut);
    // The signal may arrive after expandItem returns, so the test waits for it instead of counting
    // at once.
    ASSERT_TRUE(WaitFor([&] { return expanded.count() == 1; }));
    EXPECT_EQ(expanded.first().at(0).value<TGridRow *>(), shut);
    EXPECT_TRUE(Grid.GetCmdRowVisiable(Row("cxGrid_Cmd_S1")));
    // IsUnder looks past the direct parent: S1 sits under Inner, which sits under Shut.
    EXPECT_TRUE(Row("cxGrid_Cmd_S1")->IsUnder(shut));
    EXPECT_FALSE(Row("cxGrid_Cmd_O1")->IsUnder(shut));
}

TEST_F(ParamGridTest, EditorsFollowTheirKinds)
{
    // Parameter values are the key, the caption, the hint, the editor kind, the items, the
    // default, the owning command, and the order within the command.
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);"
          "INSERT INTO cmd VALUES('MIX','C',1);"
          "INSERT INTO param VALUES('pCombo','Combo','<b>bold</b> & more','TcxComboBoxProperties','a,b c','b','MIX',1);"
          "INSERT INTO param VALUES('pRadio','Radio','','TcxRadioGroupProperties','on,R&D','R&D','MIX',2);"
          "INSERT INTO param VALUES('pText','Text','','TcxTextEditProperties','ignored','10.0.0.7','MIX',3);"
          "INSERT INTO param VALUES('pMask','Mask','','TcxMaskEditProperties','','def','MIX',4);");
    ShowGrid();
    const TGridRow *row = Row("cxGrid_Cmd_MIX");
    // All four parameters of MIX become editors on the one row, in parameter order.
    ASSERT_EQ(row->EditorCount(), 4);

    const TGridEditor *combo = row->Editor(0);
    EXPECT_EQ(combo->Kind(), ekComboBox);
    // The items 'a,b c' are read as comma text, where an unquoted space separates items too, which
    // gives three items.
    EXPECT_EQ(combo->Items(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(combo->sValue(), QStringLiteral("b"));
    EXPECT_EQ(combo->sCaption(), QStringLiteral("Combo"));
    auto *box = qobject_cast<QComboBox *>(combo->EditWidget());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("b"));
    // The hint is shown as the text it is, not as markup.
    EXPECT_TRUE(box->toolTip().contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; more")));
    EXPECT_FALSE(box->toolTip().contains(QStringLiteral("<b>")));

    const TGridEditor *radio = row->Editor(1);
    EXPECT_EQ(radio->Kind(), ekRadioGroup);
    EXPECT_EQ(radio->Items(), (QStringList{QStringLiteral("on"), QStringLiteral("R&D")}));
    const auto buttons = radio->EditWidget()->findChildren<QRadioButton *>();
    ASSERT_EQ(buttons.size(), 2);
    auto *layout = qobject_cast<QGridLayout *>(radio->EditWidget()->layout());
    ASSERT_TRUE(layout);
    // span receives both span values and is never checked; only the row and column positions
    // matter here.
    int r0, c0, r1, c1, span;
    layout->getItemPosition(layout->indexOf(buttons.at(0)), &r0, &c0, &span, &span);
    layout->getItemPosition(layout->indexOf(buttons.at(1)), &r1, &c1, &span, &span);
    EXPECT_EQ(r0, r1); // side by side
    EXPECT_EQ(c1, c0 + 1);
    // The default R&D selects the second button, not the first.
    EXPECT_FALSE(buttons.at(0)->isChecked());
    EXPECT_TRUE(buttons.at(1)->isChecked());
    EXPECT_EQ(buttons.at(1)->text(), QStringLiteral("R&&D")); // "&" shown, not a shortcut

    // Text editors ignore the items column, and the line edit shows the default.
    EXPECT_EQ(row->Editor(2)->Kind(), ekTextEdit);
    EXPECT_EQ(qobject_cast<QLineEdit *>(row->Editor(2)->EditWidget())->text(), QStringLiteral("10.0.0.7"));

    const TGridEditor *mask = row->Editor(3);
    // A mask-edit parameter gets the editor kind ekNone with no value, and its line edit stays
    // empty even though the catalogue gives a default.
    EXPECT_EQ(mask->Kind(), ekNone);
    EXPECT_FALSE(mask->bHasValue());
    EXPECT_EQ(qobject_cast<QLineEdit *>(mask->EditWidget())->text(), QString());

    // Each editor refers to its parameter; the row's command word comes from the first.
    for (int i = 0; i < row->EditorCount(); ++i)
        EXPECT_EQ(row->Editor(i)->Param(), Dev.Orders().FindQueryCmd(QStringLiteral("MIX"))->Params().GetItem(i));
    EXPECT_EQ(Grid.GetsCmdWordByGridRow(row), QStringLiteral("MIX"));
    // The value-less mask editor adds an empty last field, hence the trailing comma. Nothing is
    // quoted, because no value holds a space, comma or quote.
    EXPECT_EQ(Grid.GetsParamsByGridRow(row), QStringLiteral("b,R&D,10.0.0.7,"));
    // Category rows have no editors, so their command word is empty as well.
    EXPECT_EQ(Grid.GetsCmdWordByGridRow(Row("cxGrid_Catg_C")), QString());
}

TEST_F(ParamGridTest, RowValuesAreWrittenAsCommaText)
{
    // T1 has a single parameter, so the case of one lone empty value can be checked at the end.
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);"
          "INSERT INTO cmd VALUES('T3','C',1);"
          "INSERT INTO param VALUES('a','A','','TcxTextEditProperties','','','T3',1);"
          "INSERT INTO param VALUES('b','B','','TcxTextEditProperties','','','T3',2);"
          "INSERT INTO param VALUES('c','C','','TcxTextEditProperties','','','T3',3);"
          "INSERT INTO cmd VALUES('T1','C',2);"
          "INSERT INTO param VALUES('s','S','','TcxTextEditProperties','','','T1',1);");
    TGridRow *row = Row("cxGrid_Cmd_T3");
    struct Case
    {
        const char *a, *b, *c, *joined;
    };
    // A value holding a space or comma is quoted, and inner quotes are doubled, as in "say
    // ""hi""". Empty fields stay empty between the commas.
    for (const Case &k : {Case{"10.0.0.7", "Hello World", "5", "10.0.0.7,\"Hello World\",5"}, Case{"1", "", "x", "1,,x"},
                          Case{"a,b", "say \"hi\"", "", "\"a,b\",\"say \"\"hi\"\"\","}}) {
        row->Editor(0)->SetValue(QString::fromUtf8(k.a));
        row->Editor(1)->SetValue(QString::fromUtf8(k.b));
        row->Editor(2)->SetValue(QString::fromUtf8(k.c));
        EXPECT_EQ(Grid.GetsParamsByGridRow(row), QString::fromUtf8(k.joined));
    }
    // After the third case A still holds "a,b" and C is empty, so clearing B leaves the quoted
    // first field followed by two commas.
    row->Editor(1)->ClearValue();
    EXPECT_EQ(Grid.GetsParamsByGridRow(row), QStringLiteral("\"a,b\",,"));
    // A single empty value alone.
    EXPECT_EQ(Grid.GetsParamsByGridRow(Row("cxGrid_Cmd_T1")), QStringLiteral("\"\""));
}

TEST_F(ParamGridTest, SummaryRowShowsTheSelection)
{
    // The recording transceiver supplies the summary caption and the device list that the grid
    // reads.
    TRecordingTrx send;
    send.sCaption = QStringLiteral("selection caption");
    // Set before Build, so the summary row made during the build already takes the transceiver's
    // caption.
    Grid.SetSend(&send);
    // The spy is attached before the build, which emits the bar state once.
    QSignalSpy bar(&Grid, &TParamGrid::ManageBarVisible);
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);" + TextCmd("X", "C", 1));

    TGridRow *summary = static_cast<TGridRow *>(Grid.topLevelItem(0));
    EXPECT_EQ(summary->sName(), QStringLiteral("cxGrid_Devs_SelectedCount"));
    EXPECT_EQ(summary->sCaption(), QStringLiteral("selection caption"));
    EXPECT_EQ(summary->iImageIndex(), 1);
    EXPECT_FALSE(summary->bFocusable());
    EXPECT_TRUE(summary->font(0).bold());
    EXPECT_EQ(summary->font(0).pixelSize(), 11);
    EXPECT_EQ(summary->foreground(0).color(), QColor(Qt::red));
    ASSERT_EQ(bar.count(), 1);
    // No device is ticked yet, so the build asks for the management bar to be hidden.
    EXPECT_FALSE(bar.last().at(0).toBool());

    // A tick changes the caption and shows the management bar; the row stays first.
    TrSocketBinding binding;
    // A device with the fixture's MAC, ticked in the transceiver. AddEx takes a socket binding,
    // and a default one serves here.
    send.Devices().AddEx(QStringLiteral("10.0.0.7"), QStringLiteral("m"), QStringLiteral("A0B1C2D3E4F5"),
                       QStringLiteral("1"), binding)
        ->SetDbChecked(true);
    send.sCaption = QStringLiteral("one <b>selected</b>");
    Grid.UpdateDevsRow();
    EXPECT_EQ(Grid.topLevelItem(0), summary);
    EXPECT_EQ(summary->sCaption(), QStringLiteral("one <b>selected</b>"));
    EXPECT_TRUE(bar.last().at(0).toBool());
    // The update refreshes the summary row in place instead of adding a row, so the top level is
    // still just the summary and the device.
    EXPECT_EQ(Grid.topLevelItemCount(), 2);

    // Without a transceiver the row is still made, empty, and the bar hidden.
    Grid.SetSend(nullptr);
    // ClearRows empties the grid, and UpdateDevsRow then makes the summary row on its own.
    Grid.ClearRows();
    Grid.UpdateDevsRow();
    EXPECT_EQ(Grid.topLevelItemCount(), 1);
    EXPECT_FALSE(bar.last().at(0).toBool());
}

TEST_F(ParamGridTest, StylesAndQueriedValues)
{
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);"
          "INSERT INTO cmd VALUES('NET','C',1);"
          "INSERT INTO param VALUES('ip','IP','','TcxTextEditProperties','','','NET',1);"
          "INSERT INTO param VALUES('port','Port','','TcxComboBoxProperties','80,8080','80','NET',2);"
          "INSERT INTO param VALUES('mode','Mode','','TcxRadioGroupProperties','TCP,UDP','TCP','NET',3);");
    ShowGrid();
    QSignalSpy edits(&Grid, &TParamGrid::EditValueChanged);
    TGridRow *row = Row("cxGrid_Cmd_NET");
    // New command rows start in the wait-for-reply style, and the editor widgets take that style's
    // colour as their base.
    EXPECT_EQ(row->ContentStyle(), &Grid.cxStyleWaitQueryResult());
    EXPECT_EQ(Grid.cxStyleWaitQueryResult().Color, QColor(255, 255, 128));
    QWidget *value = row->Editor(0)->EditWidget();
    EXPECT_EQ(value->palette().color(QPalette::Base), QColor(255, 255, 128));

    Grid.SetRowContentStyle(row, Grid.cxStyleQueryResultFailure());
    EXPECT_EQ(row->ContentStyle(), &Grid.cxStyleQueryResultFailure());
    EXPECT_EQ(value->palette().color(QPalette::Base), QColor(Qt::red));
    Grid.SetRowContentStyle(row, Grid.cxStyleQueryResultSuccess());
    // The success style restores the grid's own base colour instead of setting a colour of its
    // own.
    EXPECT_EQ(value->palette().color(QPalette::Base), Grid.palette().color(QPalette::Base));

    // The editors show the order's values: the defaults, until a reply's values are made current;
    // showing them is no edit.
    TQueryOrder *order = Dev.Orders().FindQueryCmd(QStringLiteral("NET"));
    // Four values for three parameters; the extra fourth is dropped once the values are shown.
    order->Params().SetsParamsQueried(QStringLiteral("10.0.0.9,9000,UDP,extra"));
    Grid.ShowRowValues(row);
    // Still the defaults here: an empty IP (it has no default), then 80 and TCP.
    EXPECT_EQ(Grid.GetsParamsByGridRow(row), QStringLiteral(",80,TCP"));
    // After SetCurrent(0) the queried values are the ones shown, and the fourth value, having no
    // editor, is left out.
    order->Params().SetCurrent(0);
    Grid.ShowRowValues(row);
    EXPECT_EQ(Grid.GetsParamsByGridRow(row), QStringLiteral("10.0.0.9,9000,UDP"));
    EXPECT_EQ(qobject_cast<QComboBox *>(row->Editor(1)->EditWidget())->currentText(), QStringLiteral("9000"));
    // UDP is the second radio item, so the button at index 1 is checked.
    EXPECT_TRUE(row->Editor(2)->EditWidget()->findChildren<QRadioButton *>().at(1)->isChecked());
    // A value that no radio item carries selects none and is kept, in the order's parameter.
    row->Editor(2)->SetValue(QStringLiteral("SCTP"));
    for (const QRadioButton *b : row->Editor(2)->EditWidget()->findChildren<QRadioButton *>())
        EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(row->Editor(2)->sValue(), QStringLiteral("SCTP"));
    EXPECT_EQ(order->Params().GetItem(2)->sParamChanged(), QStringLiteral("SCTP"));
    EXPECT_EQ(order->Params().GetItem(2)->sParamValue(), QStringLiteral("SCTP"));
    Settle();
    // Neither ShowRowValues nor SetValue emitted EditValueChanged, even after the queued events
    // were delivered.
    EXPECT_EQ(edits.count(), 0);

    Grid.FocusRow(row);
    EXPECT_EQ(Grid.currentItem(), row);

    // The captions take half the grid's width, also after a resize.
    EXPECT_EQ(Grid.columnWidth(0), Grid.width() / 2);
    Grid.resize(601, 400);
    // 601 / 2 rounds down to 300. The wait lets the resize event arrive before the width is read.
    EXPECT_TRUE(WaitFor([&] { return Grid.width() == 601 && Grid.columnWidth(0) == 300; }));
}

TEST_F(ParamGridTest, UserEditsAreReportedOncePerChange)
{
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);"
          "INSERT INTO cmd VALUES('NET','C',1);"
          "INSERT INTO param VALUES('ip','IP','','TcxTextEditProperties','','1.2.3.4','NET',1);"
          "INSERT INTO param VALUES('port','Port','','TcxComboBoxProperties','80,8080','80','NET',2);"
          "INSERT INTO param VALUES('mode','Mode','','TcxRadioGroupProperties','TCP,UDP','TCP','NET',3);"
          "INSERT INTO param VALUES('mask','Mask','','TcxMaskEditProperties','','','NET',4);");
    ShowGrid();
    QSignalSpy edits(&Grid, &TParamGrid::EditValueChanged);
    TGridRow *row = Row("cxGrid_Cmd_NET");
    // Argument 1 of EditValueChanged is the editor's index within the row.
    auto lastEditor = [&] { return edits.last().at(1).toInt(); };
    // The receiver takes each value, as the window does when the value was sent.
    QObject::connect(&Grid, &TParamGrid::EditValueChanged, &Grid,
                     [](TGridRow *ARow, int AiEditor, const QString &AsValue) { ARow->Editor(AiEditor)->SetValue(AsValue); });

    auto *ip = qobject_cast<QLineEdit *>(row->Editor(0)->EditWidget());
    ip->setFocus();
    ip->selectAll();
    QTest::keyClicks(ip, QStringLiteral("10.0.0.7"));
    QTest::keyClick(ip, Qt::Key_Return);
    // One Return yields exactly one report, carrying the row, the editor index and the value.
    ASSERT_TRUE(WaitFor([&] { return edits.count() == 1; }));
    EXPECT_EQ(edits.last().at(0).value<TGridRow *>(), row);
    EXPECT_EQ(lastEditor(), 0);
    EXPECT_EQ(edits.last().at(2).toString(), QStringLiteral("10.0.0.7"));
    // The editor holds the new value because the connected receiver set it back.
    EXPECT_EQ(row->Editor(0)->sValue(), QStringLiteral("10.0.0.7"));

    auto *port = qobject_cast<QComboBox *>(row->Editor(1)->EditWidget());
    port->lineEdit()->setFocus();
    port->lineEdit()->selectAll();
    // The combo box is editable, so a value outside its items is taken as typed.
    QTest::keyClicks(port->lineEdit(), QStringLiteral("Hello World"));
    QTest::keyClick(port->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return edits.count() == 2; }));
    EXPECT_EQ(lastEditor(), 1);

    // Clicking the second radio item, UDP, reports editor 2.
    QTest::mouseClick(row->Editor(2)->EditWidget()->findChildren<QRadioButton *>().at(1), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return edits.count() == 3; }));
    EXPECT_EQ(lastEditor(), 2);
    // "Hello World" holds a space, so it is quoted. The empty mask value gives the trailing comma.
    EXPECT_EQ(Grid.GetsParamsByGridRow(row), QStringLiteral("10.0.0.7,\"Hello World\",UDP,"));

    // Leaving an editor unchanged, or one without a value empty, is no edit.
    ip->setFocus();
    // Return on the unchanged IP and then on the empty mask both go unreported, as the count check
    // below shows.
    QTest::keyClick(ip, Qt::Key_Return);
    auto *mask = qobject_cast<QLineEdit *>(row->Editor(3)->EditWidget());
    mask->setFocus();
    QTest::keyClick(mask, Qt::Key_Return);
    Settle();
    EXPECT_EQ(edits.count(), 3);

    // The wheel over a combo box that is not being edited scrolls the grid, not the choice.
    port->clearFocus();
    // The wheel event goes to the middle of the combo box, one notch (-120) downwards, while the
    // box has no focus.
    const QPointF at(port->width() / 2.0, port->height() / 2.0);
    QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &wheel);
    // The typed value stays selected and, as the count shows, no edit is reported.
    EXPECT_EQ(port->currentText(), QStringLiteral("Hello World"));
    Settle();
    EXPECT_EQ(edits.count(), 3);

    // An edit whose report is still on its way when the grid is rebuilt is dropped.
    ip->setFocus();
    QTest::keyClicks(ip, QStringLiteral("9"));
    // Return sends the edit, and the grid is rebuilt before any events are processed, so the
    // report is still pending.
    QTest::keyClick(ip, Qt::Key_Return);
    Grid.CreateGridByDev(&Dev, Dm->Catgs());
    Settle();
    // The count is still three after Settle, so the pending report did not outlive the rows it
    // named.
    EXPECT_EQ(edits.count(), 3);
}

TEST_F(ParamGridTest, ParametersOfRebuiltOrdersAreNoLongerReferred)
{
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);" + TextCmd("X", "C", 1));
    const TGridRow *row = Row("cxGrid_Cmd_X");
    // While the order exists, the editor points at its parameter.
    ASSERT_TRUE(row->Editor(0)->Param());
    // Clearing the orders deletes the parameters, and the editor's pointer is null afterwards
    // instead of pointing at freed memory.
    Dev.Orders().Clear();
    EXPECT_EQ(row->Editor(0)->Param(), nullptr);
    EXPECT_EQ(Grid.GetsCmdWordByGridRow(row), QString());
    EXPECT_EQ(Grid.GetsParamsByGridRow(row), QString()); // the row holds no values of its own
}

TEST_F(ParamGridTest, TheEditorClickedLastCarriesTheMark)
{
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);"
          "INSERT INTO cmd VALUES('TWO','C',1);"
          "INSERT INTO param VALUES('a','A','','TcxTextEditProperties','','','TWO',1);"
          "INSERT INTO param VALUES('b','B','','TcxRadioGroupProperties','x,y','x','TWO',2);" +
          TextCmd("ONE", "C", 2));
    ShowGrid();
    TGridRow *two = Row("cxGrid_Cmd_TWO");
    TGridEditor *a = two->Editor(0);
    TGridEditor *b = two->Editor(1);
    TGridEditor *one = Row("cxGrid_Cmd_ONE")->Editor(0);
    // -1 means no image, on an editor that has never been clicked.
    EXPECT_EQ(a->iImageIndex(), -1);

    QTest::mouseClick(a->EditWidget(), Qt::LeftButton);
    // A click gives the editor image 6 and makes it the grid's last-hit editor.
    EXPECT_EQ(a->iImageIndex(), 6);
    EXPECT_EQ(Grid.PrevHitEditor(), a);

    // A click beside the radio items travels up through the group: it still counts once.
    QRadioButton *item = b->EditWidget()->findChildren<QRadioButton *>().last();
    // The click lands two pixels in from the right edge of the last item. The item stays
    // unchecked, yet the mark moves from a to b only once.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(item->width() - 2, item->height() / 2));
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(a->iImageIndex(), -1);
    EXPECT_EQ(b->iImageIndex(), 6);

    // A click on an editor's caption widget counts as a click on that editor.
    QTest::mouseClick(one->CaptionWidget(), Qt::LeftButton);
    EXPECT_EQ(b->iImageIndex(), -1);
    EXPECT_EQ(one->iImageIndex(), 6);

    // A click on a category row only takes the mark away.
    const QRect catg = Grid.visualItemRect(Row("cxGrid_Catg_C"));
    // The click goes to the viewport at the centre of the category row's rect.
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, catg.center());
    EXPECT_EQ(one->iImageIndex(), -1);
    EXPECT_EQ(Grid.PrevHitEditor(), nullptr);
}

TEST_F(ParamGridTest, ExportMarksAreToggledByClicks)
{
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);" + TextCmd("ONE", "C", 1) + TextCmd("TWO", "C", 2) +
          "INSERT INTO cmd VALUES('RAD','C',3);"
          "INSERT INTO param VALUES('r','R','','TcxRadioGroupProperties','x,y','x','RAD',1);");
    ShowGrid();
    QSignalSpy toggled(&Grid, &TParamGrid::ExportMarkToggled);
    QSignalSpy caption(&Grid, &TParamGrid::ParamAreaCaptionChanged);
    TGridEditor *one = Row("cxGrid_Cmd_ONE")->Editor(0);
    TGridEditor *two = Row("cxGrid_Cmd_TWO")->Editor(0);

    // ONE holds the click mark first, so entering export mode has to replace it.
    QTest::mouseClick(one->EditWidget(), Qt::LeftButton); // the click mark, then export mode over it
    // GridRowSelectStatus(4) turns export mode on, gives every editor image 4, and changes the
    // parameter area's caption.
    Grid.GridRowSelectStatus(4);
    EXPECT_TRUE(Grid.bExportMode());
    EXPECT_EQ(caption.last().at(0).toString(), GetResStr(resParamArea2));
    EXPECT_EQ(one->iImageIndex(), 4);
    EXPECT_EQ(two->iImageIndex(), 4);

    QTest::mouseClick(one->EditWidget(), Qt::LeftButton);
    // In export mode a click toggles image 4 to 5 and emits ExportMarkToggled, instead of setting
    // the click mark 6.
    EXPECT_EQ(one->iImageIndex(), 5);
    EXPECT_EQ(toggled.count(), 1);
    // Clicking the caption toggles the same editor back and leaves TWO untouched.
    QTest::mouseClick(one->CaptionWidget(), Qt::LeftButton);
    EXPECT_EQ(one->iImageIndex(), 4);
    EXPECT_EQ(two->iImageIndex(), 4);
    EXPECT_EQ(toggled.count(), 2);

    // A click beside the radio items reaches the group through its item: one toggle only.
    QRadioButton *item = Row("cxGrid_Cmd_RAD")->Editor(0)->EditWidget()->findChildren<QRadioButton *>().last();
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(item->width() - 2, item->height() / 2));
    EXPECT_FALSE(item->isChecked());
    // The radio group toggles once even though the click went through its item, so the count is 3.
    EXPECT_EQ(Row("cxGrid_Cmd_RAD")->Editor(0)->iImageIndex(), 5);
    EXPECT_EQ(toggled.count(), 3);

    // -1 leaves export mode, clears every mark, and restores the caption.
    Grid.GridRowSelectStatus(-1);
    EXPECT_FALSE(Grid.bExportMode());
    EXPECT_EQ(caption.last().at(0).toString(), GetResStr(resParamArea));
    EXPECT_EQ(one->iImageIndex(), -1);
    // Outside export mode, clicks set the click mark again and toggle nothing.
    QTest::mouseClick(two->EditWidget(), Qt::LeftButton);
    EXPECT_EQ(two->iImageIndex(), 6);
    EXPECT_EQ(toggled.count(), 3);

    // The second argument puts the editors into read-only mode, down to the line edit itself, and
    // leaving export mode lifts it.
    Grid.GridRowSelectStatus(4, true);
    EXPECT_TRUE(one->bReadOnly());
    EXPECT_TRUE(qobject_cast<QLineEdit *>(one->EditWidget())->isReadOnly());
    Grid.GridRowSelectStatus(-1);
    EXPECT_FALSE(one->bReadOnly());
}

TEST_F(ParamGridTest, RowsGetTheirWidgetsWhenSeenAndTabWalksTheShownOrder)
{
    // Category A comes first and B second. The A commands have higher order numbers, but they are
    // shown under A, ahead of every B row.
    std::string sql = "INSERT INTO category VALUES('A','Dev','A',1,'',1);"
                      "INSERT INTO category VALUES('B','Dev','B',1,'',2);";
    // B0 to B39 at orders 0 to 39, far more rows than fit in 300 pixels.
    for (int i = 0; i < 40; ++i)
        sql += TextCmd(("B" + std::to_string(i)).c_str(), "B", i);
    sql += TextCmd("A0", "A", 100) + TextCmd("A1", "A", 101);
    Build(sql);
    // At 300 pixels high, B39 and most other B rows are out of view.
    ShowGrid(300);
    TGridRow *last = Row("cxGrid_Cmd_B39");
    EXPECT_FALSE(InView(last));
    EXPECT_EQ(last->Editor(0)->EditWidget(), nullptr);
    // The value comes from the order's parameter, default dB39, so no widget is needed to read it.
    EXPECT_EQ(Grid.GetsParamsByGridRow(last), QStringLiteral("dB39")); // values need no widgets
    last->Editor(0)->SetValue(QStringLiteral("set before seen"));

    // FocusRow scrolls B39 into view, which gives it its widget; the value set before is shown in
    // it.
    Grid.FocusRow(last);
    ASSERT_TRUE(WaitFor([&] { return last->Editor(0)->EditWidget() != nullptr; }));
    EXPECT_TRUE(InView(last));
    EXPECT_EQ(qobject_cast<QLineEdit *>(last->Editor(0)->EditWidget())->text(), QStringLiteral("set before seen"));
    // The new widget takes the row's current style, which is still wait-for-reply.
    EXPECT_EQ(last->Editor(0)->EditWidget()->palette().color(QPalette::Base), QColor(255, 255, 128));

    // Rows keep the height they had before their widgets came.
    const int height = Grid.visualItemRect(Row("cxGrid_Cmd_B0")).height();
    // B0's height is compared with the hint of B39's widget, which shows rows were sized for
    // widgets from the start.
    EXPECT_GE(height, last->Editor(0)->EditWidget()->sizeHint().height());

    // Tab and Enter go down the rows as shown, scrolling the next one in.
    Grid.scrollToTop();
    TGridRow *a1 = Row("cxGrid_Cmd_A1");
    ASSERT_TRUE(WaitFor([&] { return a1->Editor(0)->EditWidget() != nullptr; }));
    a1->Editor(0)->EditWidget()->setFocus();
    // Tab from A1, the last row under A, goes to B0, the first row under B.
    QTest::keyClick(a1->Editor(0)->EditWidget(), Qt::Key_Tab);
    TGridRow *b0 = Row("cxGrid_Cmd_B0");
    ASSERT_TRUE(b0->Editor(0)->EditWidget());
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == b0->Editor(0)->EditWidget(); }));
    QTest::keyClick(b0->Editor(0)->EditWidget(), Qt::Key_Backtab);
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == a1->Editor(0)->EditWidget(); }));
    // Each Return moves one row down, B0 after the first, so B29 has focus after thirty presses.
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    TGridRow *b29 = Row("cxGrid_Cmd_B29");
    ASSERT_TRUE(b29->Editor(0)->EditWidget());
    EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == b29->Editor(0)->EditWidget(); }));
    EXPECT_TRUE(InView(b29));
}

TEST_F(ParamGridTest, CaptionsComeFromTheActiveLanguage)
{
    TLocalizer &loc = Localizer();
    // The guard loads empty bytes when the test ends, so later tests run with no active language.
    const auto noLanguage = qScopeGuard([&loc] { loc.LoadFromBytes(QByteArray()); });
    // The bytes hold one language section with entries for cxGrid_Catg_Net and pIp only.
    loc.LoadFromBytes(QByteArray("\xef\xbb\xbf[2052]\r\n"
                                 "cxGrid_Catg_Net=\"\xe7\xbd\x91\xe7\xbb\x9c\"\r\n"
                                 "pIp=\"IP \xe5\x9c\xb0\xe5\x9d\x80\"\r\n"));
    loc.SetActiveLanguage(2052);
    ASSERT_TRUE(loc.HasActiveLanguage());
    Build("INSERT INTO category VALUES('Net','Dev','Network',1,'',1);"
          "INSERT INTO category VALUES('Uart','Dev','Serial',1,'',2);"
          "INSERT INTO cmd VALUES('NET','Net',1);"
          "INSERT INTO param VALUES('pIp','IP','','TcxTextEditProperties','','','NET',1);"
          "INSERT INTO param VALUES('pPort','Port','','TcxTextEditProperties','','','NET',2);");
    // Category captions are looked up by row name, and parameter captions by parameter key.
    EXPECT_EQ(Row("cxGrid_Catg_Net")->sCaption(), QString::fromUtf8("\xe7\xbd\x91\xe7\xbb\x9c"));
    EXPECT_EQ(Row("cxGrid_Catg_Uart")->sCaption(), QStringLiteral("Serial"));
    EXPECT_EQ(Row("cxGrid_Cmd_NET")->Editor(0)->sCaption(), QString::fromUtf8("IP \xe5\x9c\xb0\xe5\x9d\x80"));
    EXPECT_EQ(Row("cxGrid_Cmd_NET")->Editor(1)->sCaption(), QStringLiteral("Port"));
    // Keys the language lacked were added with the catalogue's captions.
    EXPECT_EQ(loc.ActiveEntry(QStringLiteral("cxGrid_Catg_Uart")), QStringLiteral("Serial"));
    EXPECT_EQ(loc.ActiveEntry(QStringLiteral("pPort")), QStringLiteral("Port"));
}

TEST_F(ParamGridTest, CatalogueErrorsPropagateAndTheGridDrawsAgain)
{
    // Shown first, so a build that stopped with updates switched off would leave a visible grid
    // undrawn.
    ShowGrid();
    TDataModuleSql missing(Dir.filePath(QStringLiteral("absent.db")));
    // The catalogue file does not exist, and the resulting EDatabaseError reaches the caller.
    EXPECT_THROW(Grid.CreateGridByDev(&Dev, missing.Catgs()), EDatabaseError);
    // Updates are on again after the error, so the grid still repaints.
    EXPECT_TRUE(Grid.updatesEnabled());
}

// Every editor shows its whole value in the font in use; a grid too narrow for them scrolls
// sideways. A combo box's current item is the one its shown value names.
TEST_F(ParamGridTest, EditorsShowTheirWholeValueAndTheComboItemFollowsIt)
{
    Build("INSERT INTO category VALUES('C','Dev','C',1,'',1);"
          "INSERT INTO cmd VALUES('UART','C',1);"
          "INSERT INTO param VALUES('baud','Baud','','TcxComboBoxProperties','2400,115200,230400','115200','UART',1);"
          "INSERT INTO param VALUES('parity','Parity','','TcxComboBoxProperties','NONE,EVEN','NONE','UART',2);"
          "INSERT INTO param VALUES('fc','FC','','TcxComboBoxProperties','NFC,FC','NFC','UART',3);"
          "INSERT INTO param VALUES('ip','IP','','TcxTextEditProperties','','192.168.1.200','UART',4);"
          "INSERT INTO param VALUES('mode','Mode','','TcxRadioGroupProperties','TRANS,FRAME','TRANS','UART',5);");
    ShowGrid();
    // Narrowed to 300 after showing, which is too little room for the caption column and all five
    // editors.
    Grid.resize(300, 700);
    TGridRow *row = Row("cxGrid_Cmd_UART");
    // Compares the width each value's text needs in its widget's font with the room the widget
    // gives. That room is the combo's line edit less 4 pixels, or a line edit less both frames and
    // 4 pixels; each radio button is checked against its minimum size hint.
    const auto wholeValuesShown = [&] {
        for (int i = 0; i < row->EditorCount(); ++i) {
            QWidget *w = row->Editor(i)->EditWidget();
            const int text = w->fontMetrics().horizontalAdvance(row->Editor(i)->sValue());
            if (auto *combo = qobject_cast<QComboBox *>(w)) {
                if (combo->lineEdit()->width() - 4 < text)
                    return false;
            } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
                const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
                if (edit->width() - 2 * frame - 4 < text)
                    return false;
            } else {
                for (const QRadioButton *b : w->findChildren<QRadioButton *>())
                    if (b->width() < b->minimumSizeHint().width())
                        return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(wholeValuesShown));
    // A positive maximum means the grid scrolls sideways instead of squeezing the editors.
    EXPECT_GT(Grid.horizontalScrollBar()->maximum(), 0);

    auto *baud = qobject_cast<QComboBox *>(row->Editor(0)->EditWidget());
    // 115200 is the second item, so the index is 1.
    EXPECT_EQ(baud->currentIndex(), 1);
    row->Editor(0)->SetValue(QStringLiteral("230400"));
    EXPECT_EQ(baud->currentIndex(), 2);
    row->Editor(0)->SetValue(QStringLiteral("abc"));
    // A value not among the items leaves no current item, yet the box still shows the text.
    EXPECT_EQ(baud->currentIndex(), -1);
    EXPECT_EQ(baud->currentText(), QStringLiteral("abc"));
    // A longer value widens its editor.
    row->Editor(3)->SetValue(QStringLiteral("fe80:0000:0000:0000:0202:b3ff:fe1e:8329"));
    EXPECT_TRUE(WaitFor(wholeValuesShown));
}

// A reply focuses its row only when that opens no collapsed category (which would read it) and
// takes the view from no editor the user is working in.
TEST_F(ParamGridTest, FocusingARowNeitherOpensItsCategoryNorLeavesAnEditor)
{
    // Shut starts collapsed with S1 under it, and the thirty rows in Open overflow a 200-pixel
    // grid.
    std::string sql = "INSERT INTO category VALUES('Open','Dev','Open',1,'',1);"
                      "INSERT INTO category VALUES('Shut','Dev','Shut',0,'',2);" +
                      TextCmd("S1", "Shut", 99);
    for (int i = 0; i < 30; ++i)
        sql += TextCmd(("O" + std::to_string(i)).c_str(), "Open", i);
    Build(sql);
    ShowGrid(200);
    QSignalSpy expanded(&Grid, &TParamGrid::CatgRowExpanded);

    // S1 lies under the collapsed Shut, so FocusRow leaves Shut closed and sends no expansion
    // signal.
    Grid.FocusRow(Row("cxGrid_Cmd_S1"));
    Settle();
    EXPECT_FALSE(Row("cxGrid_Catg_Shut")->isExpanded());
    EXPECT_EQ(expanded.count(), 0);

    // The grid is made the active window so that setFocus takes effect.
    QApplication::setActiveWindow(&Grid);
    QWidget *edit = Row("cxGrid_Cmd_O0")->Editor(0)->EditWidget();
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    const int top = Grid.verticalScrollBar()->value();
    // While an editor in the grid has focus, FocusRow does not scroll.
    Grid.FocusRow(Row("cxGrid_Cmd_O29"));
    EXPECT_EQ(Grid.verticalScrollBar()->value(), top);

    // With focus on the grid itself, the same call scrolls down towards O29.
    Grid.setFocus();
    Grid.FocusRow(Row("cxGrid_Cmd_O29"));
    EXPECT_GT(Grid.verticalScrollBar()->value(), top);
}
