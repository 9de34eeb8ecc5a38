/*
 * Checks how a vblank source is picked from a list of cards, and that opening something other than
 * a card fails. ChooseVBlankSource gets two callbacks: one opens a card or returns null, the other
 * receives the log line. The test supplies both, so the choice runs without display hardware, and
 * it records what was asked and logged.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compositor/vblank_output.h"

namespace orvelle::runner {
namespace {

// A source that returns at once and remembers which file it was made for, so the test can tell
// which card won.
struct NeverWaits final : VBlankSource {
    explicit NeverWaits(std::string file) : file(std::move(file)) {}
    bool WaitForVBlank() override { return true; }
    std::string file;
};

TEST(VBlankOutput, TheRenderCardFirstThenTheFirstCardThatAnswersElseTheTimer) {
    struct Case {
        const char* renderCard;
        std::vector<std::string> cards;
        std::set<std::string> answering;
        const char* chosen;  // empty: none
        const char* line;
    };
    // In the second case the render card is also in the list but does not answer; it must not be
    // asked again on the way to card2.
    const Case cases[] = {
        {"/dev/dri/card1",
         {"/dev/dri/card0", "/dev/dri/card1"},
         {"/dev/dri/card0", "/dev/dri/card1"},
         "/dev/dri/card1",
         "session: render loop vblank-locked (render adapter)"},
        {"/dev/dri/card0",
         {"/dev/dri/card0", "/dev/dri/card1", "/dev/dri/card2"},
         {"/dev/dri/card2"},
         "/dev/dri/card2",
         "session: render loop vblank-locked (display adapter)"},
        // The software rasteriser names no card.
        {"",
         {"/dev/dri/card0"},
         {"/dev/dri/card0"},
         "/dev/dri/card0",
         "session: render loop vblank-locked (display adapter)"},
        {"", {"/dev/dri/card0"}, {}, "", "session: no vblank source; render loop on 60 Hz timer"},
        {"", {}, {}, "", "session: no vblank source; render loop on 60 Hz timer"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> tried;
        std::vector<std::string> lines;
        const std::unique_ptr<VBlankSource> chosen = ChooseVBlankSource(
            c.renderCard, c.cards,
            [&](const std::string& file) -> std::unique_ptr<VBlankSource> {
                // Recorded before the answer is known, so cards that refuse count as tried too.
                tried.push_back(file);
                return c.answering.count(file) ? std::make_unique<NeverWaits>(file) : nullptr;
            },
            [&](std::string_view line) { lines.emplace_back(line); });
        // The cast holds because the opener above makes nothing but NeverWaits. A null result
        // becomes the empty string that stands for no card.
        EXPECT_EQ(chosen ? static_cast<NeverWaits&>(*chosen).file : std::string(), c.chosen) << c.renderCard;
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        // A card is asked once, however it is listed.
        EXPECT_EQ(std::set<std::string>(tried.begin(), tried.end()).size(), tried.size());
    }
}

// /dev/null can be opened but is no DRM device; the other two paths cannot be opened at all.
TEST(VBlankOutput, AFileThatIsNoCardDoesNotAnswer) {
    EXPECT_EQ(DrmVBlankSource::Open("/dev/null"), nullptr);
    EXPECT_EQ(DrmVBlankSource::Open("/nonexistent/card0"), nullptr);
    EXPECT_EQ(DrmVBlankSource::Open(""), nullptr);
}

}  // namespace
}  // namespace orvelle::runner
