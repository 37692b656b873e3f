#pragma once
// Real input through the X server's test extension: the events reach the program the way a
// user's mouse and keyboard do, through the platform's own event delivery. Kept apart from Qt's
// headers, which do not mix with X11's macros.

class TXInput
{
public:
    TXInput();
    ~TXInput();
    TXInput(const TXInput &) = delete;
    TXInput &operator=(const TXInput &) = delete;

    // False when no X display could be opened.
    bool bValid() const { return FDisplay != nullptr; }
    // Moves the pointer to a position on the screen.
    void MoveTo(int AiX, int AiY);
    // Presses and releases a pointer button where the pointer is (1 left; 4 and 5 are one notch
    // of the wheel away from and towards the user).
    void Click(int AiButton = 1);
    // Presses and releases a key named as X names it ("Down", "Return", "Escape", "a", ...),
    // with a modifier key ("Control_L") held when one is named.
    void Key(const char *AsKeyName, const char *AsModifier = nullptr);

private:
    void Flush();
    void *FDisplay;
};
