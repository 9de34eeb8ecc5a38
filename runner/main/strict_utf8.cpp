#include "main/strict_utf8.h"

#include <QStringDecoder>

namespace orvelle::runner {

namespace {

// Keeps a leading byte-order mark as a character: it is part of the caller's text.
QString decode(std::string_view bytes, bool& valid) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    valid = !decoder.hasError();
    return text;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    bool valid = false;
    decode(bytes, valid);
    return valid;
}

QString textFromStrictUtf8(std::string_view bytes) {
    bool valid = false;
    QString text = decode(bytes, valid);
    return valid ? text : QString();
}

}  // namespace orvelle::runner
