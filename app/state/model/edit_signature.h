#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_text_cache.h"

namespace orvelle {

// The JSON text that tells whether two undo snapshots hold the same content, kept as parts
// instead of one string: literal text, and lists of records seen through a RecordTextCache. A
// list that did not change between two snapshots is the same shared object in both, and a record
// that did not change is the same object, so comparing two signatures is pointer comparisons: a
// record's text is written only when two different objects stand at the same place (a step read
// from the project file, or a changed record), and the first difference ends the comparison.
// Making a signature walks no list. Two signatures are equal exactly when their texts are equal.
class EditSignature {
public:
    // The whole text, with the elements of each list separated by commas.
    std::string text() const;

    bool operator==(const EditSignature& other) const;

private:
    friend class EditSignatureWriter;

    struct Part {
        // Literal text when `elements` is null.
        std::shared_ptr<const std::string> literal;
        std::shared_ptr<const RecordTextList> elements;
    };

    std::vector<Part> parts_;
};

// Builds a signature from literal JSON text and shared lists of record texts.
class EditSignatureWriter {
public:
    // Neighbouring literals are joined into one part.
    EditSignatureWriter& literal(std::string_view text);
    // The elements of a JSON list (without its brackets).
    EditSignatureWriter& elements(std::shared_ptr<const RecordTextList> list);

    EditSignature finish();

private:
    void flushLiteral();

    EditSignature signature_;
    std::string pendingLiteral_;
};

}  // namespace orvelle
