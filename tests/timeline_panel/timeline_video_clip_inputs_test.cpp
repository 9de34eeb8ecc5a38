/*
 * Checks what pointer positions and clip data turn into: which 360 keyframe a click reaches, which
 * inputs the filmstrip gets, and which menu a secondary click opens. The first two call the model
 * functions directly on built clips. The last shows a real TimelineTrackView over a project and
 * panel, sends mouse presses to its viewport and reads the result back from the project, so the
 * view must be exposed and pending events drained before a press.
 */
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/menu_steps.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/model/video_clip_filmstrip.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// A clip with 360 keyframes at these source times (the first locked when asked).
VideoClip::Ptr clipWithKeyframes(std::vector<double> timesMs, bool firstLocked = false) {
    auto settings = std::make_shared<Insta360ClipSettings>();
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (const double time : timesMs) {
        auto keyframe = std::make_shared<ReframeKeyframe>();
        keyframe->sourceTimeMs = time;
        // The list is empty only before the first keyframe is added, so no later one can be
        // locked.
        keyframe->lockAfter = firstLocked && keyframes.empty();
        keyframes.push_back(keyframe);
    }
    settings->keyframes = makeSharedList<ReframeKeyframe::Ptr>(keyframes);
    // A copy of the built clip, so that its settings can be set before it is handed out. It shows
    // source from 1000 ms, so a keyframe at source t lies (t - 1000) × zoom px into the box.
    auto clip = std::make_shared<VideoClip>(*videoClip("k", 0, 10000, 0, 1000));
    clip->insta360 = settings;
    return clip;
}

TEST(ReframeKeyframeNearPointer, TwelvePixelsReachAndTheLaterOnATie) {
    // At 0.1 px per ms, keyframes at source 2000 and 2240 ms sit at x 100 and 124 of the box.
    const VideoClip::Ptr clip = clipWithKeyframes({2000, 2240});
    struct Case {
        double localX;
        std::optional<double> keyframeMs;
    };
    // The reach includes its limit: 88 and 136 are exactly 12 px from a keyframe and hit, while
    // 87.9 and 136.1 miss. 112 is 12 px from both, and the later one wins.
    for (const Case& c : {Case{100, 2000.0}, Case{88, 2000.0}, Case{87.9, std::nullopt}, Case{112, 2240.0},
                          Case{136, 2240.0}, Case{136.1, std::nullopt}}) {
        const auto found = reframeKeyframeNearPointer(*clip, 0.1, c.localX);
        EXPECT_EQ(found ? std::optional<double>(found->sourceTimeMs) : std::nullopt, c.keyframeMs) << c.localX;
    }
    // Neither a zoom of zero nor a clip without 360 settings has a keyframe to find; both give
    // null.
    EXPECT_EQ(reframeKeyframeNearPointer(*clip, 0.0, 100), nullptr);
    EXPECT_EQ(reframeKeyframeNearPointer(*videoClip("plain", 0, 1000), 0.1, 0), nullptr);
}

TEST(VideoClipFilmstrip, InputsFollowTheAssetAndTheView) {
    ProjectState project(nullptr);
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080, 90, "/media/GX010042.MP4")});
    auto turned = std::make_shared<VideoClip>(*videoClip("v", 1000, 4000));
    turned->userRotation = -90;
    // "lost" names an asset that the project does not hold, for the fallbacks checked further
    // down.
    loaded.timeline = timelineOf({turned, videoClip("lost", 5000, 1000, 0, 0, "missing")});
    project.loadProject(loaded);

    const VisibleContentWindow window{.left = 416, .right = 1300};
    const auto inputs = buildVideoClipFilmstrip(project, *project.videoClipById("v"), 0.1, false, window, {});
    EXPECT_TRUE(inputs.hasAsset);
    EXPECT_EQ(inputs.placeholderSeed, QStringLiteral("GX010042.MP4"));
    EXPECT_DOUBLE_EQ(inputs.tileAspect, 16.0 / 9.0) << "90 + (-90) degrees: upright again";
    // -90 degrees is the same as 270, three quarter turns. The container's 90 counts for the
    // aspect but not here.
    EXPECT_EQ(inputs.quarterTurns, 3) << "the user's turn alone";
    // The clip's content starts at 1000 × 0.1 + 116 + 2 = 218.
    EXPECT_DOUBLE_EQ(inputs.visibleLeft, 200.0);
    // The window's edges less 218 are 198 and 1082, so the 200 and 1080 expected are not the bare
    // differences. Nor is the right edge cut to the clip's own 400 px.
    EXPECT_DOUBLE_EQ(inputs.visibleRight, 1080.0);
    ASSERT_TRUE(inputs.identity.has_value());
    EXPECT_EQ(inputs.identity->filePath, "/media/GX010042.MP4");
    EXPECT_FALSE(inputs.identity->spherical.has_value());

    const auto lost = buildVideoClipFilmstrip(project, *project.videoClipById("lost"), 0.1, true, window, {});
    // Without an asset there is no file to name or identify: the seed becomes a fixed word, the
    // aspect 16:9, and the identity stays empty.
    EXPECT_FALSE(lost.hasAsset);
    EXPECT_EQ(lost.placeholderSeed, QStringLiteral("clip"));
    EXPECT_DOUBLE_EQ(lost.tileAspect, 16.0 / 9.0);
    EXPECT_TRUE(lost.isPinching);
    EXPECT_FALSE(lost.identity.has_value());

    // Only the container's turn: the picture stands on its side.
    EXPECT_DOUBLE_EQ(videoClipAspectRatio(project.assetById("asset-1").get(), *videoClip("x", 0, 1)), 1080.0 / 1920.0);
}

TEST(ReframeKeyframeMenu, ASecondaryClickNearAKeyframeLocksItThenOffersUnlock) {
    ProjectState project(nullptr);
    Project loaded;
    loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
    loaded.timeline = timelineOf({clipWithKeyframes({2000, 6000})});
    project.loadProject(loaded);
    project.setTimelinePxPerMs(0.2);
    // The click positions below are worked out at this zoom.
    project.setTimelinePxPerMs(0.1);
    TimelinePanelState panel(project);
    TimelineTrackView view(project, panel);
    view.resize(1200, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    drainEvents();
    QString clipMenuFor;
    QObject::connect(&view, &TimelineTrackView::videoClipMenuRequested,
                     [&](const QString& clipId, QPoint) { clipMenuFor = clipId; });

    // The keyframe at source 2000 ms lies 100 px into the box: viewport x 216 (+5 px), the row at y 36–108.
    QStringList offered;
    // Notes what the menu offers before choosing, then picks the first entry by keyboard as a user
    // would.
    const auto chooseFirst = [&offered](QMenu& menu) {
        for (QAction* action : menu.actions()) offered << action->text();
        menu.setActiveAction(menu.actions()[0]);
        QTest::keyClick(&menu, Qt::Key_Return);
    };
    // Set up before the press, so that it is already waiting when the menu opens.
    whenMenuShows(chooseFirst);
    // 221 is the 116 px header, 100 px to the keyframe and 5 px more, well within the reach of 12.
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(221, 70));
    ASSERT_TRUE(waitUntil([&] { return !offered.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(offered, (QStringList{"Lock position", "Delete keyframe"}));
    // The clip is fetched from the project again, since the lock has to show in the project's own
    // state.
    EXPECT_TRUE(reframeKeyframeNearPointer(*project.videoClipById("k"), 0.1, 100)->lockAfter);

    // Left filled, the list would satisfy the wait below at once, with the texts of the first
    // menu.
    offered.clear();
    whenMenuShows(chooseFirst);
    // Now 5 px to the left of the same keyframe, which is locked by this time, so the first entry
    // is the opposite one.
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(211, 70));
    ASSERT_TRUE(waitUntil([&] { return !offered.isEmpty(); }));
    drainEvents();
    EXPECT_EQ(offered.value(0), QStringLiteral("Unlock position"));
    EXPECT_TRUE(clipMenuFor.isEmpty());

    // Away from the keyframes the clip's own menu is asked for.
    QTest::mousePress(view.viewport(), Qt::RightButton, {}, QPoint(400, 70));
    EXPECT_EQ(clipMenuFor, QStringLiteral("k"));
}

}  // namespace
}  // namespace orvelle
