#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle {

// The variables of one evaluation: progress t, unit index i, unit count n and normalised
// position u (i / (n − 1), or 0 for fewer than two units).
struct TextAiExpressionVariables {
    double t = 0.0;
    double i = 0.0;
    double n = 1.0;
    double u = 0.0;
};

// Every compile failure of an expression: malformed input, never a bug. Positions in messages
// count UTF-16 code units.
class TextAiExpressionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A track's arithmetic expression compiled once into a tree that evaluation walks without any
// lookup. Immutable; share it between tracks, frames and threads.
//
// Texts come from the web service, so compiling is bounded: the empty check and the length cap
// (400 UTF-16 units) come before any tokenising, the tokenizer is one linear scan, and nesting
// (parentheses, calls, unary minus) stops at 64 levels.
class TextAiCompiledExpression {
public:
    static constexpr int kMaxLength = 400;
    static constexpr int kMaxNesting = 64;

    // Throws TextAiExpressionFormatError.
    static TextAiCompiledExpression compile(std::string_view utf8Text);
    // None for any format error; other errors pass through.
    static std::optional<TextAiCompiledExpression> tryCompile(std::string_view utf8Text);

    // Not clamped: infinities and NaN come back as they are.
    double evaluate(const TextAiExpressionVariables& variables) const;

    struct Node;

private:
    explicit TextAiCompiledExpression(std::shared_ptr<const std::vector<Node>> nodes) : nodes_(std::move(nodes)) {}

    // Children before their parent; the root is the last node.
    std::shared_ptr<const std::vector<Node>> nodes_;
};

// Whitespace between tokens: U+0009–000D, U+0020, U+00A0, U+1680, U+2000–200A, U+2028, U+2029,
// U+202F, U+205F, U+3000 and U+FEFF (not U+0085).
bool isExpressionWhitespace(char16_t unit);

// Euclidean remainder: in [0, |b|) for finite a and nonzero b; 0 when b is 0.
double euclideanRemainder(double a, double b);

}  // namespace orvelle
