/*
 * Exercises how ProjectState edits audio: file imports, deletes, trims, mix settings, moves and
 * detaching the sound of a video clip. A test loads a whole project through the fixture's load,
 * calls the edits by id, and reads the outcome back from the timeline, the asset lists and the
 * size of the undo stack. Imports and detaches hand back futures, so their effects are checked
 * after awaitFuture, and two tests change the project in between. Trims and moves go through
 * preview calls, as during a drag; a trim is then closed by a commit that gets the clip as it was
 * before the drag.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <limits>

#include "project/model/audio_asset.h"
#include "state/model/project_state.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

AudioTrack::Ptr track(const std::string& id, const std::string& name) {
    auto made = std::make_shared<AudioTrack>();
    made->id = id;
    made->name = name;
    return made;
}

// The path is built from the id and names no file the tests create. Tests that use this asset
// depend on its id and on durationMs, which is the upper bound for trims.
AudioAsset::Ptr audioAsset(const std::string& id, int64_t durationMs) {
    auto made = std::make_shared<AudioAsset>();
    made->id = id;
    made->sourcePath = "/audio/" + id + ".wav";
    made->durationMs = durationMs;
    return made;
}

// Copies the clip the shared builder makes into an object that can still be changed, because the
// builder takes neither an asset nor a source start. Mind the order: here the track comes second,
// while audioClip takes it last.
AudioClip::Ptr clipOf(const std::string& id, const std::string& trackId, const std::string& assetId, double startMs,
                      double sourceStartMs, double durationMs) {
    auto made = std::make_shared<AudioClip>(*audioClip(id, startMs, durationMs, trackId));
    made->assetId = assetId;
    made->sourceStartMs = sourceStartMs;
    return made;
}

class AudioEdits : public ::testing::Test {
protected:
    // Replaces the whole project, so a test may call it again in a loop and begin afresh. The
    // audio lists are put in by copyWith because timelineOf is given just the video clips here. A
    // load leaves nothing to undo, which is why tests can compare undo counts with plain numbers.
    void load(std::vector<AudioTrack::Ptr> tracks, std::vector<AudioClip::Ptr> clips,
              std::vector<AudioAsset::Ptr> audioAssets = {}, std::vector<VideoClip::Ptr> video = {},
              std::vector<MediaAsset::Ptr> assets = {}) {
        Project project;
        project.projectId = "audio-project";
        project.assets = makeSharedList(std::move(assets));
        project.audioAssets = makeSharedList(std::move(audioAssets));
        project.timeline = timelineOf(std::move(video))
                               ->copyWith({.audioTracks = makeSharedList(std::move(tracks)),
                                           .audioClips = makeSharedList(std::move(clips))});
        state.loadProject(project);
    }

    // Looks the clip up again on every call, so a check sees the state after the latest edit. The
    // result is null once the clip is gone, and tests use that to check an undo.
    AudioClip::Ptr clip(const std::string& id) const { return state.audioClipById(id); }
    // Names come in the order of the timeline's track list, so one comparison covers the number of
    // tracks, their order and their naming.
    std::vector<std::string> trackNames() const {
        std::vector<std::string> names;
        for (const auto& item : *state.timeline()->audioTracks) {
            names.push_back(item->name);
        }
        return names;
    }

    ProjectState state{nullptr};
};

TEST_F(AudioEdits, ImportsOpenTracksAsNeededAndUndoInTwoSteps) {
    load({}, {});
    // An import lands at the playhead, not at 0. The playhead stays at 1,500 for both imports, and
    // the first clip then covers 1,500 to 2,500, which is what makes the track busy for the
    // second.
    state.setPlayheadMs(1500);
    const QString tone = mediaFixture(QStringLiteral("tone_440.wav"));
    const AudioClip::Ptr first = awaitFuture(state.importAudioFile(tone.toStdString()));
    ASSERT_TRUE(first);
    EXPECT_EQ(trackNames(), std::vector<std::string>{"Audio 1"});
    EXPECT_DOUBLE_EQ(first->timelineStartMs, 1500);
    EXPECT_DOUBLE_EQ(first->durationMs, 1000);
    EXPECT_EQ(first->name, "tone_440");
    EXPECT_EQ(state.selectedAudioClipId(), first->id);
    const AudioAsset::Ptr asset = state.audioAssetById(first->assetId);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->sampleRate, 48000);
    EXPECT_EQ(asset->channelCount, 1);
    // Compared with the size on disk rather than a fixed number, so the test holds if the fixture
    // is replaced by another one-second tone.
    EXPECT_EQ(asset->fileSizeBytes, QFile(tone).size());
    EXPECT_GT(asset->fileMtimeMs, 0);

    // The only track is busy at the playhead: a second one opens.
    const AudioClip::Ptr second = awaitFuture(state.importAudioFile(tone.toStdString()));
    ASSERT_TRUE(second);
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Audio 1", "Audio 2"}));
    // A track opened by an import is appended, so it is the last of the list.
    EXPECT_EQ(second->trackId, state.timeline()->audioTracks->back()->id);

    // The first undo takes the clip, the second the asset.
    state.undo();
    EXPECT_FALSE(clip(second->id));
    EXPECT_TRUE(state.audioAssetById(second->assetId));
    // The track opened for the second clip leaves in the same undo step as the clip. An import
    // therefore takes two entries: one for the asset, one for the clip with any track it needed.
    EXPECT_EQ(trackNames(), std::vector<std::string>{"Audio 1"});
    state.undo();
    EXPECT_FALSE(state.audioAssetById(second->assetId));
    // Both undo steps belonged to the second import; the entries of the first are still on the
    // stack and its clip is untouched.
    EXPECT_TRUE(clip(first->id));
}

TEST_F(AudioEdits, ImportRefusalsChangeNothing) {
    load({}, {});
    TempFolder folder;
    QFile text(folder.file(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    // Closing flushes the text to disk before the import reads the path; the same goes for the
    // second file below.
    text.close();
    QFile fake(folder.file(QStringLiteral("fake.wav")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // The name ends in .wav and the content begins with RIFF, so neither the extension nor the
    // first four bytes are enough to get a file accepted.
    fake.write("RIFF but not really");
    fake.close();
    for (const QString& path : {folder.file(QStringLiteral("notes.txt")), folder.file(QStringLiteral("missing.wav")),
                                folder.file(QStringLiteral("fake.wav"))}) {
        EXPECT_FALSE(awaitFuture(state.importAudioFile(path.toStdString()))) << path.toStdString();
    }
    EXPECT_TRUE(state.audioAssets()->empty());
    EXPECT_TRUE(state.timeline()->audioTracks->empty());
    // A refused import must not leave an entry either, or the user's next undo would appear to do
    // nothing.
    EXPECT_FALSE(state.canUndo());
}

TEST_F(AudioEdits, AnImportThatOutlivesItsProjectLandsNowhere) {
    load({}, {});
    QFuture<AudioClip::Ptr> pending = state.importAudioFile(mediaFixture(QStringLiteral("tone_440.wav")).toStdString());
    // The project is replaced after the import began and before its future is awaited. The result
    // must then be dropped: a null clip, and no asset, clip or undo entry in the new project.
    state.resetToNewProject();
    EXPECT_FALSE(awaitFuture(pending));
    EXPECT_TRUE(state.audioAssets()->empty());
    EXPECT_TRUE(state.timeline()->audioClips->empty());
    EXPECT_FALSE(state.canUndo());
}

TEST_F(AudioEdits, EmptiedTracksDisappearAndNamesFollowTheCount) {
    load({track("t1", "Audio 1"), track("t2", "Audio 2"), track("t3", "Audio 3")},
         {clipOf("c1", "t1", "a1", 0, 0, 1000), clipOf("c2", "t2", "a2", 0, 0, 1000),
          clipOf("c3", "t3", "a3", 0, 0, 1000)},
         {audioAsset("a1", 1000), audioAsset("a2", 1000), audioAsset("a3", 1000)});
    // One delete removes the clip, the track it leaves empty and the asset no other clip uses, all
    // as a single undo entry. The remaining tracks keep their names, so a gap in the numbers
    // stays.
    state.deleteAudioClip("c2");
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Audio 1", "Audio 3"}));
    EXPECT_FALSE(state.audioAssetById("a2"));
    EXPECT_EQ(state.undoStack().size(), 1u);
    const AudioTrackPlacementResult placement = state.placeAudioClip("t1", 1000, 500);
    EXPECT_EQ(placement.tracks->back()->name, "Audio 3");

    state.deleteAudioClip("c1");
    state.deleteAudioClip("c3");
    EXPECT_TRUE(state.timeline()->audioTracks->empty());
    EXPECT_TRUE(state.audioAssets()->empty());
    state.deleteAudioClip("unknown");
    // Three entries for the three clips deleted. Neither the placement query above nor the delete
    // of an unknown id added one.
    EXPECT_EQ(state.undoStack().size(), 3u);
}

// Covers the limits of a trim preview: a clip keeps at least 50 ms, and its source range stays
// within 0 and the end of the asset. Where those two limits contradict each other, the clip must
// stay as it is.
TEST_F(AudioEdits, TrimPreviewsClampAndKeepClipsWithCrossedBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // valueMs is a position in the source, not on the timeline and not a distance. With a source
    // start of 1,000, an end value of 20,000 is cut to the asset's 10,000 and gives a duration of
    // 9,000.
    struct Case {
        const char* name;
        double assetMs;
        double sourceStartMs;
        double durationMs;
        bool endTrim;
        double valueMs;
        double expectedSourceStartMs;
        double expectedDurationMs;
    };
    // Two rows have crossed bounds. An end trim from 1,000 needs at least 1,050, but the asset
    // ends at 1,020. A start trim of the clip from 10 to 40 could go no later than 40 - 50 = -10,
    // which is below 0. Clamping to either bound would give a wrong range, so both expect the old
    // values. In the fifth row the end is 5,000, so the start stops at 4,950.
    const Case cases[] = {
        {"end below 50 ms", 10000, 1000, 4000, true, 1010, 1000, 50},
        {"end past the asset", 10000, 1000, 4000, true, 20000, 1000, 9000},
        {"asset ends before the shortest clip", 1020, 1000, 20, true, 5000, 1000, 20},
        {"NaN end", 10000, 1000, 4000, true, nan, 1000, 4000},
        {"start no closer than 50 ms to the end", 10000, 1000, 4000, false, 4990, 4950, 50},
        {"start below 0", 10000, 1000, 4000, false, -500, 0, 5000},
        {"clip shorter than 50 ms", 10000, 10, 30, false, 20, 10, 30},
    };
    for (const auto& c : cases) {
        // Loaded anew for every row, so a preview never builds on the one before.
        load({track("t1", "Audio 1")}, {clipOf("c", "t1", "a", 0, c.sourceStartMs, c.durationMs)},
             {audioAsset("a", static_cast<int64_t>(c.assetMs))});
        if (c.endTrim) {
            state.previewAudioClipTrimEnd("c", c.valueMs);
        } else {
            state.previewAudioClipTrimStart("c", c.valueMs, 700);
        }
        EXPECT_DOUBLE_EQ(clip("c")->sourceStartMs, c.expectedSourceStartMs) << c.name;
        EXPECT_DOUBLE_EQ(clip("c")->durationMs, c.expectedDurationMs) << c.name;
    }
}

TEST_F(AudioEdits, TrimCommitsPutBackOrMoveToANewTrack) {
    load({track("t1", "Audio 1")}, {clipOf("c", "t1", "a", 0, 0, 1000), clipOf("n", "t1", "a", 1200, 0, 1000)},
         {audioAsset("a", 10000)});
    // A copy by value, taken before the first preview. The commit needs the clip as it was when
    // the drag began, and by then the state holds the previewed one.
    const AudioClip before = *clip("c");
    state.beginEditTransaction();
    state.previewAudioClipTrimEnd("c", 1000.3);
    // The end moved from 1,000 to 1,000.3. So small a change counts as none, and the commit puts
    // the clip back to exactly 1,000.
    state.commitAudioClipTrimEnd("c", before);
    state.endEditTransaction();
    EXPECT_DOUBLE_EQ(clip("c")->durationMs, 1000) << "0.3 ms is no trim";

    state.beginEditTransaction();
    // The clip now reaches 1,500 and runs into "n", which starts at 1,200 on the same track. The
    // commit keeps the new length and moves the clip to a track of its own instead of cutting it.
    state.previewAudioClipTrimEnd("c", 1500);
    state.commitAudioClipTrimEnd("c", before);
    state.endEditTransaction();
    EXPECT_DOUBLE_EQ(clip("c")->durationMs, 1500);
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Audio 1", "Audio 2"}));
    EXPECT_EQ(clip("c")->trackId, state.timeline()->audioTracks->back()->id);
    // The first transaction ended where it began and left no entry. The second left one, although
    // it held a preview, a commit and a new track.
    EXPECT_EQ(state.undoStack().size(), 1u);
}

TEST_F(AudioEdits, InspectorSettingsClampAndSkipNoChanges) {
    load({track("t1", "Audio 1")}, {clipOf("c", "t1", "a", 0, 0, 4000.4)}, {audioAsset("a", 10000)});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A difference of 0.0005 from the clip's volume is too small to count, and NaN is ignored by
    // every setter tried here, so the undo stack stays empty.
    state.setAudioClipVolume("c", 1.0005);
    state.setAudioClipVolume("c", nan);
    state.setAudioClipFadeInMs("c", nan);
    state.setAudioTrackVolume("t1", nan);
    EXPECT_FALSE(state.canUndo());

    state.setAudioClipVolume("c", 5.0);
    EXPECT_EQ(clip("c")->volume, 4.0);
    // A fade can't be longer than its clip. The clip lasts 4,000.4 ms and the fade is kept in
    // whole milliseconds, so 10,000 becomes 4,000.
    state.setAudioClipFadeOutMs("c", 10000);
    EXPECT_EQ(clip("c")->fadeOutMs, 4000);
    state.setAudioClipFadeInMs("c", -20);
    state.setAudioClipMuted("c", true);
    state.renameAudioClip("c", "Voice");
    state.setAudioTrackVolume("t1", 2.5);
    state.renameAudioTrack("t1", "Music");
    state.setAudioTrackMuted("t1", true);
    EXPECT_EQ(clip("c")->name, "Voice");
    EXPECT_EQ(state.audioTrackById("t1")->name, "Music");
    EXPECT_EQ(state.audioTrackById("t1")->volume, 2.5);
    EXPECT_EQ(state.undoStack().size(), 7u) << "one entry per change; the fade-in was already 0";

    // Volume, mute and fade go back in one entry, the eighth. The second reset finds nothing to
    // change and adds none.
    state.resetAudioClipMix("c");
    EXPECT_EQ(clip("c")->volume, 1.0);
    EXPECT_FALSE(clip("c")->muted);
    EXPECT_EQ(clip("c")->fadeOutMs, 0);
    state.resetAudioClipMix("c");
    EXPECT_EQ(state.undoStack().size(), 8u);
}

TEST_F(AudioEdits, MovesResolveOnTheTrackOrOpenOne) {
    load({track("t1", "Audio 1"), track("t2", "Audio 2")},
         {clipOf("d", "t1", "a", 0, 0, 1000), clipOf("b", "t1", "a", 2000, 0, 1000), clipOf("o", "t2", "a", 0, 0, 500)},
         {audioAsset("a", 10000)});
    // At 1,800 the clip would cover 1,800 to 2,800 and overlap "b", which starts at 2,000. It is
    // set down where it just fits, from 1,000 to 2,000.
    state.previewAudioClipMove("d", AudioMoveTarget::existingTrack, std::nullopt, 0, 1800);
    EXPECT_DOUBLE_EQ(clip("d")->timelineStartMs, 1000);
    EXPECT_EQ(state.selectedAudioTrackId(), "t1");

    state.previewAudioClipMove("d", AudioMoveTarget::existingTrack, "nope", 1000, 5000);
    EXPECT_DOUBLE_EQ(clip("d")->timelineStartMs, 1000) << "an unknown track changes nothing";
    // Tries infinity and NaN in both of the last two arguments, since either one could carry a bad
    // number into the stored start.
    for (const double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        state.previewAudioClipMove("d", AudioMoveTarget::existingTrack, std::nullopt, 1000, bad);
        state.previewAudioClipMove("d", AudioMoveTarget::existingTrack, std::nullopt, bad, 3000);
        EXPECT_DOUBLE_EQ(clip("d")->timelineStartMs, 1000) << "a start that is no number changes nothing";
    }

    state.previewAudioClipMove("o", AudioMoveTarget::newTrack, std::nullopt, 0, -40);
    EXPECT_DOUBLE_EQ(clip("o")->timelineStartMs, 0);
    // Audio 2 lost its only clip to the move and stays; the new track was named when there were two.
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Audio 1", "Audio 2", "Audio 3"}));
    EXPECT_EQ(state.selectedAudioTrackId(), clip("o")->trackId);
    // One entry for the move of "d" and one for the move of "o"; the refused moves in between
    // added none.
    EXPECT_EQ(state.undoStack().size(), 2u);
    // The next step of the same drag finds the clip on that track rather than opening another.
    const std::string opened = clip("o")->trackId;
    state.previewAudioClipMove("o", AudioMoveTarget::existingTrack, opened, 0, 300);
    EXPECT_EQ(clip("o")->trackId, opened);
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Audio 1", "Audio 2", "Audio 3"}));
}

TEST_F(AudioEdits, DetachMakesTheVideoSoundAClip) {
    const QString media = mediaFixture(QStringLiteral("testsrc_sine.mp4"));
    auto asset = std::make_shared<MediaAsset>(*mediaAsset("v1", 320, 240, 0, media.toStdString()));
    // The fraction is there for the check of the audio asset below, which holds whole
    // milliseconds: 10,000.4 becomes 10,000.
    asset->durationMs = 10000.4;
    auto silent = std::make_shared<MediaAsset>(
        *mediaAsset("v2", 64, 64, 0, mediaFixture(QStringLiteral("frame_index.mp4")).toStdString()));
    // "cut" lies at 12,000 on the timeline and shows its source from 3,000 on for 5,000 ms. The
    // detached clip must take over all three values to stay in step with the picture.
    load({}, {}, {},
         {videoClip("main", 0, 12000, 0, 0, "v1"), videoClip("cut", 12000, 5000, 0, 3000, "v1"),
          videoClip("quiet", 17000, 1000, 0, 0, "v2")},
         {asset, silent});

    EXPECT_TRUE(awaitFuture(state.detachAudioFromVideoClip("cut")));
    ASSERT_EQ(state.timeline()->audioClips->size(), 1u);
    const AudioClip& detached = *state.timeline()->audioClips->front();
    EXPECT_DOUBLE_EQ(detached.timelineStartMs, 12000);
    EXPECT_DOUBLE_EQ(detached.sourceStartMs, 3000);
    EXPECT_DOUBLE_EQ(detached.durationMs, 5000);
    EXPECT_EQ(detached.name, "testsrc_sine_audio");
    EXPECT_EQ(detached.linkedVideoClipId, "cut");
    EXPECT_FALSE(state.videoClipById("cut")->linkedAudioEnabled);
    const AudioAsset::Ptr audio = state.audioAssetById(detached.assetId);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->kind, AudioAssetKind::videoStream);
    EXPECT_EQ(audio->durationMs, 10000);
    EXPECT_EQ(audio->sourceVideoAssetId, "v1");
    EXPECT_EQ(state.assetById("v1")->hasAudioStream, true);
    // As with an import, there are two entries. The undo at the end shows that the last one holds
    // both the new clip and the video clip's switched-off sound.
    EXPECT_EQ(state.undoStack().size(), 2u);
    EXPECT_EQ(state.selectedAudioClipId(), detached.id);

    // Already unlinked, no sound, missing clip: false, and nothing more changes.
    EXPECT_FALSE(awaitFuture(state.detachAudioFromVideoClip("cut")));
    EXPECT_FALSE(awaitFuture(state.detachAudioFromVideoClip("quiet")));
    // The refused detach still records that the source has no sound, without an undo entry.
    EXPECT_EQ(state.assetById("v2")->hasAudioStream, false);
    EXPECT_FALSE(awaitFuture(state.detachAudioFromVideoClip("missing")));
    EXPECT_EQ(state.timeline()->audioClips->size(), 1u);
    EXPECT_EQ(state.undoStack().size(), 2u);

    state.undo();
    EXPECT_TRUE(state.timeline()->audioClips->empty());
    EXPECT_TRUE(state.videoClipById("cut")->linkedAudioEnabled);
}

TEST_F(AudioEdits, ADetachWhoseClipGoesDuringTheProbeChangesNothing) {
    const QString media = mediaFixture(QStringLiteral("testsrc_sine.mp4"));
    // "main" uses the same asset, so deleting "next" removes the clip under the probe but not the
    // last use of its source.
    load({}, {}, {}, {videoClip("main", 0, 2000, 0, 0, "v1"), videoClip("next", 2000, 1000, 0, 0, "v1")},
         {mediaAsset("v1", 320, 240, 0, media.toStdString())});
    QFuture<bool> pending = state.detachAudioFromVideoClip("next");
    state.deleteVideoClip("next");
    // Counted after the delete, so an entry made by the delete itself isn't blamed on the detach.
    const std::size_t undoEntries = state.undoStack().size();
    EXPECT_FALSE(awaitFuture(pending));
    EXPECT_TRUE(state.timeline()->audioClips->empty());
    EXPECT_TRUE(state.audioAssets()->empty());
    EXPECT_EQ(state.undoStack().size(), undoEntries);
}

}  // namespace
