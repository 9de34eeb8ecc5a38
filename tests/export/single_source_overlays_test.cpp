#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "export/model/single_source_overlays.h"

using namespace orvelle;

namespace {

OverlayUiState onVideo(double x, double y, double w, double h, bool enabled = true) {
    OverlayUiState state;
    state.enabled = enabled;
    state.surface = OverlaySurface::video;
    state.offset = QPointF(x, y);
    state.size = QSizeF(w, h);
    return state;
}

std::vector<CompositeOverlayLayout> layoutsOn(int64_t height, int64_t width,
                                              const std::map<std::string, OverlayUiState>& states) {
    std::vector<OverlayDefinition> overlays;
    for (const auto& [id, state] : states) {
        overlays.push_back({id, OverlayCategoryId{}, "", ""});
    }
    return compositeOverlayLayouts(
        height, width, [&](std::string_view id) { return states.at(std::string(id)); }, overlays);
}

}  // namespace

TEST(SingleSourceOverlays, LayoutsAndTheRegionAroundThem) {
    OverlayUiState tray = onVideo(0, 0, 1, 1);
    tray.surface = OverlaySurface::tray;
    const auto layouts = layoutsOn(1080, 1920,
                                   {{"speedometer", onVideo(0.25, 0.5, 0.25, 0.25)},
                                    {"text", onVideo(0.5, 0.25, 0.125, 0.125)},
                                    {"disabled", onVideo(0, 0, 1, 1, false)},
                                    {"tray", tray}});
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(overlayRegionFor(layouts, 1080, 1920), (OverlayRegion{480, 270, 720, 540}));

    const auto square = layoutsOn(1080, 1920, {{"attitude", onVideo(0.1, 0.1, 0.2, 0.2)}});
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0].width, 384.0);
    EXPECT_EQ(square[0].height, 384.0);

    struct Case {
        const char* name;
        OverlayUiState state;
        OverlayRegion region;
    };
    const std::vector<Case> cases{
        {"past the right edge is cut", onVideo(0.9, 0.5, 0.25, 0.25), {1728, 540, 192, 270}},
        {"entirely right of the frame: a strip at the edge", onVideo(1.5, 0.5, 0.1, 0.1), {1918, 540, 2, 108}},
        {"entirely below: a strip at the bottom", onVideo(0.5, 2.0, 0.1, 0.1), {960, 1078, 192, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlayRegionFor(layoutsOn(1080, 1920, {{"graph", c.state}}), 1080, 1920), c.region) << c.name;
    }
    EXPECT_EQ(overlayRegionFor({}, 1080, 1920), (OverlayRegion{0, 0, 1920, 1080}));
    // Odd corners widen to even ones, so the 4:2:0 frames share no chroma sample with the picture.
    EXPECT_EQ(overlayRegionFor(layoutsOn(100, 100, {{"graph", onVideo(0.25, 0.25, 0.5, 0.5)}}), 100, 100),
              (OverlayRegion{24, 24, 52, 52}));
}

// The region the overlay frames cover for the layouts the exports meet. Several separate regions,
// each laid over the picture by its own overlay filter, were measured slower through FFmpeg than
// the one region around them all (title plus three gauges: 14-16 s against 19-21 s for 10 s of
// 1080p30), so the frames cover that one region.
TEST(SingleSourceOverlays, TheRegionLayout) {
    const OverlayUiState title = onVideo(0.1, 0.05, 0.8, 0.1);
    const auto gauge = [](double x) { return onVideo(x, 0.8, 0.15, 0.15); };
    struct Case {
        const char* what;
        std::map<std::string, OverlayUiState> overlays;
        OverlayRegion region;
    };
    const std::vector<Case> cases{
        {"one gauge", {{"speed", gauge(0.05)}}, {96, 864, 288, 162}},
        {"three separate gauges", {{"a", gauge(0.05)}, {"b", gauge(0.4)}, {"c", gauge(0.75)}}, {96, 864, 1632, 162}},
        {"a title at the top and three gauges at the bottom",
         {{"a", gauge(0.05)}, {"b", gauge(0.4)}, {"c", gauge(0.75)}, {"title", title}},
         {96, 54, 1632, 972}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlayRegionFor(layoutsOn(1080, 1920, c.overlays), 1080, 1920), c.region) << c.what;
    }
}
