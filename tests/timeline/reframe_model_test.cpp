/*
 * Checks how a clip's reframing is read, stored and evaluated, for flat clips (a crop rectangle
 * and a roll) and for 360 clips (a viewport of angles). Rectangles are fractions of the source
 * frame, from 0 to 1, and are clamped to it on reading. Keyframes may be stored in any order; they
 * are put in time order when a clip is evaluated or its keyframes are listed. Lists and 360
 * keyframes are shared objects, so some checks compare identity, while the flat types compare by
 * value.
 */
#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/json_write.h"
#include "timeline/model/clip_reframe.h"
#include "timeline/model/crop_geometry.h"

using namespace orvelle;

namespace {

// Compares with a tolerance of a few units in the last place, since the expected fractions come
// out of floating-point arithmetic.
void expectRect(const NormalizedRect& rect, double left, double top, double width, double height) {
    EXPECT_DOUBLE_EQ(rect.left, left);
    EXPECT_DOUBLE_EQ(rect.top, top);
    EXPECT_DOUBLE_EQ(rect.width, width);
    EXPECT_DOUBLE_EQ(rect.height, height);
}

FlatReframeKeyframe flatKeyframe(double timeMs, NormalizedRect rect, double rollDeg = 0.0,
                                 std::string interpolation = "smooth", bool lockAfter = false) {
    return {timeMs, {rect, rollDeg}, std::move(interpolation), lockAfter};
}

}  // namespace

TEST(ReframeModel, NormalizedRectReadingClampsAndFallsBack) {
    struct Case {
        const char* json;
        double left, top, width, height;
    };
    // The size is clamped first, to between 0.001 and 1, and then the position to what is left: x
    // 0.9 with w 0.5 becomes 1 - 0.5 = 0.5. The text "0.7" is not a number, so the reader goes on
    // to the long key, left.
    const Case cases[] = {
        {R"({"x": 0.9, "y": 0, "w": 0.5, "h": 1})", 0.5, 0, 0.5, 1},
        {R"({"left": 0.25, "top": 0.1, "width": 0.5, "height": 0.5})", 0.25, 0.1, 0.5, 0.5},
        {R"({"x": 0.25, "y": 0.1, "w": 0.5, "h": 0.5})", 0.25, 0.1, 0.5, 0.5},
        {R"({"x": "0.7", "left": 0.2, "w": 0, "h": 9})", 0.2, 0, 0.001, 1},
        {R"({"x": -3, "y": 4, "w": 0.2, "h": 0.2})", 0, 0.8, 0.2, 0.2},
        {R"({})", 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        expectRect(readNormalizedRect(Json::parse(c.json)), c.left, c.top, c.width, c.height);
    }
    // An unknown mode and a rectangle that is not an object each fall back to the default without
    // an error.
    const auto framing = ClipFraming::fromJson(Json::parse(R"({"mode": "stretch", "cropRect": [1, 2]})"));
    EXPECT_EQ(framing, ClipFraming{});
    EXPECT_EQ(ClipFraming::fromJson(Json::parse(R"({"mode": "fit"})")).mode, ClipFrameMode::fit);
}

TEST(ReframeModel, FlatAndSphericalReadersDifferOnTextNumbers) {
    const Json stored = Json::parse(R"({"sourceTimeMs": "1500", "viewport": {"yawDeg": " 45 "}})");
    // The flat reader takes a number written as text for a missing one and gives 0; the spherical
    // reader parses it, surrounding spaces included.
    EXPECT_EQ(FlatReframeKeyframe::fromJson(stored).sourceTimeMs, 0.0);
    const auto spherical = ReframeKeyframe::fromJson(stored);
    EXPECT_EQ(spherical->sourceTimeMs, 1500.0);
    EXPECT_EQ(spherical->viewport.yawDeg, 45.0);

    // A wrongly typed text field is an error in both readers, unlike a wrongly typed number or
    // flag.
    EXPECT_THROW(ReframeKeyframe::fromJson(Json::parse(R"({"interpolation": 3})")), StrictReadError);
    EXPECT_THROW(FlatReframeKeyframe::fromJson(Json::parse(R"({"interpolation": false})")), StrictReadError);
    EXPECT_THROW(Insta360ClipSettings::fromJson(Json::parse(R"({"defaultViewport": {"fovPresetId": 1}})")),
                 StrictReadError);
    // Lenient flags: only a JSON boolean of the other value moves a flag off its default.
    const auto flags = Insta360ClipSettings::fromJson(
        Json::parse(R"({"enabled": 0, "flowState": false, "horizonLock": "true", "directionLock": true})"));
    EXPECT_TRUE(flags->enabled);
    EXPECT_FALSE(flags->flowState);
    EXPECT_FALSE(flags->horizonLock);
    EXPECT_TRUE(flags->directionLock);
}

TEST(ReframeModel, JsonLeavesDefaultsOut) {
    // The default viewport and its four angles are written even at their defaults; the preset id
    // appears only once it is set.
    EXPECT_EQ(dumpJson(Insta360ClipSettings::defaults()->toJson()),
              R"({"defaultViewport":{"yawDeg":0.0,"pitchDeg":0.0,"rollDeg":0.0,"fovDeg":90.0}})");
    SphericalViewport narrow;
    narrow.fovPresetId = "narrow";
    EXPECT_EQ(dumpJson(narrow.toJson()),
              R"({"yawDeg":0.0,"pitchDeg":0.0,"rollDeg":0.0,"fovDeg":90.0,"fovPresetId":"narrow"})");
    EXPECT_EQ(dumpJson(FlatClipReframeSettings{}.toJson()), "{}");

    // The exact text must come back, which fixes the key order and the trailing .0 of whole
    // numbers. The keyframes stand at 900 and then 100, so reading must not sort them.
    const char* full =
        R"({"enabled":false,"flowState":false,"horizonLock":true,"directionLock":true,)"
        R"("defaultViewport":{"yawDeg":-12.5,"pitchDeg":3.0,"rollDeg":1.0,"fovDeg":110.0,"fovPresetId":"globe","distortion":0.25},)"
        R"("keyframes":[{"sourceTimeMs":900.0,"viewport":{"yawDeg":1.0,"pitchDeg":2.0,"rollDeg":3.0,"fovDeg":4.0},)"
        R"("interpolation":"hold","lockAfter":true},{"sourceTimeMs":100.0,"viewport":{"yawDeg":0.0,"pitchDeg":0.0,"rollDeg":0.0,"fovDeg":90.0}}]})";
    EXPECT_EQ(dumpJson(Insta360ClipSettings::fromJson(Json::parse(full))->toJson()), full);
    // A flat viewport leaves out a roll of 0, as the second keyframe shows, where a spherical one
    // writes it.
    const char* flat =
        R"({"enabled":false,"keyframes":[{"sourceTimeMs":10.0,"viewport":{"cropRect":{"x":0.1,"y":0.2,"w":0.3,"h":0.4},)"
        R"("rollDeg":-5.0},"interpolation":"linear","lockAfter":true},{"sourceTimeMs":0.0,"viewport":{"cropRect":{"x":0.0,"y":0.0,"w":1.0,"h":1.0}}}]})";
    EXPECT_EQ(dumpJson(FlatClipReframeSettings::fromJson(Json::parse(flat)).toJson()), flat);
}

TEST(ReframeModel, CropGeometry) {
    // The wanted aspect comes first, the source's second. A 16:9 crop of a 4:3 source keeps the
    // full width and takes (4/3) / (16/9) = 0.75 of the height, leaving 0.125 above and below.
    expectRect(centeredCropRect(16.0 / 9.0, 4.0 / 3.0), 0, 0.125, 1, 0.75);
    expectRect(centeredCropRect(9.0 / 16.0, 16.0 / 9.0), 0.341796875, 0, 0.31640625, 1);
    expectRect(centeredCropRect(0.0, 2.0), 0, 0, 1, 1);
    expectRect(centeredCropRect(1.5, 1.5), 0, 0, 1, 1);

    const NormalizedRect quarter{0.5, 0.5, 0.5, 0.5};
    expectRect(fitCropRectToAspect(quarter, 16.0 / 9.0, 16.0 / 9.0), 0.5, 0.5, 0.5, 0.5);
    // In fractions of a 16:9 frame, a 9:16 crop is 81/256 = 0.31640625 as wide as it is high. A
    // width of 0.5 would need a height of about 1.58, so the height stops at 1, which forces the
    // top to 0; the left edge stays.
    expectRect(fitCropRectToAspect(quarter, 9.0 / 16.0, 16.0 / 9.0), 0.5, 0, 0.31640625, 1);
    // An aspect that is negative or not a number gives the whole frame, not the rectangle passed
    // in.
    expectRect(fitCropRectToAspect(quarter, -1.0, 1.0), 0, 0, 1, 1);
    expectRect(fitCropRectToAspect(quarter, std::nan(""), 1.0), 0, 0, 1, 1);

    // Keeping the full frame's area would need a height of 4/3, so the height is held at 1 and the
    // width becomes 9/16 = 0.5625.
    expectRect(conformCropRectToAspect(NormalizedRect::full(), 1.0, 16.0 / 9.0), 0.21875, 0, 0.5625, 1);
    // Centre and area kept when they fit: a 0.4 x 0.4 square at the centre becomes 0.8 x 0.2.
    expectRect(conformCropRectToAspect({0.3, 0.3, 0.4, 0.4}, 4.0, 1.0), 0.1, 0.4, 0.8, 0.2);
}

TEST(ReframeModel, FlatCropAtATime) {
    const NormalizedRect from{0, 0, 1, 1};
    const NormalizedRect to{0.4, 0.2, 0.4, 0.6};
    const auto at250 = [&](std::string interpolation, bool lockFirst) {
        FlatClipReframeSettings settings;
        // The later keyframe is listed first on purpose. Its interpolation governs the stretch
        // leading up to it, while the lock belongs to the keyframe the stretch starts from.
        settings.keyframes = {flatKeyframe(1000, to, 20, std::move(interpolation)),
                              flatKeyframe(0, from, 0, "smooth", lockFirst)};
        return flatReframeViewportAt(ClipFraming{}, settings, 250);
    };
    const auto linear = at250("linear", false);
    // 250 of 1000 ms is a quarter of the way: left 0.4 * 0.25 = 0.1, width 1 - 0.6 * 0.25 = 0.85.
    expectRect(linear.cropRect, 0.1, 0.05, 0.85, 0.9);
    EXPECT_DOUBLE_EQ(linear.rollDeg, 5.0);
    const auto smooth = at250("smooth", false);
    // Smooth eases the quarter by t * t * (3 - 2t): 0.0625 * 2.5 = 0.15625.
    EXPECT_DOUBLE_EQ(smooth.cropRect.left, 0.4 * 0.15625);
    EXPECT_DOUBLE_EQ(smooth.rollDeg, 20 * 0.15625);
    EXPECT_EQ(at250("linear", true).cropRect, from);

    FlatClipReframeSettings locked;
    locked.keyframes = {flatKeyframe(0, from, 0, "smooth", true), flatKeyframe(1000, to, 0, "linear")};
    // A lock holds the first crop up to the next keyframe's own time, then jumps. Times outside
    // the keyframes take the nearest end.
    EXPECT_EQ(flatReframeViewportAt(ClipFraming{}, locked, 999).cropRect, from);
    EXPECT_EQ(flatReframeViewportAt(ClipFraming{}, locked, 1000).cropRect, to);
    EXPECT_EQ(flatReframeViewportAt(ClipFraming{}, locked, -50).cropRect, from);
    EXPECT_EQ(flatReframeViewportAt(ClipFraming{}, locked, 5000).cropRect, to);

    const ClipFraming stored{ClipFrameMode::fit, {0.5, 0.5, 0.5, 0.5}};
    // Without settings or without keyframes the stored rectangle is used, with no roll.
    EXPECT_EQ(flatReframeViewportAt(stored, std::nullopt, 10), (FlatReframeViewport{stored.cropRect, 0.0}));
    EXPECT_EQ(flatReframeViewportAt(stored, FlatClipReframeSettings{}, 10).cropRect, stored.cropRect);
}

TEST(ReframeModel, FramingOfAFlatClipAtATime) {
    VideoClip clip;
    clip.framing = {ClipFrameMode::fit, {0.5, 0.5, 0.5, 0.5}};
    // With no flat reframe the framing comes back untouched, fit mode included, whatever the
    // aspects.
    EXPECT_EQ(framingAt(clip, 100, 1.0, 1.0), clip.framing);

    // A disabled flat reframe with keyframes: the stored rectangle, fitted to the canvas, in crop mode.
    clip.flatReframe = FlatClipReframeSettings{false, {flatKeyframe(0, {0, 0, 0.2, 0.2})}};
    const auto disabled = framingAt(clip, 100, 9.0 / 16.0, 16.0 / 9.0);
    EXPECT_EQ(disabled.mode, ClipFrameMode::crop);
    expectRect(disabled.cropRect, 0.5, 0, 0.31640625, 1);

    clip.flatReframe = FlatClipReframeSettings{true, {flatKeyframe(0, {0.1, 0.1, 0.2, 0.2}, 45)}};
    const auto enabled = framingAt(clip, 100, 16.0 / 9.0, 16.0 / 9.0);
    // The keyframe's rectangle already has the canvas's shape, because canvas and source aspects
    // are equal, so fitting leaves it alone.
    expectRect(enabled.cropRect, 0.1, 0.1, 0.2, 0.2);
}

TEST(ReframeModel, KeyframeOrderAndClipKeyframes) {
    // The yaw serves as a tag that tells keyframes with the same time apart.
    const auto at = [](double timeMs, double yawDeg) {
        SphericalViewport viewport;
        viewport.yawDeg = yawDeg;
        return std::make_shared<const ReframeKeyframe>(ReframeKeyframe{timeMs, viewport});
    };
    const auto sorted = makeSharedList<ReframeKeyframe::Ptr>({at(0, 1), at(10, 2), at(10, 3)});
    // A list already in order is handed back itself, not copied; equal times count as in order.
    EXPECT_EQ(sortedReframeKeyframes(sorted), sorted);
    const auto unordered = makeSharedList<ReframeKeyframe::Ptr>({at(20, 1), at(10, 2), at(10, 3), at(0, 4)});
    const auto ordered = sortedReframeKeyframes(unordered);
    ASSERT_NE(ordered, unordered);
    // Sorting must work on a copy, since the list may be shared.
    EXPECT_EQ((*unordered)[0]->sourceTimeMs, 20.0);
    std::vector<double> yaws;
    for (const auto& keyframe : *ordered) {
        yaws.push_back(keyframe->viewport.yawDeg);
    }
    // The sort is stable: the two keyframes at 10 keep their order, 2 before 3.
    EXPECT_EQ(yaws, (std::vector<double>{4, 2, 3, 1}));

    VideoClip clip;
    EXPECT_TRUE(reframeKeyframesForClip(clip)->empty());
    clip.flatReframe = FlatClipReframeSettings{
        true, {flatKeyframe(500, {0.2, 0.2, 0.5, 0.5}, 0, "hold", true), flatKeyframe(100, {0, 0, 1, 1})}};
    const auto fromFlat = reframeKeyframesForClip(clip);
    ASSERT_EQ(fromFlat->size(), 2u);
    EXPECT_EQ((*fromFlat)[0]->sourceTimeMs, 100.0);
    EXPECT_EQ((*fromFlat)[1]->interpolation, "hold");
    EXPECT_TRUE((*fromFlat)[1]->lockAfter);
    // Flat keyframes pass on their time, interpolation and lock, but the crop has no counterpart
    // in angles, so the viewport stays at its default.
    EXPECT_EQ((*fromFlat)[1]->viewport, SphericalViewport{});

    // Enabled 360 settings win, and their list comes back itself when already in order.
    clip.insta360 = Insta360ClipSettings::defaults()->copyWith({.keyframes = sorted});
    EXPECT_EQ(reframeKeyframesForClip(clip), sorted);
    auto disabled = std::make_shared<Insta360ClipSettings>(*clip.insta360);
    disabled->enabled = false;
    clip.insta360 = disabled;
    // With the 360 settings disabled the flat keyframes return: two of them, where the 360 list
    // has three.
    EXPECT_EQ(reframeKeyframesForClip(clip)->size(), 2u);
}

TEST(ReframeModel, ValueEqualityAndCopies) {
    const FlatReframeKeyframe a = flatKeyframe(5, {0.1, 0.1, 0.5, 0.5}, 3);
    FlatReframeKeyframe b = a;
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or lookups in hashed containers would miss.
    EXPECT_EQ(valueHash(a), valueHash(b));
    b = b.copyWith({.lockAfter = true});
    EXPECT_NE(a, b);
    EXPECT_EQ(b.interpolation, "smooth");
    const FlatClipReframeSettings settings{true, {a}};
    EXPECT_EQ(valueHash(settings), valueHash(FlatClipReframeSettings{true, {a}}));
    // The keyframe list counts in full, so repeating the same keyframe makes the settings differ.
    EXPECT_NE(settings, settings.withKeyframes({a, a}));
    // Setting a rectangle switches to crop mode unless the caller names another.
    EXPECT_EQ(ClipFraming{}.withCropRect({0, 0, 0.5, 0.5}).mode, ClipFrameMode::crop);
    EXPECT_EQ(ClipFraming{}.withCropRect({0, 0, 0.5, 0.5}, ClipFrameMode::fit).mode, ClipFrameMode::fit);

    // 360 keyframes have no value equality: a copy is another keyframe.
    const auto keyframe = std::make_shared<const ReframeKeyframe>(ReframeKeyframe{0, {}, "linear"});
    const auto copy = keyframe->copyWith({.sourceTimeMs = 7});
    EXPECT_NE(copy, keyframe);
    EXPECT_EQ(copy->interpolation, "linear");
    EXPECT_EQ(copy->sourceTimeMs, 7.0);
}
