/*
 * Drives the timeline panel's audio rows and one overlay row with real mouse and key events, then
 * checks the project, the undo stack and the widgets. The fixture loads a small project, shows the
 * panel over it and hands it canned waveform peaks. Tests find their click points through the
 * view's own layout, moved into viewport coordinates, so they follow the current scroll offsets.
 * Changes reach the widgets through the event loop, so the tests drain events before they look at
 * what a change did on screen. Menu steps have to be queued before the click that opens the menu.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include "audio/model/waveform_peaks_source.h"
#include "project/model/audio_asset.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/studio_state_fixture.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/editable_audio_track_header.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

AudioTrack::Ptr viewTrack(const std::string& id, const std::string& name, bool muted = false) {
    auto made = std::make_shared<AudioTrack>();
    made->id = id;
    made->name = name;
    made->muted = muted;
    return made;
}

AudioClip::Ptr viewClip(const std::string& id, const std::string& trackId, double startMs, double durationMs,
                        const std::string& assetId, std::optional<std::string> name = std::nullopt) {
    // The builder's clip is copied so that its asset and name can be set before it is handed out
    // as a Ptr.
    auto made = std::make_shared<AudioClip>(*audioClip(id, startMs, durationMs, trackId));
    made->assetId = assetId;
    made->name = std::move(name);
    return made;
}

// Peaks that ramp up and down, known for the asset "sound" only.
class RampPeaks : public WaveformPeaksSource {
public:
    // Answers with futures that are already finished, so no worker thread is involved and the
    // drawn waveform does not depend on timing. The 240 values are absolute sines, so they stay
    // within 0 to 1; over the 10 s asset that is one peak for about every 42 ms. Any other asset
    // gets an empty list.
    QFuture<std::vector<double>> peaksFor(const AudioAsset& asset) override {
        ++requests;
        if (asset.id != "sound") return QtFuture::makeReadyFuture(std::vector<double>());
        std::vector<double> peaks(240);
        for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = std::abs(std::sin(static_cast<double>(i) / 9.0));
        return QtFuture::makeReadyFuture(peaks);
    }
    int requests = 0;
};

// Runs `step` on the menu that opens next, once it is shown.
void onNextMenu(std::function<void(QMenu&)> step) {
    // Call this before the click: the timer only fires once events run, which also works when the
    // menu runs an event loop of its own and the click does not return until it closes.
    QTimer::singleShot(0, [step = std::move(step)] {
        // A lambda cannot name itself, so it receives itself as an argument. Each retry captures
        // copies of it and of the step, because the call that queued the retry has returned by the
        // time it runs.
        const auto tryMenu = [step](auto& self, int triesLeft) -> void {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                step(*menu);
                return;
            }
            if (triesLeft > 0) QTimer::singleShot(10, [self, step, triesLeft] { self(self, triesLeft - 1); });
        };
        // Up to 200 retries 10 ms apart give the menu about 2 s to appear. After that the step is
        // dropped silently, so a test must check something that the step sets.
        tryMenu(tryMenu, 200);
    });
}

struct MenuItems {
    QStringList texts;
    int dividers = 0;
};
MenuItems itemsOf(const QMenu& menu) {
    MenuItems items;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            ++items.dividers;
        } else {
            // The suffix puts the enabled state into the text, so that one list comparison covers
            // both.
            items.texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
    }
    return items;
}

// Finds the action by its data, not its label, and triggers it with Return so that the menu's own
// key handling activates and closes it.
void choose(QMenu& menu, const QString& value) {
    for (QAction* action : menu.actions()) {
        if (action->data().toString() == value) {
            menu.setActiveAction(action);
            QTest::keyClick(&menu, Qt::Key_Return);
            return;
        }
    }
    // With no match the menu is still closed, as an open popup could keep its event loop running
    // and hang the test.
    menu.close();
}

// The panel at 0.04 px per ms over a video clip of 30 s; overlay row 0 holds one gauge. Audio
// track "a" ("Music") holds "song" (named, 0–10 s, peaks known), "blip" (700 ms at 12 s) and
// "tiny" (500 ms at 14 s); muted track "b" ("Voice") holds "take" (4–8 s, asset missing).
class AudioRowsView : public ::testing::Test {
protected:
    AudioRowsView() {
        auto sound = std::make_shared<AudioAsset>();
        sound->id = "sound";
        sound->sourcePath = "/audio/sound.wav";
        sound->durationMs = 10000;
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.audioAssets = makeSharedList<AudioAsset::Ptr>({sound});
        loaded.timeline =
            timelineOf({videoClip("v", 0, 30000)}, {overlayClip("o", 0, 1000, 6000, "airspeed")})
                ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>(
                                {viewTrack("a", "Music"), viewTrack("b", "Voice", true)}),
                            .audioClips = makeSharedList<AudioClip::Ptr>(
                                {viewClip("song", "a", 0, 10000, "sound", "Song of the ride"),
                                 viewClip("blip", "a", 12000, 700, "sound"), viewClip("tiny", "a", 14000, 500, "sound"),
                                 viewClip("take", "b", 4000, 4000, "gone")})});
        project.loadProject(loaded);
        project.setTimelinePxPerMs(0.05);
        project.setTimelinePxPerMs(0.04);
        // At 0.04 px per ms, 25 s stands at 25000 × 0.04 + 116 = 1116 px: past the right edge of
        // the 1000 px panel while it is unscrolled, and clear of the audio clips, which end by
        // 14.5 s.
        project.setPlayheadMs(25000);
        panel = std::make_unique<TimelinePanel>(project, &studioFixture.studio(), TimelinePanel::SnackbarLookup());
        panel->setWaveformPeaksSource(&peaks);
        panel->resize(1000, 480);
        panel->show();
        // This is an EXPECT because the fatal ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        drainEvents();
    }
    TimelineTrackView& view() const { return *panel->trackView(); }
    QWidget* viewport() const { return view().viewport(); }
    TimelinePanelState& state() const { return panel->state(); }
    // A clip's box in viewport coordinates.
    QRect boxOf(const std::string& id) const {
        // The layout measures from below the ruler and ignores scrolling, so the ruler's height is
        // added and both scroll offsets are taken away. An unknown id falls through to a null
        // rectangle.
        const TimelineLayout& layout = view().layout();
        for (std::size_t row = 0; row < layout.audioRows().size(); ++row) {
            for (const auto& clip : layout.audioRows()[row].clips) {
                if (clip->id == id) {
                    return layout.audioClipBox(*clip, row)
                        .translated(-state().horizontalScroll().offset,
                                    kTimelineRulerHeightPx - state().verticalScroll().offset)
                        .toAlignedRect();
                }
            }
        }
        return {};
    }
    // QRect::right() is the last column inside the box, so 1 is added to get its edge. The point
    // lies 17 px in from that edge and 11 px below the top.
    QPoint closeButtonOf(const QRect& box) const { return QPoint(box.right() + 1 - 10 - 7, box.top() + 4 + 7); }

    // The panel holds references or pointers to the three members above it. Members are destroyed
    // in reverse order, so it has to stay last to go first.
    StudioFixture studioFixture;
    ProjectState project{nullptr};
    RampPeaks peaks;
    std::unique_ptr<TimelinePanel> panel;
};

TEST_F(AudioRowsView, BoxesWaveformsAndHeadersLookAsTheirStateSays) {
    // One selected clip puts the selected look into the picture beside the unselected ones.
    project.selectAudioClip("blip");
    drainEvents();
    // Peaks for "song" and "blip"; the missing asset's clip and the muted row draw placeholders.
    EXPECT_GE(peaks.requests, 1);
    const QImage shot = viewport()->grab().toImage();
    shot.save(QStringLiteral("/tmp/b67/audio_rows.png"));
    EXPECT_TRUE(matchesGolden(shot, QStringLiteral("timeline_audio_rows"), 8, 0.01));
}

TEST_F(AudioRowsView, ShortClipsKeepTheirWidthAndOnlyWideOnesGetTheCloseButton) {
    // 500 ms at 0.04 px per ms would be 18 px: drawn 34 px. 700 ms (28 px) shows the close
    // button when selected, 500 ms (the 34 px box, 20 px of time) does not.
    EXPECT_EQ(boxOf("tiny").width(), 34);
    project.selectAudioClip("tiny");
    drainEvents();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, closeButtonOf(boxOf("tiny")));
    drainEvents();
    EXPECT_TRUE(project.audioClipById("tiny"));
    project.selectAudioClip("blip");
    drainEvents();
    // The same offset on a clip that does have the button removes it, which shows that the click
    // on "tiny" was aimed at the right spot.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, closeButtonOf(boxOf("blip")));
    drainEvents();
    EXPECT_FALSE(project.audioClipById("blip"));
}

TEST_F(AudioRowsView, DraggingABodyMovesTheClipInOneStepAndOpensTheAudioPanel) {
    const std::size_t undoBefore = project.undoStack().size();
    const QPoint from = boxOf("take").center();
    QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
    // Checked before the pointer moves, so the press alone must open the panel.
    EXPECT_EQ(studioFixture.studio().rightPanelId(), "audio");
    QTest::mouseMove(viewport(), from + QPoint(20, 0));
    QTest::mouseMove(viewport(), from + QPoint(40, 0));
    // 40 px at 0.04 px per ms is 1000 ms, so the start goes from 4000 to 5000. It is read before
    // the release because the project follows the drag live.
    EXPECT_DOUBLE_EQ(project.audioClipById("take")->timelineStartMs, 5000);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from + QPoint(40, 0));
    drainEvents();
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    EXPECT_EQ(project.selectedAudioClipId(), "take");
}

TEST_F(AudioRowsView, ARightClickOpensTheMenuWithoutADragOrThePanel) {
    const std::size_t undoBefore = project.undoStack().size();
    MenuItems items;
    onNextMenu([&](QMenu& menu) {
        items = itemsOf(menu);
        EXPECT_EQ(menu.actionGeometry(menu.actions().front()).height(), 48);
        choose(menu, QStringLiteral("remove"));
    });
    QTest::mousePress(viewport(), Qt::RightButton, {}, boxOf("take").center());
    QTest::mouseRelease(viewport(), Qt::RightButton, {}, boxOf("take").center());
    drainEvents();
    // The list stays empty if no menu was found, so this also proves that the queued step ran.
    EXPECT_EQ(items.texts, QStringList{QStringLiteral("Delete audio clip")});
    EXPECT_FALSE(project.audioClipById("take"));
    EXPECT_FALSE(state().audioDragOrigin());
    EXPECT_NE(studioFixture.studio().rightPanelId(), "audio");
    // The selection and the removal: no drag step in between.
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
}

TEST_F(AudioRowsView, RenamingATrackHeaderTrimsRestoresAndLeavesTypedText) {
    EditableAudioTrackHeader* header = view().audioTrackHeader("a");
    ASSERT_TRUE(header);
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(header->editing());
    EXPECT_EQ(header->nameField()->selectedText(), QStringLiteral("Music"));
    // The double click selected the whole name, so typing replaces it; the outer spaces must be
    // gone once Return commits.
    QTest::keyClicks(header->nameField(), QStringLiteral("  Ride music  "));
    QTest::keyClick(header->nameField(), Qt::Key_Return);
    EXPECT_FALSE(header->editing());
    EXPECT_EQ(project.audioTrackById("a")->name, "Ride music");

    // Cleared, then the focus goes elsewhere: the old name comes back, nothing is recorded.
    const std::size_t undoBefore = project.undoStack().size();
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(20, 20));
    header->nameField()->clear();
    panel->setFocus();
    drainEvents();
    EXPECT_FALSE(header->editing());
    EXPECT_EQ(header->nameField()->text(), QStringLiteral("Ride music"));
    EXPECT_EQ(project.undoStack().size(), undoBefore);

    // A rename from elsewhere shows at once, unless a rename is being typed.
    project.renameAudioTrack("a", "Name from the mixer");
    drainEvents();
    EXPECT_EQ(header->nameField()->text(), QStringLiteral("Name from the mixer"));
    QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::keyClicks(header->nameField(), QStringLiteral("Typed"));
    project.renameAudioTrack("a", "Other name");
    drainEvents();
    // The same widget must survive the outside rename: a rebuilt header would lose the field along
    // with the half-typed text.
    EXPECT_EQ(view().audioTrackHeader("a"), header);
    EXPECT_EQ(header->nameField()->text(), QStringLiteral("Typed"));
}

TEST_F(AudioRowsView, HeaderTapsSelectTheTrackAndTheMuteButtonMutes) {
    // A clip is selected first so that the header tap has a selection to clear.
    project.selectAudioClip("song");
    EditableAudioTrackHeader* header = view().audioTrackHeader("b");
    ASSERT_TRUE(header);
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(project.selectedAudioTrackId(), "b");
    EXPECT_FALSE(project.selectedAudioClipId());
    EXPECT_EQ(studioFixture.studio().rightPanelId(), "audio");
    // Track "b" starts muted, and the tooltip names what a click would do, not the current state.
    EXPECT_EQ(header->muteButton()->toolTip(), QStringLiteral("Unmute track"));
    QTest::mouseClick(header->muteButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(project.audioTrackById("b")->muted);
    EXPECT_EQ(view().audioTrackHeader("b")->muteButton()->toolTip(), QStringLiteral("Mute track"));
    // A tap on the lane selects its track and nothing else.
    const QRect song = boxOf("song");
    // "song" ends at 10 s, so 40 px further is about 11 s: empty lane before "blip" at 12 s. Track
    // "b" was selected until now, so the change to "a" is visible.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, QPoint(song.right() + 40, song.center().y()));
    EXPECT_EQ(project.selectedAudioTrackId(), "a");
}

TEST_F(AudioRowsView, HidingAndShowingAnOverlayRowAreTwoStepsAndTwoSaves) {
    const std::size_t undoBefore = project.undoStack().size();
    const int64_t savesBefore = project.saveRevision();
    const double top = view().layout().overlayRowTop(0);
    // The toggle is hit 19 px from the left and 20 px below the row's top. No scroll offset is
    // applied, so this holds only while the view is unscrolled.
    const QPoint toggle(4 + 15, static_cast<int>(kTimelineRulerHeightPx + top + 5 + 15));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, toggle);
    EXPECT_FALSE(project.isOverlayTrackVisible(0));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, toggle);
    EXPECT_TRUE(project.isOverlayTrackVisible(0));
    // Hiding and showing cancel out in the project, yet each must count by itself: merged into one
    // step, or dropped as no change, the totals would fall short of 2.
    EXPECT_EQ(project.undoStack().size(), undoBefore + 2);
    EXPECT_EQ(project.saveRevision(), savesBefore + 2);
}

}  // namespace
}  // namespace orvelle
