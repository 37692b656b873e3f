#pragma once
// The main window in a working directory of its own: Cfg.ini (with the language pinned),
// SoftCfg.ini and Language.ini all live there, so tests neither see nor change each other's
// files, and the texts they check do not follow the system's language.

#include "event_wait.h"

#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uRichEditBox.h"
#include "model/uDevice.h"
#include "model/uDmSql.h"
#include "model/uOrder.h"
#include "settings/uLanguageRes.h"
#include "settings/uSettingsUnits.h"

#include <QAbstractButton>
#include <QAction>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &AsText, std::ostream *AOut)
{
    *AOut << '"' << AsText.toStdString() << '"';
}

class WindowTest : public ::testing::Test
{
protected:
    // The languages the checked texts are written in.
    static constexpr int LocaleChinese = 2052;
    static constexpr int LocaleEnglish = 0;

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FsOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    }

    void TearDown() override
    {
        CloseWindow();
        QDir::setCurrent(FsOldDir);
    }

    void WriteFile(const QString &AsName, const QByteArray &AText)
    {
        QFile file(FDir.filePath(AsName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText);
    }
    void WriteSoftCfg(const QByteArray &AText) { WriteFile(QStringLiteral("SoftCfg.ini"), AText); }

    // The settings (Cfg.ini pinned to AiLocale unless the test wrote one), the window, the
    // catalogue AsCatalogue (none when empty), and the window shown with its first transceiver.
    TfrmMain &OpenWindow(int AiLocale, const QString &AsCatalogue = QString())
    {
        const QString cfg = FDir.filePath(QStringLiteral("Cfg.ini"));
        if (!QFile::exists(cfg))
            WriteFile(QStringLiteral("Cfg.ini"), QByteArray("[System]\nLocale=") + QByteArray::number(AiLocale) + '\n');
        FSettings = std::make_unique<TSettingsUnits>(cfg);
        FWindow = std::make_unique<TfrmMain>(FDir.path());
        if (!AsCatalogue.isEmpty()) {
            FCatalogue = std::make_unique<TDataModuleSql>(AsCatalogue);
            DataModuleSql = FCatalogue.get();
        }
        FWindow->show();
        EXPECT_TRUE(WaitFor([&] { return FWindow->Send() != nullptr; }));
        return *FWindow;
    }

    // Destroying the window saves SoftCfg.ini and Language.ini; the settings then save Cfg.ini.
    void CloseWindow()
    {
        FWindow.reset();
        DataModuleSql = nullptr;
        FCatalogue.reset();
        FSettings.reset();
    }

    template <class T> T *Find(const char *AsName) const
    {
        T *child = FWindow->findChild<T *>(QString::fromLatin1(AsName));
        EXPECT_NE(child, nullptr) << AsName;
        return child;
    }
    QAction *Action(const char *AsName) const { return Find<QAction>(AsName); }
    // Clicks AButton, whose click asks a factory reset's question, and answers the question with
    // AAnswer from inside its event loop. The question's text; empty when none was asked.
    QString AnswerFactoryQuestion(QAbstractButton *AButton, const std::function<void(QMessageBox *)> &AAnswer)
    {
        QString question;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = FWindow->findChild<QMessageBox *>(QStringLiteral("ConfirmFactory"));
            if (!box || !box->isVisible())
                return;
            poll.stop();
            question = box->text();
            // An answer that does not close the question fails the test rather than hanging it.
            QTimer::singleShot(60000, box, &QDialog::reject);
            AAnswer(box);
        });
        poll.start();
        QTest::mouseClick(AButton, Qt::LeftButton);
        return question;
    }
    static QAbstractButton *ButtonOf(QMessageBox *ABox, const TResString &AText)
    {
        for (QAbstractButton *button : ABox->buttons())
            if (button->text() == GetResStr(AText))
                return button;
        ADD_FAILURE() << "no button " << AText.sKey;
        return nullptr;
    }
    // What a read of ADev sends after switching the echo on: the query of each command it chose
    // to read, in the order of the device's orders (one command per packet, the default).
    static QStringList QueryTexts(TDevice &ADev)
    {
        QStringList texts;
        for (int i = 0; i < ADev.Orders().Count(); ++i)
            if (const auto *query = OrderAs<TQueryOrder>(ADev.Orders().GetItem(i)); query && query->bExpand())
                texts << query->sToSendText();
        return texts;
    }
    TParamGrid *Grid() const { return Find<TParamGrid>("cxVerticalGridParams"); }
    QString LogText() const { return Find<TRichEditBox>("cxRichEditLog")->toPlainText(); }

    QTemporaryDir FDir;
    QString FsOldDir;
    std::unique_ptr<TSettingsUnits> FSettings;
    std::unique_ptr<TDataModuleSql> FCatalogue;
    std::unique_ptr<TfrmMain> FWindow;
};
