/*
 * Pins the arithmetic that turns an overlay's placement, held as fractions of the picture, into
 * card pixels, and pointer travel in pixels back into fractions. The functions are tried on an 800
 * × 450 picture, so 80 px across and 45 px down are both 0.1. Resizing and moving share two rules:
 * a card may hang out by a quarter of its size, and a delta that is not finite changes nothing.
 * The last test hands such fractions to the project state and checks that they are stored without
 * a notice, a save or an undo step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "workspace/model/overlay_card_geometry.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

using Handle = OverlayResizeHandle;

// The tolerance takes up the rounding in sums such as 0.4 + 0.1. `what` names the table row,
// because a failure is reported at these lines and not at the caller's.
void expectGeometryNear(const OverlayPlacementGeometry& actual, const OverlayPlacementGeometry& expected,
                        const char* what) {
    EXPECT_NEAR(actual.offset.x(), expected.offset.x(), 1e-9) << what;
    EXPECT_NEAR(actual.offset.y(), expected.offset.y(), 1e-9) << what;
    EXPECT_NEAR(actual.size.width(), expected.size.width(), 1e-9) << what;
    EXPECT_NEAR(actual.size.height(), expected.size.height(), 1e-9) << what;
}

}  // namespace

// The expected positions include a margin of 32 px on the left and the top: 0.1 × 800 gives 80 and
// so 112, 0.2 × 450 gives 90 and so 122. The innermost braces hold what hangs out on the left,
// top, right and bottom. In the last row the right edge is at 720 + 160 = 880, 80 px past the
// picture, and the bottom edge at 427.5 + 90 = 517.5, 67.5 px past it.
TEST(OverlayCardGeometry, LayoutSquaresAndClipsTheOverhang) {
    const struct {
        const char* what;
        const char* id;
        OverlayPlacementGeometry geometry;
        OverlayCardLayout expected;
    } rows[] = {
        {"inside", "speedometer", {{0.1, 0.2}, {0.25, 0.5}}, {112, 122, 200, 225, {}}},
        // A square dial takes its larger pixel side on both.
        {"square", "airspeed", {{0.5, 0.5}, {0.2, 0.2}}, {432, 257, 160, 160, {}}},
        // Hanging out on the left and the top by part of the card.
        {"left and top overhang", "speedometer", {{-0.05, -0.1}, {0.2, 0.4}}, {-8, -13, 160, 180, {40, 45, 0, 0}}},
        // Right and bottom.
        {"right and bottom overhang",
         "speedometer",
         {{0.9, 0.95}, {0.2, 0.2}},
         {752, 459.5, 160, 90, {0, 0, 80, 67.5}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(overlayCardLayout(row.id, row.geometry, 800, 450), row.expected) << row.what;
    }
}

TEST(OverlayCardGeometry, MinimumSizesByKindAndColumn) {
    const struct {
        const char* id;
        QSizeF timeline;
        QSizeF studio;
    } rows[] = {
        {"fourByFourPitch", {0.1, 0.1}, {0.14, 0.14}},   {"fourByFourRoll", {0.1, 0.1}, {0.14, 0.14}},
        {"attitude", {0.1, 0.1}, {0.16, 0.16}},          {"dirtbikeCompass", {0.12, 0.08}, {0.22, 0.11}},
        {"dirtbikeTrip", {0.12, 0.08}, {0.2, 0.09}},     {"dirtbikeEndurance", {0.12, 0.08}, {0.24, 0.1}},
        {"snowDescentRail", {0.12, 0.08}, {0.12, 0.34}}, {"snowDescentRate", {0.12, 0.08}, {0.16, 0.3}},
        {"snowSlopeAngle", {0.12, 0.08}, {0.16, 0.16}},  {"fighterHud", {0.12, 0.08}, {0.34, 0.24}},
        {"speedometer", {0.12, 0.08}, {0.12, 0.1}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(overlayResizeMinimumSize(row.id, true), row.timeline) << row.id;
        EXPECT_EQ(overlayResizeMinimumSize(row.id, false), row.studio) << row.id;
    }
}

// In the cap row 4000 / 800 would add 5 to the width, which stops at 1.25. A quarter of that is
// 0.3125, so the offset can be at most 1 + 0.3125 − 1.25 = 0.0625, and 0.4 is pulled in to it. In
// the square row the width grows from 0.2 to 0.3 and the height follows, while the top-right
// corner (0.6, 0.4) stays.
TEST(OverlayCardGeometry, ResizeKeepsTheOppositeCornerWithinTheLimits) {
    const OverlayPlacementGeometry base{{0.4, 0.4}, {0.2, 0.2}};
    const struct {
        const char* what;
        const char* id;
        bool timeline;
        Handle handle;
        QPointF delta;
        OverlayPlacementGeometry expected;
    } rows[] = {
        // topLeft grows up and left; the bottom-right corner (0.6, 0.6) stays.
        {"topLeft grows", "speedometer", true, Handle::topLeft, {-80, -45}, {{0.3, 0.3}, {0.3, 0.3}}},
        {"bottomRight grows", "speedometer", true, Handle::bottomRight, {80, 45}, {{0.4, 0.4}, {0.3, 0.3}}},
        // Shrunk past the minimum: the studio fighter HUD keeps 0.34 × 0.24, anchored at the
        // bottom right for topLeft.
        {"studio fighterHud minimum",
         "fighterHud",
         false,
         Handle::topLeft,
         {400, 400},
         {{0.6 - 0.34, 0.6 - 0.24}, {0.34, 0.24}}},
        {"timeline fighterHud minimum",
         "fighterHud",
         true,
         Handle::bottomRight,
         {-400, -400},
         {{0.4, 0.4}, {0.12, 0.08}}},
        // The 1.25 cap, and the overhang allowed is a quarter of the size: the offset moves in.
        {"cap", "speedometer", true, Handle::bottomRight, {4000, 4000}, {{0.0625, 0.0625}, {1.25, 1.25}}},
        // A square gauge stays square: the larger side wins.
        {"square", "heading", true, Handle::bottomLeft, {-80, 0}, {{0.3, 0.4}, {0.3, 0.3}}},
        // Not finite: nothing changes.
        {"not finite", "speedometer", true, Handle::topLeft, {std::numeric_limits<double>::quiet_NaN(), 0}, base},
    };
    for (const auto& row : rows) {
        expectGeometryNear(resizeOverlayGeometry(row.id, row.timeline, base, row.handle, row.delta, 800, 450),
                           row.expected, row.what);
    }
    // A width of 0 gives no scale for turning pixels into fractions, so the base comes back as it
    // was.
    expectGeometryNear(resizeOverlayGeometry("speedometer", true, base, Handle::topLeft, {10, 10}, 0, 450), base,
                       "no picture");
}

// An empty result tells the caller that there is nothing to commit.
TEST(OverlayCardGeometry, AMoveEndsClampedOrNotAtAll) {
    const OverlayPlacementGeometry base{{0.4, 0.4}, {0.2, 0.2}};
    EXPECT_FALSE(movedOverlayGeometry(base, {0, 0}, 800, 450));
    EXPECT_FALSE(movedOverlayGeometry(base, {std::numeric_limits<double>::infinity(), 0}, 800, 450));
    const std::optional<OverlayPlacementGeometry> moved = movedOverlayGeometry(base, {80, -45}, 800, 450);
    ASSERT_TRUE(moved);
    expectGeometryNear(*moved, {{0.5, 0.3}, {0.2, 0.2}}, "moved");
    // Far off to the left: at most a quarter of the width hangs out.
    expectGeometryNear(*movedOverlayGeometry(base, {-4000, 0}, 800, 450), {{-0.05, 0.4}, {0.2, 0.2}}, "clamped");
}

TEST(OverlayCardGeometry, ClipGeometryIsReplacedQuietly) {
    ProjectState state(nullptr);
    Project project;
    project.timeline = timelineOf({}, {overlayClip("O", 0, 0, 5000)});
    state.loadProject(project);
    int notices = 0;
    // Connected after the load, so that a notice sent by the load is not counted.
    QObject::connect(&state, &ProjectState::changed, [&] { ++notices; });
    const int64_t revision = state.saveRevision();
    const std::size_t undo = state.undoStack().size();
    state.updateOverlayClipGeometry("O", {0.3, 0.2}, OverlaySize{0.4, 0.25});
    // Used only until the next update. The later checks read the clip from the timeline again, so
    // they hold whether an update swaps the object or changes it.
    const OverlayClip& clip = *state.timeline()->overlayClips->front();
    EXPECT_EQ(clip.offset, (OverlayOffset{0.3, 0.2}));
    EXPECT_EQ(clip.size, (OverlaySize{0.4, 0.25}));
    // With no size given, the clip keeps the one it has.
    state.updateOverlayClipGeometry("O", {0.1, 0.1});
    EXPECT_EQ(state.timeline()->overlayClips->front()->size, (OverlaySize{0.4, 0.25}));
    state.updateOverlayClipGeometry("O", {std::nan(""), 0.1});
    state.updateOverlayClipGeometry("missing", {0.5, 0.5});
    EXPECT_EQ(state.timeline()->overlayClips->front()->offset, (OverlayOffset{0.1, 0.1}));
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(state.saveRevision(), revision);
    EXPECT_EQ(state.undoStack().size(), undo);
}
