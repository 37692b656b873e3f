/*
 * Builds, writes, reads and decodes parameter files of AT save lines, and exports a device's
 * queried values into one. An export goes from ParamExport, through ParamFileLine for each
 * command, then ParamFileBytes, into WriteParamFile. ReadParamFile decodes through ParamFileText
 * and Decode; TextLines or ImportLines split text into lines, FindUnsendableLine screens them, and
 * SaveLineParts takes a line apart. File and decoding failures throw EParamFileError through Fail.
 */
#include "session/uParamFile.h"

#include "model/uCommaText.h"
#include "model/uOrder.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

constexpr char16_t ByteOrderMark = 0xFEFF;

// Each UTF-16 unit goes low byte first, and a surrogate pair is written as its two units.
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
    // The encoded command's last character is dropped; ParamFileBytes adds CR LF after each line
    // instead.
    return TSaveOrder::EncodeToSend(AsCmdWord, AsParams).chopped(1);
}

bool SaveLineParts(const QString &AsLine, QString &AsCmdWord, QString &AsValues)
{
    QString line = AsLine;
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // eq <= 3 demands at least one word character after "AT+": "AT+=1" and "AT+X" fail, while
    // "AT+X=" gives word X with empty values. Only the first "=" splits, so later ones stay in the
    // values.
    if (!line.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive) || eq <= 3)
        return false;
    AsCmdWord = line.mid(3, eq - 3);
    AsValues = line.mid(eq + 1);
    return true;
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
        // CR LF counts as one break, while CR CR is two and gives an empty line.
        if (c == QLatin1Char('\r') && i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('\n'))
            ++i;
        lines << line;
        line.clear();
    }
    // "a\nb" and "a\nb\n" both give a and b; "a\n\n" gives a and an empty line.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QStringList ImportLines(const QString &AsText)
{
    QStringList lines = TextLines(AsText);
    // Whitespace-only lines at the end are removed, so "AT+X=1\r\n  \r\n" leaves one line.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

TrUnsendableLine FindUnsendableLine(const QStringList &ALines)
{
    for (qsizetype i = 0; i < ALines.size(); ++i)
        if (const TrUnsendable bad = FindUnsendable(ALines.at(i)))
            return {int(i) + 1, bad};
    return {};
}

QByteArray ParamFileBytes(const QStringList &ALines)
{
    QByteArray bytes;
    // The mark is written as one UTF-16 unit, bytes FF FE, before the first line.
    AppendUtf16Le(bytes, QString(QChar(ByteOrderMark)));
    for (const QString &line : ALines)
        AppendUtf16Le(bytes, line + QStringLiteral("\r\n"));
    return bytes;
}

namespace {

// The bytes in one encoding; false when they are not valid in it (an odd byte of UTF-16 left
// over, an unpaired surrogate, a broken UTF-8 sequence).
bool Decode(QStringConverter::Encoding AEncoding, QByteArrayView ABytes, QString &AText)
{
    if (AEncoding == QStringConverter::Utf8) {
        // The caller has taken the mark off: a further one is text and stays.
        QStringDecoder decoder(AEncoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        AText = decoder.decode(ABytes);
        // hasError catches broken or truncated UTF-8 sequences; the caller then empties the text.
        return !decoder.hasError();
    }
    // Qt's UTF-16 decoder passes unpaired surrogates without an error: the code units are
    // taken and checked here.
    if (ABytes.size() % 2 != 0)
        return false;
    const bool bigEndian = AEncoding == QStringConverter::Utf16BE;
    AText.resize(ABytes.size() / 2);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // Each unit is built from its two bytes in the chosen order: in LE, bytes 41 00 give
        // 0x0041.
        const auto hi = uchar(ABytes[2 * i + (bigEndian ? 0 : 1)]);
        const auto lo = uchar(ABytes[2 * i + (bigEndian ? 1 : 0)]);
        AText[i] = QChar(char16_t(hi << 8 | lo));
    }
    // A second pass lets high-low pairs through and refuses any other surrogate: D83D DE00 passes,
    // while a lone DC00, or D83D at the end, fails.
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText.at(i).isHighSurrogate() && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate())
            ++i;
        else if (AText.at(i).isSurrogate())
            return false;
    }
    return true;
}

} // namespace

bool ParamFileText(const QByteArray &ABytes, QString &AText)
{
    AText.clear();
    const struct
    {
        QByteArrayView Mark;
        QStringConverter::Encoding Encoding;
    } marks[] = {{"\xFF\xFE", QStringConverter::Utf16LE},
                 {"\xFE\xFF", QStringConverter::Utf16BE},
                 {"\xEF\xBB\xBF", QStringConverter::Utf8}};
    bool ok = false;
    bool marked = false;
    // The first mark the bytes begin with decides the encoding and is sliced off before decoding.
    for (const auto &m : marks)
        if (ABytes.startsWith(m.Mark)) {
            ok = Decode(m.Encoding, QByteArrayView(ABytes).sliced(m.Mark.size()), AText);
            marked = true;
            break;
        }
    // Without a mark, any NUL byte chooses UTF-16 LE, since ASCII in UTF-16 has one after each
    // character ("A" is 41 00); otherwise UTF-8 is used.
    if (!marked)
        ok = ABytes.contains('\0') ? Decode(QStringConverter::Utf16LE, ABytes, AText)
                                     : Decode(QStringConverter::Utf8, ABytes, AText);
    // A failed decode may have filled AText partly, so it is emptied.
    if (!ok)
        AText.clear();
    return ok;
}

void WriteParamFile(const QString &AsFileName, const QStringList &ALines)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(). Fail throws
    // before commit(), so an old file stays whole.
    QSaveFile file(AsFileName);
    if (!file.open(QIODevice::WriteOnly))
        Fail("Cannot create", AsFileName, file.errorString());
    const QByteArray bytes = ParamFileBytes(ALines);
    // A short write counts as a failure, as does a failed commit.
    if (file.write(bytes) != bytes.size() || !file.commit())
        Fail("Cannot write", AsFileName, file.errorString());
}

QString ReadParamFile(const QString &AsFileName)
{
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly))
        Fail("Cannot read", AsFileName, file.errorString());
    const QByteArray bytes = file.readAll();
    // readAll reports no error itself, so the device's error is checked after it.
    if (file.error() != QFileDevice::NoError)
        Fail("Cannot read", AsFileName, file.errorString());
    QString text;
    if (!ParamFileText(bytes, text))
        Fail("Cannot read", AsFileName, QStringLiteral("not a text file in UTF-16 or UTF-8"));
    return text;
}

TrParamExport ParamExport(const TOrders &AOrders, const QStringList &AWords)
{
    TrParamExport out;
    for (const QString &word : AWords) {
        const TQueryOrder *query = AOrders.FindQueryCmd(word);
        // Only a query whose order ended with osSuccess counts; a command that has no query order
        // is unread too.
        if (!query || query->OrderStatus() != osSuccess) {
            out.Unread << word;
            continue;
        }
        QStringList values;
        // Each parameter's queried value (index 0) is taken in parameter order, not its current
        // value.
        for (int i = 0; i < query->Params().Count(); ++i)
            values << query->Params().GetItem(i)->GetParamValue(0);
        out.Lines << ParamFileLine(word, JoinCommaText(values));
    }
    return out;
}

int WriteExportFile(const QString &AsFileName, const TOrders &AOrders, const QStringList &AWords)
{
    const TrParamExport exported = ParamExport(AOrders, AWords);
    // All or nothing: one unread command throws before the file is opened, so an existing file
    // stays as it was.
    if (!exported.Unread.isEmpty())
        throw EParamFileError(QStringLiteral("%1 not written: the module did not report the values of %2")
                                  .arg(AsFileName, exported.Unread.join(QLatin1String(", ")))
                                  .toStdString());
    WriteParamFile(AsFileName, exported.Lines);
    return int(exported.Lines.size());
}
