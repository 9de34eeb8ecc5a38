#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_text_cache.h"

namespace orvelle {

// The JSON text that tells whether two undo snapshots hold the same content, kept as a sequence
// of pieces instead of one string: the texts of the records come from a RecordTextCache and are
// shared with every other signature that holds the same record objects, so a snapshot of a
// large timeline costs a list of pointers, and comparing two signatures of mostly shared records
// is mostly pointer comparisons. Two signatures are equal exactly when their texts are equal.
class EditSignature {
public:
    using Text = RecordTextCache::Text;

    // The whole text: the pieces in order, with a comma between neighbouring list elements.
    std::string text() const;
    std::size_t pieceCount() const { return pieces_.size(); }

    bool operator==(const EditSignature& other) const;

private:
    friend class EditSignatureWriter;

    struct Piece {
        Text text;
        // An element of a JSON list: a comma separates it from an element before it.
        bool listElement = false;
    };

    std::vector<Piece> pieces_;
};

// Builds a signature from literal JSON text and shared record texts.
class EditSignatureWriter {
public:
    // Literal text; neighbouring literals are joined into one piece.
    EditSignatureWriter& literal(std::string_view text);
    // One element of a JSON list, as a shared record text.
    EditSignatureWriter& element(EditSignature::Text text);

    EditSignature finish();

private:
    void flushLiteral();

    EditSignature signature_;
    std::string pendingLiteral_;
};

}  // namespace orvelle
