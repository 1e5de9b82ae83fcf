#include "app/document/UnicodeText.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace corvinelle::document {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The decoded text, or none when the bytes are not valid UTF-8.
std::optional<QString> decodeStrictly(std::string_view text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Pure ASCII is always in NFC, so different ASCII bytes are different texts.
    if (isAscii(a) && isAscii(b)) return false;
    const auto qa = decodeStrictly(a);
    const auto qb = decodeStrictly(b);
    if (!qa || !qb) return false;  // invalid bytes equal only the same bytes, handled above
    return qa->normalized(QString::NormalizationForm_C) == qb->normalized(QString::NormalizationForm_C);
}

std::string nfcForm(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    const auto decoded = decodeStrictly(text);
    if (!decoded) return std::string(text);
    return decoded->normalized(QString::NormalizationForm_C).toStdString();
}

}  // namespace corvinelle::document
