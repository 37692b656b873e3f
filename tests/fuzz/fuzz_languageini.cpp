// Language.ini from arbitrary bytes: loading, activating and translating run without fault, a
// saved file reads back to the same content, and the value and key escapes undo each other.

#include "settings/uLanguageRes.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));

    TLocalizer localizer;
    localizer.LoadFromBytes(bytes);
    if (localizer.LanguageCount() > 0) {
        localizer.SetActiveLanguage(localizer.LanguageId(0));
        if (localizer.ActiveLanguageIndex() != 0)
            abort();
        localizer.Translate();
        (void)localizer.ResStr(resQueryFail);
        (void)LangIdDisplayName(localizer.LanguageId(0));
    }

    const QByteArray saved = localizer.SaveToBytes();
    TLocalizer reloaded;
    reloaded.LoadFromBytes(saved);
    if (reloaded.SaveToBytes() != saved)
        abort();

    // Any text, with its line breaks as CR LF, survives being stored as a value.
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    if (LangValueToText(LangTextToValue(text)) != text)
        abort();
    // Any text survives being stored as a key.
    const QString key = QString::fromUtf8(bytes);
    if (LangKeyToText(LangTextToKey(key)) != key)
        abort();
    return 0;
}
