/*
 * Checks the playback controls from their plain value functions up to the widgets on screen. The
 * first tests feed numbers to the clock, marker, canvas name and crop functions. The later ones
 * share a fixture that joins a real workspace to project and studio state, with recorded dialogs,
 * a window manager that refuses full screen and a clock moved by hand. State changes reach the bar
 * through queued events, so tests drain the event loop before reading widgets, and look marker
 * chips up again after a change.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "channels/texture_registrar.h"
#include "shell/window_manager_double.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/timeline_builders.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "workspace/model/playback_controls_values.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/canvas_shape_bar.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The ratio and the preset id are set independently, so a case can pair a shape with an id that
// matches no preset.
ProjectCanvas canvasOf(int64_t width, int64_t height, const std::string& presetId) {
    ProjectCanvas canvas;
    canvas.aspectWidth = width;
    canvas.aspectHeight = height;
    canvas.presetId = presetId;
    return canvas;
}

// A window whose switch to full screen the system refuses.
class RefusingWindowManager : public RecordedWindowManager {
public:
    // Throws instead of returning, so the workspace has to catch the failure and keep its own
    // state right.
    void setFullScreen(bool) override { throw std::runtime_error("refused"); }
};

// The dialogs' snack bars with their action, which the test can press.
struct ActionDialogs : ScriptedDialogs {
    std::function<void()> lastAction;
    QString lastActionLabel;
    void showMessageWithAction(const QString& text, const QString& label, std::function<void()> action) override {
        // Recorded without a duration, to sit in the same list as the plain messages.
        messages.emplace_back(text, std::nullopt);
        lastActionLabel = label;
        lastAction = std::move(action);
    }
};

}  // namespace

// Part seconds are cut off, so 999 ms still reads 00:00, and 3725 s is 62 minutes and 5 seconds.
// Negative and NaN times fall back to zero.
TEST(PlaybackClock, MinutesAreNotWrappedAtTheHour) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "00:00"},       {999.0, "00:00"},   {125000.0, "02:05"},
        {3725000.0, "62:05"}, {-5000.0, "00:00"}, {std::numeric_limits<double>::quiet_NaN(), "00:00"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(formatPlaybackClock(ms), QString::fromLatin1(text)) << ms;
    }
}

TEST(PlaybackControlsValues, ZeroDurationDisablesSeekingAndHidesMarkers) {
    const std::vector<double> trip{0.0, 100.0};
    PlaybackControlsInputs inputs;
    inputs.hasVideo = true;
    inputs.positionMs = 1500.0;
    // Three lists of points come first, then three flags that show or hide them in the same order.
    // The trip list is shown here, so its missing markers are due to the zero duration.
    inputs.markers = {&trip, nullptr, nullptr, true, false, false};
    const PlaybackControlsValues values = buildPlaybackControlsValues(inputs);
    EXPECT_TRUE(values.controlsEnabled);
    EXPECT_FALSE(values.canSeek);
    // The maximum stays at 1 with no duration, which keeps the slider's range from being empty;
    // the value stays 0 although the position is 1500 ms.
    EXPECT_EQ(values.sliderMaximum, 1);
    EXPECT_EQ(values.sliderValue, 0);
    EXPECT_TRUE(values.markers.empty());
    EXPECT_EQ(values.durationText, QStringLiteral("00:00"));
    EXPECT_EQ(values.positionText, QStringLiteral("00:01"));

    // Now there is a duration to seek in, so the preparing flag alone is what blocks seeking.
    inputs.durationMs = 1000.4;
    inputs.preparing = true;
    EXPECT_FALSE(buildPlaybackControlsValues(inputs).canSeek) << "not while the preview is prepared";
}

// Seven points go in and four come out: -1 is negative, 12000 lies past the 10000 ms duration, and
// 2000 belongs to the hidden kind.
TEST(PlaybackControlsValues, MarkersAreFilteredByKindAndDurationThenSorted) {
    const std::vector<double> trip{5000.0, 9000.0, -1.0};
    const std::vector<double> odo{5000.0, 12000.0, 1000.0};
    const std::vector<double> rt{2000.0};
    PlaybackControlsInputs inputs;
    inputs.hasVideo = true;
    inputs.positionMs = 20000.0;
    inputs.durationMs = 10000.0;
    inputs.markers = {&trip, &odo, &rt, true, true, false};
    const PlaybackControlsValues values = buildPlaybackControlsValues(inputs);
    // Beyond the duration, negative and the hidden running-time points are dropped; equal times
    // keep the trip before the odometer.
    ASSERT_EQ(values.markers.size(), 4u);
    // Both lists hold a point at 5000 and the inputs are not in time order, so this covers the
    // sort as well as the tie.
    const std::pair<ResetMarkerKind, double> want[] = {{ResetMarkerKind::enduranceOdo, 1000.0},
                                                       {ResetMarkerKind::trip, 5000.0},
                                                       {ResetMarkerKind::enduranceOdo, 5000.0},
                                                       {ResetMarkerKind::trip, 9000.0}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(values.markers[i].kind, want[i].first) << i;
        EXPECT_EQ(values.markers[i].timeMs, want[i].second) << i;
    }
    EXPECT_EQ(values.sliderValue, 10000) << "the slider clamps; the text does not";
    EXPECT_EQ(values.positionText, QStringLiteral("00:20"));
    // The key rounds to whole milliseconds, 12000.6 to 12001, and the bar's chips are found by
    // such keys.
    EXPECT_EQ(resetMarkerKey({ResetMarkerKind::enduranceRt, 12000.6}),
              QStringLiteral("reset-marker-enduranceRt-12001"));
    EXPECT_EQ(resetMarkerTooltip({ResetMarkerKind::trip, 65000.0}),
              QStringLiteral("Trip reset marker at 01:05\nTap: jump to marker\nLong-press: remove marker"));
}

TEST(CanvasShapeNames, ButtonTextAndCheckMarks) {
    struct Case {
        ProjectCanvas canvas;
        const char* name;
        std::vector<std::string> checked;
    };
    // A tick depends on shape as well as id: a 16:9 source canvas ticks both the source and the
    // landscape preset, and 1:1 ticks square whatever its id says. 5:4 matches no preset, and
    // 235:100 is shown as 2.35:1.
    const Case cases[] = {
        {canvasOf(16, 9, "source"), "Original", {"source", "landscape"}},
        {canvasOf(5, 4, "custom"), "5:4", {}},
        {canvasOf(235, 100, "cinemaWide"), "2.35:1", {"cinemaWide"}},
        {canvasOf(1, 1, "anything"), "1:1", {"square"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(currentCanvasName(c.canvas), QString::fromLatin1(c.name));
        std::vector<std::string> checked;
        for (const CanvasPreset& preset : canvasPresets()) {
            if (canvasPresetChecked(preset, c.canvas)) {
                checked.push_back(preset.presetId);
            }
        }
        EXPECT_EQ(checked, c.checked) << c.name;
    }
}

TEST(CropZoom, SidesStayWithinTheirBoundsAroundTheCentre) {
    // 0.95 * 1.12 = 1.064 is cut to the full width of 1, around the old centre of 0.025 + 0.475 =
    // 0.5.
    const auto wider = zoomedCropRect({0.025, 0.1, 0.95, 0.5}, 1.12);
    ASSERT_TRUE(wider);
    EXPECT_DOUBLE_EQ(wider->width, 1.0);
    EXPECT_NEAR(wider->centerX(), 0.5, 1e-12);
    // 0.05 * 0.88 = 0.044 would fall below the smallest side, so the width stays at 0.05.
    const auto tighter = zoomedCropRect({0.4, 0.4, 0.05, 0.05}, 0.88);
    ASSERT_TRUE(tighter);
    EXPECT_DOUBLE_EQ(tighter->width, 0.05);
    EXPECT_DOUBLE_EQ(zoomedCropRect({0.25, 0.25, 0.5, 0.5}, 100.0)->width, 1.0) << "the factor stops at 5";
    // A factor that is not finite gives no rectangle at all, so a caller has to test the result
    // before using it.
    EXPECT_FALSE(zoomedCropRect({0.25, 0.25, 0.5, 0.5}, std::numeric_limits<double>::infinity()));
    // A turn adds 90 and wraps at 360 without snapping to a quarter: 359 + 90 = 449 becomes 89.
    EXPECT_EQ(nextQuarterTurn(270), 0);
    EXPECT_EQ(nextQuarterTurn(-90), 0);
    EXPECT_EQ(nextQuarterTurn(359), 89);
}

// A workspace over one flat 1920 x 1080 clip of a minute, with the real shared models.
class PlaybackControlsWorkspace : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    PlaybackControlsWorkspace() {
        // The services keep pointers to this fixture's dialogs and window and a lambda that reads
        // its clock, so those members have to outlive the workspace.
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.dialogs = &dialogs;
        services.windowManager = &window;
        services.nowMs = [this] { return clockMs; };
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies({&studio(), nullptr, &state, nullptr, nullptr, nullptr, nullptr});
        // Runs the frame tasks queued during set-up, so that the tests start from a settled
        // workspace.
        frames.runAll();
    }
    ~PlaybackControlsWorkspace() override { workspace->dispose(); }

    // The asset and the clip are loaded together, since refitting a crop needs the asset's 1920 x
    // 1080 size. Draining the events lets listeners catch up before the test goes on.
    void loadClip(int64_t userRotation = 0) {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline = timelineOf({videoClip("V", 0, 60000)->copyWith({.userRotation = userRotation})});
        state.loadProject(project);
        drainEvents();
    }
    // Reads the current timeline on every call, so it shows the clip as it is after an edit or an
    // undo. Call loadClip() first, because front() needs a list that is not empty.
    VideoClip::Ptr clip() const { return state.timeline()->videoClips->front(); }
    StudioState& studio() { return studioFixture.studio(); }

    ActionDialogs dialogs;
    RefusingWindowManager window;
    // Time as the workspace and the bars see it. A test moves it forward by hand, so a long press
    // can be measured without waiting.
    int64_t clockMs = 1000;
    // Declared last and so destroyed first, while the dialogs, window and clock it refers to still
    // exist.
    std::unique_ptr<VideoWorkspaceState> workspace;
};

TEST_F(PlaybackControlsWorkspace, RotationTurnsTheClipOrElseOnlyTheStudio) {
    workspace->rotateClip90();
    EXPECT_EQ(studio().userRotation(), 90) << "without a clip only the studio turns";

    // Starting at 270 makes the quarter turn wrap to 0. The studio, left at 90 by the turn above,
    // has to follow the clip to 0 as well.
    loadClip(270);
    workspace->rotateClip90();
    EXPECT_EQ(clip()->userRotation, 0);
    EXPECT_EQ(studio().userRotation(), 0);
    state.undo();
    EXPECT_EQ(clip()->userRotation, 270) << "one undo step";
}

TEST_F(PlaybackControlsWorkspace, CanvasPresetsReplaceTheCanvasOnce) {
    loadClip();
    const std::size_t undoBefore = state.undoStack().size();
    // Picked by position in the preset list, so reordering that list breaks this test; the id
    // check below shows which preset was taken.
    const CanvasPreset& square = canvasPresets()[10];
    workspace->applyCanvasPreset(square);
    ASSERT_TRUE(state.canvas());
    EXPECT_EQ(state.canvas()->presetId, "square");
    EXPECT_EQ(currentCanvasName(*workspace->shownCanvas()), QStringLiteral("1:1"));
    // The crop is in fractions of a 1920 x 1080 source, so its ratio is scaled by 1920 / 1080 to
    // get pixels. A full-height crop 0.5625 wide is 1080 x 1080, which gives 1.
    EXPECT_NEAR(clip()->framing.cropRect.width / clip()->framing.cropRect.height * 1920.0 / 1080.0, 1.0, 1e-6)
        << "the clip is refitted to the square";
    // The new canvas and the refitted clip share a single undo entry, so one undo takes back both.
    EXPECT_EQ(state.undoStack().size(), undoBefore + 1);
    workspace->applyCanvasPreset(square);
    EXPECT_EQ(state.undoStack().size(), undoBefore + 1) << "the same shape again changes nothing";
    // A preset with a zero side has no usable ratio and is refused, leaving the square canvas in
    // place.
    workspace->applyCanvasPreset({QStringLiteral("broken"), 0, 9, "broken"});
    EXPECT_EQ(state.canvas()->presetId, "square");
    workspace->applyCanvasPreset(canvasPresets()[0]);
    EXPECT_EQ(state.canvas()->presetId, "source");
}

// "Undo" takes back the reset only while the reset's own undo entry is the newest.
TEST_F(PlaybackControlsWorkspace, FramingResetUndoTouchesOnlyTheReset) {
    loadClip();
    // Moves the crop away from its default, so that the reset has something to change and Undo
    // something to restore.
    state.setClipCropRect("V", {0.1, 0.1, 0.4, 0.4});
    const NormalizedRect edited = clip()->framing.cropRect;

    workspace->resetClipFrame();
    ASSERT_EQ(dialogs.messages.back().first, QStringLiteral("Framing reset."));
    EXPECT_EQ(dialogs.lastActionLabel, QStringLiteral("Undo"));
    EXPECT_NE(clip()->framing.cropRect, edited);
    dialogs.lastAction();
    EXPECT_EQ(clip()->framing.cropRect, edited) << "the reset is undone";

    // An edit after the reset: Undo must not revert that edit.
    workspace->resetClipFrame();
    // This puts a newer entry on the undo stack, so the action stored by the reset has to do
    // nothing when pressed.
    state.setClipUserRotation("V", 90);
    dialogs.lastAction();
    EXPECT_EQ(clip()->userRotation, 90);

    // A reset that changed nothing records nothing: Undo must not revert the earlier edit.
    workspace->resetClipFrame();
    // The second reset starts from a frame that was just reset, so it has nothing left to change,
    // and its action is the one the test presses.
    workspace->resetClipFrame();
    dialogs.lastAction();
    EXPECT_EQ(clip()->userRotation, 90);
    EXPECT_NE(clip()->framing.cropRect, edited);
}

TEST_F(PlaybackControlsWorkspace, RefusedFullscreenLeavesTheWorkspaceOutOfIt) {
    // The window manager throws during this call. The workspace's own flag has to stay false, or
    // the view would act as full screen in an ordinary window.
    workspace->setFullscreen(true);
    EXPECT_FALSE(workspace->isFullscreen());
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().first, QStringLiteral("Could not toggle system fullscreen."));
    EXPECT_EQ(dialogs.messages.back().second, std::optional<int>(4000));
}

// Trip points at 12000.3 and 12000.6 ms: a long press on the first removes every point within
// 0.5 ms of it, and its selection goes.
TEST_F(PlaybackControlsWorkspace, LongPressOnAMarkerRemovesEveryPointWithinHalfAMillisecond) {
    loadClip();
    studio().setLoadedVideoPath(QStringLiteral("/media/clip.mp4"));
    studio().placeOverlayOnVideo("dirtbikeTrip", {100, 100});
    studio().addTripResetPoint(12000.3);
    studio().addTripResetPoint(12000.6);
    studio().addTripResetPoint(30000.0);
    drainEvents();
    // Stops here if the trip overlay is not on, rather than failing later on a chip that cannot be
    // found.
    ASSERT_TRUE(studio().isOverlayEnabled("dirtbikeTrip"));

    // The bar gets the same hand-moved clock as the workspace, which is how the presses below are
    // timed.
    PlaybackControlsBar bar(*workspace, [this] { return clockMs; });
    bar.resize(1400, 64);
    bar.show();
    drainEvents();
    // 12000.3 rounds to the key 12000 and 12000.6 to 12001, so the two close points still have
    // separate chips.
    auto* chip = bar.findChild<ResetMarkerChip*>(QStringLiteral("reset-marker-trip-12000"));
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(workspace->selectedResetMarker());
    // The selection keeps the exact time, not the rounded one in the chip's name.
    EXPECT_EQ(workspace->selectedResetMarker()->timeMs, 12000.3);
    drainEvents();
    EXPECT_TRUE(bar.removeMarkerButton()->isVisible());

    // Looked up again because the selection may have rebuilt the chips, which would leave the old
    // pointer dangling.
    chip = bar.findChild<ResetMarkerChip*>(QStringLiteral("reset-marker-trip-12000"));
    ASSERT_TRUE(chip);
    QTest::mousePress(chip, Qt::LeftButton);
    // Moving the clock between press and release makes this a long press without any real waiting.
    clockMs += ResetMarkerChip::kLongPressMs;
    QTest::mouseRelease(chip, Qt::LeftButton);
    drainEvents();
    // The two points are 0.3 ms apart, within the 0.5 ms reach, so both go, while the one at 30000
    // stays.
    EXPECT_EQ(studio().aviationSettings()->tripGauge()->tripResetPointsMs(), std::vector<double>{30000.0});
    EXPECT_FALSE(workspace->selectedResetMarker());

    // Held past the long-press time, the marker goes before the finger lifts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    chip = bar.findChild<ResetMarkerChip*>(QStringLiteral("reset-marker-trip-30000"));
    ASSERT_TRUE(chip);
    QTest::mousePress(chip, Qt::LeftButton);
    clockMs += ResetMarkerChip::kLongPressMs;
    // No release is sent, so the removal has to come from the chip's own timer. That needs real
    // waiting with the event loop running, on top of the moved clock.
    QTest::qWait(ResetMarkerChip::kLongPressMs + 100);
    EXPECT_TRUE(studio().aviationSettings()->tripGauge()->tripResetPointsMs().empty());
}

TEST_F(PlaybackControlsWorkspace, BarFollowsTheWorkspace) {
    PlaybackControlsBar bar(*workspace, [this] { return clockMs; });
    bar.resize(1100, 64);
    bar.show();
    drainEvents();
    EXPECT_FALSE(bar.seekSlider()->isEnabled()) << "no video";
    // With nothing loaded, the slider shows the same stand-by maximum of 1 that the value function
    // gives for a zero duration.
    EXPECT_EQ(bar.seekSlider()->maximum(), 1);
    EXPECT_EQ(bar.durationLabel()->text(), QStringLiteral("00:00"));
    EXPECT_TRUE(bar.fullscreenButton()->isEnabled());
    EXPECT_EQ(bar.fullscreenButton()->toolTip(), QStringLiteral("Fullscreen preview"));

    loadClip();
    studio().setLoadedVideoPath(QStringLiteral("/media/clip.mp4"));
    drainEvents();
    bar.rebuild();
    EXPECT_TRUE(bar.seekSlider()->isEnabled());
    // The slider counts in milliseconds, so the one-minute clip gives 60000.
    EXPECT_EQ(bar.seekSlider()->maximum(), 60000);
    EXPECT_EQ(bar.durationLabel()->text(), QStringLiteral("01:00"));
    EXPECT_EQ(bar.canvasShapeBar()->canvasButton()->text(), QStringLiteral("Original"));
    EXPECT_EQ(bar.muteButton()->toolTip(), QStringLiteral("Mute"));
    QTest::mouseClick(bar.muteButton(), Qt::LeftButton);
    EXPECT_EQ(workspace->volume(), 0.0);
    EXPECT_EQ(bar.muteButton()->toolTip(), QStringLiteral("Unmute"));
    EXPECT_TRUE(matchesGolden(bar.grab().toImage(), QStringLiteral("playback_controls_bar"), 6, 0.02));

    // The buttons keep their icon across rebuilds and still take the new one when it changes.
    const auto shows = [](QToolButton* button, char16_t glyph) {
        return button->icon().pixmap(20).toImage() ==
               theme::glyphIcon(glyph, QColor::fromRgba(theme::kText), 20).pixmap(20).toImage();
    };
    // Rebuilt with no change in state: the muted icon has to survive it.
    bar.rebuild();
    EXPECT_TRUE(shows(bar.muteButton(), theme::glyph::volumeOff));
    QTest::mouseClick(bar.muteButton(), Qt::LeftButton);
    EXPECT_GT(workspace->volume(), 0.0);
    EXPECT_TRUE(shows(bar.muteButton(), theme::glyph::volumeUp));
    // A low but audible volume has an icon of its own, apart from those for muted and for the
    // restored volume.
    workspace->setVolume(30);
    drainEvents();
    EXPECT_TRUE(shows(bar.muteButton(), theme::glyph::volumeDown));
    EXPECT_TRUE(shows(bar.playButton(), theme::glyph::playArrow));
    EXPECT_TRUE(shows(bar.fullscreenButton(), theme::glyph::fullscreen));
    // Set on the bar directly, because the fixture's window manager would refuse the switch if it
    // went through the workspace.
    bar.setFullscreen(true);
    EXPECT_TRUE(shows(bar.fullscreenButton(), theme::glyph::fullscreenExit));
    EXPECT_EQ(bar.fullscreenButton()->toolTip(), QStringLiteral("Exit fullscreen"));
    bar.setFullscreen(false);
    EXPECT_TRUE(shows(bar.fullscreenButton(), theme::glyph::fullscreen));

    // Each icon stands out from the dark bar it sits on: its brightest pixels are the bar's text
    // colour, not the near-black of a style icon drawn for a light window.
    const QImage shown = bar.grab().toImage();
    const QColor background = QColor::fromRgba(theme::kSurface);
    for (QToolButton* button : {bar.playButton(), bar.muteButton(), bar.fullscreenButton()}) {
        const QRect icon = button->geometry();
        // Takes the brightest grey inside each button and asks for more than 120 levels above the
        // bar's surface. The maximum is used because most of a button's area is background, which
        // would drown the glyph in an average.
        int brightest = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y) {
            for (int x = icon.left(); x <= icon.right(); ++x) {
                brightest = std::max(brightest, qGray(shown.pixel(x, y)));
            }
        }
        EXPECT_GT(brightest, qGray(background.rgb()) + 120) << button->objectName().toStdString();
    }
}

// The clip group's buttons need more than the bar's 300 px: the bar is drawn smaller, whole,
// rather than cutting its labels or buttons.
TEST_F(PlaybackControlsWorkspace, ShapeBarDrawsSmallerRatherThanCutting) {
    loadClip();
    studio().setLoadedVideoPath(QStringLiteral("/media/clip.mp4"));
    drainEvents();
    CanvasShapeBar bar(*workspace);
    bar.setStyleSheet(QStringLiteral("background: #0F1520; color: white;"));
    EXPECT_EQ(bar.sizeHint().width(), CanvasShapeBar::kMaxWidth);
    // Tried at the full allowed width and at 200 px; the content needs more than either, so the
    // scale is below 1 both times.
    for (const int width : {CanvasShapeBar::kMaxWidth, 200}) {
        bar.resize(width, 38);
        bar.show();
        drainEvents();
        EXPECT_LT(bar.contentScale(), 1.0) << width;
        const QLabel* label = bar.clipGroupLabel();
        EXPECT_EQ(label->text(), QStringLiteral("CLIP FRAME"));
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "the label is whole";
        const auto* reset = bar.findChild<QToolButton*>(QStringLiteral("clipFrameReset"));
        ASSERT_TRUE(reset);
        // Maps the reset button's right edge into the bar's coordinates; past the bar's width, the
        // button would be cut off.
        EXPECT_LE(reset->mapTo(&bar, QPoint(reset->width(), 0)).x(), width) << "the last button is whole";
    }
    EXPECT_TRUE(matchesGolden(bar.grab().toImage(), QStringLiteral("canvas_shape_bar_narrow"), 6, 0.02));
}

// However narrow the workspace between the side panes, the bar's controls never ride over each
// other nor get cut: the least needed step aside in order and come back when there is room.
TEST_F(PlaybackControlsWorkspace, NarrowBarGivesControlsWayInsteadOfSqueezingThem) {
    loadClip();
    studio().setLoadedVideoPath(QStringLiteral("/media/clip.mp4"));
    drainEvents();
    // The bar sits in a host with a layout, so resizing the host squeezes it as a narrow workspace
    // would. The stretch below takes the spare height, and the host owns the bar once it is added.
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new PlaybackControlsBar(*workspace, [this] { return clockMs; });
    column->addWidget(bar);
    column->addStretch(1);
    host.show();
    // Asks whether a control is shown within the bar, whatever the state of the windows around it.
    const auto shown = [&](QWidget* widget) { return widget->isVisibleTo(bar); };
    // Narrows step by step, then jumps back to 1200 to show that the hidden controls return.
    const int widths[] = {1200, 900, 610, 420, 290, 260, 1200};
    for (const int width : widths) {
        host.resize(width, 200);
        drainEvents();
        SCOPED_TRACE(width);
        const std::vector<QWidget*> controls{
            bar->playButton(),   bar->positionLabel(),     bar->seekSlider(),
            bar->durationLabel(), bar->muteButton(),       bar->volumeSlider(),
            bar->canvasShapeBar(), bar->rotateButton(),    bar->fullscreenButton(),
        };
        // These six have to stay at every width tried, down to 260 px; the shape bar, the volume
        // slider and rotate are the ones that may go.
        for (QWidget* kept : std::vector<QWidget*>{bar->playButton(), bar->positionLabel(), bar->seekSlider(), bar->durationLabel(),
                              bar->muteButton(), bar->fullscreenButton()}) {
            EXPECT_TRUE(shown(kept)) << kept->objectName().toStdString();
        }
        std::vector<std::pair<QWidget*, QRect>> placed;
        for (QWidget* control : controls) {
            if (!shown(control)) {
                continue;
            }
            // Mapped into the bar's coordinates, so that controls inside nested containers can be
            // compared with one another.
            const QRect box(control->mapTo(bar, QPoint(0, 0)), control->size());
            EXPECT_TRUE(bar->rect().contains(box)) << control->objectName().toStdString() << " lies inside the bar";
            // Each control is compared with those placed before it, which covers every visible
            // pair once.
            for (const auto& [other, otherBox] : placed) {
                EXPECT_FALSE(box.intersects(otherBox))
                    << control->objectName().toStdString() << " overlaps " << other->objectName().toStdString();
            }
            placed.emplace_back(control, box);
        }
        // The text's advance has to fit inside the contents rectangle, since a clock label
        // squeezed below that would lose digits without overlapping anything.
        for (QLabel* clock : {bar->positionLabel(), bar->durationLabel()}) {
            EXPECT_GE(clock->contentsRect().width(), clock->fontMetrics().horizontalAdvance(clock->text()))
                << clock->objectName().toStdString() << " shows its whole text";
        }
        EXPECT_GE(bar->seekSlider()->width(), PlaybackControlsBar::kMinSeekWidth);
        // The shape bar goes first, then the volume slider, then rotate.
        EXPECT_TRUE(!shown(bar->canvasShapeBar()) || shown(bar->volumeSlider()));
        // Read together with the line above as two implications: a visible shape bar requires the
        // volume slider, and a visible slider requires rotate. So if rotate is hidden, the other
        // two have to be hidden as well.
        EXPECT_TRUE(!shown(bar->volumeSlider()) || shown(bar->rotateButton()));
        // Reached at the first and the last width, so it also proves that every control comes
        // back, and that the shape bar regains at least its preferred width.
        if (width >= 1200) {
            EXPECT_TRUE(shown(bar->canvasShapeBar()) && shown(bar->volumeSlider()) && shown(bar->rotateButton()))
                << "a wide bar shows every control";
            EXPECT_GE(bar->canvasShapeBar()->width(), bar->canvasShapeBar()->sizeHint().width());
        }
    }
}
