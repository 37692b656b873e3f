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
    QComboBox *dxBarComboLocalIP() const;

    void RestoreTexts(const QHash<QString, QString> &ATexts);
    void SetSearchParam(const QString &AsWord, int32_t AiPort);

    // The word as typed (case kept, not trimmed); the port text read as an integer, 48899 when it
    // is not a port (1 to 65535), and the same for the binding port. The port box refuses a
    // keystroke that would type anything but a port.
    TrUdpTrxParam UdpTrxParam() const;

signals:
    // The word or the port text changed.
    void Changed();

private:
    QLineEdit *FWord;
    QLineEdit *FPort;
    TRefillComboBox *FLocalIP;
};
