// Comma text from modules and the catalogue: the list split and the value assignment.
#include "model/uParam.h"
#include "support/uProFun.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    const QStringList pieces = SplitByComma(text);
    qsizetype total = 0;
    for (const QString &p : pieces)
        total += p.size();
    if (total > text.size())
        __builtin_trap(); // the pieces are parts of the text, never more
    // By position nothing is dropped: the values joined are the text again.
    if (SplitValues(text).join(QLatin1Char(',')) != text)
        __builtin_trap();
    TOdrParams params;
    for (int i = 0; i < 3; ++i)
        params.Add();
    params.SetsParamsQueried(text);
    (void)IsIPv4Text(text);
    (void)IsMacText(text);
    return 0;
}
