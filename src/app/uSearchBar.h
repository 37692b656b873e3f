#pragma once
// The search bar: the drop-down of the search button with the search word and port, and the
// local-address combo that is kept between runs but never shown. It turns its texts into the
// record the network transceiver takes.

#include "transport/uUdpTrx.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class TRefillComboBox;

class TSearchBar : public QWidget
{
    Q_OBJECT
public:
    explicit TSearchBar(QWidget *AParent = nullptr);

    QLineEdit *SearchWordEdit() const { return FWord; }
    QLineEdit *SearchPortEdit() const { return FPort; }
    // Where the search goes instead of the broadcast: addresses of modules or of subnets'
    // broadcasts, separated by commas or spaces; empty: the broadcast.
    QLineEdit *SearchToEdit() const { return FTo; }
    QComboBox *dxBarComboLocalIP() const;

    void RestoreTexts(const QHash<QString, QString> &ATexts);
    void SetSearchParam(const QString &AsWord, int32_t AiPort);
    void SetSearchTo(const QString &AsTo);
    // The address box holds only IPv4 addresses (or nothing); else AsBad is the first that is none.
    bool SearchToValid(QString *AsBad = nullptr) const;

    // The word as typed (case kept, not trimmed); the port text read as an integer, 48899 when it
    // is not a port (1 to 65535), and the same for the binding port (the port box refuses a
    // keystroke that would type anything but a port); the addresses of the address box when it
    // holds only addresses.
    TrUdpTrxParam UdpTrxParam() const;

signals:
    // The word or the port text changed.
    void Changed();
    // A keystroke in the port box was refused (it would leave 1 to 65535): why, to be shown.
    void PortRefused(const QString &AsWhy);

private:
    QLineEdit *FWord;
    QLineEdit *FPort;
    QLineEdit *FTo;
    TRefillComboBox *FLocalIP;
};
