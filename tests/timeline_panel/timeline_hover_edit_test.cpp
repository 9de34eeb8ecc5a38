#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "channels/texture_registrar.h"
#include "project/model/project.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/region_colours.h"
#include "support/scripted_native_channel.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/model/media_player.h"

namespace orvelle {
namespace {

using namespace testing;

// A colour no surface of the timeline has: where it shows, the hover picture is drawn.
const QColor kFootage(230, 30, 200);
constexpr int kFootageTolerance = 90;
constexpr double kPxPerMs = 0.1;

// Kept for a person to look at.
void keepShot(const QImage& shot, const QString& name) {
    shot.save(testOutputFolder(QStringLiteral("timeline_hover_edit")) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The share of `region` drawn in the footage's colour.
double footageShare(const QImage& shot, const QRect& region) {
    const QRect inside = region & shot.rect();
    if (inside.isEmpty()) return 0.0;
    int near = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (colourDistance(QColor(shot.pixel(x, y)), kFootage) <= kFootageTolerance) ++near;
        }
    }
    return static_cast<double>(near) / (inside.width() * inside.height());
}

// The panel as the studio wires it, without filmstrips (so only the hover picture shows the
// footage), over two 4 s clips of one real file of a single colour; the native side is absent,
// so the hover picture comes from the playback engine.
class TimelineHoverEditTest : public ::testing::Test {
protected:
    TimelineHoverEditTest() {
        const std::string clip = makeFfmpegClip(
            folder, "clip.mp4",
            {"-f", "lavfi", "-i", "color=c=0xE61EC8:s=320x180:r=25:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 320, 180, 0, clip)});
        loaded.timeline = timelineOf({videoClip("a", 0, 4000), videoClip("b", 4000, 4000)});
        project.loadProject(loaded);
        project.setTimelinePxPerMs(kPxPerMs);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        panel = new TimelinePanel(project, nullptr, {}, &window);
        panel->setHoverPreview({.messenger = &messenger.messenger,
                                .makePlayer = mpvPlayerFactory(textures, {{"ao", "null"}}),
                                .textures = &textures});
        column->addWidget(panel);
        window.resize(1100, 180);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        drainEvents();
    }
    TimelineTrackView& view() { return *panel->trackView(); }
    TimelinePanelState& state() { return panel->state(); }
    const TimelineHoverRealtimePreviewController* preview() { return state().hoverRealtimePreview(); }
    // The viewport point over the timeline time `ms`, in the main row's strip.
    static QPoint over(double ms) { return QPoint(static_cast<int>(116 + ms * kPxPerMs), 22 + 40); }
    // The hover picture is drawn: a frame of the player that has reached the screen.
    bool pictureShown() {
        const TimelineHoverRealtimePreviewController* shown = preview();
        if (!shown || !shown->frame() || !shown->frame()->videoOutput) return false;
        const auto texture = shown->frame()->videoOutput->textureId();
        return texture && textures.newestFrame(*texture) != nullptr;
    }
    // Where the hover picture stands in the viewport, a little in from its rounded corners.
    QRect pictureArea() {
        return preview()->frame()->previewRect->translated(0, 22).toAlignedRect().adjusted(3, 3, -3, -3);
    }

    TempFolder folder;
    ProjectState project{nullptr};
    TestMessenger messenger;
    channels::TextureRegistrar textures{messenger.poster};
    QWidget window;
    TimelinePanel* panel = nullptr;
};

// The pointer rests over the last clip while its picture shows; the clip is clicked and deleted
// from the keyboard. The pointer now stands past the timeline's end: the hover shows no picture
// there and waits to show none, as if the pointer had just moved there.
TEST_F(TimelineHoverEditTest, DeletingTheHoveredLastClipTakesItsPictureAwayAtOnce) {
    const QPoint pointer = over(6000);
    QTest::mouseMove(view().viewport(), pointer);
    ASSERT_TRUE(waitUntil([&] { return pictureShown(); }));
    ASSERT_TRUE(pictureArea().contains(pointer));
    const QRect hovered = pictureArea();
    ASSERT_TRUE(waitUntil([&] { return footageShare(view().viewport()->grab().toImage(), hovered) > 0.8; }))
        << "the hovered tile never showed the footage";
    keepShot(view().viewport()->grab().toImage(), QStringLiteral("01_hovered"));

    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::NoModifier, pointer);
    ASSERT_EQ(project.selectedClipId(), std::optional<std::string>("b"));
    QTest::keyClick(panel, Qt::Key_Delete);
    ASSERT_EQ(project.timeline()->videoClips->size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return view().layout().endMs() == 4000.0; })) << "the view never laid out the edit";

    EXPECT_FALSE(preview()->frame().has_value()) << "the deleted clip's picture is still the hover frame";
    EXPECT_FALSE(state().pendingHoverRequest().has_value()) << "a frame of the deleted clip waits to be shown";
    EXPECT_EQ(state().hoverX(), std::optional<double>(pointer.x())) << "the marker stays under the pointer";
    EXPECT_EQ(state().hoverMs(), std::optional<double>(4000.0)) << "the hover time is the new end";
    const QImage after = view().viewport()->grab().toImage();
    keepShot(after, QStringLiteral("02_deleted"));
    EXPECT_LT(footageShare(after, hovered), 0.01) << "the deleted clip's picture is drawn past the timeline's end";
}

}  // namespace
}  // namespace orvelle
