// The command catalogue: the two statements, the order list built from the catalogue, bad files,
// and the sample catalogue that comes with the tool.

#include "catalogue_file.h"
#include "model/uDmSql.h"
#include "support/uProFun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Fixture for the catalogue tests: each test gets its own fresh temporary directory, and the
// database files written there are removed with it when the fixture is destroyed.
class CatalogueTest : public ::testing::Test
{
protected:
    // Joins a file name onto the temporary directory; the file need not exist, which the
    // missing-file case relies on.
    QString PathOf(const char *AsName) const { return Dir.filePath(QString::fromUtf8(AsName)); }

    // Creates a database file from SQL text and returns its path.
    QString MakeDb(const char *AsName, const std::string &AsSql) const
    {
        const QString path = PathOf(AsName);
        // WriteCatalogue reports success as empty text and any failure as its message; the path is
        // returned either way, so a failed write shows up here and again in the reads that follow.
        EXPECT_EQ(WriteCatalogue(path, AsSql), "");
        return path;
    }

    // Collects the command words in list order, so one assertion checks both which commands were
    // built and their sequence; every item is taken as a TQueryOrder through OrderAs.
    static QStringList CmdWords(const TOrders &AOrders)
    {
        QStringList words;
        for (int i = 0; i < AOrders.Count(); ++i)
            words << OrderAs<TQueryOrder>(AOrders.GetItem(i))->sCmdWord();
        return words;
    }
    // Lists parameter names in the order the order holds them, duplicates kept, which is how the
    // repeated parameters of a command beside sub-categories are seen.
    static QStringList ParamNames(const TQueryOrder *AOrder)
    {
        QStringList names;
        for (int i = 0; i < AOrder->Params().Count(); ++i)
            names << AOrder->Params().GetItem(i)->sParamName();
        return names;
    }

    // Holds the database files of one test; it lives as long as the fixture.
    QTemporaryDir Dir;
};

// Both statements are compared verbatim: lines joined by CR LF, with no CR LF after the last line.
TEST_F(CatalogueTest, StatementsAreTheLinesJoinedByCrLf)
{
    // The five category aliases a to e reach five levels below Dev, and a command joins on any of
    // them, so a command is found only up to the fifth level; each command row is then joined to
    // its parameters.
    EXPECT_EQ(TDataModuleSql::CCPSql(),
              QStringLiteral("SELECT *\r\nFROM category AS a\r\nLEFT JOIN\r\n"
                             "category AS b ON b.catg_own_category = a.catg_name\r\nLEFT JOIN\r\n"
                             "category AS c ON c.catg_own_category = b.catg_name\r\nLEFT JOIN\r\n"
                             "category AS d ON d.catg_own_category = c.catg_name\r\nLEFT JOIN\r\n"
                             "category AS e ON e.catg_own_category = d.catg_name\r\nLEFT JOIN\r\n"
                             "cmd ON cmd_own_category = a.catg_name OR\r\n"
                             "cmd_own_category = b.catg_name OR\r\n"
                             "cmd_own_category = c.catg_name OR\r\n"
                             "cmd_own_category = d.catg_name OR\r\n"
                             "cmd_own_category = e.catg_name\r\nLEFT JOIN\r\n"
                             "param ON param_own_cmd = cmd_name\r\n"
                             "WHERE a.catg_own_category = 'Dev'\r\n"
                             "ORDER BY a.catg_order,\r\nb.catg_order,\r\nc.catg_order,\r\nd.catg_order,\r\n"
                             "e.catg_order,\r\ncmd_order,\r\nparam_order"));
    // Rows come back by parent name, then order within the parent, not in tree order.
    EXPECT_EQ(TDataModuleSql::CatgsSql(),
              QStringLiteral("SELECT *\r\nFROM \"category\"\r\nORDER BY\r\n"
                             "category.catg_own_category ASC,\r\ncategory.catg_order ASC"));
    // The row name is the category name after the prefix "cxGrid_Catg_", so "Net" gives
    // "cxGrid_Catg_Net".
    EXPECT_EQ(TDataModuleSql::GetCatgRowName(QStringLiteral("Net")), QStringLiteral("cxGrid_Catg_Net"));
}

TEST_F(CatalogueTest, OrdersFollowTheTreeAndCarryTheirParameters)
{
    // Columns are category (name, parent, caption, expand, hint, order), cmd (name, category,
    // order) and param (name, caption, hint, type, choices, default, command, order). L1 to L6 is
    // a six-level chain, one deeper than the statement reaches, Orphan's parent is no category,
    // and the C3 parameters are inserted out of order.
    const QString path = MakeDb("tree.db", std::string(CatalogueSchema) + R"sql(
        INSERT INTO category VALUES
          ('A',  'Dev', 'Cat A', 1, 'hint A', 1),
          ('Empty', 'Dev', 'no commands', 1, NULL, 2),
          ('P',  'Dev', 'parent', 1, NULL, 3),
          ('P1', 'P', 'child 1', 1, NULL, 1),
          ('P2', 'P', 'child 2', 0, NULL, 2),
          ('L1', 'Dev', 'level 1', 1, NULL, 4), ('L2', 'L1', '', 1, NULL, 1), ('L3', 'L2', '', 1, NULL, 1),
          ('L4', 'L3', '', 1, NULL, 1), ('L5', 'L4', '', 1, NULL, 1), ('L6', 'L5', '', 1, NULL, 1),
          ('Orphan', 'Nowhere', 'lost', 1, NULL, 1);
        INSERT INTO cmd VALUES
          ('NOP', 'A', 20), ('C3', 'A', 10), ('ver', 'A', 30), ('VER', 'A', 40),
          ('PC', 'P', 50), ('C1', 'P1', 60),
          ('D5', 'L5', 70), ('D6', 'L6', 80), ('OC', 'Orphan', 90);
        INSERT INTO param VALUES
          ('Third', 'cap 3', 'hint 3', 'TcxTextEditProperties', '', 'z', 'C3', 3),
          ('First', 'cap 1', 'hint 1', 'TcxComboBoxProperties', 'x,"y z"', 'x', 'C3', 1),
          ('Second', NULL, NULL, 'TcxRadioGroupProperties', 'ON,OFF', NULL, 'C3', 2),
          ('Pa', '', '', '', '', '', 'PC', 1), ('Pb', '', '', '', '', '', 'PC', 2),
          ('D5p', '', '', '', '', '5', 'D5', 1), ('D6p', '', '', '', '', '6', 'D6', 1),
          ('lower', '', '', '', '', 'l', 'ver', 1), ('upper', '', '', '', '', 'U', 'VER', 1),
          ('Op', '', '', '', '', '', 'OC', 1);
    )sql");

    TOrders orders;
    // After the read the list holds only the seven commands, so DefQueryOrders drops whatever the
    // list held before.
    orders.AddSave(QStringLiteral("E"), QStringLiteral("ON")); // an earlier read's leftovers
    TDataModuleSql dm(path);
    // Trace: A (order 1) gives C3, NOP, ver, VER by cmd_order 10 to 40; Empty gives nothing; P
    // with child P1 gives PC (50) then C1 (60); L1 gives D5 at the fifth level; D6 at the sixth
    // level and OC under Orphan are never joined.
    dm.DefQueryOrders(orders);

    // Category order, then command order; no order for deep, orphan or missing commands; the words
    // ver and VER are two commands.
    EXPECT_EQ(CmdWords(orders), (QStringList{QStringLiteral("C3"), QStringLiteral("NOP"), QStringLiteral("ver"),
                                            QStringLiteral("VER"), QStringLiteral("PC"), QStringLiteral("C1"),
                                            QStringLiteral("D5")}));

    // FindQueryCmd looks up a built order by its command word; a null result fails the test here
    // instead of crashing below.
    const TQueryOrder *c3 = orders.FindQueryCmd(QStringLiteral("C3"));
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->sCatg(), QStringLiteral("A"));
    // The text to send is "AT+", the word and a CR.
    EXPECT_EQ(c3->sToSendText(), QStringLiteral("AT+C3\r"));
    // Category A has catg_expand 1, yet the order is not expanded: the category's flag is not
    // carried into the order.
    EXPECT_FALSE(c3->bExpand());
    // Inserted as 3, 1, 2, the parameters come back by param_order.
    EXPECT_EQ(ParamNames(c3), (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
    const TOdrParam *first = c3->Params().GetItem(0);
    EXPECT_EQ(first->sParamCaption(), QStringLiteral("cap 1"));
    EXPECT_EQ(first->sParamHint(), QStringLiteral("hint 1"));
    EXPECT_EQ(first->sParamType(), QStringLiteral("TcxComboBoxProperties"));
    EXPECT_EQ(first->sParamOptional(), QStringLiteral("x,\"y z\""));
    EXPECT_EQ(first->sParamDef(), QStringLiteral("x"));
    EXPECT_EQ(first->sParamOwnCmd(), QStringLiteral("C3"));
    // Queried and changed values start empty after a read.
    EXPECT_TRUE(first->sParamQueried().isEmpty());
    EXPECT_TRUE(first->sParamChanged().isEmpty());
    const TOdrParam *second = c3->Params().GetItem(1); // NULLs read as empty text
    EXPECT_TRUE(second->sParamCaption().isEmpty());
    EXPECT_TRUE(second->sParamDef().isEmpty());

    // The LEFT JOIN's empty parameter row for NOP does not become a parameter.
    EXPECT_EQ(orders.FindQueryCmd(QStringLiteral("NOP"))->Params().Count(), 0);
    // The param join keeps the parameters of ver and VER apart, so each has only its own.
    EXPECT_EQ(ParamNames(orders.FindQueryCmd(QStringLiteral("ver"))), QStringList{QStringLiteral("lower")});
    // A command beside sub-categories is met once per path below its category.
    EXPECT_EQ(ParamNames(orders.FindQueryCmd(QStringLiteral("PC"))),
              (QStringList{QStringLiteral("Pa"), QStringLiteral("Pb"), QStringLiteral("Pa"), QStringLiteral("Pb")}));
    // A command found at the fifth level keeps its own category, not the top one.
    EXPECT_EQ(orders.FindQueryCmd(QStringLiteral("D5"))->sCatg(), QStringLiteral("L5"));

    // The category statement returns every category, orphans included, by parent name then order.
    TDataSet &catgs = dm.QueryCatgs();
    QStringList names;
    QList<int> expand;
    // Reads every row of the category statement, reaching rows the command statement never joins.
    for (; !catgs.Eof(); catgs.Next()) {
        names << catgs.AsString(QStringLiteral("catg_name"));
        expand << catgs.AsInteger(QStringLiteral("catg_expand"));
    }
    // Dev sorts before L1 to L5, then Nowhere, then P, so the parents give A Empty P L1, then L2
    // to L6, then Orphan, then P1 P2.
    EXPECT_EQ(names.join(QLatin1Char(' ')), QStringLiteral("A Empty P L1 L2 L3 L4 L5 L6 Orphan P1 P2"));
    // The last row is P2, the one inserted with catg_expand 0.
    EXPECT_EQ(expand.last(), 0);
}

// Values for catg_expand: NULL and 'yes' give 0, ' 7x' gives its leading number 7, 2.9 truncates
// to 2, and 4294967296 is beyond int; wrapped to 32 bits it would read as 0.
TEST_F(CatalogueTest, IntegersReadAsSQLiteCastsThem)
{
    const QString path = MakeDb("expand.db", std::string(CatalogueSchema) + R"sql(
        INSERT INTO category VALUES
          ('a', 'Dev', '', NULL, '', 1), ('b', 'Dev', '', '0', '', 2), ('c', 'Dev', '', ' 7x', '', 3),
          ('d', 'Dev', '', 2.9, '', 4), ('e', 'Dev', '', 4294967296, '', 5), ('f', 'Dev', '', 'yes', '', 6);
    )sql");
    TDataModuleSql dm(path);
    TDataSet &ds = dm.QueryCatgs();
    QList<int> values;
    for (; !ds.Eof(); ds.Next())
        values << ds.AsInteger(QStringLiteral("catg_expand"));
    // A large value stays non-zero: the row stays expanded.
    EXPECT_EQ(values, (QList<int>{0, 0, 7, 2, std::numeric_limits<int>::max(), 0}));
    // Calling QueryCatgs again puts the data set back on its first row, whose integer order reads
    // as the text "1".
    EXPECT_EQ(dm.QueryCatgs().AsString(QStringLiteral("catg_order")), QStringLiteral("1"));
    // An unknown field name raises EDatabaseError instead of giving empty text.
    EXPECT_THROW(dm.QueryCatgs().AsString(QStringLiteral("no_such_field")), EDatabaseError);
}

TEST_F(CatalogueTest, ColumnNamesAreMatchedInAnyLetterCase)
{
    // SQLite takes identifiers in any letter case; a file whose columns were declared in capitals
    // is as good as the sample.
    const QString path = MakeDb("capitals.db", R"sql(
        CREATE TABLE category (CATG_NAME TEXT, Catg_Own_Category TEXT, CATG_CAPTION TEXT,
                               CATG_EXPAND INTEGER, CATG_HINT TEXT, CATG_ORDER INTEGER);
        CREATE TABLE cmd (CMD_NAME TEXT, CMD_OWN_CATEGORY TEXT, CMD_ORDER INTEGER);
        CREATE TABLE param (PARAM_NAME, PARAM_CAPTION, PARAM_HINT, PARAM_TYPE, PARAM_OPTIONAL,
                            PARAM_DEF, PARAM_OWN_CMD, PARAM_ORDER);
        INSERT INTO category VALUES ('Net', 'Dev', 'Network', 0, 'hint', 1);
        INSERT INTO cmd VALUES ('WANN', 'Net', 1);
        INSERT INTO param VALUES ('Mode', 'cap', 'tip', 'TcxComboBoxProperties', 'DHCP,STATIC', 'DHCP',
                                  'WANN', 1);
    )sql");
    TDataModuleSql dm(path);
    TOrders orders;
    // The statement's lower-case names must resolve against the capitalised columns, or the read
    // throws.
    ASSERT_NO_THROW(dm.DefQueryOrders(orders));
    ASSERT_EQ(CmdWords(orders), QStringList{QStringLiteral("WANN")});
    const TQueryOrder *wann = orders.FindQueryCmd(QStringLiteral("WANN"));
    EXPECT_EQ(wann->sCatg(), QStringLiteral("Net"));
    ASSERT_EQ(ParamNames(wann), QStringList{QStringLiteral("Mode")});
    EXPECT_EQ(wann->Params().GetItem(0)->sParamOptional(), QStringLiteral("DHCP,STATIC"));
    EXPECT_EQ(wann->Params().GetItem(0)->sParamDef(), QStringLiteral("DHCP"));

    TDataSet &catgs = dm.QueryCatgs();
    EXPECT_EQ(catgs.AsString(QStringLiteral("catg_own_category")), QStringLiteral("Dev"));
    // Field lookup is case-insensitive in both directions, so a mixed-case name finds the column
    // too.
    EXPECT_EQ(catgs.AsInteger(QStringLiteral("Catg_Expand")), 0);
    EXPECT_EQ(catgs.AsString(QStringLiteral("catg_hint")), QStringLiteral("hint"));

    // The same category as the record the grid is given.
    const QVector<TrCatgRecord> records = dm.Catgs();
    // Catgs gives one record per category row.
    ASSERT_EQ(records.size(), 1);
    const TrCatgRecord &net = records.first();
    EXPECT_EQ(QStringList({net.sName, net.sCaption, net.sOwnCategory, net.sHint}),
              QStringList({QStringLiteral("Net"), QStringLiteral("Network"), QStringLiteral("Dev"), QStringLiteral("hint")}));
    // catg_expand 0 becomes a false bExpand on the record.
    EXPECT_FALSE(net.bExpand);
}

// Each bad file must raise EDatabaseError whose text contains the case's fragment.
TEST_F(CatalogueTest, BadFilesRaiseTheDatabaseError)
{
    const QString missing = PathOf("missing.db");
    // SQLite takes a zero-length file as an empty database, so opening works and the statement
    // fails on its first table.
    QFile empty(PathOf("empty.db"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile text(PathOf("text.db"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Writes 4000 bytes of text (20 bytes repeated 200 times) with no SQLite header.
    text.write(QByteArray("[Section]\nkey=value\n").repeated(200));
    text.close();
    // Has category and cmd but no param table, so the statement fails at preparation.
    const QString noParam = MakeDb("noparam.db",
                                   "CREATE TABLE category (catg_name, catg_own_category, catg_caption,"
                                   " catg_expand, catg_hint, catg_order);"
                                   "CREATE TABLE cmd (cmd_name, cmd_own_category, cmd_order);");
    // The param table lacks param_hint; SELECT * still runs, and the failure only comes when a
    // row's field is read.
    const QString noHint = MakeDb("nohint.db", "CREATE TABLE category (catg_name, catg_own_category,"
                                               " catg_caption, catg_expand, catg_hint, catg_order);"
                                               "CREATE TABLE cmd (cmd_name, cmd_own_category, cmd_order);"
                                               "CREATE TABLE param (param_name, param_caption, param_type,"
                                               " param_optional, param_def, param_own_cmd, param_order);"
                                               "INSERT INTO category VALUES ('A', 'Dev', '', 1, '', 1);"
                                               "INSERT INTO cmd VALUES ('X', 'A', 1);"
                                               "INSERT INTO param VALUES ('p', '', '', '', '', 'X', 1);");
    // The category table lacks catg_order and the other columns the statement names, so
    // preparation fails with no such column.
    const QString noOrder = MakeDb("noorder.db", "CREATE TABLE category (catg_name, catg_own_category);"
                                                 "CREATE TABLE cmd (cmd_name, cmd_own_category, cmd_order);"
                                                 "CREATE TABLE param (param_name, param_own_cmd, param_order);");

    struct TCase
    {
        const char *sName;
        QString sPath;
        // The fragment is matched as plain text by contains, not as a pattern.
        const char *sMessageRx;
    } cases[] = {
        {"missing file", missing, "unable to open"},
        {"empty file", empty.fileName(), "no such table"},
        {"not a database", text.fileName(), "not a database"},
        {"missing table", noParam, "no such table: param"},
        {"missing column read", noHint, "param_hint"},
        {"missing column in the statement", noOrder, "no such column"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.sName);
        TDataModuleSql dm(c.sPath);
        TOrders orders;
        // KEEP is a marker: finding it still there after the error shows the list was left as it
        // was.
        orders.AddQuery(QStringLiteral("KEEP"));
        try {
            dm.DefQueryOrders(orders);
            // Reached only when DefQueryOrders returns normally, which no case may do.
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.sMessageRx))) << e.what();
        }
        // When the failure comes while rows are read, the list may already have changed, so its
        // count is not checked for that case.
        if (QString::fromUtf8(c.sName) != QStringLiteral("missing column read")) {
            EXPECT_EQ(orders.Count(), 1); // the statement failed before the list was touched
        }
    }
    EXPECT_FALSE(QFile::exists(missing)); // opening does not create the file

    // The same data module reads again once it is pointed at a good file.
    TDataModuleSql dm(missing);
    // SetDatabase points the same data module at a new file; the schema alone gives an empty list
    // without error.
    dm.SetDatabase(MakeDb("good.db", CatalogueSchema));
    TOrders orders;
    EXPECT_NO_THROW(dm.DefQueryOrders(orders));
    EXPECT_EQ(orders.Count(), 0);
}

// The sample catalogue built from resources/catalogue/VozIzed.sql.
TEST(SampleCatalogue, HoldsAUsableTreeOfCommands)
{
    // Opens the sample catalogue whose path is given at build time by ORV_CATALOGUE_DB.
    TDataModuleSql dm(QStringLiteral(ORV_CATALOGUE_DB));
    // A name is a letter or underscore, then letters, digits or underscores.
    const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QSet<QString> rowNames; // category names and command words, without regard to letter case

    // Categories: parents, levels and the collapsed ones.
    QHash<QString, QString> parentOf;
    // Counts categories with catg_expand 0; the comparison adds 1 for each collapsed row.
    int collapsed = 0;
    for (TDataSet &ds = dm.QueryCatgs(); !ds.Eof(); ds.Next()) {
        const QString name = ds.AsString(QStringLiteral("catg_name"));
        EXPECT_TRUE(identifier.match(name).hasMatch()) << name.toStdString();
        // Category names must be unique regardless of letter case.
        EXPECT_FALSE(rowNames.contains(name.toLower())) << name.toStdString();
        rowNames << name.toLower();
        parentOf[name] = ds.AsString(QStringLiteral("catg_own_category"));
        EXPECT_FALSE(ds.AsString(QStringLiteral("catg_caption")).isEmpty());
        EXPECT_FALSE(ds.AsString(QStringLiteral("catg_hint")).isEmpty());
        collapsed += ds.AsInteger(QStringLiteral("catg_expand")) == 0;
    }
    EXPECT_GE(parentOf.size(), 4);
    EXPECT_GE(collapsed, 1);
    QSet<QString> parents;
    int deepest = 0;
    // Walks each category's parent chain up to Dev; a direct child of Dev is level 1.
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        int level = 1;
        for (QString p = it.value(); p != QStringLiteral("Dev"); p = parentOf.value(p)) {
            // A parent that is no category, as with Orphan earlier, leaves no path to Dev.
            ASSERT_TRUE(parentOf.contains(p)) << "no path to Dev from " << it.key().toStdString();
            ++level;
            // A chain longer than the number of categories must visit one twice, so it loops.
            ASSERT_LE(level, parentOf.size()) << "parent chain loops";
        }
        deepest = std::max(deepest, level);
        if (it.value() != QStringLiteral("Dev")) {
            parents << it.value();
            // The tree is built by parent name: a parent must sort after "Dev" to be placed first.
            EXPECT_GT(it.value(), QStringLiteral("Dev"));
        }
    }
    // At least one category lies below another, so the tree is more than one level deep.
    EXPECT_GE(deepest, 2);

    TOrders orders;
    dm.DefQueryOrders(orders);
    EXPECT_GE(orders.Count(), 15);
    QSet<QString> kinds;
    int withoutParams = 0;
    for (int i = 0; i < orders.Count(); ++i) {
        const TQueryOrder *order = OrderAs<TQueryOrder>(orders.GetItem(i));
        const QString word = order->sCmdWord();
        SCOPED_TRACE(word.toStdString());
        EXPECT_TRUE(identifier.match(word).hasMatch());
        // Command words share the set with category names, so a word may match neither a category
        // nor another command, in any letter case.
        EXPECT_FALSE(rowNames.contains(word.toLower()));
        rowNames << word.toLower();
        // A command beside sub-categories would collect its parameters once per path, as PC did
        // above; a leaf-only catalogue rules that out.
        EXPECT_FALSE(parents.contains(order->sCatg())) << "commands belong to leaf categories";
        withoutParams += order->Params().Count() == 0;
        QSet<QString> paramNames;
        for (int p = 0; p < order->Params().Count(); ++p) {
            const TOdrParam *param = order->Params().GetItem(p);
            // Checks that no parameter name repeats within one command.
            EXPECT_FALSE(paramNames.contains(param->sParamName())) << "parameter met twice";
            paramNames << param->sParamName();
            EXPECT_FALSE(param->sParamCaption().isEmpty());
            EXPECT_FALSE(param->sParamHint().isEmpty());
            kinds << param->sParamType();
            // Combo box and radio group parameters need at least two choices, with the default
            // among them.
            if (param->sParamType() != QStringLiteral("TcxTextEditProperties")) {
                const QStringList choices = SplitByComma(param->sParamOptional());
                EXPECT_GE(choices.size(), 2);
                EXPECT_TRUE(choices.contains(param->sParamDef())) << param->sParamName().toStdString();
            }
        }
    }
    // At least one command takes no parameters.
    EXPECT_GE(withoutParams, 1);
    // All three parameter kinds are used, and no other.
    EXPECT_EQ(kinds, (QSet<QString>{QStringLiteral("TcxComboBoxProperties"), QStringLiteral("TcxRadioGroupProperties"),
                                    QStringLiteral("TcxTextEditProperties")}));

    // The echo command E must exist with a single ON/OFF parameter.
    const TQueryOrder *echo = orders.FindQueryCmd(QStringLiteral("E"));
    ASSERT_NE(echo, nullptr);
    ASSERT_EQ(echo->Params().Count(), 1);
    EXPECT_EQ(SplitByComma(echo->Params().GetItem(0)->sParamOptional()),
              (QStringList{QStringLiteral("ON"), QStringLiteral("OFF")}));
}

} // namespace
