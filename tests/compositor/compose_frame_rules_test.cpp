// The frame step's pure decisions: crops between keyframes, quarter turns, the transition
// parameters of each kind, opacities, and the composite key that decides whether to draw again.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compositor/compose_frame_rules.h"

namespace orvelle::runner {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// NaN is unequal even to itself, so the tests feed it in and compare the value that replaces it.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Goes from the full frame at 0 to the lower right quarter at 1 s. The interpolation under test
// sits on the second keyframe and the first is fixed to "smooth", so reading the mode from the
// wrong end of the span fails the hold cases. The lock is on the first keyframe, the one it holds.
PlanFlatViewport twoKeyframes(const std::string& interpolation, bool lockAfter) {
    PlanFlatViewport viewport;
    viewport.keyframes.push_back(PlanFlatKeyframe{0, PlanRect{0.0, 0.0, 1.0, 1.0}, "smooth", lockAfter});
    viewport.keyframes.push_back(PlanFlatKeyframe{1'000'000, PlanRect{0.5, 0.5, 0.5, 0.5}, interpolation, false});
    return viewport;
}

TEST(ComposeFrameRules, CropsFollowTheKeyframeThatEndsTheSpan) {
    struct Case {
        const char* name;
        std::string interpolation;
        bool lockAfter;
        int64_t sourceUs;
        double x;  // of the crop; w = 1 - x
    };
    const Case cases[] = {
        {"linear middle", "linear", false, 500'000, 0.25},
        {"smooth middle", "smooth", false, 500'000, 0.25},
        {"smooth quarter", "smooth", false, 250'000, 0.5 * 0.15625},
        {"unknown text eases", "bounce", false, 250'000, 0.5 * 0.15625},
        {"hold keeps the first", "hold", false, 999'999, 0.0},
        {"hold reaches the second", "hold", false, 1'000'000, 0.5},
        {"lockAfter keeps the first", "linear", true, 999'999, 0.0},
        {"before the first", "linear", false, -5, 0.0},
        {"after the last", "linear", false, 7'000'000, 0.5},
    };
    for (const Case& c : cases) {
        // The eased cases expect smoothstep: at a quarter of the span 3 × 0.0625 - 2 × 0.015625 =
        // 0.15625, and x covers 0.5 of the width, which gives 0.078125. Linear and smooth agree at
        // the middle, so only the quarter tells easing apart.
        const PlanRect crop = FlatCropAt(twoKeyframes(c.interpolation, c.lockAfter), c.sourceUs);
        EXPECT_NEAR(crop.x, c.x, 1e-12) << c.name;
        EXPECT_NEAR(crop.w, 1.0 - c.x, 1e-12) << c.name;
    }

    // A layer without keyframes keeps its crop rect; one that is not finite is the full frame.
    PlanVideoLayer layer;
    layer.cropRect = PlanRect{0.1, 0.2, 0.3, 0.4};
    EXPECT_EQ(LayerCropAt(layer, 0), (PlanRect{0.1, 0.2, 0.3, 0.4}));
    layer.cropRect.w = kNan;
    EXPECT_EQ(LayerCropAt(layer, 0), PlanRect{});
    // The crop rect still holds its NaN width here, so the finite result at time 0 below has to
    // come from the keyframes.
    layer.flatViewport = twoKeyframes("linear", false);
    layer.flatViewport->keyframes[1].cropRect.x = kInfinity;
    // Past the last keyframe the second crop applies unmixed, and its infinite x turns the result
    // into the full frame.
    EXPECT_EQ(LayerCropAt(layer, 2'000'000), PlanRect{});
    EXPECT_EQ(LayerCropAt(layer, 0), (PlanRect{0.0, 0.0, 1.0, 1.0}));
}

TEST(ComposeFrameRules, OpacityAndQuarterTurns) {
    PlanVideoLayer layer;
    // With no opacity keyframes the layer is fully opaque.
    EXPECT_EQ(LayerOpacityAt(layer, 123), 1.0);
    layer.opacity = {{0, 1.0}, {1'000'000, 0.0}};
    EXPECT_DOUBLE_EQ(LayerOpacityAt(layer, 250'000), 0.75);
    // An opacity that is not finite counts as opaque, so a bad value leaves the layer visible.
    for (const double odd : {kNan, kInfinity, -kInfinity}) {
        layer.opacity = {{0, odd}};
        EXPECT_EQ(LayerOpacityAt(layer, 0), 1.0) << odd;
    }

    struct Turns {
        int32_t container;
        int32_t user;
        int32_t drawn;  // reduced as the composite reduces it
    };
    // The two angles are added before they are reduced to quarter turns: 90 + 270 is a whole turn
    // and gives 0, and -90 wraps to 3. A user angle of 45 is no quarter turn and adds nothing.
    const Turns turns[] = {{90, 270, 0}, {0, -90, 3}, {0, 45, 0}, {90, 0, 1}, {180, 180, 0}};
    for (const Turns& t : turns) {
        std::vector<DrawLayer> layers(1);
        layers[0].frame.width = 4;
        layers[0].frame.height = 2;
        layers[0].quarterTurns = LayerQuarterTurns(t.container, t.user);
        EXPECT_EQ(BuildCompositeUniforms(layers, 8, 8, {}).miscs[0][0], static_cast<float>(t.drawn))
            << t.container << " " << t.user;
    }
}

// A 360 picture is drawn no larger than the output shows it, and never smaller: a tall output
// shows it by its height, a crop enlarges what is left of it, and 1920 is the most.
TEST(ComposeFrameRules, SphericalPicturesAreDrawnAtTheSizeTheOutputShows) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        PlanRect crop;
        int32_t drawn;
    };
    const Case cases[] = {
        {"the studio's preview", 1280, 720, {}, 1280},
        {"a full-size output", 1920, 1080, {}, 1920},
        {"a portrait output shown by its height", 720, 1280, {}, 1920},
        {"a square output", 480, 480, {}, 854},
        {"half the picture cropped to", 640, 360, {0.25, 0.25, 0.5, 0.5}, 1280},
        {"a crop narrower than it is tall", 640, 360, {0.0, 0.0, 0.4, 1.0}, 1600},
        {"a crop beyond the largest", 1280, 720, {0.0, 0.0, 0.5, 0.5}, 1920},
        {"a crop of nothing", 1280, 720, {0.0, 0.0, 0.0, 0.0}, 1920},
        {"a crop larger than the picture", 640, 360, {0.0, 0.0, 2.0, 2.0}, 640},
        {"no output", 0, 0, {}, 2},
    };
    for (const Case& c : cases) {
        // The expected widths follow a 16:9 picture that has to cover the output: a height of 480
        // needs 853.33, taken up to 854. Cropping divides by the part that is left, so 640 / 0.4 =
        // 1600 for the narrow crop. 1280 / 0.5 = 2560 is cut to 1920, a crop of nothing also ends
        // at 1920, and no output still gives a width of 2.
        EXPECT_EQ(SphericalPictureWidth(c.width, c.height, c.crop), c.drawn) << c.name;
    }
}

// The span runs from 0 to 1 s, so a time in microseconds reads directly as progress: 250'000 is
// 0.25.
PlanTransition transitionOf(const std::string& kind, const std::string& direction, double softness) {
    PlanTransition transition;
    transition.kind = kind;
    transition.direction = direction;
    transition.softness = softness;
    transition.outgoingLayerId = "out";
    transition.incomingLayerId = "in";
    transition.startUs = 0;
    transition.endUs = 1'000'000;
    return transition;
}

TEST(ComposeFrameRules, TransitionsSetTheShaderParameters) {
    struct Case {
        const char* name;
        PlanTransition transition;
        std::vector<std::string> ids;
        int64_t t;
        TransitionState expected;
        double outOffsetX;
        double inOffsetX;
    };
    TransitionState wipe;
    wipe.mode = 1;
    wipe.edge = 0.5f;
    // The expected feather for a softness of 0.25.
    wipe.feather = 0.0625f;
    wipe.direction = 0;
    wipe.incomingIndex = 1;
    TransitionState hardWipeStart = wipe;
    // Softness 0 still gets a small feather. At progress 0 the edge lies one feather before the
    // picture, at -0.0005, so no part of the soft band shows yet.
    hardWipeStart.feather = 0.0005f;
    hardWipeStart.edge = -0.0005f;
    hardWipeStart.direction = 2;
    // Only the dip colour differs from the default state. Dip to black therefore expects the plain
    // default, the same as a time with no transition.
    TransitionState white;
    white.dipRed = white.dipGreen = white.dipBlue = 1.0f;
    TransitionState additive;
    additive.mode = 2;
    // The index follows the order of the drawn layers, and this case lists the incoming layer
    // first.
    additive.incomingIndex = 0;
    const Case cases[] = {
        {"wipe right, softness 0.25, p 0.5", transitionOf("wipe", "right", 0.25), {"out", "in"}, 500'000, wipe, 0, 0},
        {"hard wipe down at its start", transitionOf("wipe", "down", 0.0), {"out", "in"}, 0, hardWipeStart, 0, 0},
        {"wipe without its incoming layer", transitionOf("wipe", "right", 0.25), {"out"}, 500'000, {}, 0, 0},
        {"push left at 0.25", transitionOf("push", "left", 0.0), {"out", "in"}, 250'000, {}, -0.25, 0.75},
        {"dip to white", transitionOf("dipToWhite", "", 0.0), {"out", "in"}, 900'000, white, 0, 0},
        {"dip to black", transitionOf("dipToBlack", "", 0.0), {"out", "in"}, 900'000, {}, 0, 0},
        {"additive, incoming first", transitionOf("additiveDissolve", "", 0.0), {"in", "out"}, 100, additive, 0, 0},
        {"after the span", transitionOf("dipToWhite", "", 0.0), {"out", "in"}, 1'000'000, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompositionPlanModel plan;
        plan.transitions.push_back(c.transition);
        std::vector<DrawLayer> layers(c.ids.size());
        // The ids and the layers run in parallel, and push offsets are written into the layers. At
        // 0.25 of a push left the outgoing layer is at -0.25 and the incoming one at 0.75, one
        // full width apart. The end of the span is exclusive: at exactly 1'000'000 the default
        // state comes back.
        const TransitionState state = TransitionAt(plan, c.t, c.ids, layers);
        EXPECT_EQ(state.mode, c.expected.mode);
        EXPECT_FLOAT_EQ(state.edge, c.expected.edge);
        EXPECT_FLOAT_EQ(state.feather, c.expected.feather);
        EXPECT_EQ(state.direction, c.expected.direction);
        EXPECT_EQ(state.incomingIndex, c.expected.incomingIndex);
        EXPECT_EQ(state.dipRed, c.expected.dipRed);
        EXPECT_EQ(state.dipBlue, c.expected.dipBlue);
        // Looks the offset up by id because the cases list the layers in different orders. An id
        // that is not drawn gives 0.0, which is what the wipe without its incoming layer expects.
        const auto offsetOf = [&](const std::string& id) {
            for (std::size_t i = 0; i < c.ids.size(); ++i) {
                if (c.ids[i] == id) {
                    return layers[i].offsetX;
                }
            }
            return 0.0;
        };
        EXPECT_DOUBLE_EQ(offsetOf("out"), c.outOffsetX);
        EXPECT_DOUBLE_EQ(offsetOf("in"), c.inOffsetX);
    }
}

TEST(ComposeFrameRules, TheKeyNamesTexturesBySerialAndChangesWithEveryInput) {
    std::vector<DrawLayer> layers(1);
    layers[0].frame.texture = 7;
    layers[0].frame.serial = 41;
    layers[0].frame.ptsUs = 1000;
    const std::vector<std::string> ids{"a"};
    const std::string key = CompositeKey(layers, ids, {});
    // The key holds the time 1000 and the serial 41, but the texture name 7 appears nowhere in it.
    EXPECT_EQ(key, "a|1000|0|41|1|0|0,0,1,1|0,0;T|0|0|0|-1|0");

    // The same GL name given to another file's frame after a relink: a new serial, a new key.
    std::vector<DrawLayer> relinked = layers;
    relinked[0].frame.serial = 42;
    EXPECT_NE(CompositeKey(relinked, ids, {}), key);
    std::vector<DrawLayer> faded = layers;
    // The frame is the same one, so only the opacity can make this key differ.
    faded[0].opacity = 0.5;
    EXPECT_NE(CompositeKey(faded, ids, {}), key);
    TransitionState white;
    white.dipRed = 1.0f;
    EXPECT_NE(CompositeKey(layers, ids, white), key);
    // An empty composition still gets a key other than the text "gap", so the two cannot be
    // mistaken for each other.
    EXPECT_NE(CompositeKey({}, {}, {}), "gap");
}

}  // namespace
}  // namespace orvelle::runner
