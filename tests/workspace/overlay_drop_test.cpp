/*
 * Drops overlays onto a workspace's video picture and checks the resulting clip, live preview,
 * selection and panels. Drag data built from a catalogue payload or a tray id goes, with a pointer
 * in box pixels and the picture size, into the workspace's preview and accept calls. Results are
 * read back from the project timeline and the studio state that the workspace was wired to. Timers
 * run when a test fires them on the shared delays double, so the preview clear and the
 * playback-deferred flush can be stepped through in order.
 */
#include <gtest/gtest.h>

#include <QMimeData>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>

#include "state/model/overlay_placement.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/timeline_builders.h"
#include "text/model/text_overlay_data.h"
#include "workspace/model/overlay_drop.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A picture of 800 × 450 in a box with the 32 px margin.
const QSizeF kPicture(800, 450);

// Turns a fraction of the picture into box pixels, margin included: (0.5, 0.5) becomes (32 + 400,
// 32 + 225) = (432, 257). Fraction 0 is the picture's edge, not the box's.
QPointF boxPointAt(double x, double y) {
    return {32 + x * kPicture.width(), 32 + y * kPicture.height()};
}

// A drag carrying a full payload. The size hint and text are optional; without a hint, the drop
// has to find the size elsewhere.
OverlayDragData catalogueDrag(const std::string& id, std::optional<OverlaySize> sizeHint = std::nullopt,
                              TextOverlayData::Ptr text = nullptr) {
    OverlayDragData data;
    data.payload = OverlayTimelineDragPayload{.overlayId = id, .textData = std::move(text), .sizeHint = sizeHint};
    return data;
}

// A drag that carries nothing but an id in the tray field. The id is not checked here, so a test
// can pass one that names no overlay.
OverlayDragData trayDrag(const std::string& id) {
    OverlayDragData data;
    data.trayOverlayId = id;
    return data;
}

// Wires a workspace to the fixture's own studio and project state; the other dependencies stay
// null. The workspace member is destroyed before the base fixture, whose state and timer doubles
// it uses.
class OverlayDrop : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    OverlayDrop() {
        workspace = std::make_unique<VideoWorkspaceState>(testWorkspaceServices(crash, delays, frames));
        workspace->setDependencies({&studioFixture.studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        // Throws away frame tasks queued while the workspace was being built and wired, so that a
        // test starts with an empty queue.
        frames.tasks.clear();
    }
    ~OverlayDrop() override { workspace->dispose(); }

    // Loads a fresh project with the given canvas ratio and one 60 s video clip. Having no overlay
    // clips in it is what lets onlyClip() expect a count of exactly 1 after each row's drop.
    void loadCanvas(int64_t w, int64_t h) {
        Project project;
        auto canvas = std::make_shared<ProjectCanvas>();
        canvas->aspectWidth = w;
        canvas->aspectHeight = h;
        project.canvas = canvas;
        project.timeline = timelineOf({videoClip("V", 0, 60000)});
        state.loadProject(project);
    }
    StudioState& studio() { return studioFixture.studio(); }
    // A wrong count is recorded without stopping the test, and an empty list gives null rather
    // than a call to front(). Callers therefore assert the pointer before reading it.
    OverlayClip::Ptr onlyClip() {
        EXPECT_EQ(state.timeline()->overlayClips->size(), 1u);
        return state.timeline()->overlayClips->empty() ? nullptr : state.timeline()->overlayClips->front();
    }

    std::unique_ptr<VideoWorkspaceState> workspace;
};

}  // namespace

TEST_F(OverlayDrop, DroppedClipsTakeTheirSizeFromHintStopwatchDefaultOrStudioAndHangAQuarterOut) {
    // Expected sizes and offsets are derived from the studio's current size, so the rows hold if
    // that default changes.
    const QSizeF airspeed = studio().overlayState("airspeed").size;
    const struct {
        const char* what;
        int64_t canvasW, canvasH;
        OverlayDragData drag;
        QPointF at;  // in the box, the margin included
        OverlaySize size;
        OverlayOffset offset;
    } rows[] = {
        {"a gauge at the left edge hangs a quarter out, centred on the pointer as its square is drawn",
         16,
         9,
         catalogueDrag("airspeed"),
         boxPointAt(0.0, 0.5),
         {airspeed.width(), airspeed.height()},
         {-0.25 * airspeed.width(), 0.5 - airspeed.width() * kPicture.width() / kPicture.height() / 2}},
        {"a drop in the top-left margin lands at the corner",
         16,
         9,
         catalogueDrag("airspeed"),
         QPointF(5, 3),
         {airspeed.width(), airspeed.height()},
         {-0.25 * airspeed.width(), -0.25 * airspeed.height()}},
        {"a text preset keeps its hint",
         16,
         9,
         catalogueDrag("textOverlay", OverlaySize{0.5, 0.1}, TextOverlayData::defaultOverlay()),
         boxPointAt(0.5, 0.5),
         {0.5, 0.1},
         {0.25, 0.45}},
        {"the stopwatch on 9:16 is square in pixels",
         9,
         16,
         catalogueDrag("stopwatch"),
         boxPointAt(0.5, 0.5),
         {0.34, 0.34 * 9 / 16},
         {0.5 - 0.17, 0.5 - 0.34 * 9 / 32}},
    };
    // Each row reloads the project, so earlier clips and selections cannot satisfy a later row.
    for (const auto& row : rows) {
        loadCanvas(row.canvasW, row.canvasH);
        // The picture stays 800 × 450 even for the 9:16 row, so the stopwatch's height has to come
        // from the canvas ratio: 0.34 * 9 / 16 = 0.19125, and its top offset is 0.5 - 0.095625 =
        // 0.404375.
        workspace->acceptOverlayDrop(row.drag, row.at, kPicture);
        const OverlayClip::Ptr clip = onlyClip();
        ASSERT_TRUE(clip) << row.what;
        EXPECT_NEAR(clip->size.w, row.size.w, 1e-9) << row.what;
        EXPECT_NEAR(clip->size.h, row.size.h, 1e-9) << row.what;
        EXPECT_NEAR(clip->offset.dx, row.offset.dx, 1e-9) << row.what;
        EXPECT_NEAR(clip->offset.dy, row.offset.dy, 1e-9) << row.what;
        // With playback stopped, the selection and the right panel follow at once, with no timer
        // fired.
        EXPECT_EQ(state.selectedOverlayClipId(), clip->clipId) << row.what;
        EXPECT_EQ(studio().rightPanelId(), "overlay") << row.what;
    }
}

// A square gauge is drawn as a square of its larger side in pixels from its offset: dropped on a
// wide picture, that square (not its stored fractions) is centred where the pointer let go, in the
// drop preview and in the clip alike. Other overlays are centred by their own size.
TEST_F(OverlayDrop, ADroppedGaugeIsCentredOnThePointerAsItIsDrawn) {
    // The drop points lie well inside the picture, so the limit on hanging out does not disturb
    // the centring.
    const struct {
        const char* id;
        QPointF at;  // fractions of the picture
    } rows[] = {
        {"fourByFourRoll", {0.5, 0.4}},
        {"heading", {0.3, 0.55}},
        {"trackOutline", {0.6, 0.5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        loadCanvas(16, 9);
        const QSizeF stored = studio().overlayState(row.id).size;
        const bool square = isSquareOverlayId(row.id);
        // The larger side is chosen in pixels, not fractions: 0.2 × 0.3 on this picture is 160 ×
        // 135 px, so the width wins although its fraction is smaller.
        const double side = std::max(stored.width() * kPicture.width(), stored.height() * kPicture.height());
        const QSizeF drawn = square ? QSizeF(side, side)
                                    : QSizeF(stored.width() * kPicture.width(), stored.height() * kPicture.height());
        const QPointF pointer(row.at.x() * kPicture.width(), row.at.y() * kPicture.height());
        // Goes back from a stored offset to the drawn centre in picture pixels, leaving the margin
        // out to match the pointer above. Preview and clip share it, so both are held to the same
        // geometry.
        const auto centreOf = [&](double dx, double dy) {
            return QPointF(dx * kPicture.width() + drawn.width() / 2, dy * kPicture.height() + drawn.height() / 2);
        };

        workspace->updateOverlayDropPreview(catalogueDrag(row.id), boxPointAt(row.at.x(), row.at.y()), kPicture);
        ASSERT_TRUE(workspace->overlayDropPreview());
        const QPointF previewCentre =
            centreOf(workspace->overlayDropPreview()->offset.x(), workspace->overlayDropPreview()->offset.y());
        EXPECT_NEAR(previewCentre.x(), pointer.x(), 1e-6);
        EXPECT_NEAR(previewCentre.y(), pointer.y(), 1e-6);

        workspace->acceptOverlayDrop(catalogueDrag(row.id), boxPointAt(row.at.x(), row.at.y()), kPicture);
        const OverlayClip::Ptr clip = onlyClip();
        ASSERT_TRUE(clip);
        EXPECT_NEAR(clip->size.w, stored.width(), 1e-9) << "the stored size stays as it was";
        EXPECT_NEAR(clip->size.h, stored.height(), 1e-9);
        const QPointF clipCentre = centreOf(clip->offset.dx, clip->offset.dy);
        EXPECT_NEAR(clipCentre.x(), pointer.x(), 1e-6);
        EXPECT_NEAR(clipCentre.y(), pointer.y(), 1e-6);
    }
}

// Counts change signals to tell a real rebuild from a skipped one, then steps through the delayed
// clear.
TEST_F(OverlayDrop, ThePreviewShowsTheStudioSizeAndRebuildsOnlyForRealMoves) {
    loadCanvas(16, 9);
    QSignalSpy rebuilt(workspace.get(), &VideoWorkspaceState::overlayDropPreviewChanged);
    const OverlayDragData preset =
        catalogueDrag("textOverlay", OverlaySize{0.5, 0.1}, TextOverlayData::defaultOverlay());
    workspace->updateOverlayDropPreview(preset, boxPointAt(0.5, 0.5), kPicture);
    ASSERT_TRUE(workspace->overlayDropPreview());
    // The preview takes the studio's size although this drag carries a 0.5 × 0.1 hint; the hint
    // applies to the dropped clip.
    EXPECT_EQ(workspace->overlayDropPreview()->size, studio().overlayState("textOverlay").size);
    EXPECT_EQ(rebuilt.count(), 1);
    // Both axes move by 0.0009, which is 0.72 px across and about 0.4 px down, and no signal may
    // follow.
    workspace->updateOverlayDropPreview(preset, boxPointAt(0.5 + 0.0009, 0.5 - 0.0009), kPicture);
    EXPECT_EQ(rebuilt.count(), 1) << "under 0.001 of the picture";
    workspace->updateOverlayDropPreview(preset, boxPointAt(0.52, 0.5), kPicture);
    EXPECT_EQ(rebuilt.count(), 2);

    // A drop clears it 120 ms later; a move meanwhile keeps it.
    workspace->acceptOverlayDrop(preset, boxPointAt(0.52, 0.5), kPicture);
    // The drop has already scheduled a clear. This move has to cancel it, or firing the timer
    // would wipe a preview that is in use again.
    workspace->updateOverlayDropPreview(preset, boxPointAt(0.6, 0.5), kPicture);
    delays.fire(VideoWorkspaceState::kOverlayDropPreviewClearMs);
    EXPECT_TRUE(workspace->overlayDropPreview());
    // Scheduled once more with no move after it, so this time the timer does clear the preview.
    workspace->scheduleOverlayDropPreviewClear();
    delays.fire(VideoWorkspaceState::kOverlayDropPreviewClearMs);
    EXPECT_FALSE(workspace->overlayDropPreview());
}

TEST_F(OverlayDrop, OutsideDataAndUnlaidPicturesClearThePreviewAndDropNothing) {
    loadCanvas(16, 9);
    const auto rows = std::vector<std::pair<const char*, OverlayDragData>>{
        {"plain text that names nothing", trayDrag("not-an-overlay")},
        {"nothing we read", OverlayDragData{}},
    };
    for (const auto& [what, drag] : rows) {
        // Puts a valid preview up first; without it, the check that the unusable drag clears the
        // preview would pass trivially.
        workspace->updateOverlayDropPreview(catalogueDrag("airspeed"), boxPointAt(0.5, 0.5), kPicture);
        ASSERT_TRUE(workspace->overlayDropPreview());
        workspace->updateOverlayDropPreview(drag, boxPointAt(0.5, 0.5), kPicture);
        EXPECT_FALSE(workspace->overlayDropPreview()) << what;
        workspace->acceptOverlayDrop(drag, boxPointAt(0.5, 0.5), kPicture);
        EXPECT_TRUE(state.timeline()->overlayClips->empty()) << what;
    }
    // A picture of zero width gives no fraction to place by, so no preview appears. The two drops
    // after it cover a picture with no size at all and a pointer that is not a number.
    workspace->updateOverlayDropPreview(catalogueDrag("airspeed"), boxPointAt(0.5, 0.5), QSizeF(0, 450));
    EXPECT_FALSE(workspace->overlayDropPreview());
    workspace->acceptOverlayDrop(catalogueDrag("airspeed"), boxPointAt(0.5, 0.5), std::nullopt);
    workspace->acceptOverlayDrop(catalogueDrag("airspeed"), QPointF(std::nan(""), 10), kPicture);
    EXPECT_TRUE(state.timeline()->overlayClips->empty());

    // Malformed bytes under our own type read as nothing at all, not as text.
    QMimeData mime;
    // The JSON is cut off, while the text beside it names a real overlay. An id coming back would
    // mean the reader had fallen through to the text.
    mime.setData(QString::fromLatin1(kOverlayTimelineDragMimeType), "{\"overlayId\": 12");
    mime.setText(QStringLiteral("airspeed"));
    EXPECT_FALSE(readOverlayDragData(&mime).overlayId());
}

// While playing, the clip is added and selected immediately, but the change notice, the save
// revision and the panel switch wait for a timer that finds playback stopped.
TEST_F(OverlayDrop, ADropWhilePlayingIsAnnouncedAtTheFirstTickAfterPlaybackStops) {
    loadCanvas(16, 9);
    state.setPlaying(true);
    // Gives the drop a workspace selection to clear, since the new clip takes the selection over.
    workspace->setSelectedOverlayId(std::string("heading"));
    int notices = 0;
    QObject::connect(&state, &ProjectState::changed, [&] { ++notices; });
    const int64_t saves = state.saveRevision();
    workspace->acceptOverlayDrop(catalogueDrag("altitude"), boxPointAt(0.5, 0.5), kPicture);
    const OverlayClip::Ptr clip = onlyClip();
    ASSERT_TRUE(clip);
    EXPECT_EQ(state.selectedOverlayClipId(), clip->clipId);
    EXPECT_FALSE(workspace->selectedOverlayId());
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(state.saveRevision(), saves);

    // The return value 1 shows that one flush was pending. It finds playback still on and has to
    // arm itself again, which the second fire below confirms.
    EXPECT_EQ(delays.fire(VideoWorkspaceState::kOverlayDeferredFlushMs), 1);
    EXPECT_EQ(notices, 0) << "still playing: looked at again later";
    EXPECT_FALSE(studio().rightPanelId());
    state.setPlaying(false);
    // Reset because stopping playback may itself send a notice; what is counted from here comes
    // from the flush.
    notices = 0;
    EXPECT_EQ(delays.fire(VideoWorkspaceState::kOverlayDeferredFlushMs), 1);
    EXPECT_GE(notices, 1);
    EXPECT_GT(state.saveRevision(), saves);
    EXPECT_EQ(studio().rightPanelId(), "overlay");
}

// A tray drop moves the studio's own overlay onto the video surface instead of adding a timeline
// clip, so no project is loaded here.
TEST_F(OverlayDrop, ATrayCardLandsCentredKeepsItsSizeAndIsSelectedOnce) {
    studio().moveOverlayToTray("heading");
    const QSizeF size = studio().overlayState("heading").size;
    workspace->acceptOverlayDrop(trayDrag("heading"), boxPointAt(0.5, 0.5), kPicture);
    const OverlayUiState placed = studio().overlayState("heading");
    EXPECT_EQ(placed.surface, OverlaySurface::video);
    EXPECT_EQ(placed.size, size);
    // The expected left offset is half the larger side back from the centre: for a side of 0.2 it
    // would be 0.5 - 0.1 = 0.4.
    const double side = std::max(size.width(), size.height());
    EXPECT_NEAR(placed.offset.x(), 0.5 - side / 2, 1e-9);
    EXPECT_EQ(workspace->selectedOverlayId(), "heading");
    EXPECT_EQ(studio().leftPanelId(), "gauges");

    // Forgets the events of the drop itself, so that any selection event found below comes from
    // selecting the same overlay again.
    studioFixture.clearEvents();
    workspace->selectWorkspaceOverlay(std::string("heading"));
    for (const RecordedEvent& event : studioFixture.events()) {
        EXPECT_NE(event.name, "overlay_selected") << "the panel already focuses it";
    }
    // The tray drop asks for the cleared preview 120 ms later.
    EXPECT_EQ(delays.count(VideoWorkspaceState::kOverlayDropPreviewClearMs), 1);
}
