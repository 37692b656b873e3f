/*
 * Packs import lines, each ended by CR LF, into packets kept under a length limit.
 */
#include "session/uImportBatch.h"

QStringList ImportPackets(const QStringList &ALines, int AiMaxSendBufLen)
{
    QStringList packets;
    QString pending;
    for (const QString &line : ALines) {
        const QString text = line.left(ImportLineMaxLen) + QStringLiteral("\r\n");
        // With a limit of 10, the lines "ab", "cd" and "efgh" become "ab\r\ncd\r\n" (8
        // characters), then "efgh\r\n", since 8 + 6 > 10.
        if (!pending.isEmpty() && pending.size() + text.size() > AiMaxSendBufLen) {
            packets << pending;
            pending.clear();
        }
        pending += text;
    }
    if (!pending.isEmpty())
        packets << pending;
    return packets;
}
