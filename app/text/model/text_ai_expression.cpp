/*
 * Compiles an arithmetic text into a flat vector of nodes and evaluates it. Text passes through
 * three steps: the tokenizer cuts it into tokens that point into the text, the recursive-descent
 * Parser turns them into nodes linked by index, and evaluateNode walks from the last node down.
 * Format errors leave through fail as one exception type, which tryCompile turns into an empty
 * result. Function names are looked up while parsing and the node keeps the function pointer, so
 * evaluation needs no names. Division and remainder by zero give 0 instead of an infinity or NaN.
 */
#include "text/model/text_ai_expression.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <QString>

#include "text/model/text_ai_primitives.h"
#include "text/model/text_easing.h"

namespace orvelle {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Function1 = double (*)(double);
using Function2 = double (*)(double, double);
using Function3 = double (*)(double, double, double);

// NaN on either side gives NaN, whereas std::fmin would return the other operand.
double minOf(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return kNaN;
    }
    if (a == b) {
        return std::signbit(a) ? a : b;  // of 0 and −0, −0
    }
    return a < b ? a : b;
}

double maxOf(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return kNaN;
    }
    if (a == b) {
        return std::signbit(a) ? b : a;  // of 0 and −0, 0
    }
    return a > b ? a : b;
}

// Answers the simple exponents directly and turns an infinite or NaN result into 0: 0 to the power
// −1 and −8 to the power 1/3 both give 0. The tests run in order, so an exponent of 0 gives 1 even
// when a is NaN.
double powerOf(double a, double b) {
    double result = 0.0;
    if (b == 0.0) {
        result = 1.0;
    } else if (b == 1.0) {
        result = a;
    } else if (b == 2.0) {
        result = a * a;
    } else if (b == 3.0) {
        result = a * a * a;
    } else if (a == 1.0) {
        result = 1.0;
    } else if (b == 0.5 && a != -std::numeric_limits<double>::infinity()) {
        result = a == 0.0 ? 0.0 : std::sqrt(a);
    } else {
        result = std::pow(a, b);
    }
    return std::isfinite(result) ? result : 0.0;
}

// Equal edges would divide by zero; the tiny width makes a near-immediate step just above e0
// instead. With e0 = 1 and e1 = 0 the curve falls rather than rises: x = 0.25 gives s = 0.75 and a
// result of 0.84375.
double smoothstepOf(double e0, double e1, double x) {
    double d = e1 - e0;
    if (d == 0.0) {
        d = 0.000000001;
    }
    const double s = clampUnit((x - e0) / d);
    return s * s * (3.0 - 2.0 * s);
}

// One callable name. Only the pointer that matches arity is set; parseCall reads arity to choose
// it, so the two must agree or a null pointer would be called.
struct FunctionDefinition {
    std::u16string_view name;
    int arity = 1;
    Function1 one = nullptr;
    Function2 two = nullptr;
    Function3 three = nullptr;
};

// Built once; looked up only while compiling (each call node keeps its function).
const std::array<FunctionDefinition, 22>& functionTable() {
    // The mod entry shares its function with the % operator. clamp applies the upper bound last,
    // so with lo above hi the result is hi: clamp(5, 8, 3) gives 3. tri runs from −1 at x = 0 to 1
    // at x = 0.5 and back, and sqrt of a negative number is 0.
    static const std::array<FunctionDefinition, 22> table = {{
        {u"sin", 1, [](double x) { return std::sin(x); }},
        {u"cos", 1, [](double x) { return std::cos(x); }},
        {u"abs", 1, [](double x) { return std::fabs(x); }},
        {u"min", 2, nullptr, minOf},
        {u"max", 2, nullptr, maxOf},
        {u"floor", 1, [](double x) { return std::floor(x); }},
        {u"sqrt", 1, [](double x) { return std::isnan(x) ? x : (x <= 0.0 ? 0.0 : std::sqrt(x)); }},
        {u"sign", 1, [](double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : x); }},
        {u"exp", 1, [](double x) { return std::exp(x); }},
        {u"pow", 2, nullptr, powerOf},
        {u"fract", 1, textAiFract},
        {u"mod", 2, nullptr, euclideanRemainder},
        {u"clamp", 3, nullptr, nullptr, [](double x, double lo, double hi) { return minOf(hi, maxOf(lo, x)); }},
        {u"mix", 3, nullptr, nullptr, [](double a, double b, double t) { return a + (b - a) * t; }},
        {u"step", 2, nullptr, [](double edge, double x) { return x < edge ? 0.0 : 1.0; }},
        {u"smoothstep", 3, nullptr, nullptr, smoothstepOf},
        {u"tri", 1, [](double x) { return 1.0 - 4.0 * std::fabs(textAiFract(x) - 0.5); }},
        {u"noise", 1, textAiNoise},
        {u"bounce", 1, easeBounceOut},
        {u"elastic", 1, easeElasticOut},
        {u"backOut", 1, easeBackOut},
        {u"backIn", 1, easeBackIn},
    }};
    return table;
}

}  // namespace

enum class NodeOp : uint8_t {
    number,
    t,
    i,
    n,
    u,
    negate,
    add,
    subtract,
    multiply,
    divide,
    remainder,
    call1,
    call2,
    call3
};

// One step of the tree. a, b and c are positions in the node vector, not pointers, so they stay
// valid when the vector grows or moves; −1 means no such child. Which fields count depends on op.
struct TextAiCompiledExpression::Node {
    NodeOp op = NodeOp::number;
    double value = 0.0;
    int a = -1;
    int b = -1;
    int c = -1;
    Function1 one = nullptr;
    Function2 two = nullptr;
    Function3 three = nullptr;
};

namespace {

using Node = TextAiCompiledExpression::Node;

[[noreturn]] void fail(const std::string& message) {
    throw TextAiExpressionFormatError(message);
}

std::string utf8(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// name is a view into the expression text, so tokens are usable only as long as the string decoded
// in compile lives. The kinds 'n' and 'i' cannot clash with operators, which are all punctuation.
struct Token {
    char16_t kind = 0;  // 'n' number, 'i' identifier, else the operator character
    double value = 0.0;
    std::u16string_view name;
};

bool textAiExpressionIsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool isIdentifierStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The nearest double to a decimal number of ASCII digits, point and exponent. from_chars leaves
// the value unset when it is out of range: then the text's decimal magnitude says which end.
double numberValue(std::u16string_view text) {
    std::string ascii(text.size(), '\0');
    for (size_t k = 0; k < text.size(); ++k) {
        ascii[k] = static_cast<char>(text[k]);
    }
    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec != std::errc::result_out_of_range) {
        return value;
    }
    // Magnitude: the integer digits after leading zeros, or minus the zeros after the point.
    size_t k = 0;
    while (k < ascii.size() && ascii[k] == '0') {
        ++k;
    }
    // 1e400 has one integer digit plus exponent 400, so 401 and infinity; 0.001e-400 has two zeros
    // after the point, so −2 − 400 = −402 and 0.
    long magnitude = 0;
    while (k < ascii.size() && textAiExpressionIsDigit(static_cast<char16_t>(ascii[k]))) {
        ++magnitude;
        ++k;
    }
    if (magnitude == 0 && k < ascii.size() && ascii[k] == '.') {
        ++k;
        while (k < ascii.size() && ascii[k] == '0') {
            --magnitude;
            ++k;
        }
    }
    const size_t e = ascii.find_first_of("eE");
    if (e != std::string::npos) {
        long exponent = 0;
        const bool negative = e + 1 < ascii.size() && ascii[e + 1] == '-';
        for (size_t d = e + 1; d < ascii.size(); ++d) {
            // Further digits are ignored once the exponent reaches a million, which keeps the long
            // from overflowing; with texts capped at 400 units the other digits cannot outweigh
            // such an exponent.
            if (textAiExpressionIsDigit(static_cast<char16_t>(ascii[d])) && exponent < 1000000) {
                exponent = exponent * 10 + (ascii[d] - '0');
            }
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Each pass consumes at least one unit or throws, so the loop ends. There is no implied
// multiplication: 2t becomes two tokens, and compile later rejects the second as trailing.
std::vector<Token> tokenizeExpression(std::u16string_view text) {
    std::vector<Token> tokens;
    const size_t size = text.size();
    tokens.reserve(size);
    size_t index = 0;
    while (index < size) {
        const char16_t c = text[index];
        if (isExpressionWhitespace(c)) {
            ++index;
            continue;
        }
        if (textAiExpressionIsDigit(c) || c == u'.') {
            size_t end = index;
            while (end < size && textAiExpressionIsDigit(text[end])) {
                ++end;
            }
            const bool hasIntegerDigits = end > index;
            // A point belongs to the number only when a digit follows. .5 is accepted, while 5.
            // yields the token 5 and then fails on the lone point.
            if (end < size && text[end] == u'.' && end + 1 < size && textAiExpressionIsDigit(text[end + 1])) {
                end += 1;
                while (end < size && textAiExpressionIsDigit(text[end])) {
                    ++end;
                }
            } else if (!hasIntegerDigits) {
                fail("bad number at " + std::to_string(index));
            }
            if (end < size && (text[end] == u'e' || text[end] == u'E')) {
                // The exponent is taken only if a digit follows e and its optional sign; otherwise
                // end stays before the e, so 2e gives the number 2 and the identifier e.
                size_t digits = end + 1;
                if (digits < size && (text[digits] == u'+' || text[digits] == u'-')) {
                    ++digits;
                }
                if (digits < size && textAiExpressionIsDigit(text[digits])) {
                    end = digits;
                    while (end < size && textAiExpressionIsDigit(text[end])) {
                        ++end;
                    }
                }
            }
            tokens.push_back({u'n', numberValue(text.substr(index, end - index)), {}});
            index = end;
            continue;
        }
        if (isIdentifierStart(c)) {
            size_t end = index + 1;
            while (end < size && (isIdentifierStart(text[end]) || textAiExpressionIsDigit(text[end]))) {
                ++end;
            }
            tokens.push_back({u'i', 0.0, text.substr(index, end - index)});
            index = end;
            continue;
        }
        switch (c) {
            case u'+':
            case u'-':
            case u'*':
            case u'/':
            case u'%':
            case u'(':
            case u')':
            case u',':
                tokens.push_back({c, 0.0, {}});
                ++index;
                continue;
            default:
                fail("unexpected character \"" + utf8(text.substr(index, 1)) + "\"");
        }
    }
    return tokens;
}

// Recursive descent with one method per precedence level: parseExpression handles + and −,
// parseTerm handles *, / and %, parseUnary the minus sign, parsePrimary numbers, names, calls and
// parentheses. Each returns the index of the node that holds its value. position_ is the next
// unread token and only moves forward. A parser serves one text, since a failure leaves it half
// way.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {
        // Every node comes from a token (a call's node from its name), so this is enough.
        nodes_.reserve(tokens.size() + 1);
    }

    int parseExpression() {
        // The node built so far becomes the left child of the next one, so operators of equal rank
        // group from the left: 8 - 3 - 2 is (8 - 3) - 2 = 3.
        int left = parseTerm();
        while (peek(u'+') || peek(u'-')) {
            const NodeOp op = tokens_[position_++].kind == u'+' ? NodeOp::add : NodeOp::subtract;
            const int right = parseTerm();
            left = add({.op = op, .a = left, .b = right});
        }
        return left;
    }

    bool atEnd() const { return position_ == tokens_.size(); }
    std::vector<Node> takeNodes() { return std::move(nodes_); }

private:
    int parseTerm() {
        int left = parseUnary();
        while (peek(u'*') || peek(u'/') || peek(u'%')) {
            const char16_t kind = tokens_[position_++].kind;
            const NodeOp op = kind == u'*' ? NodeOp::multiply : (kind == u'/' ? NodeOp::divide : NodeOp::remainder);
            const int right = parseUnary();
            left = add({.op = op, .a = left, .b = right});
        }
        return left;
    }

    // The minus binds tighter than the binary operators, so -t * 2 negates t first. Recursing
    // allows --t and 2 * -t; a leading plus has no rule and fails in parsePrimary.
    int parseUnary() {
        if (peek(u'-')) {
            ++position_;
            const Nesting nesting(*this);
            const int operand = parseUnary();
            return add({.op = NodeOp::negate, .a = operand});
        }
        return parsePrimary();
    }

    int parsePrimary() {
        if (atEnd()) {
            fail("unexpected end of expression");
        }
        const Token& token = tokens_[position_];
        if (token.kind == u'n') {
            ++position_;
            return add({.op = NodeOp::number, .value = token.value});
        }
        if (token.kind == u'(') {
            ++position_;
            const Nesting nesting(*this);
            const int inner = parseExpression();
            expectCloseParen();
            return inner;
        }
        if (token.kind == u'i') {
            ++position_;
            // The next token decides between call and variable, so t(2) fails as an unknown
            // function and a bare sin as an unknown identifier.
            if (peek(u'(')) {
                return parseCall(token.name);
            }
            return identifier(token.name);
        }
        fail("unexpected token \"" + utf8(std::u16string_view(&token.kind, 1)) + "\"");
    }

    int parseCall(std::u16string_view name) {
        const FunctionDefinition* function = nullptr;
        for (const FunctionDefinition& candidate : functionTable()) {
            if (candidate.name == name) {
                function = &candidate;
            }
        }
        if (function == nullptr) {
            fail("unknown function \"" + utf8(name) + "\"");
        }
        ++position_;  // the "("
        const Nesting nesting(*this);
        // Only the first three are kept: a longer list fails the arity check below anyway.
        std::array<int, 3> arguments{};
        size_t count = 0;
        const auto keep = [&](int argument) {
            if (count < arguments.size()) {
                arguments[count] = argument;
            }
            ++count;
        };
        // An empty list skips parsing and reaches the arity check with count 0, so sin() reports 0
        // arguments; sin(t,) fails earlier, because an expression must follow the comma.
        if (!peek(u')')) {
            keep(parseExpression());
            while (peek(u',')) {
                ++position_;
                keep(parseExpression());
            }
        }
        expectCloseParen();
        if (count != static_cast<size_t>(function->arity)) {
            fail(utf8(name) + "() takes " + std::to_string(function->arity) + " args, got " + std::to_string(count));
        }
        Node node;
        node.a = arguments[0];
        if (function->arity == 1) {
            node.op = NodeOp::call1;
            node.one = function->one;
        } else if (function->arity == 2) {
            node.op = NodeOp::call2;
            node.two = function->two;
            node.b = arguments[1];
        } else {
            node.op = NodeOp::call3;
            node.three = function->three;
            node.b = arguments[1];
            node.c = arguments[2];
        }
        return add(node);
    }

    // Names are case-sensitive, so pi is unknown. The two constants become plain number nodes.
    int identifier(std::u16string_view name) {
        if (name == u"PI") {
            return add({.op = NodeOp::number, .value = 3.141592653589793});
        }
        if (name == u"E") {
            return add({.op = NodeOp::number, .value = 2.718281828459045});
        }
        if (name == u"t") {
            return add({.op = NodeOp::t});
        }
        if (name == u"i") {
            return add({.op = NodeOp::i});
        }
        if (name == u"n") {
            return add({.op = NodeOp::n});
        }
        if (name == u"u") {
            return add({.op = NodeOp::u});
        }
        fail("unknown identifier \"" + utf8(name) + "\"");
    }

    void expectCloseParen() {
        if (peek(u')')) {
            ++position_;
            return;
        }
        fail("expected ) at token " + std::to_string(position_));
    }

    bool peek(char16_t kind) const { return position_ < tokens_.size() && tokens_[position_].kind == kind; }

    // Children are added before the node that uses them, so a child index is smaller than its
    // parent's and the tree has no cycles.
    int add(const Node& node) {
        nodes_.push_back(node);
        return static_cast<int>(nodes_.size()) - 1;
    }

    // One level of parentheses, call or unary minus while it is being read.
    class Nesting {
    public:
        explicit Nesting(Parser& parser) : parser_(parser) {
            // Counts before comparing: level 64 passes and level 65 throws. The destructor lowers
            // the count on leaving the scope, so neighbours such as (t)+(t) reach only level 1.
            // This bounds the parser's recursion.
            if (++parser_.depth_ > TextAiCompiledExpression::kMaxNesting) {
                fail("expression too deeply nested");
            }
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    const std::vector<Token>& tokens_;
    size_t position_ = 0;
    int depth_ = 0;
    std::vector<Node> nodes_;
};

// Evaluates children first, recursively. A long sum leans left, so its depth grows with the number
// of terms, not with kMaxNesting; the length cap in compile is what limits it.
double evaluateNode(const std::vector<Node>& nodes, int index, const TextAiExpressionVariables& v) {
    const Node& node = nodes[static_cast<size_t>(index)];
    switch (node.op) {
        case NodeOp::number:
            return node.value;
        case NodeOp::t:
            return v.t;
        case NodeOp::i:
            return v.i;
        case NodeOp::n:
            return v.n;
        case NodeOp::u:
            return v.u;
        case NodeOp::negate:
            return -evaluateNode(nodes, node.a, v);
        case NodeOp::add:
            return evaluateNode(nodes, node.a, v) + evaluateNode(nodes, node.b, v);
        case NodeOp::subtract:
            return evaluateNode(nodes, node.a, v) - evaluateNode(nodes, node.b, v);
        case NodeOp::multiply:
            return evaluateNode(nodes, node.a, v) * evaluateNode(nodes, node.b, v);
        case NodeOp::divide: {
            const double a = evaluateNode(nodes, node.a, v);
            const double b = evaluateNode(nodes, node.b, v);
            // Also catches 0 / 0 and a divisor of −0; a NaN divisor still gives NaN.
            return b == 0.0 ? 0.0 : a / b;
        }
        case NodeOp::remainder: {
            const double a = evaluateNode(nodes, node.a, v);
            return euclideanRemainder(a, evaluateNode(nodes, node.b, v));
        }
        case NodeOp::call1:
            return node.one(evaluateNode(nodes, node.a, v));
        case NodeOp::call2: {
            const double a = evaluateNode(nodes, node.a, v);
            return node.two(a, evaluateNode(nodes, node.b, v));
        }
        case NodeOp::call3: {
            const double a = evaluateNode(nodes, node.a, v);
            const double b = evaluateNode(nodes, node.b, v);
            return node.three(a, b, evaluateNode(nodes, node.c, v));
        }
    }
    return 0.0;
}

}  // namespace

bool isExpressionWhitespace(char16_t unit) {
    return (unit >= 0x0009 && unit <= 0x000D) || unit == 0x0020 || unit == 0x00A0 || unit == 0x1680 ||
           (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x205F ||
           unit == 0x3000 || unit == 0xFEFF;
}

double euclideanRemainder(double a, double b) {
    if (b == 0.0) {
        return 0.0;
    }
    // fmod takes the sign of x, so a negative result is lifted by |y|: for −7 and 3, −1 becomes 2.
    // Zero is returned explicitly to drop the sign of −0.
    const auto m = [](double x, double y) {
        double r = std::fmod(x, y);
        if (r == 0.0) {
            return 0.0;
        }
        if (r < 0.0) {
            r += std::fabs(y);
        }
        return r;
    };
    // The second pass catches rounding: for a = −1e−20 and b = 3 the first gives 3.0 itself, which
    // lies outside the range; 3 + 3 = 6 then reduces to 0.
    return m(m(a, b) + b, b);
}

TextAiCompiledExpression TextAiCompiledExpression::compile(std::string_view utf8Text) {
    // Tokens view this string's buffer, so it must outlive both the token list and the parser.
    const QString text = QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size()));
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    bool blank = true;
    for (const char16_t unit : units) {
        if (!isExpressionWhitespace(unit)) {
            blank = false;
            break;
        }
    }
    if (blank) {
        fail("empty expression");
    }
    if (units.size() > static_cast<size_t>(kMaxLength)) {
        fail("expression too long");
    }
    const std::vector<Token> tokens = tokenizeExpression(units);
    Parser parser(tokens);
    const int root = parser.parseExpression();
    // parseExpression stops at the first token it cannot use, so leftovers as in 1) or 2 3 have to
    // be rejected here.
    if (!parser.atEnd()) {
        fail("trailing tokens after expression");
    }
    std::vector<Node> nodes = parser.takeNodes();
    // The root is the last node added, except for a parenthesised whole whose inner node may
    // sit earlier: keep its index by moving it to the end.
    if (root != static_cast<int>(nodes.size()) - 1) {
        nodes.push_back(nodes[static_cast<size_t>(root)]);
    }
    // Copies of the expression share this one vector, which nothing changes afterwards.
    return TextAiCompiledExpression(std::make_shared<const std::vector<Node>>(std::move(nodes)));
}

std::optional<TextAiCompiledExpression> TextAiCompiledExpression::tryCompile(std::string_view utf8Text) {
    try {
        return compile(utf8Text);
    } catch (const TextAiExpressionFormatError&) {
        return std::nullopt;
    }
}

double TextAiCompiledExpression::evaluate(const TextAiExpressionVariables& variables) const {
    // There is a last node to start from, since parsing either adds at least one node or throws.
    return evaluateNode(*nodes_, static_cast<int>(nodes_->size()) - 1, variables);
}

}  // namespace orvelle
