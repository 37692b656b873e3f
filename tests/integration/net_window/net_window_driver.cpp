// The main window in network operation: the search, reading and writing modules in two
// namespaces, the console and an import, the upgrade from a device card, and the export shared
// with the command line.

#include "net_window_fixture.h"
#include "app/uFrmFwUpCampaign.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>

namespace {

TEST_F(NetWindow, SearchTickTwoEditAndSaveReachOnlyThemAClickReadsTheThird)
{
    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }))
        << ListView()->topLevelItemCount() << " rows";
    const struct
    {
        const QString &sMac;
        const char *sIp, *sName, *sVer;
    } expected[] = {{Mac1, "10.203.1.2", "Mod1", "V1.0"}, {Mac2, "10.203.1.3", "Mod2", "V1.1"},
                    {Mac3, "10.203.2.2", "Mod3", "V2.0"}};
    for (const auto &e : expected) {
        const int row = RowOf(e.sMac);
        ASSERT_GE(row, 0) << e.sMac.toStdString();
        const QTreeWidgetItem *item = ListView()->topLevelItem(row);
        EXPECT_EQ(item->text(TDevList::colIp), QLatin1String(e.sIp));
        EXPECT_EQ(item->text(TDevList::colName), QLatin1String(e.sName));
        EXPECT_EQ(item->text(TDevList::colVer), QLatin1String(e.sVer));
        EXPECT_FALSE(FList->RowTicked(row));
    }

    // A click on the third module's IP reads it without ticking it.
    Click(Mac3, TDevList::colIp);
    ASSERT_TRUE(FTraces.WaitCount(Mac3, QStringLiteral("AT+E=ON\r"), 1));
    TGridRow *wann = CmdRow("WANN");
    ASSERT_NE(wann, nullptr);
    ASSERT_TRUE(WaitFor([&] { return wann->ContentStyle() == &FGrid->cxStyleQueryResultSuccess(); }))
        << LogText().toStdString();
    EXPECT_FALSE(FList->RowTicked(RowOf(Mac3)));
    EXPECT_EQ(FTraces.Count(Mac3, QStringLiteral("AT+WANN\r")), 1);
    EXPECT_EQ(wann->Editor(0)->sValue(), QStringLiteral("STATIC"));
    ASSERT_TRUE(WaitIdle()); // the read's last pause

    // Tick the other two; an edit goes to both as one save command with every value of the row.
    Click(Mac1, TDevList::colSel);
    Click(Mac2, TDevList::colSel);
    ASSERT_TRUE(FList->RowTicked(RowOf(Mac1)));
    ASSERT_TRUE(FList->RowTicked(RowOf(Mac2)));
    ASSERT_TRUE(WaitFor([&] { return wann->Editor(1)->EditWidget() != nullptr; }));
    auto *ip = qobject_cast<QLineEdit *>(wann->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    ip->setText(QStringLiteral("10.0.0.7"));
    emit ip->editingFinished();
    const QString save = QStringLiteral("AT+WANN=STATIC,10.0.0.7,255.255.255.0,192.168.1.1\r");
    EXPECT_TRUE(FTraces.WaitCount(Mac1, save, 1));
    EXPECT_TRUE(FTraces.WaitCount(Mac2, save, 1));
    EXPECT_TRUE(WaitFor([&] {
        return LogText().contains(QStringLiteral("Set success-%1-[WANN]").arg(Mac1)) &&
               LogText().contains(QStringLiteral("Set success-%1-[WANN]").arg(Mac2));
    })) << LogText().toStdString();

    // "保存" to the ticked two.
    FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonS"))->click();
    EXPECT_TRUE(FTraces.WaitCount(Mac1, QStringLiteral("AT+S\r"), 1));
    EXPECT_TRUE(FTraces.WaitCount(Mac2, QStringLiteral("AT+S\r"), 1));

    // Reading the third again: anything sent to it before is in its trace by the time this read's
    // first command is. It received neither the edit nor the save, and the ticked ones no query.
    Click(Mac3, TDevList::colIp);
    ASSERT_TRUE(FTraces.WaitCount(Mac3, QStringLiteral("AT+E=ON\r"), 2));
    EXPECT_EQ(FTraces.CountStarting(Mac3, QStringLiteral("AT+WANN=")), 0);
    EXPECT_EQ(FTraces.Count(Mac3, QStringLiteral("AT+S\r")), 0);
    EXPECT_FALSE(FList->RowTicked(RowOf(Mac3)));
    for (const QString &mac : {Mac1, Mac2}) {
        EXPECT_EQ(FTraces.Count(mac, QStringLiteral("AT+E=ON\r")), 0);
        EXPECT_EQ(FTraces.Count(mac, QStringLiteral("AT+WANN\r")), 0);
    }
}

// The search bar's address box sends the search there instead of the broadcast: to one module's
// address (that module alone answers), to a subnet's broadcast address (that subnet's modules), to
// several addresses; the box is kept in Cfg.ini, and a mistyped address searches nothing.
TEST_F(NetWindow, AddressBoxSendsTheSearchThereInsteadOfTheBroadcast)
{
    auto *to = FWindow->findChild<QLineEdit *>(QStringLiteral("dxBarEditSearchTo"));
    ASSERT_NE(to, nullptr);
    const QString word = QStringLiteral("ORVCFGSCAN");
    const struct
    {
        const char *sTo;
        QStringList Macs;
        // Searches the broadcast listener of each module namespace hears (the "-" of the traces).
        int iBroadcasts;
    } cases[] = {
        {"10.203.1.3", {Mac2}, 0},
        {"10.203.1.255", {Mac1, Mac2}, 1},
        {"10.203.2.2, 10.203.1.2", {Mac3, Mac1}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sTo);
        const int broadcasts = FTraces.Count(QStringLiteral("-"), word);
        to->setText(QLatin1String(c.sTo));
        EXPECT_EQ(IniSearch->SearchTo(), QLatin1String(c.sTo));
        // The previous search's wait must have ended: a search waits for a running exchange.
        ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
        Action("ActionSearch")->trigger();
        ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == c.Macs.size(); }))
            << ListView()->topLevelItemCount() << " rows";
        for (const QString &mac : c.Macs)
            EXPECT_GE(RowOf(mac), 0) << mac.toStdString();
        EXPECT_EQ(FTraces.Count(QStringLiteral("-"), word), broadcasts + c.iBroadcasts);
    }

    // A mistyped address: the list stays, nothing is sent, the log says why.
    const int sent = FTraces.Count(Mac1, word) + FTraces.Count(QStringLiteral("-"), word);
    to->setText(QStringLiteral("10.203.1.2 10.203.1"));
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    Action("ActionSearch")->trigger();
    EXPECT_TRUE(LogText().contains(QStringLiteral("Not searched: this search address is no IPv4 address: 10.203.1")))
        << LogText().toStdString();
    EXPECT_EQ(ListView()->topLevelItemCount(), 2);
    to->clear();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));
    // The broadcast of the cleared box reached Mod1 through the listener; the mistyped one sent
    // nothing before it.
    EXPECT_EQ(FTraces.Count(Mac1, word) + FTraces.Count(QStringLiteral("-"), word), sent + 2);
}

// "Write and verify" writes the rows changed since the read to the ticked modules again, reads
// them back from each, and marks the row and names the module that did not take its value: Mod2
// answers OK to WANN but keeps its own.
TEST_F(NetWindow, WriteAndVerifyNamesTheModuleThatDidNotTakeTheValue)
{
    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));
    Click(Mac1, TDevList::colIp);
    TGridRow *wann = CmdRow("WANN");
    ASSERT_NE(wann, nullptr);
    ASSERT_TRUE(WaitFor([&] { return wann->ContentStyle() == &FGrid->cxStyleQueryResultSuccess(); }))
        << LogText().toStdString();
    ASSERT_TRUE(WaitIdle());
    Click(Mac1, TDevList::colSel);
    Click(Mac2, TDevList::colSel);
    auto *button = FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonWriteVerify"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Write and verify"));

    // Nothing entered yet: the defaults of the closed categories are written to no module. The
    // version query that follows shows that everything sent before it has arrived.
    const auto saves = [&](const QString &AsMac) {
        QStringList texts = FTraces.Received(AsMac);
        texts.removeIf([](const QString &AText) {
            return !AText.contains(QLatin1Char('=')) || AText == TTraces::Escaped(QStringLiteral("AT+E=ON\r"));
        });
        return texts;
    };
    const QStringList saves1 = saves(Mac1), saves2 = saves(Mac2);
    const QString ver = QStringLiteral("AT+VER\r");
    const int vers1 = FTraces.Count(Mac1, ver), vers2 = FTraces.Count(Mac2, ver);
    button->click();
    ASSERT_TRUE(WaitIdle());
    FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonVER"))->click();
    ASSERT_TRUE(FTraces.WaitCount(Mac1, ver, vers1 + 1));
    ASSERT_TRUE(FTraces.WaitCount(Mac2, ver, vers2 + 1));
    EXPECT_EQ(saves(Mac1), saves1);
    EXPECT_EQ(saves(Mac2), saves2);
    ASSERT_TRUE(WaitIdle());

    ASSERT_TRUE(WaitFor([&] { return wann->Editor(1)->EditWidget() != nullptr; }));
    auto *ip = qobject_cast<QLineEdit *>(wann->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    ip->setText(QStringLiteral("10.0.0.9"));
    emit ip->editingFinished();
    const QString values = QStringLiteral("STATIC,10.0.0.9,255.255.255.0,192.168.1.1");
    const QString save = QStringLiteral("AT+WANN=%1\r").arg(values);
    ASSERT_TRUE(FTraces.WaitCount(Mac1, save, 1));
    ASSERT_TRUE(FTraces.WaitCount(Mac2, save, 1));
    const int edits1 = FTraces.Count(Mac1, save), edits2 = FTraces.Count(Mac2, save);
    const QString query = QStringLiteral("AT+WANN\r");
    const int queries1 = FTraces.Count(Mac1, query), queries2 = FTraces.Count(Mac2, query);

    button->click();
    EXPECT_FALSE(button->isEnabled()); // the grid waits for the read-back
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); }));
    EXPECT_EQ(FTraces.Count(Mac1, save), edits1 + 1);
    EXPECT_EQ(FTraces.Count(Mac2, save), edits2 + 1);
    // That command alone: every other value stays where the modules have it.
    EXPECT_EQ(saves(Mac1), saves1 + QStringList(2, TTraces::Escaped(save)));
    EXPECT_EQ(saves(Mac2), saves2 + QStringList(2, TTraces::Escaped(save)));
    EXPECT_EQ(FTraces.Count(Mac1, query), queries1 + 1);
    EXPECT_EQ(FTraces.Count(Mac2, query), queries2 + 1);
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("Not taken-%1-[WANN]: %2 -> STATIC,192.168.1.200,255.255.255.0,192.168.1.1").arg(Mac2, values)))
        << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(QStringLiteral("Not taken-%1").arg(Mac1)));
    EXPECT_EQ(wann->ContentStyle(), &FGrid->cxStyleQueryResultFailure());
    // Mod1's read-back is in its row: nothing differs any more, so a second press sends nothing.
    button->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FTraces.Count(Mac1, save), edits1 + 1);
    // The unticked module got none of it.
    EXPECT_EQ(FTraces.CountStarting(Mac3, QStringLiteral("AT+WANN=STATIC,10.0.0.9")), 0);
}

// A click on a second module during the first one's read: the second read takes over and the
// first stops at its next check, so the grid keeps the second module's values (its MAC row shows
// its own MAC) and the first module is asked nothing more.
TEST_F(NetWindow, NewerReadStopsTheOlderAndItsRepliesStayOutOfTheGrid)
{
    // The simulators live for the whole run: count what this test adds to their traces.
    const QString macQuery = QStringLiteral("AT+MAC\r");
    const int mac1Before = FTraces.Count(Mac1, macQuery);
    const int mac3Before = FTraces.Count(Mac3, macQuery);
    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));

    bool clicked = false;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, FWindow.get(), [&] {
        if (clicked || !LogText().contains(QStringLiteral("Query success-%1-").arg(Mac1)))
            return;
        clicked = true;
        probe.stop();
        Click(Mac3, TDevList::colIp);
    });
    probe.start();
    Click(Mac1, TDevList::colIp);
    ASSERT_TRUE(WaitFor([&] { return clicked; }));
    ASSERT_TRUE(WaitIdle());

    TGridRow *mac = CmdRow("MAC");
    ASSERT_NE(mac, nullptr);
    ASSERT_TRUE(WaitFor([&] { return mac->ContentStyle() == &FGrid->cxStyleQueryResultSuccess(); }))
        << LogText().toStdString();
    EXPECT_EQ(mac->Editor(0)->sValue(), Mac3);
    EXPECT_EQ(FTraces.Count(Mac3, macQuery), mac3Before + 1);
    EXPECT_EQ(FTraces.Count(Mac1, macQuery), mac1Before) << FTraces.Received(Mac1).join(QLatin1Char(' ')).toStdString();
    // Anything still on its way from the first module arrives before the reply to this command.
    FWindow->findChild<TDevList *>()->CheckAllDevs(-1);
    Click(Mac1, TDevList::colSel);
    FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonVER"))->click();
    ASSERT_TRUE(WaitFor([&] { return LogText().contains(QStringLiteral("+VER:")); })) << LogText().toStdString();
    EXPECT_EQ(mac->Editor(0)->sValue(), Mac3);
}

// The console and an import go to the ticked modules only, across both namespaces: the console's
// text as one datagram with CR LF added, the file's lines one datagram each.
TEST_F(NetWindow, ConsoleAndImportReachTheTickedModulesOnly)
{
    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));
    Click(Mac1, TDevList::colSel);
    Click(Mac3, TDevList::colSel);
    ASSERT_TRUE(FList->RowTicked(RowOf(Mac1)) && FList->RowTicked(RowOf(Mac3)));

    QApplication::setActiveWindow(FWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    auto *box = FWindow->findChild<QPlainTextEdit *>(QStringLiteral("cxRichEditSend"));
    box->setFocus();
    box->setPlainText(QStringLiteral("AT+VER"));
    Action("ActionSend")->trigger();
    const QString ver = QStringLiteral("AT+VER\r\n");
    EXPECT_TRUE(FTraces.WaitCount(Mac1, ver, 1));
    EXPECT_TRUE(FTraces.WaitCount(Mac3, ver, 1));

    QFile file(FDir.filePath(QStringLiteral("set.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString lines = QStringLiteral("AT+UART\r\nAT+MAC\r\n");
    file.write("\xFF\xFE");
    file.write(reinterpret_cast<const char *>(lines.utf16()), lines.size() * 2);
    file.close();
    Action("ActionImport")->trigger();
    FWindow->findChild<QComboBox *>(QStringLiteral("cxComboBoxImport"))->setEditText(QStringLiteral("./set.txt"));
    Action("ActionLoadFile")->trigger();
    for (const QString &mac : {Mac1, Mac3}) {
        EXPECT_TRUE(FTraces.WaitCount(mac, QStringLiteral("AT+UART\r\n"), 1)) << mac.toStdString();
        EXPECT_TRUE(FTraces.WaitCount(mac, QStringLiteral("AT+MAC\r\n"), 1)) << mac.toStdString();
    }
    // The unticked module got nothing of it; anything sent to it would be there by now.
    for (const char *text : {"AT+VER\r\n", "AT+UART\r\n", "AT+MAC\r\n"})
        EXPECT_EQ(FTraces.Count(Mac2, QString::fromLatin1(text)), 0) << text;
}

// Firmware files of the upgrade tests: the 4-byte tag the simulated modules accept, then the image.
QByteArray FirmwareImage()
{
    QByteArray image;
    for (int i = 0; i < 150000; ++i)
        image.append(char((i * 7 + i / 251) & 0xFF));
    return image;
}

// A firmware file of the tag the simulated modules accept and AImage.
bool WriteFirmware(QFile &AFile, const QByteArray &AImage)
{
    if (!AFile.open(QIODevice::WriteOnly) || AFile.write("ORV1" + AImage) != AImage.size() + 4)
        return false;
    AFile.close();
    return true;
}

// Lines of Mod3's upgrade steps (AsStep: "failed", "ready", "image") in its simulator's trace.
int Mod3Steps(const char *AsStep)
{
    int n = 0;
    for (const QString &path : qEnvironmentVariable("NET_WINDOW_TRACES").split(QLatin1Char(':'))) {
        QFile trace(path);
        if (trace.open(QIODevice::ReadOnly))
            n += int(trace.readAll().count(QByteArray("FWUP ") + Mac3.toLatin1() + ' ' + AsStep));
    }
    return n;
}

// Closes the main window (AClose) while Mod3's transfer runs: the module gives the transfer up
// and answers again, and the image is not completed.
void CloseWindowDuringMod3Transfer(const std::function<void()> &AClose)
{
    const int failed = Mod3Steps("failed");
    const int ready = Mod3Steps("ready");
    const int images = Mod3Steps("image");
    AClose();
    EXPECT_TRUE(WaitFor([&] { return Mod3Steps("failed") > failed && Mod3Steps("ready") > ready; }))
        << "the module gives the transfer up and answers again";
    EXPECT_EQ(Mod3Steps("image"), images) << "the image was not completed";
}

// The upgrade dialog opened from a module's card: the button the user presses on the card.
TFrmDevFwUp *OpenUpgradeFromCard(TDevList *AList, TfrmMain *AWindow, int AiRow)
{
    QTreeWidget *view = AList->ListView();
    const QRect rect = view->visualItemRect(view->topLevelItem(AiRow));
    AList->DoHintAt(QPoint(view->header()->sectionSize(0) + 5, rect.center().y()));
    if (!AList->Card()->isVisible())
        return nullptr;
    const int before = AWindow->findChildren<TFrmDevFwUp *>().size();
    QTest::mouseClick(AList->Card()->Button(TDevCard::btnFwUp), Qt::LeftButton);
    const auto forms = AWindow->findChildren<TFrmDevFwUp *>();
    return forms.size() == before + 1 ? forms.last() : nullptr;
}

// A module found in the list is upgraded from its card: the dialog comes filled with the module's
// MAC, its address, the local address and binding it was found on; Start runs the three steps and
// the module keeps the file without its first four bytes. Then two modules at once, one dialog
// each, with the MAC check on. NET_WINDOW_IMAGES is where the simulators keep the images they receive; with
// NET_WINDOW_SHOTS set, a picture of a dialog during its transfer is saved there.
TEST_F(NetWindow, ModulesFoundInTheListAreUpgradedFromTheirCards)
{
    const QDir images(qEnvironmentVariable("NET_WINDOW_IMAGES"));
    ASSERT_TRUE(images.exists()) << "NET_WINDOW_IMAGES names the simulators' image directory";
    const QByteArray image = FirmwareImage();
    QFile firmware(FDir.filePath(QStringLiteral("fw.bin")));
    ASSERT_TRUE(WriteFirmware(firmware, image));

    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));
    TFrmDevFwUp *form = OpenUpgradeFromCard(FList, FWindow.get(), RowOf(Mac3));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->cxTextEditDevMac->text(), Mac3);
    EXPECT_EQ(form->cxTextEditDevIp->text(), QStringLiteral("10.203.2.2"));
    EXPECT_EQ(form->cxComboBoxLoIp->currentText(), QStringLiteral("10.203.2.1"));
    form->cxButtonEditFile->setText(firmware.fileName());
    QFile::remove(images.filePath(QStringLiteral("Mod3.img")));
    QTest::mouseClick(form->cxButtonStartUp, Qt::LeftButton);
    ASSERT_TRUE(form->bEnable()) << LogText().toStdString();

    const QString shots = qEnvironmentVariable("NET_WINDOW_SHOTS");
    if (!shots.isEmpty()) {
        // The picture shows the transfer step under way.
        EXPECT_TRUE(WaitFor([&] { return form->StepCaption(2).contains(QStringLiteral("Please wait")); }));
        form->grab().save(QDir(shots).filePath(QStringLiteral("upgrade-dialog.png")));
    }
    const QString done = QStringLiteral("3. Transfer the file(success)");
    ASSERT_TRUE(WaitFor([&] { return form->StepCaption(2) == done; }))
        << form->StepCaption(0).toStdString() << " / " << form->StepCaption(1).toStdString() << " / "
        << form->StepCaption(2).toStdString() << "\n" << LogText().toStdString();
    EXPECT_EQ(form->StepCaption(0), QStringLiteral("1. Enter upgrade state(success)"));
    EXPECT_EQ(form->StepCaption(1), QStringLiteral("2. Verify upgrade info(success)"));
    QFile kept(images.filePath(QStringLiteral("Mod3.img")));
    ASSERT_TRUE(WaitFor([&] { return kept.exists() && kept.size() == image.size(); }));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == image);
    EXPECT_TRUE(LogText().contains(QStringLiteral("%1 10.203.2.2: %2 bytes").arg(Mac3).arg(image.size())))
        << "the summary line of the transfer";
    form->close();

    // Two modules at once, on two links. The modules answer the search again once upgraded.
    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));
    TFrmDevFwUp *first = OpenUpgradeFromCard(FList, FWindow.get(), RowOf(Mac2));
    TFrmDevFwUp *second = OpenUpgradeFromCard(FList, FWindow.get(), RowOf(Mac3));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (TFrmDevFwUp *each : {first, second}) {
        // Each dialog answers only its own module's request: with the check off, every waiting
        // dialog would answer every module.
        each->cxCheckBoxNoChkMac->setChecked(false);
        each->cxButtonEditFile->setText(firmware.fileName());
        QTest::mouseClick(each->cxButtonStartUp, Qt::LeftButton);
        ASSERT_TRUE(each->bEnable());
    }
    ASSERT_TRUE(WaitFor([&] { return first->StepCaption(2) == done && second->StepCaption(2) == done; }))
        << first->StepCaption(2).toStdString() << " / " << second->StepCaption(2).toStdString();
}

// Two ticked modules on two links upgraded by one campaign from the management bar: each row
// ends in success with the image's bytes, the search afterwards finds each module again with a
// version other than the one it had (a module still on its old version would fail the proof),
// each module keeps the image and the main log has one line per module.
TEST_F(NetWindow, TheTickedModulesAreUpgradedByOneCampaign)
{
    const QDir images(qEnvironmentVariable("NET_WINDOW_IMAGES"));
    ASSERT_TRUE(images.exists()) << "NET_WINDOW_IMAGES names the simulators' image directory";
    const QByteArray image = FirmwareImage();
    QFile firmware(FDir.filePath(QStringLiteral("campaign.bin")));
    ASSERT_TRUE(WriteFirmware(firmware, image));
    for (const char *kept : {"Mod2.img", "Mod3.img"})
        QFile::remove(images.filePath(QLatin1String(kept)));

    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));
    EXPECT_FALSE(Action("ActionFwUpTicked")->isEnabled()) << "nothing is ticked yet";
    Click(Mac2, TDevList::colSel);
    Click(Mac3, TDevList::colSel);
    auto *button = FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonFwUpTicked"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(WaitFor([&] { return button->isVisible() && button->isEnabled(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    auto *form = FWindow->findChild<TFrmFwUpCampaign *>();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->FTable->rowCount(), 2);
    const struct
    {
        const QString &sMac;
        const char *sIp, *sLocal, *sName, *sVer;
    } modules[] = {{Mac2, "10.203.1.3", "10.203.1.1", "Mod2", "V1.1"}, {Mac3, "10.203.2.2", "10.203.2.1", "Mod3", "V2.0"}};
    // The rows follow the order the search replies came in, which the modules decide: each is
    // found by its MAC.
    int rowOf[2] = {-1, -1};
    for (int m = 0; m < 2; ++m) {
        for (int row = 0; row < 2; ++row)
            if (form->CellText(row, TFrmFwUpCampaign::colMac) == modules[m].sMac)
                rowOf[m] = row;
        ASSERT_GE(rowOf[m], 0) << modules[m].sMac.toStdString();
        const int row = rowOf[m];
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colIp), QLatin1String(modules[m].sIp));
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colLocal), QLatin1String(modules[m].sLocal));
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colName), QLatin1String(modules[m].sName));
    }

    form->cxButtonEditFile->setText(firmware.fileName());
    form->FVerify->setChecked(true);
    form->FVerifyWaitS->setValue(60);
    QTest::mouseClick(form->FStart, Qt::LeftButton);
    ASSERT_TRUE(form->bRunning()) << form->FSummary->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !form->bRunning(); }, 120000)) << LogText().toStdString();
    if (const QString shots = qEnvironmentVariable("NET_WINDOW_SHOTS"); !shots.isEmpty())
        form->grab().save(QDir(shots).filePath(QStringLiteral("campaign-window.png")));

    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(modules[m].sMac.toStdString());
        const int row = rowOf[m];
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colMac), modules[m].sMac);
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colStep), QStringLiteral("success: 4. Verify the new firmware"))
            << form->CellText(row, TFrmFwUpCampaign::colNote).toStdString() << "\n" << LogText().toStdString();
        // The version each had, and a new one after the upgrade (earlier tests may have upgraded it).
        const QString before = form->CellText(row, TFrmFwUpCampaign::colVer);
        const QString after = form->CellText(row, TFrmFwUpCampaign::colNewVer);
        const QString first = QLatin1String(modules[m].sVer);
        EXPECT_TRUE(before == first || before.startsWith(first + QLatin1Char('-'))) << before.toStdString();
        EXPECT_TRUE(after.startsWith(first + QLatin1Char('-'))) << after.toStdString();
        EXPECT_NE(after, before);
        EXPECT_EQ(form->CellText(row, TFrmFwUpCampaign::colAttempts), QStringLiteral("1"));
        EXPECT_EQ(form->RowProgress(row)->value(), image.size());
        EXPECT_TRUE(LogText().contains(QStringLiteral("%1 %2: success, 4. Verify the new firmware(version %3), %4 bytes")
                                           .arg(modules[m].sMac, QLatin1String(modules[m].sIp), after)
                                           .arg(image.size())))
            << LogText().toStdString();
    }
    EXPECT_EQ(form->FSummary->text(), QStringLiteral("2 succeeded, 0 failed, 0 interrupted, 0 not started"));
    for (const char *name : {"Mod2.img", "Mod3.img"}) {
        QFile kept(images.filePath(QLatin1String(name)));
        ASSERT_TRUE(WaitFor([&] { return kept.exists() && kept.size() == image.size(); })) << name;
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_TRUE(kept.readAll() == image) << name;
    }

    // Closing the window frees it; the next campaign is a window of its own.
    const QPointer<TFrmFwUpCampaign> closed(form);
    QTest::keyClick(form, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
}

// The main window closed while its campaign transfers: the campaign stops with the window, the
// upgrade server with it, and the module gives the transfer up and answers again.
TEST_F(NetWindow, ClosingTheMainWindowDuringACampaignEndsItCleanly)
{
    QFile firmware(FDir.filePath(QStringLiteral("big-campaign.bin")));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.write("ORV1" + QByteArray(4 * 1024 * 1024, 'c'));
    firmware.close();

    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return RowOf(Mac3) >= 0 && Action("ActionSearch")->isEnabled(); }));
    Click(Mac3, TDevList::colSel);
    ASSERT_TRUE(WaitFor([&] { return Action("ActionFwUpTicked")->isEnabled(); }));
    Action("ActionFwUpTicked")->trigger();
    auto *form = FWindow->findChild<TFrmFwUpCampaign *>();
    ASSERT_NE(form, nullptr);
    form->cxButtonEditFile->setText(firmware.fileName());
    QTest::mouseClick(form->FStart, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return form->RowProgress(0)->value() > 0; })) << LogText().toStdString();
    // The action brings the running campaign's window forward rather than opening another.
    Action("ActionFwUpTicked")->trigger();
    EXPECT_EQ(FWindow->findChildren<TFrmFwUpCampaign *>().size(), 1);

    CloseWindowDuringMod3Transfer([&] {
        FWindow->close();
        CloseWindow();
    });
}

// Quitting while a module's transfer runs, as an engineer might: Escape leaves the dialog in view,
// then the main window goes with its dialog and the upgrade server. The transfer ends (the module
// gives up and answers under its old address again) and nothing is left running. Several rounds,
// each with a window of its own, under the sanitizers.
TEST_F(NetWindow, ClosingTheWindowDuringATransferEndsItCleanly)
{
    QFile firmware(FDir.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    // Long enough to be under way for seconds when the window goes.
    firmware.write("ORV1" + QByteArray(4 * 1024 * 1024, 'u'));
    firmware.close();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (!FWindow) {
            OpenWindow(LocaleEnglish, QStringLiteral(ORV_CATALOGUE_DB));
            Action("ActionUseUdp")->trigger();
            FList = FWindow->findChild<TDevList *>();
        }
        Action("ActionSearch")->trigger();
        ASSERT_TRUE(WaitFor([&] { return RowOf(Mac3) >= 0; }));
        TFrmDevFwUp *form = OpenUpgradeFromCard(FList, FWindow.get(), RowOf(Mac3));
        ASSERT_NE(form, nullptr);
        form->cxButtonEditFile->setText(firmware.fileName());
        QTest::mouseClick(form->cxButtonStartUp, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return form->bTransferring(); })) << LogText().toStdString();
        QTest::keyClick(form, Qt::Key_Escape);
        EXPECT_TRUE(form->isVisible()) << "a transfer under way stays in view";

        CloseWindowDuringMod3Transfer([&] {
        FWindow->close();
        CloseWindow();
    });
    }
}

// What the window exports of a module and what orvctl exports of the same module are the same
// file, byte for byte.
TEST_F(NetWindow, WindowAndCommandLineExportTheSameFile)
{
    Action("ActionSearch")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Action("ActionSearch")->isEnabled(); }));
    ASSERT_TRUE(WaitFor([&] { return ListView()->topLevelItemCount() == 3; }));
    Click(Mac1, TDevList::colIp);
    TGridRow *uart = CmdRow("UART");
    TGridRow *wann = CmdRow("WANN");
    ASSERT_TRUE(uart && wann);
    const auto &success = FGrid->cxStyleQueryResultSuccess();
    ASSERT_TRUE(WaitFor([&] { return uart->ContentStyle() == &success && wann->ContentStyle() == &success; }))
        << LogText().toStdString();

    // Export mode stays on through a new read: the rebuilt rows carry their marks again.
    Action("ActionExport")->trigger();
    Click(Mac1, TDevList::colIp);
    uart = CmdRow("UART");
    wann = CmdRow("WANN");
    ASSERT_TRUE(uart && wann);
    ASSERT_TRUE(WaitFor([&] { return uart->ContentStyle() == &success && wann->ContentStyle() == &success; }))
        << LogText().toStdString();
    for (TGridRow *row : {uart, wann}) {
        // Rows whose captions stand above their values are taller: the row may lie below the view.
        FGrid->scrollToItem(row);
        ASSERT_TRUE(WaitFor([&] { return row->Editor(0)->EditWidget() != nullptr; }));
        EXPECT_EQ(row->Editor(0)->iImageIndex(), 4) << "the export mark of a rebuilt row";
        QTest::mouseClick(row->Editor(0)->EditWidget(), Qt::LeftButton);
    }
    const QString windowFile = FDir.filePath(QStringLiteral("window.txt"));
    FWindow->findChild<QLineEdit *>(QStringLiteral("cxTextEditExportFile"))->setText(windowFile);
    Action("ActionSaveFile")->trigger();
    // The window holds the search port; orvctl searches for the module itself.
    FWindow.reset();

    const QString cliFile = FDir.filePath(QStringLiteral("cli.txt"));
    QProcess cli;
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(qEnvironmentVariable("NET_WINDOW_ORVCTL"),
              {QStringLiteral("--catalogue"), QStringLiteral(ORV_CATALOGUE_DB), QStringLiteral("export"),
               QStringLiteral("--ip"), QStringLiteral("10.203.1.2"), QStringLiteral("UART"), QStringLiteral("WANN"),
               QStringLiteral("--file"), cliFile});
    ASSERT_TRUE(cli.waitForFinished(WaitDeadlineMs));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAll().toStdString();

    QFile fromWindow(windowFile), fromCli(cliFile);
    ASSERT_TRUE(fromWindow.open(QIODevice::ReadOnly) && fromCli.open(QIODevice::ReadOnly));
    const QByteArray bytes = fromWindow.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE")) << "UTF-16 LE with its byte-order mark";
    EXPECT_EQ(bytes, fromCli.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    return RunNetWindowTests(argc, argv, "net_window_driver");
}
