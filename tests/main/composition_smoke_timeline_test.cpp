// The composition harness's synthetic edit: the clip layout of each option set, the dissolves, the
// wrap at a file's end, and what it refuses.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "main/model/composition_smoke_timeline.h"
#include "timeline/model/video_clip.h"

using namespace orvelle;

namespace {

// "clip asset track timelineStart source..sourceEnd" in milliseconds.
std::vector<std::string> clipLines(const CompositionSmokeTimeline& edit) {
    // One line per clip in list order, so the comparison also covers the order. Times are cut to
    // whole milliseconds; "clip-1 asset-1 0 8000 0..8000" is a clip on track 0 that starts at 8 s
    // and plays the first 8 s of its source.
    std::vector<std::string> lines;
    for (const VideoClip::Ptr& clip : *edit.timeline->videoClips) {
        lines.push_back(clip->clipId + " " + clip->assetId + " " + std::to_string(clip->trackIndex) + " " +
                        std::to_string(static_cast<int64_t>(clip->timelineStartMs)) + " " +
                        std::to_string(static_cast<int64_t>(clip->sourceInMs)) + ".." +
                        std::to_string(static_cast<int64_t>(clip->sourceOutMs)));
    }
    return lines;
}

std::vector<std::string> transitionLines(const CompositionSmokeTimeline& edit) {
    // Durations stay in microseconds here, unlike the clip lines: 2000000 is a dissolve of 2 s.
    std::vector<std::string> lines;
    for (const AuthoredTransitionDefinition& t : edit.transitions) {
        lines.push_back(t.transitionId + " " + t.outgoingClipId + ">" + t.incomingClipId + " " +
                        std::to_string(t.durationUs));
    }
    return lines;
}

// Width, height, rotation in degrees, duration in milliseconds and frame rate. The durations
// decide where the source windows wrap: 20 s for `a.mp4`, 60 s for `b.mp4`.
const std::map<QString, CompositionMediaProbe> kProbes{
    {"a.mp4", {1920, 1080, 0, 20000.0, 30.0}},
    {"b.mp4", {1280, 720, 90, 60000.0, 25.0}},
};

}  // namespace

TEST(CompositionSmokeTimeline, ClipLayoutOfEachOptionSet) {
    struct Case {
        const char* name;
        CompositionSmokeOptions options;
        std::vector<std::string> clips;
        std::vector<std::string> transitions;
        // Segments of the plan made from the edit. A dissolve takes a segment of its own: four
        // clips with three dissolves give 7. In the stack the upper clip covers 8 s to 16 s of a
        // lower one of 24 s, which cuts the timeline into 3.
        std::size_t segments;
    };
    // Without `seconds` a clip lasts 8 s. The dissolve is a quarter of the clip in both lengths
    // tried, 2 s for 8 s and 1 s for 4 s. A second round goes on in the source where the first
    // stopped, at 8000. The last row shows that a stack takes no notice of `repeats` or `blend`.
    const Case cases[] = {
        {"one path", {.sourcePaths = {"a.mp4"}}, {"clip-0 asset-0 0 0 0..8000"}, {}, 1},
        {"blend, repeats 2",
         {.sourcePaths = {"a.mp4", "b.mp4"}, .repeats = 2, .blend = true},
         {"clip-0 asset-0 0 0 0..8000", "clip-1 asset-1 0 8000 0..8000", "clip-2 asset-0 0 16000 8000..16000",
          "clip-3 asset-1 0 24000 8000..16000"},
         {"dissolve-1 clip-0>clip-1 2000000", "dissolve-2 clip-1>clip-2 2000000", "dissolve-3 clip-2>clip-3 2000000"},
         7},
        {"4 s clips",
         {.sourcePaths = {"a.mp4", "b.mp4"}, .seconds = 4.0, .blend = true},
         {"clip-0 asset-0 0 0 0..4000", "clip-1 asset-1 0 4000 0..4000"},
         {"dissolve-1 clip-0>clip-1 1000000"},
         3},
        // The third 8 s window would pass the 20 s file's end: it starts again at 0.
        {"wrap at the end",
         {.sourcePaths = {"a.mp4"}, .repeats = 3},
         {"clip-0 asset-0 0 0 0..8000", "clip-1 asset-0 0 8000 8000..16000", "clip-2 asset-0 0 16000 0..8000"},
         {},
         3},
        {"stack of one path is a sequence",
         {.sourcePaths = {"a.mp4"}, .stack = true},
         {"clip-0 asset-0 0 0 0..8000"},
         {},
         1},
        {"stack",
         {.sourcePaths = {"a.mp4", "b.mp4"}, .repeats = 5, .blend = true, .stack = true},
         {"clip-lower asset-lower 0 0 0..24000", "clip-upper asset-upper 1 8000 0..8000"},
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = buildCompositionSmokeTimeline(c.options, kProbes);
        // The builder returns either the edit or an error text; stopping here keeps `std::get`
        // from throwing on the text.
        ASSERT_TRUE(std::holds_alternative<CompositionSmokeTimeline>(built));
        const auto& edit = std::get<CompositionSmokeTimeline>(built);
        EXPECT_EQ(clipLines(edit), c.clips);
        EXPECT_EQ(transitionLines(edit), c.transitions);
        EXPECT_EQ(compositionSmokePlan(edit).segments.size(), c.segments);
    }
}

TEST(CompositionSmokeTimeline, AssetsCarryTheProbeAndTheirShape) {
    // One source of each shape: a 2:1 panorama, a `.360` file, and an ordinary 16:9 picture that
    // must not be taken for spherical.
    const std::map<QString, CompositionMediaProbe> probes{
        {"/v/pano.mp4", {3840, 1920, 0, 9000.0, 30.0}},
        {"/v/MAX.360", {4096, 1344, 0, 9000.0, 30.0}},
        {"/v/flat.mp4", {1280, 720, 270, 9000.0, 59.94}},
    };
    const auto built =
        buildCompositionSmokeTimeline({.sourcePaths = {"/v/pano.mp4", "/v/MAX.360", "/v/flat.mp4"}}, probes);
    ASSERT_TRUE(std::holds_alternative<CompositionSmokeTimeline>(built));
    const auto& assets = std::get<CompositionSmokeTimeline>(built).assets;
    // Asset ids follow the order of the source paths, so `asset-1` is the second path.
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets.at("asset-0")->spherical->kind, SphericalSourceKind::stitchedEquirectangular);
    EXPECT_EQ(assets.at("asset-1")->spherical->kind, SphericalSourceKind::goproMaxRaw);
    EXPECT_EQ(assets.at("asset-1")->spherical->videoTrackCount, 2);
    EXPECT_FALSE(assets.at("asset-2")->spherical.has_value());
    EXPECT_EQ(assets.at("asset-2")->containerRotation, 270);
    // Compared exactly: the probed rate must be carried over without rounding to 60.
    EXPECT_EQ(assets.at("asset-2")->frameRate, 59.94);
}

TEST(CompositionSmokeTimeline, RefusesMissingFilesAndTooManyClips) {
    // A file counts as missing when the probes have no entry for it. `a.mp4` has one and is not
    // listed; the other two appear in the order given, one per line, so the space in a name stays
    // readable.
    const auto missing = buildCompositionSmokeTimeline({.sourcePaths = {"a.mp4", "gone one.mp4", "x.mp4"}}, kProbes);
    ASSERT_TRUE(std::holds_alternative<QString>(missing));
    EXPECT_EQ(std::get<QString>(missing),
              "Missing/unreadable source file(s):\ngone one.mp4\nx.mp4\n"
              "Check shell quoting: each path must arrive as one argument.");

    // Two paths times 500 repeats make exactly 1000 clips, the largest number accepted.
    EXPECT_TRUE(std::holds_alternative<CompositionSmokeTimeline>(
        buildCompositionSmokeTimeline({.sourcePaths = {"a.mp4", "b.mp4"}, .repeats = 500}, kProbes)));
    // 2000000000 still fits in a 32-bit int, and the message must give it in full. The count has
    // to be checked before any clips are made, or this call would try to build them.
    const auto tooMany =
        buildCompositionSmokeTimeline({.sourcePaths = {"a.mp4", "b.mp4"}, .repeats = 1'000'000'000}, kProbes);
    ASSERT_TRUE(std::holds_alternative<QString>(tooMany));
    EXPECT_EQ(std::get<QString>(tooMany), "Too many clips: 2000000000 asked for, at most 1000.");
}
