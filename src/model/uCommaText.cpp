/*
 * Turns a list of texts into one comma-separated line and back: JoinCommaText quotes exactly the
 * texts holding characters that SplitCommaText treats as item ends or quotes, so splitting a
 * joined line gives the original list again.
 */
#include "model/uCommaText.h"

namespace {
constexpr QChar Quote = QLatin1Char('"');
constexpr QChar Comma = QLatin1Char(',');

// Space and the control characters: they end an unquoted item and are skipped between items.
bool IsBlank(QChar AcChar)
{
    return AcChar.unicode() <= 0x20;
}

bool NeedsQuotes(const QString &AsText)
{
    for (QChar c : AsText)
        if (IsBlank(c) || c == Comma || c == Quote)
            return true;
    return false;
}

QString Quoted(const QString &AsText)
{
    QString s = AsText;
    s.replace(Quote, QStringLiteral("\"\""));
    return Quote + s + Quote;
}
} // namespace

QString JoinCommaText(const QStringList &ATexts)
{
    // A lone empty text would join to the empty line, which splits to no items at all; quoted, it
    // splits back to one empty item. Empty texts among others need no quotes: ["a", ""] joins to
    // "a,".
    if (ATexts.size() == 1 && ATexts.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < ATexts.size(); ++i) {
        if (i > 0)
            out += Comma;
        const QString &t = ATexts.at(i);
        out += NeedsQuotes(t) ? Quoted(t) : t;
    }
    return out;
}

QStringList SplitCommaText(const QString &AsText)
{
    QStringList items;
    const qsizetype n = AsText.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && IsBlank(AsText.at(i)))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (AsText.at(i) == Quote) {
            // Runs to the closing quote, or to the end when there is none.
            for (++i; i < n; ++i) {
                if (AsText.at(i) != Quote) {
                    item += AsText.at(i);
                } else if (i + 1 < n && AsText.at(i + 1) == Quote) {
                    // In "b""c" the doubled quote adds one quote and steps over its second half,
                    // giving b"c.
                    item += Quote;
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            const qsizetype start = i;
            // A blank ends the item even without a comma, so "a b" splits into a and b.
            while (i < n && !IsBlank(AsText.at(i)) && AsText.at(i) != Comma)
                ++i;
            item = AsText.mid(start, i - start);
        }
        items << item;
        skipBlanks();
        if (i < n && AsText.at(i) == Comma) {
            // The loop ends with the text, so the empty item after a final comma has to be added
            // here; in "a, " the comma is not the last character and only a comes back.
            if (i + 1 == n)
                items << QString();
            ++i;
            skipBlanks();
        }
    }
    return items;
}
