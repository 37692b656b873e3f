/*
 * Finds the first character of a text that lies outside printable ASCII and names it by its code
 * point for the user.
 */
#include "model/uWireText.h"

// Upper-casing comes after formatting, so 0xE9 gives "U+00E9" and 0x10000 gives "U+10000".
QString TrUnsendable::sName() const
{
    // At least four hexadecimal digits, as code points are written.
    return QStringLiteral("U+%1").arg(uint(CodePoint), 4, 16, QLatin1Char('0')).toUpper();
}

TrUnsendable FindUnsendable(const QString &AsText)
{
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        if (IsWireChar(c.unicode()))
            continue;
        char32_t code = c.unicode();
        // A valid surrogate pair is reported as its single code point, with iPos at the high unit.
        if (c.isHighSurrogate() && i + 1 < AsText.size() && AsText.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(c, AsText.at(i + 1));
        return {i, code};
    }
    return {};
}
