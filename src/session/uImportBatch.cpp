#include "session/uImportBatch.h"

#include "transport/uSendIntf.h"

QStringList ImportPackets(const QStringList &ALines, int AiMaxSendBufLen)
{
    QStringList packets;
    QString pending;
    for (const QString &line : ALines) {
        const QString text = line.left(ImportLineMaxLen) + QStringLiteral("\r\n");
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

int SendImportLines(ISend &ASend, const QStringList &ALines, int AiMaxSendBufLen, int AiDelayMs,
                    const TImportWait &AWait)
{
    const QStringList packets = ImportPackets(ALines, AiMaxSendBufLen);
    for (qsizetype i = 0; i < packets.size(); ++i) {
        if (i > 0 && !AWait(AiDelayMs))
            return int(i);
        ASend.SendStrToDevs(packets.at(i));
    }
    return int(packets.size());
}
