// The arithmetic expressions of AI text animations, as the web service sends them: compiling
// fails only with the format error, and a compiled expression evaluates at any variables.
#include "fuzz_support.h"
#include "text/model/text_ai_expression.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<TextAiCompiledExpression> expression =
        TextAiCompiledExpression::tryCompile(fuzz::bytesOf(data, size));
    if (!expression) {
        return 0;
    }
    for (const TextAiExpressionVariables variables :
         {TextAiExpressionVariables{}, TextAiExpressionVariables{0.5, 3, 7, 0.5}, TextAiExpressionVariables{1, 0, 0, 0},
          TextAiExpressionVariables{-1e308, 1e308, 0, -0.0}}) {
        (void)expression->evaluate(variables);
    }
    return 0;
}
