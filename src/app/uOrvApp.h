#pragma once
// The application object of the tool: exceptions that escape an event handler are reported by the
// general error handling instead of ending the program, and SIGINT or SIGTERM asks for the same
// orderly end as closing the main window.

#include <QApplication>

class QSocketNotifier;

class TOrvApplication : public QApplication
{
    Q_OBJECT
public:
    TOrvApplication(int &argc, char **argv);
    ~TOrvApplication() override;

    bool notify(QObject *AReceiver, QEvent *AEvent) override;

signals:
    // SIGINT or SIGTERM arrived; emitted on the user-interface thread.
    void TerminationRequested(int AiSignal);

private:
    void ReadSignalPipe();

    QSocketNotifier *FSignalNotifier = nullptr;
};
