/*
 * Checks the composer's refinement hint and its failure summary against tables of inputs,
 * comparing whole sentences so that a change in wording, plural or punctuation fails.
 */
#include "editors/model/ai_text_composer_texts.h"

#include <gtest/gtest.h>

using namespace orvelle;

namespace {

// Filler words are dropped whatever their case, then the first three left are used: "Make THE
// chrome-plated title's edge shine" loses two words and yields "chrome-plated title's edge". If
// nothing is left, or the brief is empty, a fixed phrase stands in.
TEST(AiTextComposerTexts, RefinementHintKeepsTheFirstThreeWordsThatSaySomething) {
    struct Case {
        QString brief;
        QString subject;
    };
    const Case cases[] = {
        {"Fiery neon letters glow", "Fiery neon letters"},
        {"I want the text to be like a", "main visual idea"},
        {"", "main visual idea"},
        {"Make THE chrome-plated title's edge shine, then fade", "chrome-plated title's edge"},
        // Punctuation and accents split words; only ASCII letters, digits, ' and - make them.
        {"Ice & fire: 3D!", "Ice fire 3D"},
        {"café glow", "caf glow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refinementHint(c.brief), QStringLiteral("Try: \u201CPush the ") + c.subject +
                                               QStringLiteral(" further with stronger motion and contrast.\u201D"))
            << c.brief.toStdString();
    }
}

// Each failure counts, but a model is named once and an empty or absent one is left out: the third
// row has three failures and one name. A model id without a known display name is printed as it
// is. The second row mixes two reasons and still gives a single one.
TEST(AiTextComposerTexts, FailureSummaryNamesCountsModelsAndOneReason) {
    struct Case {
        std::size_t drafts;
        std::vector<AiTextFailure> failures;
        QString expected;
    };
    const Case cases[] = {
        {2,
         {{"safety_refusal", "gpt-5.4"}},
         "2 designs are ready. 1 GPT-5.4 design could not be generated because they were blocked by the provider "
         "safety policy."},
        {1,
         {{"invalid_json", "claude-opus-4-8"}, {"invalid_spec", "some-new-model"}},
         "1 design is ready. 2 Claude Opus 4.8 and some-new-model designs could not be generated because they did not "
         "produce usable animation designs."},
        {0,
         {{"provider_error", "gemini-3.6-flash"}, {"provider_error", "gemini-3.6-flash"}, {"provider_error", ""}},
         "0 designs are ready. 3 Gemini 3.6 Flash designs could not be generated because the provider could not "
         "complete them."},
        {2,
         {{"invalid_spec", std::nullopt}},
         "2 designs are ready. 1 design could not be generated because they did "
         "not pass the supported animation format."},
        {2,
         {{"generation_failed", std::nullopt}},
         "2 designs are ready. 1 design could not be generated because they "
         "did not produce usable animation designs."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draftFailureSummary(c.drafts, c.failures), c.expected);
    }
}

}  // namespace
