#pragma once
// Comma text: a list of texts written as one line with "," between them, where a text that would
// not survive the split travels in double quotes. The parameter grid writes a command row's
// values this way and reads the choices of a combo box this way. Not to be confused with
// SplitValues, the split of module replies by position, which keeps quotes.

#include <QString>
#include <QStringList>

// Joins the texts with ",". A text holding a space, a comma, a double quote or a control
// character is put in double quotes with every inner double quote doubled; a single empty text
// alone becomes "". An empty list gives the empty text.
QString JoinCommaText(const QStringList &ATexts);

// Splits comma text into its items. Spaces and control characters before an item are skipped;
// an item that begins with a double quote runs to the matching closing quote ("" inside stands for
// one quote, the enclosing quotes are dropped); any other item ends at the next comma, space or
// control character. Two commas in a row give an empty item, and so does a comma at the very end.
QStringList SplitCommaText(const QString &AsText);
