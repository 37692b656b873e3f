// The upgrade dialog with real input on a virtual X display, against a real upgrade server that
// serves only the loopback address of this namespace on unprivileged ports: nothing leaves the
// machine. Escape must free the server's ports and the module's address.

#include "../pty_window/x_input.h"
#include "app/uFrmDevFwUp.h"
#include "event_wait.h"
#include "fwup/uFwUpSvr.h"
#include "settings/uSettingsUnits.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");

// A UDP port of the loopback address that nobody holds just now.
uint16_t FreePort()
{
    QUdpSocket probe;
    EXPECT_TRUE(probe.bind(QHostAddress(Loopback), 0, QAbstractSocket::DontShareAddress));
    return probe.localPort();
}

// True when AiPort on the loopback address can be bound without sharing: nobody holds it.
bool PortFree(uint16_t AiPort)
{
    QUdpSocket socket;
    return socket.bind(QHostAddress(Loopback), AiPort, QAbstractSocket::DontShareAddress);
}

TEST(FwUpDialogInput, EscapeFreesThePortsAndTheModuleAddress)
{
    TXInput input;
    ASSERT_TRUE(input.bValid());
    QTemporaryDir dir;
    const TSettingsUnits settings(dir.filePath(QStringLiteral("Cfg.ini")), false);
    QFile firmware(dir.filePath(QStringLiteral("fw.bin")));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.write(QByteArray("ORV1") + QByteArray(4096, 'x'));
    firmware.close();

    TrFwUpPorts ports;
    ports.iMode = FreePort();
    ports.iBootpServer = FreePort();
    ports.iTftp = FreePort();
    ports.iBootpClient = FreePort();
    ports.iModuleMode = FreePort();
    const auto server = std::make_shared<TFwUpSvr>(ports);
    server->SetLocalIPv4Source([](QStringList &AList) {
        AList = QStringList{Loopback};
        return 1;
    });

    // The second round shows that the first freed the module's address.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TFrmDevFwUp form(nullptr, server);
        form.ParamInit(firmware.fileName(), QStringLiteral("0A1B2C3D4E5F"), Loopback, Loopback, 0);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        const QPoint start = form.cxButtonStartUp->mapToGlobal(form.cxButtonStartUp->rect().center());
        input.MoveTo(start.x(), start.y());
        input.Click();
        ASSERT_TRUE(WaitFor([&] { return form.bEnable(); })) << form.RefusalText().toStdString();
        EXPECT_TRUE(server->GetbServerActive());
        EXPECT_FALSE(PortFree(ports.iTftp));

        input.Key("Escape");
        ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
        EXPECT_FALSE(server->ObserverDevIpExists(Loopback));
        EXPECT_FALSE(server->GetbServerActive());
        for (const uint16_t port : {ports.iMode, ports.iBootpServer, ports.iTftp})
            EXPECT_TRUE(PortFree(port)) << port;
    }
}

} // namespace
