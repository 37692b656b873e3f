#pragma once
// A combo box whose item list is refilled each time it drops down (the serial port names, the
// local addresses): what is present can change while the tool runs.

#include <QComboBox>

#include <functional>

class TRefillComboBox : public QComboBox
{
public:
    using TRefill = std::function<void(TRefillComboBox *ACombo)>;

    TRefillComboBox(TRefill ARefill, QWidget *AParent = nullptr)
        : QComboBox(AParent), FRefill(std::move(ARefill))
    {
    }

    // Runs the refill, keeping the text the combo shows.
    void Refill()
    {
        if (FRefill)
            FRefill(this);
    }

    void showPopup() override
    {
        Refill();
        QComboBox::showPopup();
    }

private:
    TRefill FRefill;
};
