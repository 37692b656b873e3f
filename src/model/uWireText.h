#pragma once
// What a value may hold to reach a module as written. A value travels inside an AT line
// ("AT+" word "=" values CR), and the module keeps the bytes it gets. Only printable ASCII
// (0x20 to 0x7E) gets there unchanged on every way: the network sender keeps 7 bits of each
// character and the serial line's 8-bit code page differs from system to system, so any other
// character arrives as something else (a "?"), which the module keeps. A CR or LF would end the
// command early and send the rest as a command of its own, so a value's text could make up
// commands; other control characters (backspace, DEL, NUL) are line editing or noise to a module.
// Such a value is refused before anything is sent, never changed.

#include <QString>

// The first character of AsText that cannot go on the wire as written.
struct TrUnsendable
{
    // Index of its first UTF-16 unit in the text; -1 when every character can go.
    qsizetype iPos = -1;
    // Its code point (a lone surrogate stands for itself).
    char32_t CodePoint = 0;

    explicit operator bool() const { return iPos >= 0; }
    // "U+00E9", the way the character is named to the user.
    QString sName() const;
};

TrUnsendable FindUnsendable(const QString &AsText);

// Whether the character may stand in a value sent to a module: printable ASCII.
constexpr bool IsWireChar(char32_t AChar)
{
    return AChar >= 0x20 && AChar <= 0x7E;
}
