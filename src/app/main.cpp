#include <QApplication>
#include <QPlainTextEdit>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPlainTextEdit log;
    log.setReadOnly(true);
    log.setWindowTitle(QStringLiteral("OrvCfg"));
    log.show();
    return app.exec();
}
