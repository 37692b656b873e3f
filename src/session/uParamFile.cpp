#include "session/uParamFile.h"

#include "model/uOrder.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr char16_t ByteOrderMark = 0xFEFF;

void AppendUtf16Le(QByteArray &ABytes, const QString &AsText)
{
    for (const QChar c : AsText) {
        ABytes.append(char(c.unicode() & 0xFF));
        ABytes.append(char(c.unicode() >> 8));
    }
}

[[noreturn]] void Fail(const char *AsWhat, const QString &AsFileName, const QString &AsCause)
{
    throw EParamFileError(QStringLiteral("%1 %2: %3")
                              .arg(QString::fromLatin1(AsWhat), AsFileName, AsCause)
                              .toStdString());
}

} // namespace

QString ParamFileLine(const QString &AsCmdWord, const QString &AsParams)
{
    return TSaveOrder::EncodeToSend(AsCmdWord, AsParams).chopped(1);
}

QStringList TextLines(const QString &AsText)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            line += c;
            continue;
        }
        if (c == QLatin1Char('\r') && i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('\n'))
            ++i;
        lines << line;
        line.clear();
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QByteArray ParamFileBytes(const QStringList &ALines)
{
    QByteArray bytes;
    AppendUtf16Le(bytes, QString(QChar(ByteOrderMark)));
    for (const QString &line : ALines)
        AppendUtf16Le(bytes, line + QStringLiteral("\r\n"));
    return bytes;
}

QString ParamFileText(const QByteArray &ABytes)
{
    QString text;
    text.reserve(ABytes.size() / 2);
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2)
        text += QChar(char16_t(uchar(ABytes.at(i)) | uchar(ABytes.at(i + 1)) << 8));
    if (text.startsWith(QChar(ByteOrderMark)))
        text.remove(0, 1);
    return text;
}

void WriteParamFile(const QString &AsFileName, const QStringList &ALines)
{
    QSaveFile file(AsFileName);
    if (!file.open(QIODevice::WriteOnly))
        Fail("Cannot create", AsFileName, file.errorString());
    const QByteArray bytes = ParamFileBytes(ALines);
    if (file.write(bytes) != bytes.size() || !file.commit())
        Fail("Cannot write", AsFileName, file.errorString());
}

QString ReadParamFile(const QString &AsFileName)
{
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail("Cannot read", AsFileName, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Fail("Cannot read", AsFileName, file.errorString());
    return ParamFileText(bytes);
}
