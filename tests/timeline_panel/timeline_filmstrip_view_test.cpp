/*
 * Drives the timeline panel in a real window and checks the pixels painted inside a clip, first at
 * rest and then under the pointer. The fixture makes a short clip with ffmpeg, loads it as a
 * one-clip project and hands the panel a tile cache and a player factory. Both tests first wait
 * until the tiles of the strip are in memory, since a grab taken earlier could show a half-filled
 * strip. The hover test then compares a grab from before the hover with one taken during it, so
 * the order of its steps matters.
 */
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

#include <gtest/gtest.h>

#include "channels/texture_registrar.h"
#include "project/model/project.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/golden_image.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/ffmpeg_filmstrip_frame_extractor.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "timeline_panel/paint/timeline_filmstrip_strips.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "util/model/subprocess_registry.h"
#include "workspace/model/media_player.h"

namespace orvelle {
namespace {

using namespace testing;

// The panel as the studio wires it, over one 4 s clip of real footage (a test pattern), with the
// filmstrip cache and extractor of the program and the hover preview on the playback engine.
class TimelineFilmstripViewTest : public ::testing::Test {
protected:
    TimelineFilmstripViewTest() {
        const std::string clip = makeFfmpegClip(
            folder, "clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=4", "-c:v", "libx264"});
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 320, 180, 0, clip)});
        loaded.timeline = timelineOf({videoClip("a", 0, 4000)});
        project.loadProject(loaded);
        // At 0.2 px per ms the 4000 ms clip is 800 px wide. Starting at x 116 it ends at 916,
        // inside the 1000 px window, so the whole strip is on view without scrolling.
        project.setTimelinePxPerMs(0.2);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The window is the parent and deletes the panel, so the fixture keeps only a plain
        // pointer.
        panel = new TimelinePanel(project, nullptr, {}, &window);
        panel->setFilmstripCache(&cache);
        // The null audio output of mpv lets the player run on a machine without a sound device.
        panel->setHoverPreview({.messenger = &messenger.messenger,
                                .makePlayer = mpvPlayerFactory(textures, {{"ao", "null"}}),
                                .textures = &textures});
        column->addWidget(panel);
        window.resize(1000, 180);
        window.show();
        // ASSERT macros cannot be used in a constructor, so a window that is not exposed in time
        // is recorded as a failure and the test body still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        drainEvents();
    }
    TimelineTrackView& view() { return *panel->trackView(); }
    // Every tile the strip of clip "a" shows is in memory.
    bool stripComplete() {
        const TimelineFilmstripStrip* strip = view().filmstrips()->stripFor("a");
        // A strip without placements counts as incomplete; otherwise the loop would run over
        // nothing and report success.
        if (!strip || strip->placements.empty()) return false;
        for (const auto& placement : strip->placements) {
            // A tile is keyed by its time in the footage, index times step: with a step of 400 ms,
            // index 6 asks for the tile at 2400 ms.
            if (!cache.memoryTile(TimelineFilmstripCache::memoryKey(
                    strip->identityKey, strip->variant, strip->tileHeight, placement.index * placement.stepMs))) {
                return false;
            }
        }
        return true;
    }

    // The order of these members matters. They are destroyed in reverse, so the window and its
    // panel go first, while the textures, cache and project they were given still exist; the cache
    // goes before its extractor, and the extractor before its registry.
    TempFolder folder;
    ProjectState project{nullptr};
    RecordingCrashReporting reporting;
    SubprocessRegistry registry{reporting};
    FfmpegFilmstripFrameExtractor frames{registry};
    TimelineFilmstripCache cache{{.frames = &frames, .folder = folder.file(QStringLiteral("tiles"))}};
    TestMessenger messenger;
    channels::TextureRegistrar textures{messenger.poster};
    QWidget window;
    TimelinePanel* panel = nullptr;
};

TEST_F(TimelineFilmstripViewTest, TheClipBodyFillsWithFramesOfItsFootage) {
    ASSERT_TRUE(waitUntil([&] { return stripComplete(); }, 60000));
    drainEvents();
    const QImage shown = view().viewport()->grab().toImage();
    EXPECT_TRUE(matchesGolden(shown, QStringLiteral("timeline_filmstrip_tiles"), 24, 0.02));
    // Playback holds new tile work back.
    project.setPlaying(true);
    drainEvents();
    EXPECT_TRUE(cache.playbackActive());
}

TEST_F(TimelineFilmstripViewTest, HoveringATileShowsTheFootageAtThePointerThroughThePlayer) {
    ASSERT_TRUE(waitUntil([&] { return stripComplete(); }, 60000));
    drainEvents();
    const QImage before = view().viewport()->grab().toImage();
    // 2.5 s into the clip, over its strip.
    const QPoint over(static_cast<int>(116 + 2500 * 0.2), 22 + 40);
    // The pointer goes to x 616, which is 116 plus 2500 ms at 0.2 px per ms.
    QTest::mouseMove(view().viewport(), over);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto* preview = panel->state().hoverRealtimePreview();
            // On early passes any of these stages may still be missing. A texture id is not enough
            // either: the wait ends only once a picture has arrived for it.
            if (!preview || !preview->frame() || !preview->frame()->videoOutput) return false;
            const auto texture = preview->frame()->videoOutput->textureId();
            return texture && textures.newestFrame(*texture) != nullptr;
        },
        20000));
    MediaPlayer* player = panel->state().hoverRealtimePreview()->player();
    // The position is optional, so it is tested before it is read. Frames at 25 fps are 40 ms
    // apart, so a limit of 50 ms allows for landing on a neighbouring frame.
    ASSERT_TRUE(waitUntil([&] { return player->positionMs() && std::abs(*player->positionMs() - 2500) < 50; }));
    const auto& frame = *panel->state().hoverRealtimePreview()->frame();
    ASSERT_TRUE(frame.previewRect.has_value());
    // The preview rectangle is measured from below the 22 px ruler, the pointer from the top of
    // the viewport; hence 22 is taken off here and added back for the grab.
    EXPECT_TRUE(frame.previewRect->contains(QPointF(over.x(), over.y() - 22)));
    QTest::qWait(300);
    const QImage shown = view().viewport()->grab().toImage();
    // The live frame covers the hovered tile: it is neither the tile as it was (the frame at the
    // tile's start, 2.4 s, whose counter still reads 2 as well: only the counter's area differs)
    // nor black.
    const QRect area = frame.previewRect->translated(0, 22).toAlignedRect().adjusted(2, 2, -2, -2);
    const QImage live = shown.copy(area);
    EXPECT_FALSE(imagesMatch(live, before.copy(area), 24, 0.01));
    QImage black(live.size(), live.format());
    black.fill(Qt::black);
    EXPECT_FALSE(imagesMatch(live, black, 24, 0.5));
    EXPECT_TRUE(matchesGolden(shown, QStringLiteral("timeline_hover_frame"), 48, 0.03));
    // Leaving the content ends the hover and its frame.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view().viewport(), &leave);
    // sendEvent delivers before it returns, so no wait is needed. The preview object is still
    // there afterwards; only its frame is empty.
    EXPECT_FALSE(panel->state().hoverRealtimePreview()->frame().has_value());
}

}  // namespace
}  // namespace orvelle
