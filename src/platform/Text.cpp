/*
 * Converts between QString and the byte strings and paths of the core. Decoding tries UTF-8 first
 * and falls back to Latin-1 for the whole text, so one invalid byte changes how every non-ASCII
 * character is read. encodingOf applies the same test, so its answer can be kept and handed back
 * to toBytes when the text returns to its file.
 */
#include "platform/Text.h"

#include <QFile>
#include <QStringDecoder>

#include "common/numbers.h"

namespace kv::gui {

QString fromBytes(std::string_view bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string toBytes(const QString& text) { return text.toStdString(); }

Encoding encodingOf(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder finds an error only when the decoded text is made.
    const QString decoded = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? Encoding::Latin1 : Encoding::Utf8;
}

QString fromBytes(std::string_view bytes, Encoding encoding) {
    if (encoding == Encoding::Latin1) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return fromBytes(bytes);
}

bool fitsLatin1(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF) return false;
    return true;
}

std::string toBytes(const QString& text, Encoding encoding) {
    // toLatin1 cannot represent characters above 0xFF, hence the check before it.
    if (encoding == Encoding::Latin1 && fitsLatin1(text)) return text.toLatin1().toStdString();
    return toBytes(text);
}

std::filesystem::path toPath(const QString& path) {
    QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

QString fromPath(const std::filesystem::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

QString crlfToLf(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

QString lfToCrlf(const QString& text) {
    // Going through LF first keeps an existing CR LF from becoming CR CR LF.
    QString out = crlfToLf(text);
    return out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString quoteExcerpt(const QString& text) { return fromBytes(kv::quoteExcerpt(toBytes(text))); }

}  // namespace kv::gui
