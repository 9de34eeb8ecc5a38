/*
 * Checks keyframe navigation and editing for reframed clips, both flat and 360. Keyframes are
 * stored in source time while the playhead runs in timeline time, so each operation has to convert
 * between the two for the clip it is given. The fixture places the 360 clip so that the two times
 * differ by 8,000 ms, which exposes a missed conversion. The tests set the playhead, call the
 * operation by clip id, then read back the keyframes, the selected keyframe or the playhead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline/model/clip_reframe.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Leaves the other fields at their defaults, so views made here differ only in yaw.
SphericalViewport viewYawed(double yawDeg) {
    SphericalViewport view;
    view.yawDeg = yawDeg;
    return view;
}

// The left edge is the only part of the crop that varies, which keeps keyframes at different times
// distinct.
FlatReframeKeyframe flatKeyframeAt(double timeMs, double left) {
    return FlatReframeKeyframe{timeMs, FlatReframeViewport{NormalizedRect{left, 0.2, 0.5, 0.5}, 0.0}, "linear", false};
}

// On the main track: a flat clip "f" on timeline [0, 10000) from source 0, then a 360 clip "c" on
// timeline [10000, 20000) from source 2000. So source time s of "c" plays at timeline s + 8000.
class ReframeControlOperations : public ::testing::Test {
protected:
    // The yaw of a 360 keyframe is its time divided by 100, so 3,000 ms means 30 degrees. An
    // interpolated view can then be worked out from the source time alone.
    void load(const std::vector<double>& sphereKeyframesMs,
              const std::vector<FlatReframeKeyframe>& flatKeyframes = {}) {
        // The builder's asset is copied so that the spherical info can be attached, which the flat
        // asset does not get.
        auto sphere = std::make_shared<MediaAsset>(*mediaAsset("sphere", 5760, 2880));
        sphere->spherical = SphericalAssetInfo{};
        auto sphereClip = std::make_shared<VideoClip>(*videoClip("c", 10000, 10000, 0, 2000, "sphere"));
        // With no times given, the clip has no reframe settings at all, which is the static case
        // the preset test starts from.
        if (!sphereKeyframesMs.empty()) {
            auto settings = std::make_shared<Insta360ClipSettings>();
            std::vector<ReframeKeyframe::Ptr> keyframes;
            for (const double timeMs : sphereKeyframesMs) {
                keyframes.push_back(std::make_shared<const ReframeKeyframe>(
                    ReframeKeyframe{timeMs, viewYawed(timeMs / 100), "linear", false}));
            }
            settings->keyframes = makeSharedList(keyframes);
            sphereClip->insta360 = settings;
        }
        auto flatClip = std::make_shared<VideoClip>(*videoClip("f", 0, 10000, 0, 0, "flat"));
        flatClip->framing.mode = ClipFrameMode::crop;
        // The flat clip is treated likewise: without keyframes its reframe settings stay unset.
        if (!flatKeyframes.empty()) {
            flatClip->flatReframe = FlatClipReframeSettings{}.withKeyframes(flatKeyframes);
        }
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({sphere, mediaAsset("flat", 1920, 1080)});
        project.timeline = timelineOf({flatClip, sphereClip});
        state.loadProject(project);
    }

    // Returns the times in stored order, so comparing the result checks the sorting as well. The
    // clip must already have settings, because they are dereferenced without a test.
    std::vector<double> sphereKeyframeTimes() const {
        std::vector<double> times;
        const auto& settings = state.videoClipById("c")->insta360;
        for (const auto& keyframe : *settings->keyframes) {
            times.push_back(keyframe->sourceTimeMs);
        }
        return times;
    }

    ProjectState state{nullptr};
};

}  // namespace

// A keyframe less than a millisecond away counts as the one the playhead is on. Without that rule,
// rounding in the playhead time could make a jump land on the same keyframe again.
TEST_F(ReframeControlOperations, JumpsSkipKeyframesWithinAMillisecondOfThePlayhead) {
    load({3000, 5000, 7000, std::nan("")});  // a time that is not a number is never a target
    struct Case {
        double playheadMs;
        KeyframeJump jump;
        std::optional<double> targetSourceMs;
    };
    // Subtract 8,000 to get the source time: 13,000.5 is 5,000.5, so going back skips 5,000 and
    // finds 3,000, while 13,002 is far enough past to stop at 5,000. The last row gives -6,000,
    // and the first keyframe is next.
    const Case cases[] = {
        {13000.5, KeyframeJump::previous, 3000},  // 0.5 ms after 5000: that one is where we are
        {12999.5, KeyframeJump::next, 7000},      // 0.5 ms before 5000
        {13002, KeyframeJump::previous, 5000},
        {13000, KeyframeJump::next, 7000},
        {11000.5, KeyframeJump::previous, std::nullopt},  // nothing before the first
        {15000.9, KeyframeJump::next, std::nullopt},
        {2000, KeyframeJump::next, 3000},  // playhead before the clip: its source time is before every keyframe
    };
    for (const Case& c : cases) {
        state.setPlayheadMs(c.playheadMs);
        const bool jumped = state.jumpToReframeKeyframe("c", c.jump);
        ASSERT_EQ(jumped, c.targetSourceMs.has_value()) << c.playheadMs;
        if (c.targetSourceMs) {
            EXPECT_EQ(state.selectedKeyframeSourceMs(), *c.targetSourceMs) << c.playheadMs;
            EXPECT_DOUBLE_EQ(state.playheadMs(), *c.targetSourceMs + 8000) << "the playhead moves onto it";
        } else {
            // A jump without a target must not move the playhead.
            EXPECT_DOUBLE_EQ(state.playheadMs(), c.playheadMs);
        }
    }
    EXPECT_FALSE(state.jumpToReframeKeyframe("gone", KeyframeJump::next));
}

TEST_F(ReframeControlOperations, JumpsStepThroughFlatKeyframes) {
    // Given in reverse order of time, so the jumps cannot depend on the order of the input. This
    // clip starts at 0 in both source and timeline, so its keyframe times can be used directly as
    // playhead times.
    load({}, {flatKeyframeAt(4000, 0.1), flatKeyframeAt(1000, 0.2)});
    state.setPlayheadMs(2500);
    ASSERT_TRUE(state.jumpToReframeKeyframe("f", KeyframeJump::next));
    EXPECT_DOUBLE_EQ(state.playheadMs(), 4000);
    ASSERT_TRUE(state.jumpToReframeKeyframe("f", KeyframeJump::previous));
    EXPECT_DOUBLE_EQ(state.playheadMs(), 1000);
    EXPECT_FALSE(state.jumpToReframeKeyframe("f", KeyframeJump::previous));
}

// The highlighted keyframe is normally the last one reached, but one up to 40 ms ahead also
// counts, and a selected one within 80 ms of the playhead comes first.
TEST_F(ReframeControlOperations, HighlightedFlatKeyframeFollowsThePlayheadAndANearbySelection) {
    struct Case {
        const char* what;
        double playheadMs;
        std::optional<double> selectedMs;
        double expectedMs;
    };
    // The selection cases last: loading a project keeps the remembered keyframe selection.
    const Case cases[] = {
        {"between two, the earlier", 2000, std::nullopt, 1050},
        {"the later within 40 ms ahead", 2965, std::nullopt, 3000},
        {"without a selection, the last one reached", 1070, std::nullopt, 1050},
        {"playhead past the clip: its in-point", 12000, std::nullopt, 1000},
        {"a far selection does not count", 2000, 3000, 1050},
        {"a selection within 80 ms wins over a later keyframe", 1070, 1000, 1000},
    };
    // With keyframes at 1,000, 1,050 and 3,000, a playhead at 2,965 is 35 ms short of the last and
    // takes it. At 1,070 the last one reached is 1,050, but a selected 1,000 is only 70 ms away
    // and wins. At 12,000 the in-point 0 is used, which lies before all of them, so the first is
    // given.
    for (const Case& c : cases) {
        load({}, {flatKeyframeAt(3000, 0.1), flatKeyframeAt(1000, 0.2), flatKeyframeAt(1050, 0.3)});
        if (c.selectedMs) {
            // Selects without moving the playhead, which is then set separately, so the distance
            // between the two is under the test's control.
            state.selectReframeKeyframe("f", *c.selectedMs, KeyframeSeek::stay);
        }
        state.setPlayheadMs(c.playheadMs);
        const auto keyframe = state.flatReframeKeyframeAtPlayhead(*state.videoClipById("f"));
        ASSERT_TRUE(keyframe) << c.what;
        EXPECT_EQ(keyframe->sourceTimeMs, c.expectedMs) << c.what;
    }

    load({}, {flatKeyframeAt(1000, 0.1), flatKeyframeAt(std::nan(""), 0.2)});
    state.setPlayheadMs(9000);
    EXPECT_EQ(state.flatReframeKeyframeAtPlayhead(*state.videoClipById("f"))->sourceTimeMs, 1000)
        << "a keyframe whose time is not a number is never the one reached";

    // The keyframe at 6,000 is far ahead of the playhead and has not been reached, so this rests
    // on the fallback for a lone keyframe.
    load({}, {flatKeyframeAt(6000, 0.1)});
    state.setPlayheadMs(500);
    const auto only = state.flatReframeKeyframeAtPlayhead(*state.videoClipById("f"));
    ASSERT_TRUE(only) << "a single keyframe is always highlighted";
    EXPECT_EQ(only->sourceTimeMs, 6000);
    // A clip with no reframe settings gives null, which callers have to expect.
    load({});
    EXPECT_FALSE(state.flatReframeKeyframeAtPlayhead(*state.videoClipById("f")));
}

TEST_F(ReframeControlOperations, AddKeyframeWritesTheViewInEffectOnlyInsideTheClip) {
    load({3000, 5000});
    state.setPlayheadMs(12000);  // source 4000: halfway between yaw 30 and yaw 50
    state.addReframeKeyframeAtPlayhead("c");
    // The new keyframe is inserted by time between its neighbours, not appended.
    EXPECT_EQ(sphereKeyframeTimes(), (std::vector<double>{3000, 4000, 5000}));
    const auto added = state.videoClipById("c")->insta360->keyframes->at(1);
    // Halfway between 30 and 50 degrees. The new keyframe records the view already on screen, so
    // adding it does not turn the picture at that moment.
    EXPECT_NEAR(added->viewport.yawDeg, 40, 1e-9);
    // New keyframes are smooth even when, as here, both neighbours are linear.
    EXPECT_EQ(added->interpolation, "smooth");
    EXPECT_EQ(state.selectedKeyframeSourceMs(), 4000);

    // The clip covers 10,000 up to but not including 20,000, so its exact end is already outside,
    // as is 9,999, one millisecond before its start.
    for (const double outside : {20000.0, 25000.0, 9999.0}) {
        state.setPlayheadMs(outside);
        state.addReframeKeyframeAtPlayhead("c");
        EXPECT_EQ(sphereKeyframeTimes().size(), 3u) << "playhead at " << outside;
    }

    state.setPlayheadMs(2500);
    state.addReframeKeyframeAtPlayhead("f");
    const auto& flat = state.videoClipById("f")->flatReframe;
    ASSERT_TRUE(flat);
    ASSERT_EQ(flat->keyframes.size(), 1u);
    EXPECT_EQ(flat->keyframes[0].sourceTimeMs, 2500);
    EXPECT_EQ(flat->keyframes[0].viewport.cropRect, state.videoClipById("f")->framing.cropRect)
        << "a static clip's keyframe holds its crop";
}

// A preset edits the keyframe in effect. A clip that has none gets one, placed at the playhead if
// that is over the clip and at the clip's in-point otherwise.
TEST_F(ReframeControlOperations, PresetsSetTheFieldOfViewOfTheViewBeingEdited) {
    load({});
    state.setPlayheadMs(12000);
    state.applyReframeViewportPreset("c", "globe");
    ASSERT_EQ(sphereKeyframeTimes(), (std::vector<double>{4000})) << "a static clip gets its first keyframe";
    // This is a copy of the viewport, so it has to be read again after the next preset is applied.
    auto view = state.videoClipById("c")->insta360->keyframes->front()->viewport;
    EXPECT_EQ(view.fovDeg, 170);
    EXPECT_EQ(view.fovPresetId, "globe");

    // The playhead has not moved since the first preset, so the keyframe at 4,000 is the one to be
    // changed.
    state.applyReframeViewportPreset("c", "something-else");
    view = state.videoClipById("c")->insta360->keyframes->front()->viewport;
    EXPECT_EQ(view.fovDeg, 90) << "an unknown preset is 90 degrees";
    EXPECT_EQ(sphereKeyframeTimes().size(), 1u) << "the keyframe in effect is edited, none added";

    // Not at the playhead: the first keyframe goes to the clip's in-point.
    load({});
    state.setPlayheadMs(500);
    // A playhead at 500 is over the flat clip and not over "c", so the keyframe goes to 2,000,
    // where the source of "c" begins.
    state.applyReframeViewportPreset("c", "narrow");
    EXPECT_EQ(sphereKeyframeTimes(), (std::vector<double>{2000}));
    EXPECT_EQ(state.videoClipById("c")->insta360->keyframes->front()->viewport.fovDeg, 55);
}
