// Import and export of parameter sets beside a real parameter grid: the toggles and what they
// show, the export text of the ticked rows the module answered and the bytes of its file, the
// refusal of rows it did not answer, the import box loaded from a file (or emptied for one that
// is no text), and the packets and pauses of an import, which runs once however often it is
// clicked.

#include "app/uAppError.h"
#include "app/uParamGrid.h"
#include "app/uParamIo.h"
#include "catalogue_file.h"
#include "event_wait.h"
#include "model/uDmSql.h"
#include "recording_trx.h"
#include "session/uParamSession.h"
#include "settings/uLanguageRes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

void PrintTo(const QString &AsText, std::ostream *AOut)
{
    QString shown = AsText;
    shown.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    *AOut << '"' << shown.toStdString() << '"';
}

namespace {

QByteArray Utf16(const char16_t *AsText)
{
    QByteArray out("\xFF\xFE", 2);
    for (const char16_t *p = AsText; *p; ++p) {
        out.append(char(*p & 0xFF));
        out.append(char(*p >> 8));
    }
    return out;
}

class ParamIoTest : public ::testing::Test
{
protected:
    ParamIoTest()
    {
        auto *layout = new QVBoxLayout(&Owner);
        Params = new QGroupBox(&Owner);
        auto *paramsLayout = new QVBoxLayout(Params);
        Grid = new TParamGrid(Params);
        paramsLayout->addWidget(Grid);
        Import = new QGroupBox(&Owner);
        Export = new QGroupBox(&Owner);
        Handle = new QWidget(&Owner);
        Hint = new QLabel(&Owner);
        ActionExport = new QAction(QStringLiteral("导出"), &Owner);
        ActionImport = new QAction(QStringLiteral("导入"), &Owner);
        ActionExport->setCheckable(true);
        ActionImport->setCheckable(true);
        for (QWidget *w : std::initializer_list<QWidget *>{Params, Import, Handle, Export})
            layout->addWidget(w);
        QObject::connect(Grid, &TParamGrid::ParamAreaCaptionChanged, Params, &QGroupBox::setTitle);
        Io = new TParamIo({Grid, Params, Import, Export, Handle, Hint, ActionExport, ActionImport},
                          [this] { return Session.get(); }, &Owner);
        Trx.SetCurrentDev(&Dev);
        // The import goes to the ticked devices.
        Trx.AddDevice(QStringLiteral("0A1B2C3D4E5F"));
    }

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        FsOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    }
    void TearDown() override { QDir::setCurrent(FsOldDir); }

    // Commands E (ON), SSID (three values that need quotes), EMPTY (one empty value), SKIP, as the
    // module reported them, and NOREPLY, whose query got no reply.
    // ADev: the device shown, Dev (ticked nowhere) unless told.
    void BuildGrid(TDevice *ADev = nullptr)
    {
        TDevice &dev = ADev ? *ADev : Dev;
        const QString db = Dir.filePath(QStringLiteral("cat.db"));
        std::string sql = CatalogueSchema;
        sql += "INSERT INTO category VALUES('C','Dev','C',1,'',1);";
        const struct
        {
            const char *sCmd;
            int iParams;
        } cmds[] = {{"E", 1}, {"SSID", 3}, {"EMPTY", 1}, {"SKIP", 1}, {"NOREPLY", 1}};
        int order = 0;
        for (const auto &c : cmds) {
            sql += "INSERT INTO cmd VALUES('" + std::string(c.sCmd) + "','C'," + std::to_string(++order) + ");";
            for (int p = 1; p <= c.iParams; ++p)
                sql += "INSERT INTO param VALUES('p" + std::to_string(p) + "','P','','TcxTextEditProperties','','','" +
                       c.sCmd + "'," + std::to_string(p) + ");";
        }
        ASSERT_EQ(WriteCatalogue(db, sql), "");
        Dm = std::make_unique<TDataModuleSql>(db);
        Dm->DefQueryOrders(dev.Orders());
        const std::pair<const char *, QStringList> replies[] = {
            {"E", {QStringLiteral("ON")}},
            {"SSID", {QStringLiteral("my net"), QStringLiteral("a\"b"), QStringLiteral("x,y")}},
            {"EMPTY", {QString()}},
            {"SKIP", {QStringLiteral("1")}},
        };
        for (const auto &[cmd, values] : replies) {
            TQueryOrder *query = dev.Orders().FindQueryCmd(QLatin1String(cmd));
            for (int i = 0; i < values.size(); ++i)
                query->Params().GetItem(i)->SetParamValue(0, values.at(i));
            query->SetOrderStatus(osSuccess);
        }
        dev.Orders().FindQueryCmd(QStringLiteral("NOREPLY"))->SetOrderStatus(osWaitResult);
        Grid->CreateGridByDev(&dev, Dm->Catgs());

        Owner.resize(900, 900);
        Owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Owner));
        ASSERT_TRUE(WaitFor([&] { return Row("SKIP")->Editor(0)->EditWidget() != nullptr; }));
    }
    TGridRow *Row(const char *AsCmd) const
    {
        return Grid->GridRowByName(QStringLiteral("cxGrid_Cmd_") + QLatin1String(AsCmd));
    }
    void ClickMark(const char *AsCmd) { QTest::mouseClick(Row(AsCmd)->Editor(0)->EditWidget(), Qt::LeftButton); }
    QByteArray FileBytes(const QString &AsName) const
    {
        QFile file(Dir.filePath(AsName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir Dir;
    QString FsOldDir;
    std::unique_ptr<TDataModuleSql> Dm;
    TDevice Dev;
    TRecordingTrx Trx;
    std::unique_ptr<TParamSession> Session = std::make_unique<TParamSession>(Trx, nullptr, TrSessionCfg{});
    QWidget Owner;
    QGroupBox *Params, *Import, *Export;
    QWidget *Handle;
    QLabel *Hint;
    TParamGrid *Grid;
    QAction *ActionExport, *ActionImport;
    TParamIo *Io;
};

TEST_F(ParamIoTest, ExportWritesTheTickedRowsInTheirOrderAsUtf16WithCrLf)
{
    Io->UpdateActions();
    EXPECT_FALSE(ActionExport->isEnabled()) << "no rows";
    BuildGrid();
    Io->UpdateActions();
    ASSERT_TRUE(ActionExport->isEnabled());
    EXPECT_FALSE(Export->isVisibleTo(&Owner));

    ActionExport->trigger();
    EXPECT_TRUE(ActionExport->isChecked());
    const QRegularExpression proposed(QStringLiteral("^\\d{8}_\\d{6}\\.txt$"));
    EXPECT_TRUE(proposed.match(Io->FileNameEdit()->text()).hasMatch()) << Io->FileNameEdit()->text().toStdString();
    EXPECT_EQ(Params->title(), GetResStr(resParamArea2));
    EXPECT_TRUE(Export->isVisibleTo(&Owner));
    EXPECT_TRUE(Handle->isVisibleTo(&Owner));
    EXPECT_FALSE(Import->isVisibleTo(&Owner));
    EXPECT_EQ(Row("E")->Editor(0)->iImageIndex(), 4);
    EXPECT_TRUE(Io->ExportBox()->toPlainText().isEmpty());
    EXPECT_TRUE(Io->ExportBox()->isReadOnly()) << "it shows what the file will hold";

    // Ticked out of order; the text follows the grid's order. SKIP stays unticked; NOREPLY, ticked,
    // has no line: the module never reported its values.
    ClickMark("EMPTY");
    ClickMark("SSID");
    ClickMark("E");
    const QString three = QStringLiteral("AT+E=ON\nAT+SSID=\"my net\",\"a\"\"b\",\"x,y\"\nAT+EMPTY=\"\"");
    EXPECT_EQ(Io->ExportBox()->toPlainText(), three);
    ClickMark("NOREPLY");
    EXPECT_EQ(Io->ExportBox()->toPlainText(), three);

    // The export is refused while a ticked row was not answered, and names it; no file is written.
    QString reported;
    SetErrorSink([&](const QString &AsMessage) { reported = AsMessage; });
    const auto unsink = qScopeGuard([] { SetErrorSink(nullptr); });
    Io->FileNameEdit()->setText(QStringLiteral("set.txt"));
    Io->ActionSaveFile()->trigger();
    EXPECT_TRUE(reported.contains(QStringLiteral("NOREPLY")) && reported.contains(QStringLiteral("set.txt")))
        << reported.toStdString();
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("set.txt"))));
    ClickMark("NOREPLY");
    Io->ActionSaveFile()->trigger();
    EXPECT_EQ(FileBytes(QStringLiteral("set.txt")),
              Utf16(u"AT+E=ON\r\nAT+SSID=\"my net\",\"a\"\"b\",\"x,y\"\r\nAT+EMPTY=\"\"\r\n"));

    // A reply that comes later puts its row into the box.
    ClickMark("NOREPLY");
    TQueryOrder *late = Dev.Orders().FindQueryCmd(QStringLiteral("NOREPLY"));
    late->Params().SetsParamsQueried(QStringLiteral("7"));
    late->SetOrderStatus(osSuccess);
    Io->OrdersChanged();
    EXPECT_EQ(Io->ExportBox()->toPlainText(), three + QStringLiteral("\nAT+NOREPLY=7"));

    // A second click unticks; with nothing ticked the file holds the byte-order mark alone.
    for (const char *cmd : {"E", "SSID", "EMPTY", "NOREPLY"})
        ClickMark(cmd);
    EXPECT_EQ(Row("E")->Editor(0)->iImageIndex(), 4);
    EXPECT_TRUE(Io->ExportBox()->toPlainText().isEmpty());
    Io->ActionSaveFile()->trigger();
    EXPECT_EQ(FileBytes(QStringLiteral("set.txt")), QByteArray("\xFF\xFE", 2));

    // A file that cannot be written goes to the general error handling with its name.
    Io->FileNameEdit()->setText(QStringLiteral("no/such/dir/set.txt"));
    Io->ActionSaveFile()->trigger();
    EXPECT_TRUE(reported.contains(QStringLiteral("no/such/dir/set.txt"))) << reported.toStdString();

    // Leaving export mode removes the marks and restores the caption.
    ActionExport->trigger();
    EXPECT_EQ(Row("E")->Editor(0)->iImageIndex(), -1);
    EXPECT_EQ(Params->title(), GetResStr(resParamArea));
    EXPECT_FALSE(Export->isVisibleTo(&Owner));
}

TEST_F(ParamIoTest, ImportTakesTheGridsPlaceAndSendsTheFileInBoundedPackets)
{
    BuildGrid();
    ActionExport->trigger();
    ActionImport->trigger();
    // One radio group: export went up, its marks and caption with it.
    EXPECT_FALSE(ActionExport->isChecked());
    EXPECT_EQ(Row("E")->Editor(0)->iImageIndex(), -1);
    EXPECT_EQ(Params->title(), GetResStr(resParamArea));
    EXPECT_TRUE(Import->isVisibleTo(&Owner));
    EXPECT_FALSE(Params->isVisibleTo(&Owner));
    EXPECT_FALSE(Export->isVisibleTo(&Owner));

    QFile file(Dir.filePath(QStringLiteral("three.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Utf16(u"AT+A=1\r\n\r\nAT+C=3\r\n"));
    file.close();
    Io->RefillImportFiles();
    EXPECT_EQ(Io->ImportCombo()->findText(QStringLiteral("./three.txt")), 0);
    Io->ImportCombo()->setEditText(QStringLiteral("./thr")); // no file of that name: nothing
    EXPECT_TRUE(Io->ImportBox()->toPlainText().isEmpty());
    Io->ImportCombo()->setEditText(QStringLiteral("./three.txt"));
    EXPECT_EQ(Io->ImportBox()->toPlainText(), QStringLiteral("AT+A=1\n\nAT+C=3"));

    // The default limit of 2 characters: a packet per line, the pause between two. A second click
    // during a pause does nothing: the lines go once, in their order.
    int clicks = 0;
    Trx.AfterSend = [&](TDevice *, const QString &) {
        if (clicks++ == 0)
            QTimer::singleShot(0, Io, [&] { Io->ActionLoadFile()->trigger(); });
    };
    Io->ActionLoadFile()->trigger();
    ASSERT_TRUE(WaitFor([&] { return !Session->IsBusy(); }));
    Trx.AfterSend = nullptr;
    ASSERT_EQ(Trx.Texts(),
              (QStringList{QStringLiteral("AT+A=1\r\n"), QStringLiteral("\r\n"), QStringLiteral("AT+C=3\r\n")}));
    EXPECT_GE(Trx.SentAtMs.at(1) - Trx.SentAtMs.at(0), 79);
    EXPECT_GE(Trx.SentAtMs.at(2) - Trx.SentAtMs.at(1), 79);
    EXPECT_TRUE(Io->ActionLoadFile()->isEnabled());

    // A line break after the last line adds no line. A limit of 1000: one packet.
    Session = std::make_unique<TParamSession>(Trx, nullptr, TrSessionCfg{1, 80, 1000});
    Trx.Sent.clear();
    Io->ImportBox()->setPlainText(QStringLiteral("AT+A=1\n\nAT+C=3\n"));
    Io->ActionLoadFile()->trigger();
    ASSERT_TRUE(WaitFor([&] { return !Session->IsBusy(); }));
    EXPECT_EQ(Trx.Texts(), QStringList{QStringLiteral("AT+A=1\r\n\r\nAT+C=3\r\n")});

    // While another exchange runs, the import waits.
    Trx.Sent.clear();
    Io->UpdateActions(false);
    EXPECT_FALSE(Io->ActionLoadFile()->isEnabled());
    Io->ActionLoadFileExecute();
    EXPECT_TRUE(Trx.Sent.isEmpty());
    Io->UpdateActions(true);

    // An empty import box sends nothing, and says so.
    QStringList warned;
    QObject::connect(Io, &TParamIo::Warn, Io, [&](const QString &AsText) { warned << AsText; });
    Io->ImportBox()->clear();
    Io->ActionLoadFile()->trigger();
    EXPECT_TRUE(Trx.Sent.isEmpty());
    EXPECT_EQ(warned, QStringList{GetResStr(resImportNotSent).arg(GetResStr(resImportBoxEmpty))});
    warned.clear();

    // A file in UTF-8, as text editors write it, is read as such; one that is no text empties the
    // box, says why with its name, and nothing of it can be sent.
    const auto writeFile = [&](const char *AsName, const QByteArray &ABytes) {
        QFile f(Dir.filePath(QLatin1String(AsName)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ABytes);
    };
    writeFile("editor.txt", QStringLiteral("AT+NAME=模块\nAT+E=ON\n").toUtf8());
    writeFile("latin1.txt", QByteArray("AT+NAME=caf\xE9\n"));
    Io->ImportCombo()->setEditText(QStringLiteral("./editor.txt"));
    EXPECT_EQ(Io->ImportBox()->toPlainText(), QStringLiteral("AT+NAME=模块\nAT+E=ON"));
    QString reported;
    SetErrorSink([&](const QString &AsMessage) { reported = AsMessage; });
    const auto unsink = qScopeGuard([] { SetErrorSink(nullptr); });
    Io->ImportCombo()->setEditText(QStringLiteral("./latin1.txt"));
    EXPECT_TRUE(reported.contains(QStringLiteral("latin1.txt"))) << reported.toStdString();
    EXPECT_TRUE(Io->ImportBox()->toPlainText().isEmpty());
    Io->ActionLoadFile()->trigger();
    EXPECT_TRUE(Trx.Sent.isEmpty());
    // Its name stays in the combo: the import says why it sends nothing.
    ASSERT_EQ(warned.size(), 1);
    EXPECT_TRUE(warned.at(0).contains(QStringLiteral("./latin1.txt could not be read"))) << warned.at(0).toStdString();
}

// A line the modules would get as something else (a character beyond printable ASCII: the network
// keeps 7 bits of it) stops the whole import before anything is sent: the log names line and
// character, and the box selects the character where it was typed.
TEST_F(ParamIoTest, ImportOfALineThatCannotGoAsWrittenSendsNothing)
{
    struct Case
    {
        QString sBox;
        int iLine;
        QString sChar;
        QString sName;
    };
    const Case cases[] = {
        {QStringLiteral("AT+E=ON\nAT+NAME=Caf\u00E9 7\n"), 2, QStringLiteral("\u00E9"), QStringLiteral("U+00E9")},
        {QStringLiteral("AT+NAME=\u8F66\u95F4X"), 1, QStringLiteral("\u8F66"), QStringLiteral("U+8F66")},
        {QStringLiteral("AT+E=ON\n\nAT+NAME=x\U0001F600"), 3, QStringLiteral("\U0001F600"), QStringLiteral("U+1F600")},
        {QStringLiteral("AT+E=ON\tAT+Z"), 1, QStringLiteral("\t"), QStringLiteral("U+0009")},
    };
    QString reported;
    SetErrorSink([&](const QString &AsMessage) { reported = AsMessage; });
    const auto unsink = qScopeGuard([] { SetErrorSink(nullptr); });
    for (const Case &c : cases) {
        reported.clear();
        Io->ImportBox()->setPlainText(c.sBox);
        Io->ActionLoadFile()->trigger();
        EXPECT_FALSE(Session->IsBusy());
        EXPECT_TRUE(Trx.Sent.isEmpty()) << c.sName.toStdString();
        EXPECT_EQ(reported, GetResStr(resImportUnsendable).arg(c.iLine).arg(GetResStr(resValueUnsendable).arg(c.sName)));
        EXPECT_EQ(Io->ImportBox()->textCursor().selectedText(), c.sChar) << c.sName.toStdString();
    }
}

// A line whose values the catalogue's command does not take (as many as it has parameters, empty
// ones in their places) stops the import before anything is sent: the log names the line, the
// command, what it takes and what was given, and the box selects the line. A word the catalogue
// does not know goes as it stands.
TEST_F(ParamIoTest, ImportOfALineWithAnotherCountOfValuesSendsNothing)
{
    BuildGrid();
    Session->SetCatalogue(Dm.get());
    struct Case
    {
        QString sBox;
        int iLine; // 0: accepted
        QString sWhy;
    };
    const Case cases[] = {
        {QStringLiteral("AT+E=ON\nAT+SSID=a,b\n"), 2, GetResStr(resValueCount).arg(QStringLiteral("SSID")).arg(3).arg(QStringLiteral("p1,p2,p3"), QStringLiteral("a,b")).arg(2)},
        {QStringLiteral("AT+EMPTY="), 1, GetResStr(resValueCount).arg(QStringLiteral("EMPTY")).arg(1).arg(QStringLiteral("p1"), QString()).arg(0)},
        {QStringLiteral("\nAT+E=ON,OFF"), 2, GetResStr(resValueCount).arg(QStringLiteral("E")).arg(1).arg(QStringLiteral("p1"), QStringLiteral("ON,OFF")).arg(2)},
        {QStringLiteral("AT+SSID=a,,\nAT+EMPTY=\"\"\nAT+NOSUCH=1,2\nAT+Z"), 0, QString()},
    };
    QString reported;
    SetErrorSink([&](const QString &AsMessage) { reported = AsMessage; });
    const auto unsink = qScopeGuard([] { SetErrorSink(nullptr); });
    for (const Case &c : cases) {
        reported.clear();
        Io->ImportBox()->setPlainText(c.sBox);
        Io->ActionLoadFile()->trigger();
        if (c.iLine == 0) {
            EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
            continue;
        }
        EXPECT_TRUE(Trx.Sent.isEmpty()) << c.sBox.toStdString();
        EXPECT_EQ(reported, GetResStr(resImportUnsendable).arg(c.iLine).arg(c.sWhy));
        EXPECT_EQ(Io->ImportBox()->textCursor().selectedText(), c.sBox.split(QLatin1Char('\n')).at(c.iLine - 1));
    }
}

// An import into the device shown: its rows of the commands the file sets show the values sent,
// marked as not read, and an export leaves them out (naming them) until they are read again; the
// log sums it up. Blank lines at the end of the box send nothing, and with the port closed nothing
// is sent and the log says why, once.
TEST_F(ParamIoTest, ImportMarksTheRowsItSetsAsNotReadAndSaysSo)
{
    TDevice *shown = Trx.Devices().GetItem(0);
    Trx.SetCurrentDev(shown);
    BuildGrid(shown);
    QStringList hints, warnings;
    QObject::connect(Io, &TParamIo::Summary, Io, [&](const std::function<QString()> &AText) { hints << AText(); });
    QObject::connect(Io, &TParamIo::Warn, Io, [&](const QString &AsText) { warnings << AsText; });

    ActionImport->trigger();
    Io->ImportBox()->setPlainText(QStringLiteral("AT+E=OFF\nAT+SSID=x,y,z\nAT+Z\n\n"));
    Trx.bActive = false;
    Io->ActionLoadFile()->trigger();
    EXPECT_TRUE(Trx.Sent.isEmpty());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Import not sent: the port is not open")});
    Trx.bActive = true;

    Io->ActionLoadFile()->trigger();
    ASSERT_TRUE(WaitFor([&] { return !Session->IsBusy(); }));
    EXPECT_EQ(Trx.Texts(), (QStringList{QStringLiteral("AT+E=OFF\r\n"), QStringLiteral("AT+SSID=x,y,z\r\n"),
                                        QStringLiteral("AT+Z\r\n")}));
    EXPECT_EQ(hints, QStringList{QStringLiteral("Import: 3 lines sent to 1 modules; 2 rows of the grid show the imported "
                                                "values, not confirmed until they are read again (write and verify "
                                                "reads them back)")});
    EXPECT_EQ(Row("E")->Editor(0)->sValue(), QStringLiteral("OFF"));
    EXPECT_EQ(Row("SSID")->Editor(2)->sValue(), QStringLiteral("z"));
    EXPECT_EQ(Row("E")->ContentStyle(), &Grid->cxStyleWaitQueryResult());

    ActionExport->trigger();
    ClickMark("E");
    ClickMark("EMPTY");
    EXPECT_EQ(Io->ExportBox()->toPlainText(), QStringLiteral("AT+EMPTY=\"\""));
    QString reported;
    SetErrorSink([&](const QString &AsMessage) { reported = AsMessage; });
    const auto unsink = qScopeGuard([] { SetErrorSink(nullptr); });
    Io->FileNameEdit()->setText(QStringLiteral("set.txt"));
    Io->ActionSaveFile()->trigger();
    EXPECT_TRUE(reported.contains(QStringLiteral("values of E"))) << reported.toStdString();
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("set.txt"))));
}

} // namespace
