// Parameter files as found on disk: the decoding of their bytes and the split into lines.
#include "session/uImportBatch.h"
#include "session/uParamFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    QString text;
    if (!ParamFileText(bytes, text)) {
        if (!text.isEmpty())
            __builtin_trap(); // a refused file yields no text to send
        return 0;
    }
    const QStringList lines = TextLines(text);
    qsizetype total = 0;
    for (const QString &line : lines)
        total += line.size();
    if (total > text.size())
        __builtin_trap(); // the lines are parts of the text, never more
    // What an import sends of the lines: every packet ends its last line with CR LF.
    for (const QString &packet : ImportPackets(lines, 64))
        if (!packet.endsWith(QLatin1String("\r\n")))
            __builtin_trap();
    // A file the tool writes reads back as its lines.
    QString back;
    if (!ParamFileText(ParamFileBytes(lines), back) || TextLines(back) != lines)
        __builtin_trap();
    return 0;
}
