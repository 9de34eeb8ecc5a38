// The audio right panel offscreen over a real ProjectState: which inspector it shows, what the
// inspectors show and what their controls change, and a name typed while the selection moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "audio_panels/view/audio_clip_editor.h"
#include "audio_panels/view/audio_right_panel.h"
#include "audio_panels/view/audio_track_editor.h"
#include "audio_panels/view/no_audio_selection.h"
#include "core/pending_edits.h"
#include "editors/view/editor_controls.h"
#include "editors/view/identity_text_field.h"
#include "editors/view/setting_slider.h"
#include "project/model/audio_asset.h"
#include "state/model/project_state.h"
#include "support/not_a_number.h"
#include "support/studio_state_fixture.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Volume is a factor, not a percentage: 1.0 is what the slider shows as 100.
AudioTrack::Ptr panelTrack(const std::string& id, const std::string& name, double volume = 1.0) {
    auto made = std::make_shared<AudioTrack>();
    made->id = id;
    made->name = name;
    made->volume = volume;
    return made;
}

// The source path is only a name, as no such file is created. The length of 60000 ms is well above
// the longest clip used here, 20000 ms.
AudioAsset::Ptr panelAsset(const std::string& id, AudioAssetKind kind) {
    auto made = std::make_shared<AudioAsset>();
    made->id = id;
    made->kind = kind;
    made->sourcePath = "/audio/" + id + ".wav";
    made->durationMs = 60000;
    return made;
}

// Copies the clip built by audioClip and fills in the copy. The name is set to the id, so a test
// can tell from the name field which clip is shown. The asset id is not checked, which lets a test
// refer to an asset that does not exist.
AudioClip::Ptr panelClip(const std::string& id, const std::string& trackId, const std::string& assetId,
                         double durationMs, double sourceStartMs = 0.0, double volume = 1.0) {
    auto made = std::make_shared<AudioClip>(*audioClip(id, 0.0, durationMs, trackId));
    made->assetId = assetId;
    made->sourceStartMs = sourceStartMs;
    made->volume = volume;
    made->name = id;
    return made;
}

// Tests call load, then openPanel, and then change the selection through the project, as the
// timeline would, reading the result back from the panel or the project.
class AudioPanel : public ::testing::Test {
protected:
    // Takes the lists as they are, without matching clips to tracks or assets; the orphan clip in
    // the source line test depends on that.
    void load(std::vector<AudioTrack::Ptr> tracks, std::vector<AudioClip::Ptr> clips,
              std::vector<AudioAsset::Ptr> assets) {
        Project loaded;
        loaded.projectId = "audio-panel";
        loaded.audioAssets = makeSharedList(std::move(assets));
        loaded.timeline = timelineOf({})->copyWith(
            {.audioTracks = makeSharedList(std::move(tracks)), .audioClips = makeSharedList(std::move(clips))});
        project.loadProject(loaded);
    }
    // The fatal assertion ends only this method, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. Waiting for exposure matters because later
    // checks use isVisible, focus and key events, which need a shown window.
    void openPanel() {
        panel = std::make_unique<AudioRightPanel>(studio.studio(), project);
        panel->resize(340, 900);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    // What the panel shows: "clip", "track" or "hint".
    std::string showing() const {
        // isVisible is also false for a child of a hidden window, so a closed panel gives
        // "nothing" whatever is selected.
        if (panel->clipInspector()->isVisible()) return "clip";
        if (panel->trackInspector()->isVisible()) return "track";
        return panel->hint()->isVisible() ? "hint" : "nothing";
    }
    // Selecting all first makes the typed text replace the old name. Nothing is committed here:
    // the caller presses Return, moves the selection or closes the panel.
    void typeInto(IdentityTextField* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // The order matters: members are destroyed in reverse, so the panel goes before the project
    // and studio it was given, and the project before the studio whose analytics it points to.
    StudioFixture studio;
    ProjectState project{&studio.analytics()};
    std::unique_ptr<AudioRightPanel> panel;
};

}  // namespace

TEST_F(AudioPanel, ShowsTheSelectedClipElseTheTrackElseTheHint) {
    // Track t1 has two clips, so that it is not left empty when c1 is deleted below.
    load({panelTrack("t1", "Voice"), panelTrack("t2", "Music")},
         {panelClip("c1", "t1", "a1", 4000), panelClip("c2", "t2", "a2", 3000), panelClip("c3", "t1", "a1", 500)},
         {panelAsset("a1", AudioAssetKind::recording), panelAsset("a2", AudioAssetKind::generatedAi)});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    EXPECT_EQ(showing(), "hint");
    EXPECT_EQ(panel->hint()->text(),
              QStringLiteral("Select an audio track or clip on the timeline to edit volume, fades, and trim."));
    project.selectAudioTrack("t2");
    EXPECT_EQ(showing(), "track");
    EXPECT_EQ(panel->trackInspector()->nameField()->text(), QStringLiteral("Music"));
    // The track t2 is still selected from the step before, so this also shows that a clip takes
    // precedence over a track.
    project.selectAudioClip("c1");
    EXPECT_EQ(showing(), "clip");
    EXPECT_EQ(panel->clipInspector()->nameField()->text(), QStringLiteral("c1"));
    // The clip deleted: its track (which keeps another clip) is still selected and shows.
    QTest::mouseClick(panel->clipInspector()->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(project.audioClipById("c1"), nullptr);
    EXPECT_EQ(showing(), "track");
    // It is t1, not the t2 picked earlier: selecting c1 had moved the track selection to the
    // clip's own track.
    EXPECT_EQ(panel->trackInspector()->trackId(), "t1");
    // Kept hidden while closed, it shows the selection made meanwhile when it opens again.
    panel->hide();
    // The selection changes while the panel is hidden, so an update made only for a visible panel
    // would leave the old content when it is shown again.
    project.selectAudioClip("c2");
    panel->show();
    EXPECT_EQ(showing(), "clip");
    EXPECT_EQ(panel->clipInspector()->nameField()->text(), QStringLiteral("c2"));
}

TEST_F(AudioPanel, TheSourceLineNamesEachKind) {
    const std::pair<AudioAssetKind, const char*> kinds[] = {
        {AudioAssetKind::importedFile, "Imported audio"},
        {AudioAssetKind::videoStream, "Detached from video"},
        {AudioAssetKind::recording, "Recorded in Orvelle"},
        {AudioAssetKind::generatedAi, "AI-generated music"},
    };
    std::vector<AudioClip::Ptr> clips;
    std::vector<AudioAsset::Ptr> assets;
    // Clip cN uses asset aN, whose kind is entry N of the table, so the index alone links a
    // selection to its expected text.
    for (std::size_t index = 0; index < std::size(kinds); ++index) {
        const std::string n = std::to_string(index);
        clips.push_back(panelClip("c" + n, "t1", "a" + n, 1000));
        assets.push_back(panelAsset("a" + n, kinds[index].first));
    }
    // Its asset id matches none of the loaded assets.
    clips.push_back(panelClip("orphan", "t1", "missing", 1000));
    load({panelTrack("t1", "Voice")}, clips, assets);
    ASSERT_NO_FATAL_FAILURE(openPanel());
    for (std::size_t index = 0; index < std::size(kinds); ++index) {
        project.selectAudioClip("c" + std::to_string(index));
        EXPECT_TRUE(panel->clipInspector()->sourceLabel()->isVisible());
        EXPECT_EQ(panel->clipInspector()->sourceLabel()->text(), QString::fromLatin1(kinds[index].second));
    }
    // Comes after clips that do have a line, so the label must be hidden again and not merely left
    // unset.
    project.selectAudioClip("orphan");
    EXPECT_FALSE(panel->clipInspector()->sourceLabel()->isVisible()) << "no line without an asset";
}

TEST_F(AudioPanel, FadeRangesTrimLineAndValuesThatAreNotNumbers) {
    // NaN is put into the track volume and into the length, start and volume of one clip.
    // Converting NaN to an integer is undefined in C++, so each of these has to be caught before
    // it reaches a slider or a label.
    load({panelTrack("t1", "Voice", kNaN)},
         {panelClip("short", "t1", "a1", 4000, 1234.4), panelClip("long", "t1", "a1", 20000),
          panelClip("broken", "t1", "a1", kNaN, kNaN, kNaN)},
         {panelAsset("a1", AudioAssetKind::importedFile)});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    AudioClipInspector& inspector = *panel->clipInspector();
    project.selectAudioClip("short");
    QSlider* fade = inspector.fadeInSlider()->track();
    // The fade range is the clip length, split into 100 steps: 4000 / 100 gives 40 ms a step.
    EXPECT_EQ(fade->maximum(), 100);
    EXPECT_DOUBLE_EQ(inspector.fadeInSlider()->valueAtStep(1), 40.0) << "4000 ms in 40 ms steps";
    EXPECT_DOUBLE_EQ(inspector.fadeInSlider()->valueAtStep(100), 4000.0);
    // The source range runs from 1234.4 to 1234.4 + 4000 = 5234.4, and each end is shown rounded.
    EXPECT_EQ(inspector.trimLabel()->text(), QStringLiteral("Trim: 1234 ms → 5234 ms"));
    // The second argument is a length and not an end: 1234.4 + 5000.6 = 6235.
    EXPECT_EQ(AudioClipInspector::trimText(1234.4, 5000.6), QStringLiteral("Trim: 1234 ms → 6235 ms"));
    // The slider moved by the keyboard: 40 ms steps reach the project.
    fade->setFocus();
    // Two presses of one step each: 2 × 40 = 80 ms, reaching both the project and the value text.
    QTest::keyClick(fade, Qt::Key_Right);
    QTest::keyClick(fade, Qt::Key_Right);
    EXPECT_EQ(project.audioClipById("short")->fadeInMs, 80);
    EXPECT_EQ(inspector.fadeInSlider()->valueLabel()->text(), QStringLiteral("80 ms"));

    project.selectAudioClip("long");
    // A fade may not exceed 10000 ms, so this clip of 20000 ms gets steps of 10000 / 100 = 100 ms.
    EXPECT_DOUBLE_EQ(inspector.fadeOutSlider()->valueAtStep(100), 10000.0) << "capped at 10 s";
    EXPECT_DOUBLE_EQ(inspector.fadeOutSlider()->valueAtStep(1), 100.0);

    project.selectAudioClip("broken");
    EXPECT_EQ(inspector.volumeSlider()->track()->value(), 0);
    EXPECT_EQ(inspector.volumeSlider()->valueLabel()->text(), QStringLiteral("0%"));
    EXPECT_EQ(inspector.trimLabel()->text(), QStringLiteral("Trim: 0 ms → 0 ms"));
    // The range falls back to 1 instead of 0 or NaN, which keeps the step values finite.
    EXPECT_DOUBLE_EQ(inspector.fadeInSlider()->valueAtStep(100), 1.0) << "a length that is no number gives 1";
    // The clip is deselected first, since a selected clip would keep the track inspector from
    // showing.
    project.selectAudioClip(std::nullopt);
    project.selectAudioTrack("t1");
    EXPECT_EQ(panel->trackInspector()->volumeSlider()->track()->value(), 0);
    EXPECT_EQ(panel->trackInspector()->volumeSlider()->valueLabel()->text(), QStringLiteral("0%"));
}

TEST_F(AudioPanel, EachSliderKeepsItsLengthWhateverItsValueShows) {
    // A track that shortened as its value text grew would slide away under the pointer that drags
    // its thumb.
    load({panelTrack("t1", "Voice")}, {panelClip("long", "t1", "a1", 20000)},
         {panelAsset("a1", AudioAssetKind::recording)});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    project.selectAudioClip("long");
    AudioClipInspector& inspector = *panel->clipInspector();
    struct Case {
        SettingSlider* slider;
        std::function<void()> toTheTop;
    };
    // The new values are set through the project, so the slider changes as a result of the update
    // and not of a drag. 10000 is the top of the fade range for this 20000 ms clip; 4.0 lies
    // beyond the 200 % at which the volume slider ends.
    const std::vector<Case> cases{
        {inspector.fadeInSlider(), [&] { project.setAudioClipFadeInMs("long", 10000); }},
        {inspector.fadeOutSlider(), [&] { project.setAudioClipFadeOutMs("long", 10000); }},
        {inspector.volumeSlider(), [&] { project.setAudioClipVolume("long", 4.0); }},
    };
    for (const Case& each : cases) {
        // Qt lays out widgets through posted events, so they are processed before each
        // measurement; otherwise the width read could be that of an earlier layout.
        QApplication::processEvents();
        const int before = each.slider->track()->width();
        const QString shownBefore = each.slider->valueLabel()->text();
        each.toTheTop();
        QApplication::processEvents();
        // Makes sure the text did change, as the width check would otherwise prove nothing.
        EXPECT_NE(each.slider->valueLabel()->text(), shownBefore);
        EXPECT_EQ(each.slider->track()->width(), before)
            << each.slider->objectName().toStdString() << " at " << each.slider->valueLabel()->text().toStdString();
    }
}

TEST_F(AudioPanel, VolumeAndMuteGoStraightToTheProject) {
    load({panelTrack("t1", "Voice")}, {panelClip("c1", "t1", "a1", 4000)}, {panelAsset("a1", AudioAssetKind::recording)});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    project.selectAudioClip("c1");
    AudioClipInspector& clip = *panel->clipInspector();
    // The slider counts in percent and the project in factors: 100 stands for 1.0 and 200 for 2.0.
    EXPECT_EQ(clip.volumeSlider()->track()->maximum(), 200);
    EXPECT_EQ(clip.volumeSlider()->track()->value(), 100);
    // Changing the value is enough to reach the project; no release or Return is needed. 150 is
    // stored as 1.5.
    clip.volumeSlider()->track()->setValue(150);
    EXPECT_DOUBLE_EQ(project.audioClipById("c1")->volume, 1.5);
    EXPECT_EQ(clip.volumeSlider()->valueLabel()->text(), QStringLiteral("150%"));
    QTest::mouseClick(clip.muteRow()->switchButton(), Qt::LeftButton);
    EXPECT_TRUE(project.audioClipById("c1")->muted);

    project.selectAudioClip(std::nullopt);
    project.selectAudioTrack("t1");
    AudioTrackInspector& track = *panel->trackInspector();
    track.volumeSlider()->track()->setValue(50);
    EXPECT_DOUBLE_EQ(project.audioTrackById("t1")->volume, 0.5);
    QTest::mouseClick(track.muteRow()->switchButton(), Qt::LeftButton);
    EXPECT_TRUE(project.audioTrackById("t1")->muted);
}

TEST_F(AudioPanel, RenamesOnEnterIgnoringBlankNames) {
    load({panelTrack("t1", "Voice")}, {panelClip("c1", "t1", "a1", 4000)}, {panelAsset("a1", AudioAssetKind::recording)});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    project.selectAudioClip("c1");
    IdentityTextField* name = panel->clipInspector()->nameField();
    // The field then holds only spaces, and Return must leave the stored name as it was.
    typeInto(name, QStringLiteral("   "));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(project.audioClipById("c1")->name, "c1") << "a blank name is ignored";
    // Spaces at both ends are dropped before the name is stored.
    typeInto(name, QStringLiteral("  Narration  "));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(project.audioClipById("c1")->name, "Narration");

    project.selectAudioClip(std::nullopt);
    project.selectAudioTrack("t1");
    IdentityTextField* trackName = panel->trackInspector()->nameField();
    typeInto(trackName, QStringLiteral("Voice-over"));
    QTest::keyClick(trackName, Qt::Key_Return);
    EXPECT_EQ(project.audioTrackById("t1")->name, "Voice-over");
}

// A name being typed when the selection moves on, or the panel closes, is kept for the clip or
// track it was typed for; the field then shows the next one's name.
TEST_F(AudioPanel, ANameTypedWhenTheSelectionMovesOrThePanelClosesIsKept) {
    load({panelTrack("t1", "Voice"), panelTrack("t2", "Music")},
         {panelClip("c1", "t1", "a1", 4000), panelClip("c2", "t2", "a1", 4000)},
         {panelAsset("a1", AudioAssetKind::recording)});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    project.selectAudioClip("c1");
    IdentityTextField* name = panel->clipInspector()->nameField();
    // Return is not pressed, so at this point the name exists only in the field.
    typeInto(name, QStringLiteral("Intro"));
    project.selectAudioClip("c2");  // from the timeline, the field keeping the focus
    // The text has to go to the clip it was typed for, although another is selected by now. That
    // c2 keeps its name shows it was not written to the new selection.
    EXPECT_EQ(project.audioClipById("c1")->name, "Intro");
    EXPECT_EQ(project.audioClipById("c2")->name, "c2");
    EXPECT_EQ(name->text(), QStringLiteral("c2"));

    // The same move with a blank text: it is dropped, and the field goes on to c1.
    typeInto(name, QStringLiteral("   "));
    project.selectAudioClip("c1");
    EXPECT_EQ(project.audioClipById("c2")->name, "c2") << "a blank name is not committed";

    typeInto(name, QStringLiteral("Outro"));
    // No other clip follows, so the name must be committed when the clip selection ends, not only
    // when it is replaced.
    project.selectAudioClip(std::nullopt);
    project.selectAudioTrack("t2");
    EXPECT_EQ(project.audioClipById("c1")->name, "Outro") << "kept when the track inspector takes over";

    IdentityTextField* trackName = panel->trackInspector()->nameField();
    typeInto(trackName, QStringLiteral("Score"));
    // Must come before the panel is destroyed, because the typed text lives only in its field.
    commitPendingEdits(panel.get());  // the shell closing the panel
    panel.reset();
    EXPECT_EQ(project.audioTrackById("t2")->name, "Score");
}

TEST_F(AudioPanel, ResetAndDeleteAreOneUndoStepEach) {
    // Every property that the reset touches starts away from its default (volume 1.8, muted, both
    // fades), so that a property left out would be noticed.
    auto mixed = std::make_shared<AudioClip>(*panelClip("c1", "t1", "a1", 4000, 0.0, 1.8));
    mixed->muted = true;
    mixed->fadeInMs = 300;
    mixed->fadeOutMs = 500;
    load({panelTrack("t1", "Voice")}, {mixed, panelClip("c2", "t1", "a1", 1000)},
         {panelAsset("a1", AudioAssetKind::recording)});
    ASSERT_NO_FATAL_FAILURE(openPanel());
    project.selectAudioClip("c1");
    // Counted after loading and selecting, so only the two clicks below can add to it.
    const std::size_t undoBefore = project.undoStack().size();
    QTest::mouseClick(panel->clipInspector()->resetButton(), Qt::LeftButton);
    const AudioClip::Ptr reset = project.audioClipById("c1");
    EXPECT_DOUBLE_EQ(reset->volume, 1.0);
    EXPECT_FALSE(reset->muted);
    EXPECT_EQ(reset->fadeInMs, 0);
    EXPECT_EQ(reset->fadeOutMs, 0);
    // Four properties change, yet only one step is added, so a single undo brings them all back.
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    EXPECT_EQ(panel->clipInspector()->volumeSlider()->track()->value(), 100);

    QTest::mouseClick(panel->clipInspector()->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(project.audioClipById("c1"), nullptr);
    EXPECT_EQ(project.undoStack().size(), undoBefore + 2);
    // Undoes the deletion first, then the reset: the volume goes from 1.0 back to 1.8.
    project.undo();
    EXPECT_NE(project.audioClipById("c1"), nullptr);
    EXPECT_DOUBLE_EQ(project.audioClipById("c1")->volume, 1.0) << "one step back is the reset clip";
    project.undo();
    EXPECT_DOUBLE_EQ(project.audioClipById("c1")->volume, 1.8);
}
