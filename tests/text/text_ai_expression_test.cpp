/*
 * Checks the small arithmetic language of text animation: which strings compile, the number they
 * give, and the exact message when they are refused. A table drives most of it: a row holding a
 * number is compiled and evaluated, a row holding a message must make compile throw and tryCompile
 * come back empty. Two further tests cover what equality can't tell, such as the sign of zero and
 * NaN, and the noise function against written constants.
 */
#include "text/model/text_ai_expression.h"

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace orvelle {
namespace {

// Expected where a literal overflows a double: "1e400" and 320 nines compile and give infinity,
// not a message.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    std::string text;
    std::variant<double, std::string> expected;  // a value, or the exact message
    // In the order t, i, n, u: "i + n * u" gives 3 + 5 * 0.75 = 6.75. The step rows override them
    // to put t just below and exactly on the edge.
    TextAiExpressionVariables variables{0.25, 3, 5, 0.75};
};

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) {
        text += piece;
    }
    return text;
}

TEST(TextAiExpression, ValuesAndMessages) {
    const std::string nbsp = "\u00A0";
    // 400 UTF-16 units of non-ASCII white space around "1": accepted; one more is too long.
    const std::string wide399 = repeated("\u3000", 399);
    // Positions in messages count from 0: in "sin(t" the missing bracket would be token 3. Length
    // is checked before blanks are trimmed, so 200 + 1 + 200 units are refused. The remainder
    // takes neither operand's sign: -1 % 3 and 5 % -3 are both 2. It shares its rank with the
    // product, left to right: 2*3%4 is 6 % 4 = 2, not 2 * 3 = 6. Brackets, signs and calls each
    // use up nesting, 64 levels at most.
    const Case cases[] = {
        {"t", 0.25},
        {"t*2-1", -0.5},
        {"i + n * u", 3 + 5 * 0.75},
        {"2^3", std::string("unexpected character \"^\"")},
        {"1/0", 0.0},
        {"0/0", 0.0},
        {"-1 % 3", 2.0},
        {"5 % -3", 2.0},
        {"7 % 0", 0.0},
        {"mod(-7, 3)", 2.0},
        {"   ", std::string("empty expression")},
        {"\u3000\u2028\uFEFF\t", std::string("empty expression")},
        {"\u0085", std::string("unexpected character \"\u0085\"")},  // not white space here
        {nbsp + "t" + "\u2003", 0.25},
        {wide399 + "1", 1.0},
        {wide399 + "12", std::string("expression too long")},
        {repeated(" ", 200) + "t" + repeated(" ", 200), std::string("expression too long")},
        {"sin(t", std::string("expected ) at token 3")},
        {"(1", std::string("expected ) at token 2")},
        {"1 +", std::string("unexpected end of expression")},
        {"1 2", std::string("trailing tokens after expression")},
        {"5.", std::string("bad number at 1")},
        {".5", 0.5},
        {"1.5.2", std::string("trailing tokens after expression")},
        {"2e3", 2000.0},
        {"2e", std::string("trailing tokens after expression")},
        {"1e400", kInf},
        {"1e-400", 0.0},
        {repeated("9", 320), kInf},
        {"0." + repeated("0", 340) + "1", 0.0},
        {"sin()", std::string("sin() takes 1 args, got 0")},
        {"clamp(t, 0)", std::string("clamp() takes 3 args, got 2")},
        {"foo(1)", std::string("unknown function \"foo\"")},
        {"x", std::string("unknown identifier \"x\"")},
        {"pi", std::string("unknown identifier \"pi\"")},
        {"Sin(1)", std::string("unknown function \"Sin\"")},
        {"+1", std::string("unexpected token \"+\"")},
        {"PI(1)", std::string("unknown function \"PI\"")},
        {"é", std::string("unexpected character \"é\"")},
        {"-2*-3", 6.0},
        {"2--1", 3.0},
        {"1-2-3", -4.0},
        {"2*3%4", 2.0},
        {"pow(-8, 1/3)", 0.0},
        {"pow(0, -1)", 0.0},
        {"pow(2, 10)", 1024.0},
        {"pow(-4, 0.5)", 0.0},
        {"pow(9, 0.5)", 3.0},
        {"step(0.5, t)", 0.0, {0.49, 0, 1, 0}},
        {"step(0.5, t)", 1.0, {0.5, 0, 1, 0}},
        {"smoothstep(1, 1, 2)", 1.0},
        {"smoothstep(1, 1, 0)", 0.0},
        {"clamp(5, 2, 1)", 1.0},
        {"tri(0)", -1.0},
        {"tri(0.5)", 1.0},
        {"sqrt(-4)", 0.0},
        {"bounce(1)", 1.0},
        {"elastic(0)", 0.0},
        {"elastic(1)", 1.0},
        {"backIn(2)", 1.0},
        {"backOut(0)", 0.0},
        {"fract(-0.25)", 0.75},
        {"fract(1e300)", 0.0},
        {"E", 2.718281828459045},
        {"max(PI, 3)", 3.141592653589793},
        {repeated("(", 64) + "1" + repeated(")", 64), 1.0},
        {repeated("(", 65) + "1" + repeated(")", 65), std::string("expression too deeply nested")},
        {repeated("-", 64) + "1", 1.0},
        {repeated("-", 65) + "1", std::string("expression too deeply nested")},
        {repeated("abs(", 65) + "1" + repeated(")", 65), std::string("expression too deeply nested")},
    };
    for (const Case& c : cases) {
        if (const auto* value = std::get_if<double>(&c.expected)) {
            try {
                const double actual = TextAiCompiledExpression::compile(c.text).evaluate(c.variables);
                // Exactly: the easing curves' ends are 0 and 1, not a rounding error away.
                EXPECT_EQ(actual, *value) << c.text;
            } catch (const TextAiExpressionFormatError& error) {
                // Caught per row, so one unexpected refusal is reported with its text and the
                // remaining rows still run.
                ADD_FAILURE() << c.text << ": " << error.what();
            }
        } else {
            const std::string& message = std::get<std::string>(c.expected);
            try {
                TextAiCompiledExpression::compile(c.text);
                // Reached only when compile returned instead of throwing.
                ADD_FAILURE() << c.text << " compiled";
            } catch (const TextAiExpressionFormatError& error) {
                EXPECT_EQ(error.what(), message) << c.text;
            }
            EXPECT_FALSE(TextAiCompiledExpression::tryCompile(c.text)) << c.text;
        }
    }
}

TEST(TextAiExpression, SignsAndNonFiniteArguments) {
    const auto eval = [](const char* text) { return TextAiCompiledExpression::compile(text).evaluate({}); };
    // signbit, because -0.0 == 0.0 would let a lost sign pass.
    EXPECT_TRUE(std::signbit(eval("sign(-0.0)")));
    EXPECT_FALSE(std::signbit(eval("abs(-0.0)")));
    // The zeros compare equal, so a plain "less than" would keep the first argument, 0; min must
    // still pick -0.0.
    EXPECT_TRUE(std::signbit(eval("min(0, -0.0)")));
    EXPECT_FALSE(std::signbit(eval("max(-0.0, 0)")));
    // Past the double range these give NaN (the track then stores 0), never undefined behaviour.
    EXPECT_TRUE(std::isnan(eval("fract(exp(1000))")));
    EXPECT_TRUE(std::isnan(eval("tri(-exp(1000))")));
    EXPECT_TRUE(std::isnan(eval("noise(exp(1000))")));
    // exp(1000) overflows to infinity, and infinity minus itself is NaN. std::fmin would drop it
    // and return 1.
    EXPECT_TRUE(std::isnan(eval("min(exp(1000) - exp(1000), 1)")));
    // NaN passes through min, max and clamp.
    EXPECT_TRUE(std::isnan(eval("clamp(exp(1000) - exp(1000), 0, 1)")));
    // No comparison with a NaN edge holds, so step gives 0 only when its second argument is found
    // below the edge.
    EXPECT_EQ(eval("step(exp(1000) - exp(1000), 1)"), 1.0);
}

TEST(TextAiExpression, SineHashesMatchWrittenConstants) {
    // noise(3) is g(3) = 2 fract(sin(381.3) × 43758.5453) − 1; noise(3.5) the mean of g(3), g(4).
    const auto eval = [](const char* text) { return TextAiCompiledExpression::compile(text).evaluate({}); };
    const double g3 = eval("noise(3)");
    const double g4 = eval("noise(4)");
    // The hash multiplies the sine's last-bit error by about 87,500, to roughly 1e-11, so exact
    // equality could differ between math libraries.
    EXPECT_NEAR(g3, 0.4523539703, 1e-9);
    EXPECT_NEAR(g4, 0.7894301284, 1e-9);
    // Tighter than above, since both sides come from the same sine values and their errors cancel.
    EXPECT_NEAR(eval("noise(3.5)"), (g3 + g4) / 2.0, 1e-12);
}

}  // namespace
}  // namespace orvelle
