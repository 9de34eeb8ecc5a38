#include "state/model/edit_signature.h"

namespace orvelle {

std::string EditSignature::text() const {
    std::string text;
    bool previousWasElement = false;
    for (const Piece& piece : pieces_) {
        if (piece.listElement && previousWasElement) {
            text += ',';
        }
        text += *piece.text;
        previousWasElement = piece.listElement;
    }
    return text;
}

bool EditSignature::operator==(const EditSignature& other) const {
    if (pieces_.size() != other.pieces_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& a = pieces_[i];
        const Piece& b = other.pieces_[i];
        if (a.listElement != b.listElement || (a.text != b.text && *a.text != *b.text)) {
            return false;
        }
    }
    return true;
}

EditSignatureWriter& EditSignatureWriter::literal(std::string_view text) {
    pendingLiteral_ += text;
    return *this;
}

EditSignatureWriter& EditSignatureWriter::element(EditSignature::Text text) {
    flushLiteral();
    signature_.pieces_.push_back({std::move(text), true});
    return *this;
}

EditSignature EditSignatureWriter::finish() {
    flushLiteral();
    return std::move(signature_);
}

void EditSignatureWriter::flushLiteral() {
    if (pendingLiteral_.empty()) {
        return;
    }
    signature_.pieces_.push_back({std::make_shared<const std::string>(std::move(pendingLiteral_)), false});
    pendingLiteral_.clear();
}

}  // namespace orvelle
