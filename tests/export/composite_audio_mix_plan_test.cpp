/*
 * Checks how a timeline's sound becomes an FFmpeg audio mix, by comparing layers, filter graphs
 * and argument lists with expected values; no FFmpeg process is started here. Timeline times go in
 * as milliseconds and come out as AudioMixLayer fields in seconds. Layers from
 * buildAudioMixLayers, or from buildCompositeAudioMixPlan with a total duration beside them, feed
 * buildAudioMixFilterGraph, and buildAudioMixArgs puts that graph between the inputs and the
 * output options. The fixture makes the source files and short clip, track and asset objects, so a
 * test states just the values it depends on. Much of the graph and argument text is compared
 * exactly, so a change in filter order or number format shows up as a failure.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/state_error.h"
#include "export/model/audio_mix_arguments.h"
#include "export/model/composite_audio_mix_plan.h"
#include "export/model/timeline_output_map.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using orvelle::testing::TempFolder;

namespace {

// As a layer's duration this means "to the end of the source": the graph then has no trim end and
// the arguments no read limit for that input.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Files that exist (the plan checks each source), named after what they stand for.
class AudioMixPlan : public ::testing::Test {
protected:
    // Opening for writing creates the file, and it stays empty: the plan needs the source to
    // exist, and no test here decodes it. The returned path is the one the plan should carry into
    // the layer's inputPath.
    std::string existing(const QString& name) {
        QFile file(folder.file(name));
        file.open(QIODevice::WriteOnly);
        return folder.stdPath(name);
    }

    // The builder's asset is copied so that its length can be set. The length matters where a
    // transition lets sound run past a clip's in and out points.
    MediaAsset::Ptr videoAsset(const std::string& id, double durationMs, const std::string& path) {
        auto asset = std::make_shared<MediaAsset>(*orvelle::testing::mediaAsset(id, 1920, 1080, 0, path));
        asset->durationMs = durationMs;
        return asset;
    }

    // inMs and outMs are positions in the source, startMs is on the timeline. The timeline length
    // is taken as outMs - inMs, so the clip plays at normal speed: clip("c1", 2000, 1500, 6500,
    // "v") lasts 5000 ms and covers 2000-7000 ms of the timeline.
    static VideoClip::Ptr clip(const std::string& id, double startMs, double inMs, double outMs,
                               const std::string& assetId, bool linkedAudio = true) {
        auto made =
            std::make_shared<VideoClip>(*orvelle::testing::videoClip(id, startMs, outMs - inMs, 0, inMs, assetId));
        made->sourceOutMs = outMs;
        made->linkedAudioEnabled = linkedAudio;
        return made;
    }

    static AudioAsset::Ptr audioAsset(const std::string& id, const std::string& path) {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = id;
        asset->sourcePath = path;
        return asset;
    }

    // Volume is a factor with 1.0 as unchanged. The id is what an audio clip's trackId refers to,
    // and the track's volume and mute act on the clips that name it.
    static AudioTrack::Ptr track(const std::string& id, double volume = 1.0, bool muted = false) {
        auto made = std::make_shared<AudioTrack>();
        made->id = id;
        made->volume = volume;
        made->muted = muted;
        return made;
    }

    // trackId and assetId have to match a track in the same timeline and an asset in the list
    // given to the plan. The source start is left as the builder sets it; a test that needs
    // another one copies the clip and changes it.
    static AudioClip::Ptr audioClip(const std::string& id, const std::string& trackId, const std::string& assetId,
                                    double startMs, double durationMs, double volume = 1.0, bool muted = false) {
        auto made = std::make_shared<AudioClip>(*orvelle::testing::audioClip(id, startMs, durationMs, trackId));
        made->assetId = assetId;
        made->volume = volume;
        made->muted = muted;
        return made;
    }

    // The builder only takes video clips, so its timeline is copied and the other three lists are
    // put into the copy. Lists left out become empty ones, which lets a test show video sound,
    // audio clips or the fallback alone.
    static Timeline::Ptr timeline(std::vector<VideoClip::Ptr> videoClips, std::vector<AudioTrack::Ptr> tracks = {},
                                  std::vector<AudioClip::Ptr> audioClips = {},
                                  std::vector<TimelineTransition::Ptr> transitions = {}) {
        auto made = std::make_shared<Timeline>(*orvelle::testing::timelineOf(std::move(videoClips)));
        made->audioTracks = makeSharedList(std::move(tracks));
        made->audioClips = makeSharedList(std::move(audioClips));
        made->transitions = makeSharedList(std::move(transitions));
        return made;
    }

    TempFolder folder;
};

}  // namespace

// The clip starts at 2000 ms and uses 1500-6500 ms of its source, which gives a trim of 1.5-6.5 s
// and a delay of 2000 ms. atrim keeps the source's timestamps, so asetpts has to bring them back
// to 0 before adelay; otherwise the 1.5 s in-point would be added to the delay. all=1 applies the
// one delay value to every channel, not just the first.
TEST_F(AudioMixPlan, TheOneClipExampleGivesTheGraphWithEveryChannelDelayed) {
    const std::string path = existing(QStringLiteral("clip.mp4"));
    const auto plan = buildCompositeAudioMixPlan(emptySharedList<AudioAsset::Ptr>(),
                                                 makeSharedList<MediaAsset::Ptr>({videoAsset("v", 10000, path)}),
                                                 *timeline({clip("c1", 2000, 1500, 6500, "v")}), 8000);
    ASSERT_EQ(plan.layers.size(), 1u);
    // The plan's length comes from the 8000 ms passed in, not from the clip, which ends at 7000
    // ms.
    EXPECT_EQ(plan.durationSeconds, 8.0);
    // Sound taken from a video file is marked optional; the layer of an audio clip is not, as
    // WhichClipsSoundAndHowLoud checks.
    EXPECT_TRUE(plan.layers[0].optional);
    // A single layer needs no amix: its label [a0] goes straight into the closing resample and
    // format step that makes [aout].
    EXPECT_EQ(buildAudioMixFilterGraph(plan.layers),
              "[0:a:0]atrim=start=1.500000:end=6.500000,asetpts=PTS-STARTPTS,adelay=delays=2000:all=1[a0];"
              "[a0]aresample=48000:async=1:first_pts=0,aformat=sample_fmts=fltp:channel_layouts=stereo[aout]");
}

TEST_F(AudioMixPlan, FiltersOfEachLayerAndTheMix) {
    // Each later layer is a copy of this one with few fields changed, so a difference in the
    // expected chain comes from those fields alone. Its zero delay and unchanged volume write no
    // adelay and no volume filter.
    AudioMixLayer plain;
    plain.inputPath = "/a.wav";
    plain.durationSeconds = 2.0;
    AudioMixLayer fallback = plain;
    fallback.durationSeconds = kInfinity;
    // A fade-out begins at the duration minus its length. With an infinite duration there is no
    // such point, so the request for one is dropped.
    fallback.fadeOutSeconds = 1.0;
    AudioMixLayer nearlyOne = plain;
    // Differs from 1 by less than the graph cares about, so no volume filter is written. The exact
    // tolerance is not fixed by this test.
    nearlyOne.volume = 1.00005;
    AudioMixLayer half = plain;
    half.volume = 0.5;
    AudioMixLayer faded = plain;
    faded.fadeInSeconds = 0.25;
    // Starts at 2.0 - 0.5 = 1.5 s, counted from the start of the trimmed sound because asetpts has
    // already reset the timestamps.
    faded.fadeOutSeconds = 0.5;
    faded.fadeCurve = "qsin";

    // chain holds just the part belonging to the layer; the loop adds the ending that the rows
    // share, and name tells which row failed.
    struct Case {
        const char* name;
        AudioMixLayer layer;
        std::string chain;
    };
    const std::vector<Case> cases{
        {"infinite: no end, no fade-out", fallback, "[0:a:0]atrim=start=0.000000,asetpts=PTS-STARTPTS[a0];"},
        {"volume 1.00005 writes none", nearlyOne, "[0:a:0]atrim=start=0.000000:end=2.000000,asetpts=PTS-STARTPTS[a0];"},
        {"volume 0.5", half, "[0:a:0]atrim=start=0.000000:end=2.000000,asetpts=PTS-STARTPTS,volume=0.5000[a0];"},
        {"fades with their curve", faded,
         "[0:a:0]atrim=start=0.000000:end=2.000000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.250000:curve=qsin,"
         "afade=t=out:st=1.500000:d=0.500000:curve=qsin[a0];"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            buildAudioMixFilterGraph({c.layer}),
            c.chain + "[a0]aresample=48000:async=1:first_pts=0,aformat=sample_fmts=fltp:channel_layouts=stereo[aout]")
            << c.name;
    }

    // Inputs are numbered in layer order, so layer n reads [n:a:0] and writes [an]. normalize=0
    // keeps amix from scaling the inputs down because there are several, which would make the 0.5
    // of the second layer mean something else. duration=longest lets the mix go on until the last
    // layer ends.
    EXPECT_EQ(buildAudioMixFilterGraph({plain, half}),
              "[0:a:0]atrim=start=0.000000:end=2.000000,asetpts=PTS-STARTPTS[a0];"
              "[1:a:0]atrim=start=0.000000:end=2.000000,asetpts=PTS-STARTPTS,volume=0.5000[a1];"
              "[a0][a1]amix=inputs=2:duration=longest:dropout_transition=0:normalize=0,"
              "aresample=48000:async=1:first_pts=0,aformat=sample_fmts=fltp:channel_layouts=stereo[aout]");
    // No layers means there is nothing to map to [aout], so both builders throw. A caller has to
    // look for an empty layer list first and leave out the mix.
    EXPECT_THROW(buildAudioMixFilterGraph({}), StateError);
    EXPECT_THROW(buildAudioMixArgs(CompositeAudioMixPlan{}, QStringLiteral("/tmp/x.m4a")), StateError);
}

TEST_F(AudioMixPlan, ArgumentsSeekLateInputsAndReadEveryPathAsAFile) {
    AudioMixLayer early;
    // The name begins like FFmpeg's concat protocol. The file: prefix in the arguments makes
    // FFmpeg take the whole text as a file name.
    early.inputPath = "concat:/a.wav";
    early.startSeconds = 0.5;
    early.durationSeconds = 1.0;
    AudioMixLayer late = early;
    late.inputPath = "/b.wav";
    // Far enough into the source to seek: the input is opened at 300.25 - 1 = 299.25 s, and the
    // graph's trim then starts at 1.0 instead of 300.25.
    late.startSeconds = 300.25;
    AudioMixLayer whole = early;
    whole.inputPath = "/c.mp4";
    whole.startSeconds = 20.0;
    // Without an end there is no -t for this input, only the -ss of 20 - 1 = 19 s.
    whole.durationSeconds = kInfinity;
    const CompositeAudioMixPlan plan{{early, late, whole}, 12.5};
    const QStringList args = buildAudioMixArgs(plan, QStringLiteral("/tmp/mix.m4a"));
    // Early inputs are read from their start, later ones opened a second before theirs; each as
    // far as its layer needs.
    const QStringList expectedStart{
        "-y",       "-t", "2.500000",    "-i",  "file:concat:/a.wav", "-ss", "299.250000",  "-t",
        "3.000000", "-i", "file:/b.wav", "-ss", "19.000000",          "-i",  "file:/c.mp4", "-filter_complex"};
    EXPECT_EQ(args.mid(0, expectedStart.size()), expectedStart);
    // The expected start ends with -filter_complex, so the next argument is the graph itself.
    const std::string graph = args[expectedStart.size()].toStdString();
    EXPECT_TRUE(
        graph.starts_with("[0:a:0]atrim=start=0.500000:end=1.500000,asetpts=PTS-STARTPTS[a0];"
                          "[1:a:0]atrim=start=1.000000:end=2.000000,asetpts=PTS-STARTPTS[a1];"
                          "[2:a:0]atrim=start=1.000000,asetpts=PTS-STARTPTS[a2];"))
        << graph;
    // The plan's 12.5 s becomes a -t after the inputs, where it limits the output instead of a
    // source.
    EXPECT_EQ(args.mid(expectedStart.size() + 1),
              (QStringList{"-map", "[aout]", "-t", "12.500000", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac",
                           "2", "file:/tmp/mix.m4a"}));
    // Picture comes from input 0 and sound from input 1, both copied without encoding again, so
    // the mix must already be in a codec the MP4 can hold. The -1 values keep global metadata and
    // chapters of the inputs out of the result, and +faststart moves the index to the front of the
    // file.
    EXPECT_EQ(buildAudioMuxArgs(QStringLiteral("/w/video.mp4"), QStringLiteral("/tmp/mix.m4a"),
                                QStringLiteral("/w/completed.mp4")),
              (QStringList{"-y",
                           "-i",
                           "file:/w/video.mp4",
                           "-i",
                           "file:/tmp/mix.m4a",
                           "-map",
                           "0:v:0",
                           "-map",
                           "1:a:0",
                           "-c:v",
                           "copy",
                           "-c:a",
                           "copy",
                           "-map_metadata",
                           "-1",
                           "-map_chapters",
                           "-1",
                           "-movflags",
                           "+faststart",
                           "file:/w/completed.mp4"}));
}

TEST_F(AudioMixPlan, CutTransitionsCrossFadeTheSoundOfBothClips) {
    const std::string path = existing(QStringLiteral("clip.mp4"));
    // The source is 20 s long while the middle clip uses 5-9 s of it, so there is sound to borrow
    // on both sides of the clip.
    const auto assets = makeSharedList<MediaAsset::Ptr>({videoAsset("v", 20000, path)});
    // Three clips end to end, 1 s cut transitions between them: the middle clip has both fades.
    const auto tl = timeline(
        {clip("a", 0, 0, 4000, "v"), clip("b", 4000, 5000, 9000, "v"), clip("c", 8000, 10000, 14000, "v")}, {}, {},
        {orvelle::testing::transition("t1", TimelineTransitionKind::crossDissolve, "a", "b"),
         orvelle::testing::transition("t2", TimelineTransitionKind::crossDissolve, "b", "c"),
         orvelle::testing::transition("f", TimelineTransitionKind::fadeOut, "c", std::nullopt)});
    const auto layers = buildAudioMixLayers(emptySharedList<AudioAsset::Ptr>(), assets, *tl, {});
    ASSERT_EQ(layers.size(), 3u);
    const AudioMixLayer& middle = layers[1];
    EXPECT_GT(middle.fadeInSeconds, 0.0);
    EXPECT_GT(middle.fadeOutSeconds, 0.0);
    EXPECT_EQ(middle.fadeCurve, "qsin");
    // The sound starts early by what the in-point leaves and runs on past the out-point.
    EXPECT_LT(middle.delaySeconds, 4.0);
    // Starting earlier on the timeline must move the source position back by the same amount, or
    // the sound would slip against the picture. A delay of 3.5 s, for example, goes with a source
    // start of 5.0 - 0.5 = 4.5 s.
    EXPECT_NEAR(middle.startSeconds, 5.0 - (4.0 - middle.delaySeconds), 1e-9);
    const std::string graph = buildAudioMixFilterGraph({middle});
    EXPECT_NE(graph.find("afade=t=in:st=0:d="), std::string::npos);
    // The match spans the end of one fade and the start of the next, so it also proves that the
    // fade-in carries the curve and comes directly before the fade-out.
    EXPECT_NE(graph.find(":curve=qsin,afade=t=out:"), std::string::npos);
    // A clip fade does not fade the sound.
    EXPECT_EQ(layers[2].fadeOutSeconds, 0.0);
}

// A clip moved to another track stays where it was in the list, so the list is out of time order:
// the plan walks a sorted copy, which must outlive the walk (an export with a second track crashed).
TEST_F(AudioMixPlan, ClipsListedOutOfTimeOrderSoundInTimeOrder) {
    const std::string path = existing(QStringLiteral("clip.mp4"));
    const auto assets = makeSharedList<MediaAsset::Ptr>({videoAsset("v", 60000, path)});
    std::vector<VideoClip::Ptr> clips;
    // Counts down so that the list runs from the latest clip to the earliest. Clip i starts at 5i
    // s and reads its source from i s, so clip 3 must come out as the layer with index 3, delay 15
    // s and source start 3 s.
    for (int i = 7; i >= 0; --i) {
        clips.push_back(clip("c" + std::to_string(i), i * 5000.0, i * 1000.0, i * 1000.0 + 5000, "v"));
    }
    const auto layers = buildAudioMixLayers(emptySharedList<AudioAsset::Ptr>(), assets, *timeline(clips), {});
    // All eight clips use one file, and each still gets a layer of its own.
    ASSERT_EQ(layers.size(), 8u);
    for (size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(layers[i].delaySeconds, i * 5.0);
        EXPECT_EQ(layers[i].startSeconds, i * 1.0);
        EXPECT_EQ(layers[i].inputPath, path);
    }
}

TEST_F(AudioMixPlan, WhichClipsSoundAndHowLoud) {
    const std::string video = existing(QStringLiteral("clip.mp4"));
    const std::string music = existing(QStringLiteral("music.wav"));
    const auto media = makeSharedList<MediaAsset::Ptr>({videoAsset("v", 10000, video)});
    const auto audio = makeSharedList<AudioAsset::Ptr>({audioAsset("m", music)});

    // Linked audio off, no audio clip: nothing, and the fallback is off with the clip's setting.
    const auto silent = timeline({clip("c", 0, 0, 5000, "v", false)});
    // The first option turns the fallback on or off. It is off here, so the existing video path
    // beside it must not bring in a layer.
    EXPECT_TRUE(buildCompositeAudioMixPlan(audio, media, *silent, 5000, {false, video}).layers.empty());
    // Without a clip the fallback plays the loaded video to its end.
    const auto fallback = buildCompositeAudioMixPlan(audio, media, *timeline({}), 5000, {true, video});
    ASSERT_EQ(fallback.layers.size(), 1u);
    EXPECT_EQ(fallback.layers[0].durationSeconds, kInfinity);
    EXPECT_TRUE(fallback.layers[0].optional);

    // Of the four clips only "loud" may sound: the video clip has its linked audio off, "off" is
    // muted itself, and "on-muted-track" is silenced by its track.
    const auto mixed =
        timeline({clip("c", 0, 0, 5000, "v", false)}, {track("t1", 3.0), track("muted", 1.0, true)},
                 {audioClip("loud", "t1", "m", 500, 1000, 2.0), audioClip("off", "t1", "m", 0, 1000, 1.0, true),
                  audioClip("on-muted-track", "muted", "m", 0, 1000)});
    const auto layers = buildAudioMixLayers(audio, media, *mixed, {false, video});
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_FALSE(layers[0].optional);
    // Track 3.0 times clip 2.0 would be 6.0, so the gain is limited on the way to 4.0. The test
    // does not tell whether the limit acts on the factors or on their product.
    EXPECT_EQ(layers[0].volume, 4.0);
    EXPECT_EQ(layers[0].delaySeconds, 0.5);
    EXPECT_EQ(layers[0].durationSeconds, 1.0);
}

// A missing source must stop the plan with a message that holds the path, whichever way the source
// was reached: a video clip, an audio clip or the fallback.
TEST_F(AudioMixPlan, MissingSourcesNameTheFile) {
    const auto media = makeSharedList<MediaAsset::Ptr>({videoAsset("v", 10000, "/nowhere/clip.mp4")});
    const auto audio = makeSharedList<AudioAsset::Ptr>({audioAsset("m", "/nowhere/music.wav")});
    struct Case {
        Timeline::Ptr timeline;
        std::string fallback;
        std::string message;
    };
    const std::vector<Case> cases{
        {timeline({clip("c", 0, 0, 5000, "v")}), "",
         "Missing video audio source file. Relink the asset or restore the file: /nowhere/clip.mp4"},
        {timeline({}, {track("t")}, {audioClip("a", "t", "m", 0, 1000)}), "",
         "Missing audio clip source file. Relink the asset or restore the file: /nowhere/music.wav"},
        {timeline({}), "/nowhere/loaded.mp4",
         "Missing video audio source file. Relink the asset or restore the file: /nowhere/loaded.mp4"},
    };
    for (const Case& c : cases) {
        try {
            // The fallback is switched on for every row, but the rows with clips must report the
            // clip's own file. Only the row with an empty timeline gets as far as the fallback
            // path.
            buildCompositeAudioMixPlan(audio, media, *c.timeline, 1000, {true, c.fallback});
            ADD_FAILURE() << c.message;
        } catch (const CompositeAudioMixException& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST_F(AudioMixPlan, SoundIsPlacedWhereItsTimelineTimePlays) {
    const std::string music = existing(QStringLiteral("music.wav"));
    const auto audio = makeSharedList<AudioAsset::Ptr>({audioAsset("m", music)});
    // Video covers 0-2 s and 5-8 s of the timeline; the gap between is dropped from the output.
    const TimelineOutputMap map = TimelineOutputMap::fromStretches({{0, 2000, 0}, {5000, 8000, 2000}});
    auto faded = audioClip("a", "t", "m", 1000, 6000);
    // Copied to set the fades and the source start, which the helper has no parameters for.
    auto withFades = std::make_shared<AudioClip>(*faded);
    withFades->fadeInMs = 200;
    withFades->fadeOutMs = 300;
    withFades->sourceStartMs = 10000;
    const auto layers = buildAudioMixLayers(audio, emptySharedList<MediaAsset::Ptr>(),
                                            *timeline({}, {track("t")}, {withFades}), {false, "", map});
    // Timeline 1-7 s becomes two pieces: 1-2 s at output 1 s, 5-7 s at output 2 s.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_DOUBLE_EQ(layers[0].startSeconds, 10.0);
    EXPECT_DOUBLE_EQ(layers[0].durationSeconds, 1.0);
    EXPECT_DOUBLE_EQ(layers[0].delaySeconds, 1.0);
    // The clip's fades stay at its real ends: the first piece takes the fade-in, the last one the
    // fade-out, and the cut between them has neither.
    EXPECT_DOUBLE_EQ(layers[0].fadeInSeconds, 0.2);
    EXPECT_DOUBLE_EQ(layers[0].fadeOutSeconds, 0.0);
    // The second piece starts 4 s after the clip does on the timeline (5 s against 1 s), so its
    // source position is 10 + 4 = 14 s. The dropped gap still uses up source time, which keeps the
    // sound in step with the picture.
    EXPECT_DOUBLE_EQ(layers[1].startSeconds, 14.0);
    EXPECT_DOUBLE_EQ(layers[1].durationSeconds, 2.0);
    EXPECT_DOUBLE_EQ(layers[1].delaySeconds, 2.0);
    EXPECT_DOUBLE_EQ(layers[1].fadeInSeconds, 0.0);
    EXPECT_DOUBLE_EQ(layers[1].fadeOutSeconds, 0.3);
    // Entirely in the gap: no sound at all.
    const auto inGap =
        buildAudioMixLayers(audio, emptySharedList<MediaAsset::Ptr>(),
                            *timeline({}, {track("t")}, {audioClip("g", "t", "m", 2500, 2000)}), {false, "", map});
    EXPECT_TRUE(inGap.empty());
    // 6000 lies 1000 ms into the second stretch, hence 2000 + 1000. A time in the gap, such as
    // 3000, has no output position, and callers get an empty optional instead of a nearby value.
    EXPECT_EQ(map.outputMsAt(6000), 3000.0);
    EXPECT_FALSE(map.outputMsAt(3000).has_value());
}

// Phrases are matched anywhere in the text and without regard to case. In the second row the
// invalid-data phrase stands first in the text and permission denied still wins, so the order of
// the table decides, not the position in the message. Text with no known phrase, and no text at
// all, both give processFailed.
TEST(ClassifyFfmpegFailure, FirstPhraseInTheTableWins) {
    const std::vector<std::pair<QString, FailureReason>> cases{
        {QStringLiteral("x: Permission denied"), FailureReason::permissionDenied},
        {QStringLiteral("INVALID DATA FOUND when processing input; permission denied"),
         FailureReason::permissionDenied},
        {QStringLiteral("/a.wav: No such file or directory"), FailureReason::fileNotFound},
        {QStringLiteral("No space left on device"), FailureReason::diskFull},
        {QStringLiteral("Cannot allocate memory"), FailureReason::outOfMemory},
        {QStringLiteral("out of memory"), FailureReason::outOfMemory},
        {QStringLiteral("Connection timed out"), FailureReason::timeout},
        {QStringLiteral("Operation timed out"), FailureReason::timeout},
        {QStringLiteral("moov atom not found"), FailureReason::missingMediaMetadata},
        {QStringLiteral("Stream specifier ':a:0' matches no streams."), FailureReason::invalidInput},
        {QStringLiteral("Invalid Data Found when processing input"), FailureReason::invalidInput},
        {QStringLiteral("Conversion failed!"), FailureReason::processFailed},
        {QString(), FailureReason::processFailed},
    };
    for (const auto& [text, reason] : cases) {
        EXPECT_EQ(classifyFfmpegFailure(text), reason) << text.toStdString();
    }
}
