/*
 * Decodes each chunk until the text is full, then ignores the rest.
 */
#include "util/model/bounded_text_collector.h"

namespace orvelle {

BoundedTextCollector::BoundedTextCollector(qsizetype maxChars)
    : maxChars_(maxChars), decoder_(QStringDecoder::Utf8) {}

void BoundedTextCollector::append(const QByteArray& bytes) {
    if (text_.size() >= maxChars_) {
        return;
    }
    // The decoder holds back an incomplete character until the next chunk.
    text_ += decoder_.decode(bytes);
    if (text_.size() > maxChars_) {
        text_.truncate(maxChars_);
    }
}

}  // namespace orvelle
