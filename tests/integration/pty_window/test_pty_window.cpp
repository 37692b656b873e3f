// The main window end to end: a simulated module on a pseudo-terminal answers what the window
// sends; the simulator's trace shows what reached the line and when.

#include "pty_window_fixture.h"
#include "session/uParamFile.h"

namespace {

TEST_F(PtyWindowTest, ReadShowsVisibleRowsRepliesHiddenRowsWaitUntilTheirCategoryOpens)
{
    Start();
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+E=ON\r"))));
    ASSERT_TRUE(WaitVisibleRowsAnswered()) << LogText().toStdString();

    TParamGrid *grid = Grid();
    EXPECT_EQ(CmdWords(true).size(), 14);
    // Values of the module's reply in the editors.
    const TGridRow *uart = CmdRow("UART");
    ASSERT_EQ(uart->EditorCount(), 5);
    EXPECT_EQ(uart->Editor(0)->sValue(), QStringLiteral("115200"));
    EXPECT_EQ(uart->Editor(2)->sValue(), QStringLiteral("NONE"));
    EXPECT_EQ(CmdRow("MAC")->Editor(0)->sValue(), QStringLiteral("0A1B2C3D4E5F"));
    // The failed reply: red, and the warning line with the (empty) MAC and the command word.
    EXPECT_TRUE(HasStyle("BOGUS", grid->cxStyleQueryResultFailure()));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Query fail--[BOGUS]")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Query success--[UART]")));
    // A command without parameters is never sent.
    EXPECT_TRUE(HasStyle("VER", grid->cxStyleWaitQueryResult()));
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+VER\r")), 0);

    // Hidden rows were not read and keep the waiting colour.
    const QStringList hidden = CmdWords(false);
    EXPECT_EQ(hidden, (QStringList{QStringLiteral("SOCKB"), QStringLiteral("SOCKBTO"), QStringLiteral("WEBU"),
                                   QStringLiteral("WEBPORT")}));
    for (const QString &word : hidden) {
        EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+%1\r").arg(word)), 0) << word.toStdString();
        EXPECT_TRUE(HasStyle(word.toLatin1().constData(), grid->cxStyleWaitQueryResult()));
    }

    // Opening a collapsed category reads its commands.
    grid->GridRowByName(QStringLiteral("cxGrid_Catg_NetSockB"))->setExpanded(true);
    EXPECT_TRUE(WaitFor([&] {
        return HasStyle("SOCKB", grid->cxStyleQueryResultSuccess()) &&
               HasStyle("SOCKBTO", grid->cxStyleQueryResultSuccess());
    }));
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+SOCKB\r")), 1);
    EXPECT_EQ(CmdRow("SOCKB")->Editor(0)->sValue(), QStringLiteral("OFF"));
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+WEBU\r")), 0);
}

TEST_F(PtyWindowTest, EditSendsEveryValueOfTheRowAsASaveCommand)
{
    Start();
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitVisibleRowsAnswered());

    auto *ip = qobject_cast<QLineEdit *>(CmdRow("WANN")->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    ip->setText(QStringLiteral("10.0.0.7"));
    emit ip->editingFinished();

    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+WANN=STATIC,10.0.0.7,255.255.255.0,192.168.1.1\r"))));
    EXPECT_TRUE(WaitFor([&] { return LogText().contains(QStringLiteral("Set success--[WANN]")); }));
    // The caption in the window's language (English), the catalogue's being Chinese.
    EXPECT_TRUE(LogText().contains(QStringLiteral("IP address[WANN]:192.168.1.200 -> 10.0.0.7")));
    ASSERT_TRUE(WaitIdle());

    // A choice the module does not offer: the warning line of a failed save.
    auto *mode = qobject_cast<QComboBox *>(CmdRow("WANN")->Editor(0)->EditWidget());
    ASSERT_NE(mode, nullptr);
    mode->setEditText(QStringLiteral("AUTO"));
    emit mode->lineEdit()->editingFinished();
    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+WANN=AUTO,10.0.0.7,255.255.255.0,192.168.1.1\r"))));
    EXPECT_TRUE(WaitFor([&] { return LogText().contains(QStringLiteral("Set fail--[WANN]")); }));
}

TEST_F(PtyWindowTest, ManagementBarSendsItsTexts)
{
    Start();
    Action("ActionUartQuery")->trigger();
    auto *bar = FWindow->findChild<QWidget *>(QStringLiteral("RzToolbar5"));
    ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); })); // the implicit device is ticked
    for (const auto &[button, text] : {std::pair{"cxButtonS", "AT+S\r"}, {"cxButtonZ", "AT+Z\r"},
                                       {"cxButtonRELD", "AT+CLEAR\r"}, {"cxButtonVER", "AT+VER\r"}}) {
        ASSERT_TRUE(WaitIdle()) << button;
        auto *push = bar->findChild<QPushButton *>(QString::fromLatin1(button));
        if (push->objectName() == QLatin1String("cxButtonRELD"))
            AnswerFactoryQuestion(push, [](QMessageBox *ABox) { QTest::mouseClick(ButtonOf(ABox, resConfirmYes), Qt::LeftButton); });
        else
            push->click();
        EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QString::fromLatin1(text)))) << button;
    }
    EXPECT_TRUE(FSim->WaitFor(QStringLiteral("+VER:")));
}

// A factory reset asks first, naming the port its module is on and what is lost; Escape, Enter
// (the default answer) and "No" send nothing, "Yes" sends the command once. The keys and clicks
// go to the question itself, as the user's do.
TEST_F(PtyWindowTest, FactoryResetAsksFirstAndOnlyYesSendsIt)
{
    Start();
    Action("ActionUartQuery")->trigger();
    auto *bar = FWindow->findChild<QWidget *>(QStringLiteral("RzToolbar5"));
    ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); }));
    ASSERT_TRUE(WaitIdle());
    auto *reset = bar->findChild<QPushButton *>(QStringLiteral("cxButtonRELD"));
    const struct
    {
        const char *sHow;
        std::function<void(QMessageBox *)> Answer;
    } refusals[] = {
        {"Escape", [](QMessageBox *ABox) { QTest::keyClick(ABox, Qt::Key_Escape); }},
        {"Enter", [](QMessageBox *ABox) { QTest::keyClick(ABox, Qt::Key_Return); }},
        {"No", [](QMessageBox *ABox) { QTest::mouseClick(ButtonOf(ABox, resConfirmNo), Qt::LeftButton); }},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.sHow);
        const QString question = AnswerFactoryQuestion(reset, refusal.Answer);
        EXPECT_TRUE(question.contains(FsLink)) << question.toStdString();
        EXPECT_TRUE(question.contains(QLatin1String("Every parameter set on it is lost"))) << question.toStdString();
        EXPECT_TRUE(WaitIdle());
    }
    AnswerFactoryQuestion(reset, [](QMessageBox *ABox) { QTest::mouseClick(ButtonOf(ABox, resConfirmYes), Qt::LeftButton); });
    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+CLEAR\r"))));
    // The line keeps its order: a command sent on a refusal would have come before this one.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+CLEAR\r")), 1);
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+RELD\r")), 0);
}

// Every window, the grid of a read included, shows its texts in the language chosen and in no
// other, at once after a switch; module data and paths aside.
TEST_F(PtyWindowTest, EveryWindowSpeaksTheLanguageChosen)
{
    Start();
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitVisibleRowsAnswered());
    Action("ActionFwUp")->trigger();
    Action("dxBarLargeButtonUIDebug")->trigger();
    Find<TRichEditBox>("cxRichEditLog")->ShowFindBar();
    // From outside: the paths, the product's name in the title, the names of the languages (each
    // in its own), the command the test put into the catalogue without a translation.
    QStringList data{FsLink, FDir.path(), FWindow->windowTitle(), QStringLiteral("Bogus"),
                     QStringLiteral("Unknown to the module")};
    auto *menu = Find<QMenu>("LanguageMenu");
    for (const QAction *item : menu->actions())
        data << item->text() << item->toolTip();
    const QSet<QString> keys{QStringLiteral("Ctrl"), QStringLiteral("Enter"), QStringLiteral("Shift"),
                             QStringLiteral("bin"), QStringLiteral("MiB"), QStringLiteral("Socket"),
                             QStringLiteral("bit"), QStringLiteral("IPv")};
    const struct
    {
        int iItem;
        bool bChinese;
        const char *sBaudCaption;
    } switches[] = {{1, true, "波特率"}, {0, false, "Baud rate"}};
    for (const auto &to : switches) {
        SCOPED_TRACE(to.bChinese ? "Chinese" : "English");
        menu->actions().at(to.iItem)->trigger();
        const QStringList other = OtherLanguageTexts(ShownTexts(), to.bChinese, data, keys);
        EXPECT_TRUE(other.isEmpty()) << other.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(CmdRow("UART")->Editor(0)->sCaption(), QString::fromUtf8(to.sBaudCaption));
        EXPECT_EQ(Grid()->topLevelItem(0)->text(0), GetResStr(resUartEffectDevsHint));
        // A red row says why it is red.
        ASSERT_NE(CmdRow("BOGUS")->Editor(0)->CaptionWidget(), nullptr);
        EXPECT_TRUE(CmdRow("BOGUS")->Editor(0)->CaptionWidget()->toolTip().contains(GetResStr(resRowFailed)));
        SavePictures(QLatin1String(to.bChinese ? "zh" : "en"));
    }
}

// The serial bar drops down when the port closes; a click on "Open" then opens the port at once,
// rather than only closing the bar.
TEST_F(PtyWindowTest, FirstClickOnOpenWhileTheSerialBarIsDownOpensThePort)
{
    Start();
    Action("ActionUartClose")->trigger();
    ASSERT_FALSE(FWindow->Send()->GetIsActive());
    auto *menu = Find<QMenu>("SerialBarMenu");
    auto *button = Find<QToolButton>("dxBarLargeButtonUart");
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    ASSERT_EQ(button->defaultAction(), Action("ActionUartOpen"));
    const QPoint onOpen = menu->mapFromGlobal(button->mapToGlobal(QPoint(button->width() / 3, button->height() / 2)));
    QTest::mouseClick(menu, Qt::LeftButton, {}, onOpen);
    EXPECT_TRUE(WaitFor([&] { return FWindow->Send()->GetIsActive(); })) << LogText().toStdString();
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(PtyWindowTest, ConfigurationStateIsEnteredWithAPauseAndLeft)
{
    Start({QStringLiteral("--data-mode")});
    Action("ActionEnCfg")->trigger();
    ASSERT_TRUE(FSim->WaitForState(QStringLiteral("config"))) << FSim->Lines().join(QLatin1Char('\n')).toStdString();
    const int plus = FSim->Find(TSimulator::Rx(QStringLiteral("+++")));
    const int a = FSim->Find(TSimulator::Rx(QStringLiteral("a")));
    ASSERT_GE(plus, 0);
    EXPECT_GT(a, plus);
    const int gap = FSim->Find(QStringLiteral("GAP "));
    ASSERT_GE(gap, 0);
    EXPECT_GE(FSim->Lines().at(gap).section(QLatin1Char(' '), -1).toInt(), 300) << FSim->Lines().at(gap).toStdString();

    // The line's pause after "a" ends the entry.
    ASSERT_TRUE(WaitIdle());
    Action("ActionEntm")->trigger();
    EXPECT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+ENTM\r"))));
    EXPECT_TRUE(FSim->WaitForState(QStringLiteral("data")));
}

// A first run: no catalogue where it is looked for, and a module still in data transmission. The
// start says where the catalogue was looked for; once it is put there the next read takes it up;
// a read that gets no reply at all says what usually causes that. Entering the configuration
// state then makes the module answer.
TEST_F(PtyWindowTest, FirstRunSaysWhereTheCatalogueGoesAndWhyNothingAnswered)
{
    const QString db = FDir.filePath(QStringLiteral("VozIzed.db"));
    const QString aside = FDir.filePath(QStringLiteral("aside.db"));
    ASSERT_TRUE(QFile::rename(db, aside));
    Start({QStringLiteral("--data-mode")});
    auto *note = Find<QLabel>("StatusNote");
    auto *read = Find<QLabel>("StatusRead");
    EXPECT_TRUE(LogText().contains(QStringLiteral("No command catalogue VozIzed.db was found; it is looked for in ") +
                                   QDir::currentPath()))
        << LogText().toStdString();
    EXPECT_FALSE(note->text().isEmpty());

    ASSERT_TRUE(QFile::rename(aside, db));
    Action("ActionUartQuery")->trigger();
    ASSERT_NE(CmdRow("UART"), nullptr) << LogText().toStdString();
    EXPECT_TRUE(note->text().isEmpty()) << note->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return read->text().contains(QStringLiteral("no reply:")); }, 20000))
        << read->text().toStdString();
    EXPECT_TRUE(read->text().startsWith(QStringLiteral("0 answered, 0 failed, ")));
    EXPECT_TRUE(read->text().contains(QStringLiteral("configuration state"))) << read->text().toStdString();
    EXPECT_TRUE(LogText().contains(QStringLiteral("usually the module is not in its configuration state")));

    Action("ActionEnCfg")->trigger();
    ASSERT_TRUE(FSim->WaitForState(QStringLiteral("config")));
    ASSERT_TRUE(WaitFor([&] { return Action("ActionUartQuery")->isEnabled(); }));
    Action("ActionUartQuery")->trigger();
    EXPECT_TRUE(WaitVisibleRowsAnswered()) << LogText().toStdString();
}

// The console's text and an imported file reach the module as the user gave them: an AT text
// with CR LF added, raw text as typed, and the file's lines one packet each in order.
TEST_F(PtyWindowTest, ConsoleAndImportReachTheModule)
{
    Start();
    QApplication::setActiveWindow(FWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    auto *box = FWindow->findChild<QPlainTextEdit *>(QStringLiteral("cxRichEditSend"));
    box->setFocus();
    box->setPlainText(QStringLiteral("at+ver"));
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("at+ver\r\n"))));
    ASSERT_TRUE(WaitIdle());

    QFile file(FDir.filePath(QStringLiteral("set.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString lines = QStringLiteral("AT+UART\r\nAT+MAC\r\nAT+WANN\r\n");
    file.write("\xFF\xFE");
    file.write(reinterpret_cast<const char *>(lines.utf16()), lines.size() * 2);
    file.close();
    Action("ActionImport")->trigger();
    FWindow->findChild<QComboBox *>(QStringLiteral("cxComboBoxImport"))->setEditText(QStringLiteral("./set.txt"));
    Action("ActionLoadFile")->trigger();
    int last = -1;
    for (const char *line : {"AT+UART\r\n", "AT+MAC\r\n", "AT+WANN\r\n"}) {
        ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QString::fromLatin1(line)))) << line;
        const int at = FSim->Find(TSimulator::Rx(QString::fromLatin1(line)));
        EXPECT_GT(at, last) << line;
        last = at;
    }
    EXPECT_TRUE(FSim->WaitFor(QStringLiteral("+WANN:")));
}

// A read is one sequence on the line: while it runs, the read and the configuration-state actions
// and the console's send are disabled, so a second press cannot put its bytes between the read's.
// It ends with every visible row read, and the actions come back.
TEST_F(PtyWindowTest, ReadAndConfigurationActionsWaitForARunningRead)
{
    Start();
    bool pressed = false;
    QStringList enabledDuring;
    auto *log = FWindow->findChild<TRichEditBox *>(QStringLiteral("cxRichEditLog"));
    const QMetaObject::Connection watch = QObject::connect(log, &TRichEditBox::LinesChanged, log, [&] {
        if (!pressed && LogText().contains(QStringLiteral("Query success--[UARTFT]"))) {
            pressed = true;
            QTimer::singleShot(0, log, [&] {
                for (const char *name : {"ActionUartQuery", "ActionEnCfg", "ActionEntm", "ActionSend"})
                    if (Action(name)->isEnabled())
                        enabledDuring << QString::fromLatin1(name);
                Action("ActionUartQuery")->trigger();
                Action("ActionEnCfg")->trigger();
            });
        }
    });
    const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitFor([&] { return pressed; }));
    ASSERT_TRUE(WaitVisibleRowsAnswered());
    EXPECT_TRUE(enabledDuring.isEmpty()) << enabledDuring.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(Grid()->isEnabled());
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+E=ON\r")), 1);
    EXPECT_EQ(FSim->CountRx(QStringLiteral("+++")), 0);
    EXPECT_EQ(FSim->CountRx(QStringLiteral("AT+MAC\r")), 1);
    EXPECT_TRUE(WaitFor([&] { return Action("ActionUartQuery")->isEnabled() && Action("ActionEnCfg")->isEnabled(); }));
}

// A module that answers slowly: the read lasts until its replies are in. Until then the grid takes
// no edit and the actions wait, as during the rest of the read; the read's summary is its last line.
TEST_F(PtyWindowTest, ReadOfASlowModuleEndsWithItsReplies)
{
    Start({QStringLiteral("--delay-ms"), QStringLiteral("1000")});
    Action("ActionUartQuery")->trigger();
    bool enabledEarly = false;
    ASSERT_TRUE(WaitFor([&] {
        bool answered = true;
        for (const QString &word : CmdWords(true))
            answered = answered && (HasStyle(word.toLatin1().constData(), Grid()->cxStyleQueryResultSuccess()) ||
                                    HasStyle(word.toLatin1().constData(), Grid()->cxStyleQueryResultFailure()));
        const bool enabled = Grid()->isEnabled() || Action("ActionUartQuery")->isEnabled();
        enabledEarly = enabledEarly || (enabled && !answered);
        return answered && enabled;
    })) << LogText().toStdString();
    EXPECT_FALSE(enabledEarly);
    ASSERT_TRUE(WaitFor([&] { return LogText().contains(QStringLiteral(" answered, ")); })) << LogText().toStdString();
    const QString log = LogText();
    EXPECT_GT(log.lastIndexOf(QStringLiteral(" answered, ")), log.lastIndexOf(QStringLiteral("Query success"))) << log.toStdString();
}

// The bar's factory reset (AT+CLEAR) replaces what the module held: no row read before stays
// confirmed, and an export right after writes none of the old values.
TEST_F(PtyWindowTest, FactoryResetLeavesTheRowsReadNotConfirmed)
{
    Start();
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitVisibleRowsAnswered()) << LogText().toStdString();
    AnswerFactoryQuestion(FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonRELD")),
                          [](QMessageBox *ABox) { QTest::mouseClick(ButtonOf(ABox, resConfirmYes), Qt::LeftButton); });
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(QStringLiteral("AT+CLEAR\r"))));
    const QStringList words = CmdWords(true);
    for (const QString &word : words)
        EXPECT_FALSE(HasStyle(word.toLatin1().constData(), Grid()->cxStyleQueryResultSuccess())) << word.toStdString();
    EXPECT_EQ(ParamExport(FWindow->Send()->GetCurrentDev()->Orders(), words).Lines, QStringList());
}

// "Write and verify" writes only what the user entered since the last read: never the defaults
// of a category left closed, nor of a command whose reply never came (UARTFT, which this module
// never answers). With nothing entered it sends nothing and says so; after one edit it writes
// that command and reads it back, and nothing else.
TEST_F(PtyWindowTest, WriteAndVerifyWritesOnlyTheValuesEnteredSinceTheRead)
{
    Start({QStringLiteral("--module"), QStringLiteral("mute=UARTFT")});
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitReadAnsweredBut({QStringLiteral("UARTFT")})) << LogText().toStdString();
    ASSERT_FALSE(CmdRow("SOCKB")->parent()->isExpanded());
    ASSERT_TRUE(HasStyle("UARTFT", Grid()->cxStyleWaitQueryResult()));
    auto *verify = FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonWriteVerify"));

    int from = int(FSim->Lines().size());
    verify->click();
    EXPECT_EQ(ReceivedUpToMarker(from), QStringList());
    EXPECT_TRUE(LogText().contains(QStringLiteral("no value was entered since the last read"))) << LogText().toStdString();

    auto *ip = qobject_cast<QLineEdit *>(CmdRow("WANN")->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    ip->setText(QStringLiteral("10.0.0.7"));
    emit ip->editingFinished();
    const QString save = QStringLiteral("AT+WANN=STATIC,10.0.0.7,255.255.255.0,192.168.1.1\r");
    ASSERT_TRUE(FSim->WaitFor(TSimulator::Rx(save)));
    ASSERT_TRUE(WaitIdle());
    from = int(FSim->Lines().size());
    verify->click();
    EXPECT_EQ(ReceivedUpToMarker(from), (QStringList{Escaped(save), Escaped(QStringLiteral("AT+E=ON\r")),
                                                    Escaped(QStringLiteral("AT+WANN\r"))}));
    EXPECT_TRUE(HasStyle("WANN", Grid()->cxStyleQueryResultSuccess()));
    EXPECT_FALSE(LogText().contains(QStringLiteral("Not taken"))) << LogText().toStdString();
}

// A category opened while another exchange runs (here in the serial line's pause after an edit's
// save) is read when that exchange has ended.
TEST_F(PtyWindowTest, CategoryOpenedDuringAnExchangeIsReadWhenItEnds)
{
    Start();
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitVisibleRowsAnswered()) << LogText().toStdString();
    bool opened = false;
    bool openedInExchange = false;
    auto *log = FWindow->findChild<TRichEditBox *>(QStringLiteral("cxRichEditLog"));
    const QMetaObject::Connection watch = QObject::connect(log, &TRichEditBox::LinesChanged, log, [&] {
        if (!opened && LogText().contains(QStringLiteral("-> 10.0.0.7"))) {
            opened = true;
            QTimer::singleShot(0, log, [&] {
                openedInExchange = !Action("ActionUartQuery")->isEnabled();
                Grid()->GridRowByName(QStringLiteral("cxGrid_Catg_NetSockB"))->setExpanded(true);
            });
        }
    });
    const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
    const int from = int(FSim->Lines().size());
    auto *ip = qobject_cast<QLineEdit *>(CmdRow("WANN")->Editor(1)->EditWidget());
    ASSERT_NE(ip, nullptr);
    ip->setText(QStringLiteral("10.0.0.7"));
    emit ip->editingFinished();
    ASSERT_TRUE(WaitFor([&] { return opened; }));
    ASSERT_TRUE(WaitVisibleRowsAnswered()) << LogText().toStdString();
    EXPECT_TRUE(openedInExchange);
    EXPECT_TRUE(HasStyle("SOCKB", Grid()->cxStyleQueryResultSuccess()));
    EXPECT_TRUE(HasStyle("SOCKBTO", Grid()->cxStyleQueryResultSuccess()));
    EXPECT_EQ(ReceivedUpToMarker(from),
              (QStringList{Escaped(QStringLiteral("AT+WANN=STATIC,10.0.0.7,255.255.255.0,192.168.1.1\r")),
                           Escaped(QStringLiteral("AT+SOCKB\r")), Escaped(QStringLiteral("AT+SOCKBTO\r"))}));
}

// A read that takes over while write and verify waits for its read-back stops the check: the log
// says it was stopped, and names no value as not taken (the module was not heard).
TEST_F(PtyWindowTest, ReadTakingOverTheReadBackSaysTheCheckWasStopped)
{
    Start({QStringLiteral("--module"), QStringLiteral("mute=UARTFT")});
    Action("ActionUartQuery")->trigger();
    ASSERT_TRUE(WaitReadAnsweredBut({QStringLiteral("UARTFT")})) << LogText().toStdString();
    auto *edit = qobject_cast<QLineEdit *>(CmdRow("UARTFT")->Editor(0)->EditWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("5077"));
    emit edit->editingFinished();
    ASSERT_TRUE(WaitFor([&] { return LogText().contains(QStringLiteral("Set success--[UARTFT]")); }));
    ASSERT_TRUE(WaitIdle());

    const int reads = FSim->CountRx(QStringLiteral("AT+UARTFT\r"));
    FWindow->findChild<QPushButton *>(QStringLiteral("cxButtonWriteVerify"))->click();
    // The read-back's query goes out and is never answered: a read of the device takes over, as a
    // click in the device list would.
    ASSERT_TRUE(WaitFor([&] { return FSim->CountRx(QStringLiteral("AT+UARTFT\r")) > reads; }));
    FWindow->QueryDevParams(FWindow->Send()->GetCurrentDev());
    ASSERT_TRUE(WaitReadAnsweredBut({QStringLiteral("UARTFT")})) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(QStringLiteral("Write and verify was stopped by a newer exchange"))) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(QStringLiteral("Not taken"))) << LogText().toStdString();
    EXPECT_TRUE(Grid()->isEnabled());
}

// SIGTERM during a read ends the program as closing the window does: the read stops, the port
// closes, SoftCfg.ini is written and the exit status is 0.
TEST(PtyProgramTest, SigtermDuringAReadEndsInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyORVSIM"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORV_CATALOGUE_DB), dir.filePath(QStringLiteral("VozIzed.db"))));
    TSimulator sim(link, {});
    ASSERT_TRUE(sim.WaitReady());

    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVCFG_PORT"), link);
    env.insert(QStringLiteral("ORVCFG_AUTOREAD"), QStringLiteral("1"));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral(ORVCFG_EXE), {});
    ASSERT_TRUE(tool.waitForStarted(20000));
    ASSERT_TRUE(sim.WaitFor(TSimulator::Rx(QStringLiteral("AT+UART\r"))));

    ::kill(pid_t(tool.processId()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return tool.state() == QProcess::NotRunning; }));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(sim.CountRx(QStringLiteral("AT+MAC\r")), 0); // the read stopped
    QFile softCfg(dir.filePath(QStringLiteral("SoftCfg.ini")));
    ASSERT_TRUE(softCfg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(softCfg.readAll().contains("dxBarComboCommName=" + link.toUtf8()));
}

} // namespace
