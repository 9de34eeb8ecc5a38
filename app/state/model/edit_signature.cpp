/*
 * Signatures are compared as lists of parts, each either literal text or a shared list of record
 * texts. The writer gathers literals in a buffer and turns it into a part only when a list or the
 * end follows, so two literal parts never stand side by side. Equality then walks both signatures
 * in step and stops at the first difference.
 */
#include "state/model/edit_signature.h"

namespace orvelle {

namespace {

bool sameLiteral(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
    // Identical pointers settle it without reading the text; otherwise both must be non-null.
    return a == b || *a == *b;
}

}  // namespace

std::string EditSignature::text() const {
    std::string text;
    for (const Part& part : parts_) {
        if (!part.elements) {
            text += *part.literal;
            continue;
        }
        for (std::size_t i = 0; i < part.elements->size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            text += part.elements->text(i).text();
        }
    }
    return text;
}

bool EditSignature::operator==(const EditSignature& other) const {
    if (parts_.size() != other.parts_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& a = parts_[i];
        const Part& b = other.parts_[i];
        if (static_cast<bool>(a.elements) != static_cast<bool>(b.elements)) {
            return false;
        }
        // Both parts are of the same kind from here on, so the pointers dereferenced are set.
        if (a.elements ? !a.elements->sameAs(*b.elements) : !sameLiteral(a.literal, b.literal)) {
            return false;
        }
    }
    return true;
}

EditSignatureWriter& EditSignatureWriter::literal(std::string_view text) {
    pendingLiteral_ += text;
    return *this;
}

EditSignatureWriter& EditSignatureWriter::elements(std::shared_ptr<const RecordTextList> list) {
    flushLiteral();
    signature_.parts_.push_back({nullptr, std::move(list)});
    return *this;
}

// Moves the parts out, so a writer gives one signature.
EditSignature EditSignatureWriter::finish() {
    flushLiteral();
    return std::move(signature_);
}

void EditSignatureWriter::flushLiteral() {
    if (pendingLiteral_.empty()) {
        return;
    }
    signature_.parts_.push_back({std::make_shared<const std::string>(std::move(pendingLiteral_)), nullptr});
    // A moved-from string has unspecified content, so it is emptied before more text is appended.
    pendingLiteral_.clear();
}

}  // namespace orvelle
