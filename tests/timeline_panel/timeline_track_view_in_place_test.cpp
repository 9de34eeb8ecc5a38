/*
 * Guards the in-place updates of the timeline body, where a missed detail would leave an old
 * picture on screen. Each case loads the same large edit, prepares a state, and applies one change
 * while a recorder collects the repainted rectangles. The window is then compared with itself
 * after a forced full repaint, which exposes stale pixels, and the body with a second one built on
 * the edited project, which exposes stale layout. Events are drained between these stages, so that
 * paints from one are not counted in the next.
 */
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/paint_recorder.h"
#include "support/timeline_builders.h"
#include "text/model/text_overlay_data.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// The edit below lasts 300,000 ms, which is 12,000 px at the 0.04 the cases start from. The view
// holds at most a tenth of that, so clips can lie out of sight.
constexpr int kViewWidth = 1200;
constexpr int kViewHeight = 420;

// A generated edit of a few hundred clips: 200 video clips on two rows and 300 overlay clips on
// three, every third a title, the rest gauges.
Timeline::Ptr largeEdit() {
    std::vector<VideoClip::Ptr> video;
    for (int i = 0; i < 200; ++i) {
        // The integer division pairs the clips: v2 and v3 both start at 3,000 ms, one on each row.
        // Within a row they follow each other without a gap.
        video.push_back(videoClip("v" + std::to_string(i), 3000.0 * (i / 2), 3000.0, i % 2, 0.0,
                                  i % 3 == 0 ? "asset-a" : "asset-b"));
    }
    std::vector<OverlayClip::Ptr> overlays;
    for (int i = 0; i < 300; ++i) {
        // Three overlays share each start, one on each row, with 200 ms free before the next
        // three. The same remainder picks row and type, so the titles are exactly the clips on row
        // 0.
        const double start = 2000.0 * (i / 3);
        overlays.push_back(overlayClip("o" + std::to_string(i), i % 3, start, start + 1800.0,
                                       i % 3 == 0 ? "textOverlay" : "speedometer"));
    }
    return timelineOf(std::move(video), std::move(overlays));
}

// Only the content differs from the default overlay, so a retitle brings in no other change of
// style between two titled clips.
TextOverlayData::Ptr titled(const std::string& content) {
    return TextOverlayData::defaultOverlay()->copyWith({.content = content});
}

// The same overlay clip with other times.
Timeline::Ptr withOverlayTimes(const Timeline& timeline, const std::string& clipId, double startMs, double endMs) {
    // Copies the list of pointers, not the clips: the given timeline stays as it was, and the
    // other clips remain the same objects. The changed clip keeps its place in the list even when
    // its new time is later than its neighbours'.
    std::vector<OverlayClip::Ptr> clips = *timeline.overlayClips;
    for (auto& clip : clips) {
        if (clip->clipId == clipId) clip = clip->copyWith({.timelineStartMs = startMs, .timelineEndMs = endMs});
    }
    return timeline.copyWith({.overlayClips = makeSharedList(std::move(clips))});
}

// A body shown offscreen at a fixed size.
struct Body {
    explicit Body(ProjectState& project) : panel(project), view(project, panel) {
        view.resize(kViewWidth, kViewHeight);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The first paints are done before a test starts to record or compare.
        drainEvents();
    }
    // What the window shows now: the backing store, not a fresh paint.
    QImage shown() const {
        // A widget's own grab() would render it anew and so hide a part that an edit failed to
        // repaint.
        return view.screen()->grabWindow(view.winId()).toImage().copy(view.viewport()->geometry());
    }
    // Declared before the view, which is constructed with it: members are built in this order and
    // destroyed in reverse, so the panel state outlives the view.
    TimelinePanelState panel;
    TimelineTrackView view;
};

// Builds the names under which hitRegion() knows the clips, for both video and overlay clips.
std::vector<QString> clipKeys(const Timeline& timeline) {
    std::vector<QString> keys;
    for (const auto& clip : *timeline.videoClips) {
        keys.push_back(QStringLiteral("video-clip-") + QString::fromStdString(clip->clipId));
    }
    for (const auto& clip : *timeline.overlayClips) {
        keys.push_back(QStringLiteral("overlay-clip-") + QString::fromStdString(clip->clipId));
    }
    return keys;
}

// Each edit leaves the body showing what a body built afresh on the edited project shows: the
// same boxes where the pointer meets them and the same picture, and what the window holds after
// the edit's own (possibly partial) repaint equals a whole repaint. Edits that only restyle one
// clip repaint that clip's box and nothing else.
TEST(TimelineTrackViewInPlace, EveryKindOfEditShowsWhatAWholeRebuildShows) {
    struct Case {
        const char* name;
        std::function<void(ProjectState&)> before;
        std::function<void(ProjectState&)> edit;
        // The clip whose box alone may be repainted; none: anything may be.
        std::optional<std::string> onlyRepainted;
    };
    // With 0.04 px per ms, o3 starts at 2,000 ms, 80 px along the timeline, and is in view. o249
    // starts at 83 × 2,000 = 166,000 ms, 6,640 px along, well beyond the 1,200 px of the view.
    const std::vector<Case> cases = {
        {"retitle a title", {}, [](ProjectState& p) { p.updateOverlayText("o3", titled("Summit")); }, "o3"},
        {"retitle the selected title",
         [](ProjectState& p) { p.selectOverlayClip(std::string("o6")); },
         [](ProjectState& p) { p.updateOverlayText("o6", titled("Summit push")); }, "o6"},
        {"retitle with a video clip selected",
         [](ProjectState& p) { p.selectVideoClip("v2"); },
         [](ProjectState& p) { p.updateOverlayText("o0", titled("Start")); }, "o0"},
        {"retitle after a thumbnail landed",
         [](ProjectState& p) { p.setAssetThumbnailPath("asset-a", "/media/a-thumbnail.jpg"); },
         [](ProjectState& p) { p.updateOverlayText("o3", titled("Summit")); }, "o3"},
        {"retitle a title out of view", {},
         [](ProjectState& p) { p.updateOverlayText("o249", titled("Far away")); }, "o249"},
        {"retitle and select another clip in one turn", {},
         [](ProjectState& p) {
             // Both changes are made before events are drained. An update that looked only at the
             // text would miss the new selection, and the repaint may now reach o9 as well.
             p.updateOverlayText("o3", titled("Summit"));
             p.selectOverlayClip(std::string("o9"));
         },
         std::nullopt},
        {"retitle and hide its row in one turn", {},
         [](ProjectState& p) {
             // Row 0 holds all the titles, so the change reaches far beyond the box of o3.
             p.updateOverlayText("o3", titled("Summit"));
             p.toggleOverlayTrackHidden(0);
         },
         std::nullopt},
        {"trim a title", {},
         [](ProjectState& p) { p.applyTimeline(withOverlayTimes(*p.timeline(), "o3", 2000.0, 2600.0)); },
         std::nullopt},
        {"move a title later than its neighbours", {},
         [](ProjectState& p) { p.applyTimeline(withOverlayTimes(*p.timeline(), "o3", 9000.0, 9500.0)); },
         std::nullopt},
        {"zoom out to the whole edit", {}, [](ProjectState& p) { p.setTimelinePxPerMs(1e-6); }, std::nullopt},
        {"zoom in", {}, [](ProjectState& p) { p.setTimelinePxPerMs(0.2); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectState project{nullptr};
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-a", 1920, 1080, 0, "/media/a.mp4"),
                                                         mediaAsset("asset-b", 1920, 1080, 0, "/media/b.mp4")});
        loaded.timeline = largeEdit();
        project.loadProject(loaded);
        // A zoom of the user's: the first-clip fit leaves it alone.
        project.setTimelinePxPerMs(0.05);
        project.setTimelinePxPerMs(0.04);
        Body body(project);
        // An empty std::function throws when called, and several cases have nothing to prepare.
        if (c.before) c.before(project);
        // Repaints caused by the preparation, such as a new selection, must be over before the
        // recorder goes in, or they would count as the edit's.
        drainEvents();

        PaintRecorder recorder;
        body.view.viewport()->installEventFilter(&recorder);
        c.edit(project);
        drainEvents();
        body.view.viewport()->removeEventFilter(&recorder);
        // Taken before the forced update below, which would paint over a stale part.
        const QImage afterEdit = body.shown();

        if (c.onlyRepainted) {
            const QRect box =
                body.view.hitRegion(QStringLiteral("overlay-clip-") + QString::fromStdString(*c.onlyRepainted));
            ASSERT_FALSE(box.isEmpty());
            // Fails only when the box is in view and nothing was painted. For o249, out of view,
            // no repaint at all is fine.
            EXPECT_FALSE(recorder.rects.empty() && box.intersects(body.view.viewport()->rect()))
                << "the restyled clip in view was not repainted";
            // Repaints may reach up to 14 px beyond the box on each side. For a clip out of view
            // this area lies outside the viewport, so a repaint of the visible part fails the
            // check.
            const QRect allowed = box.adjusted(-14, -14, 14, 14);
            for (const QRect& rect : recorder.rects) {
                EXPECT_TRUE(allowed.contains(rect))
                    << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
            }
        }

        body.view.viewport()->update();
        drainEvents();
        EXPECT_TRUE(afterEdit == body.shown()) << "the edit's repaint left a stale part";

        // Built after the edit with a panel state of its own, so the project is all it shares with
        // the first body.
        Body fresh(project);
        for (const QString& key : clipKeys(*project.timeline())) {
            // Stops at the first clip that differs, and the remaining cases with it; otherwise one
            // shifted layout could report up to 500 clips.
            ASSERT_EQ(body.view.hitRegion(key), fresh.view.hitRegion(key)) << key.toStdString();
        }
        EXPECT_EQ(body.view.layout().contentWidth(), fresh.view.layout().contentWidth());
        EXPECT_EQ(body.view.layout().pxPerMs(), fresh.view.layout().pxPerMs());
        // Both pictures come from grab(), so they are rendered the same way and can be compared
        // pixel for pixel.
        EXPECT_TRUE(body.view.viewport()->grab().toImage() == fresh.view.viewport()->grab().toImage())
            << "the picture differs from a body built afresh";
    }
}

}  // namespace
}  // namespace orvelle
