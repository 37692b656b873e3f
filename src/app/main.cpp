// OrvCfg: configures serial-to-Ethernet modules with AT commands, over a serial port or UDP.
//
// Start, in order: the settings objects load Cfg.ini; the main window is created (it reads
// SoftCfg.ini from the working directory and loads Language.ini); the command catalogue
// VozIzed.db is opened; the window is shown and chooses serial operation. Where Cfg.ini,
// Language.ini and the catalogue are found: settings/uFilePlaces.h. At the end the window closes the transport and saves Language.ini and SoftCfg.ini;
// after it is gone the settings objects save Cfg.ini.
//
// Environment:
//   ORVCFG_PORT      presets the serial bar's port name (a pseudo-terminal, /dev/ttyUSB0, ...)
//   ORVCFG_AUTOREAD  when 1, opens the port and reads the parameters once the window is shown
//                    (for unattended screenshots and demonstrations)
//   ORVCFG_MODE      when "udp", switches to network operation once the window is shown (the
//                    window starts on the serial line); searching stays the user's action
//   ORVCFG_QUIT_WHEN_SHOWN  when 1, closes the window as soon as it has been shown, ending the
//                    run the usual way (a start-up check of an installed copy)

#include "model/uDmSql.h"
#include "app/uMain.h"
#include "app/uOrvApp.h"
#include "settings/uFilePlaces.h"
#include "settings/uSettingsUnits.h"

#include <QAction>
#include <QComboBox>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

int main(int argc, char **argv)
{
    TOrvApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("OrvCfg"));
    app.setApplicationVersion(QStringLiteral(ORV_VERSION));

    const TSettingsUnits settings;
    // Created after the window, freed after it: the window's handlers may use it until the end.
    std::unique_ptr<TDataModuleSql> catalogue;
    const auto forgetCatalogue = qScopeGuard([] { DataModuleSql = nullptr; });

    TfrmMain window(GetSettingsDir());
    catalogue = std::make_unique<TDataModuleSql>(FindCatalogue());
    DataModuleSql = catalogue.get();

    if (const QString port = qEnvironmentVariable("ORVCFG_PORT"); !port.isEmpty())
        if (auto *combo = window.findChild<QComboBox *>(QStringLiteral("dxBarComboCommName")))
            combo->setEditText(port);

    // SIGINT and SIGTERM end the run the way closing the window does.
    QObject::connect(&app, &TOrvApplication::TerminationRequested, &window, &QWidget::close);

    window.show();

    if (qEnvironmentVariable("ORVCFG_MODE") == QLatin1String("udp"))
        QTimer::singleShot(0, &window, [&window] {
            if (auto *action = window.findChild<QAction *>(QStringLiteral("ActionUseUdp")))
                action->trigger();
        });

    if (qEnvironmentVariableIntValue("ORVCFG_AUTOREAD") == 1)
        QTimer::singleShot(0, &window, [&window] {
            for (const char *name : {"ActionUartOpen", "ActionUartQuery"})
                if (auto *action = window.findChild<QAction *>(QString::fromLatin1(name)); action && action->isEnabled())
                    action->trigger();
        });

    if (qEnvironmentVariableIntValue("ORVCFG_QUIT_WHEN_SHOWN") == 1)
        QTimer::singleShot(0, &window, &QWidget::close);

    return app.exec();
}
