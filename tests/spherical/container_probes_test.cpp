/*
 * Checks two container probes against box bytes built here, files in a temporary folder and media
 * fixtures, then the step that stores their findings on project assets. The helpers build metadata
 * text and small box trees. The GoPro tests write them to files, because that probe also goes by
 * the file extension, while two of the spherical tests hand the bytes straight to probeBytes. A
 * probe result holds the raw findings, and toSphericalAssetInfo turns them into the facts an asset
 * keeps. The last test runs both kinds of probe through a ProjectState.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <string>

#include "core/atomic_file_write.h"
#include "core/json_write.h"
#include "spherical/model/gopro_max_container_probe.h"
#include "spherical/model/spherical_asset_enrichment.h"
#include "spherical/model/spherical_container_probe.h"
#include "state/model/project_state.h"
#include "support/mp4_box_builder.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// These tags go into the input bare, with no XML document or box around them, and the probe still
// has to find them.
const std::string kSpherical = "<GSpherical:Spherical>true</GSpherical:Spherical>";
const std::string kStitched = "<GSpherical:Stitched>true</GSpherical:Stitched>";

// The text is inserted as given, so a case can add spaces, capitals or too much length to test how
// the probe normalises it.
std::string projection(const std::string& text) {
    return "<GSpherical:ProjectionType>" + text + "</GSpherical:ProjectionType>";
}

// Builds a moov box with one track and no ftyp box before it. The width and height reach the probe
// through the track's sample entry, whose type is the given format.
std::string stsdFile(const std::string& format, uint16_t width, uint16_t height) {
    return box("moov", trackBox({.format = format, .width = width, .height = height}));
}

// Writing to a name that is already in the folder has to replace the old content: the first GoPro
// test reuses one name for all its cases.
QString writeFile(const TempFolder& folder, const QString& name, const std::string& bytes) {
    const QString path = folder.file(name);
    writeTextFileSync(path, bytes);
    return path;
}

// The duration is a count of ticks. The tests expect 1000 to come back as 1000 ms, which holds
// only while the builder's default timescale is 1000 ticks per second.
TrackFields video(uint16_t width, uint16_t height, uint64_t durationMs = 1000) {
    return {.handler = "vide", .format = "avc1", .width = width, .height = height, .duration = durationMs};
}

}  // namespace

TEST(GoProMaxProbe, ClassifiesTwoLensRecordingsByTracksAndMarkers) {
    TempFolder folder;
    // The sound track lasts longer than the video tracks, 9000 against 1000, so the cases show
    // which track sets the reported duration.
    const TrackFields sound{.handler = "soun", .format = "mp4a", .duration = 9000};
    const std::string markers = box("udta", "GoPro MAX gpmd");
    struct Case {
        const char* name;
        std::string moov;
        int64_t videoTracks;
        bool spherical;
    };
    // Each case after the first takes away one condition: two lenses need two video tracks, and
    // the markers must be there as well. The sound track must not count as video, so the first
    // case expects 2 and not 3.
    const Case cases[] = {
        {"two lenses", moovBox({video(4096, 1344), video(4096, 1344), sound}, markers), 2, true},
        {"one lens", moovBox({video(4096, 1344), sound}, markers), 1, false},
        {"no markers", moovBox({video(4096, 1344), video(4096, 1344)}), 2, false},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(folder, QStringLiteral("GS010001.360"), ftypBox() + c.moov);
        const GoProMaxContainerProbeResult result = awaitFuture(GoProMaxContainerProbe::probe(path));
        EXPECT_EQ(result.videoTrackCount, c.videoTracks) << c.name;
        // The handler type "soun" in the bytes tells whether the case has the sound track. With it
        // the longer 9000 ms is expected, without it the 1000 ms of the video tracks.
        EXPECT_DOUBLE_EQ(result.durationMs, c.moov.find("soun") != std::string::npos ? 9000 : 1000) << c.name;
        EXPECT_EQ(result.toSphericalAssetInfo().has_value(), c.spherical) << c.name;
    }
    // This goes through the synchronous probeFile, while the loop above awaits the future of
    // probe; both have to classify the two-lens file alike.
    const GoProMaxContainerProbeResult result =
        GoProMaxContainerProbe::probeFile(writeFile(folder, QStringLiteral("GS010002.360"), ftypBox() + cases[0].moov));
    // Dereferencing needs a value here; the first case of the loop has just checked that these
    // bytes give one.
    const SphericalAssetInfo info = *result.toSphericalAssetInfo();
    EXPECT_EQ(info.kind, SphericalSourceKind::goproMaxRaw);
    EXPECT_EQ(info.vendor, "GoPro");
    EXPECT_EQ(info.projection, "equiangular-cubemap");
    EXPECT_FALSE(info.isStitched);
    EXPECT_TRUE(info.hasEmbeddedTelemetry);
    EXPECT_EQ(info.videoTrackCount, 2);
    // The comparison is on the dumped text, so it fixes the order of the keys as well as their
    // values.
    EXPECT_EQ(
        dumpJson(info.sourceMetadata),
        R"({"containerExtension":"360","eacRows":2,"facesPerRow":3,"overlapPixels":64,"width":4096,"height":1344})");

    // A first video track without a readable sample entry leaves the size out.
    const std::string noEntry = box("trak", box("mdia", hdlrBox("vide")));
    // Both tracks hold only a handler box, which is enough to count them as video. The text "GPRO"
    // takes the place of the longer markers used above; without a marker there would be no asset
    // info to dereference.
    const QString bare = writeFile(folder, QStringLiteral("GS010003.360"),
                                   ftypBox() + box("moov", noEntry + noEntry + std::string("GPRO")));
    EXPECT_EQ(dumpJson(GoProMaxContainerProbe::probeFile(bare).toSphericalAssetInfo()->sourceMetadata),
              R"({"containerExtension":"360","eacRows":2,"facesPerRow":3,"overlapPixels":64})");
}

TEST(GoProMaxProbe, ExtensionsMissingFilesAndDamagedStructures) {
    TempFolder folder;
    const std::string moov = moovBox({video(64, 32), video(64, 32)}, "GoPro");
    // The file starts with the moov box, so the probe must not depend on a leading ftyp box.
    EXPECT_TRUE(
        GoProMaxContainerProbe::probeFile(writeFile(folder, QStringLiteral("UPPER.360"), moov)).hasGoProMarkers);
    // The bytes are the same as in the file before, so the extension alone makes the difference:
    // the result stays at its defaults, without even the markers.
    const GoProMaxContainerProbeResult notCandidate =
        GoProMaxContainerProbe::probeFile(writeFile(folder, QStringLiteral("clip.mp4"), moov));
    EXPECT_EQ(notCandidate, GoProMaxContainerProbeResult{});

    // The expected result when the extension fits but no usable moov box is found: the candidate
    // flag is set and everything else stays at its default. A missing file gives this too, not an
    // exception.
    GoProMaxContainerProbeResult candidateOnly;
    candidateOnly.isGoProMaxCandidate = true;
    EXPECT_EQ(GoProMaxContainerProbe::probeFile(folder.file(QStringLiteral("missing.360"))), candidateOnly);
    EXPECT_EQ(GoProMaxContainerProbe::probeFile(writeFile(folder, QStringLiteral("nomoov.360"), ftypBox())),
              candidateOnly);
    // A moov box that claims more than the file holds ends the walk before it.
    EXPECT_EQ(GoProMaxContainerProbe::probeFile(
                  writeFile(folder, QStringLiteral("cut.360"), ftypBox() + moov.substr(0, moov.size() - 1))),
              candidateOnly);
    // A moov box of size 0 runs to the end of the file.
    const QString open = writeFile(folder, QStringLiteral("open.360"), ftypBox() + be32(0) + moov.substr(4));
    EXPECT_EQ(GoProMaxContainerProbe::probeFile(open).videoTrackCount, 2);
}

TEST(GoProMaxProbe, ReadsAtMostTheMoovCap) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("huge.360"));
    const std::string head = ftypBox();
    const std::string track = trackBox(video(64, 32));
    // One track at the start of a 70 MiB moov box and one beyond the first 64 MiB.
    const uint64_t moovSize = uint64_t{70} << 20;
    // Counted from the start of the moov box this is 65 MiB, one past the 64 MiB that are read,
    // and still 5 MiB before the end of the box.
    const uint64_t lateTrack = head.size() + (uint64_t{65} << 20);
    {
        // The block around the file object closes it, and so flushes the data, before the probe
        // opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The free box fills the gap between the tracks. Its size is the distance from the moov
        // start to the late track, less the 8 bytes of the moov header and the first track, so a
        // walk without the cap would step exactly onto the second track.
        const std::string moovStart = be32(static_cast<uint32_t>(moovSize)) + "moov" + track +
                                      be32(static_cast<uint32_t>(lateTrack - head.size() - 8 - track.size())) + "free";
        // The lengths are passed explicitly because the box bytes contain zeros, at which a plain
        // C string would end. The extra 5 are the marker "GoPro", which lies inside the free box.
        file.write((head + moovStart + "GoPro").c_str(), static_cast<qint64>(head.size() + moovStart.size() + 5));
        // Seeking past the end and writing there leaves the gap to the file system, so no 65 MiB
        // of filler has to be built in memory.
        file.seek(static_cast<qint64>(lateTrack));
        file.write(track.c_str(), static_cast<qint64>(track.size()));
        // A second free box covers the rest of the moov box, from the end of the late track to the
        // declared end.
        const std::string rest =
            be32(static_cast<uint32_t>(head.size() + moovSize - lateTrack - track.size())) + "free";
        file.write(rest.c_str(), static_cast<qint64>(rest.size()));
        // The file must reach the full 70 MiB that the moov header declares. A shorter one would
        // be refused like the cut file in the test above, and the cap would not be tested.
        ASSERT_TRUE(file.resize(static_cast<qint64>(head.size() + moovSize)));
    }
    const GoProMaxContainerProbeResult result = GoProMaxContainerProbe::probeFile(path);
    // A count of 2 would mean that the late track was read, and 0 that the box was dropped for its
    // size instead of being read in part.
    EXPECT_EQ(result.videoTrackCount, 1);
}

TEST(GoProMaxProbe, RealRecordingsAndTheLookAlike) {
    const QString lookAlike = mediaFixture(QStringLiteral("max_lookalike.360"));
    // Without this fixture its checks are left out silently; they come before the skip below, so
    // they run even where the shared recordings are missing.
    if (QFile::exists(lookAlike)) {
        const GoProMaxContainerProbeResult result = awaitFuture(GoProMaxContainerProbe::probe(lookAlike));
        EXPECT_TRUE(result.hasGoProMarkers);
        EXPECT_TRUE(result.hasGpmfTrack);
        EXPECT_EQ(result.videoTrackCount, 2);
        EXPECT_EQ(result.width, 256);
        EXPECT_EQ(result.height, 128);
        EXPECT_EQ(result.toSphericalAssetInfo()->kind, SphericalSourceKind::goproMaxRaw);
    }
    const QString karma = sharedFixture(QStringLiteral("gopro/karma.mp4"));
    if (karma.isEmpty()) {
        GTEST_SKIP() << "the shared camera recordings are not on this machine";
    }
    TempFolder folder;
    // The recording is copied under the .360 extension because the probe does not examine it as
    // .mp4, as the last check here shows.
    const QString copy = folder.file(QStringLiteral("karma.360"));
    ASSERT_TRUE(QFile::copy(karma, copy));
    const GoProMaxContainerProbeResult result = GoProMaxContainerProbe::probeFile(copy);
    EXPECT_TRUE(result.hasGoProMarkers);
    EXPECT_TRUE(result.hasGpmfTrack);
    EXPECT_EQ(result.videoTrackCount, 1);
    EXPECT_EQ(result.width, 854);
    EXPECT_EQ(result.height, 480);
    EXPECT_NEAR(result.durationMs, 13013, 0.5);
    // Markers and a telemetry track are not enough: with a single video track the recording is not
    // taken for a two-lens one.
    EXPECT_FALSE(result.toSphericalAssetInfo());
    EXPECT_FALSE(GoProMaxContainerProbe::probeFile(karma).isGoProMaxCandidate);
}

TEST(SphericalProbe, FlagsProjectionAndSizeDecideTheEquirectangularShape) {
    const std::string flags = kSpherical + kStitched;
    struct Case {
        const char* name;
        std::string bytes;
        bool equirectangular;
    };
    // The projection is trimmed and compared without regard to case. A known size must also have
    // the right shape: 4000 x 2000 is 2:1 and passes, 1920 x 1080 is about 1.78:1 and fails, while
    // a missing size does not count against the file. The overlong text is 15 letters and 250
    // spaces; trimming would leave a valid name, so it is the length, 265, that rules it out.
    const Case cases[] = {
        {"4000 x 2000", flags + projection(" Equirectangular \n") + stsdFile("avc1", 4000, 2000), true},
        {"attribute flags",
         "GSpherical:Spherical=\"true\" GSpherical:Stitched=\"true\"" + projection("EQUIRECTANGULAR"), true},
        {"no size", flags + projection("equirectangular"), true},
        {"1920 x 1080", flags + projection("equirectangular") + stsdFile("hvc1", 1920, 1080), false},
        {"no stitched flag", kSpherical + projection("equirectangular"), false},
        {"cubemap", flags + projection("cubemap"), false},
        {"projection text too long", flags + projection("equirectangular" + std::string(250, ' ')), false},
        {"no closing tag", flags + "<GSpherical:ProjectionType>equirectangular", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SphericalContainerProbe::probeBytes(c.bytes).isEquirectangular(), c.equirectangular) << c.name;
    }
    const std::string software = "<GSpherical:StitchingSoftware>  Stitcher 2 </GSpherical:StitchingSoftware>";
    // The bytes also carry "gpmd", for which the asset info below reports embedded telemetry.
    const SphericalContainerProbeResult result = SphericalContainerProbe::probeBytes(
        flags + projection("equirectangular") + software + "gpmd" + stsdFile("hev1", 4000, 2000));
    const SphericalAssetInfo info = *result.toSphericalAssetInfo();
    EXPECT_EQ(info.kind, SphericalSourceKind::stitchedEquirectangular);
    // The vendor is the stitching software's name, with the spaces around it removed.
    EXPECT_EQ(info.vendor, "Stitcher 2");
    EXPECT_EQ(info.projection, "equirectangular");
    EXPECT_TRUE(info.isStitched);
    EXPECT_TRUE(info.hasEmbeddedTelemetry);
    EXPECT_TRUE(info.isStitchedEquirectangular());
    EXPECT_EQ(dumpJson(info.sourceMetadata), R"({"sphericalMetadata":true,"width":4000,"height":2000})");
    // A name made of a single space is empty once trimmed, and counts as no name at all.
    EXPECT_FALSE(
        SphericalContainerProbe::probeBytes(flags + "<GSpherical:StitchingSoftware> </GSpherical:StitchingSoftware>")
            .stitchingSoftware);
}

TEST(SphericalProbe, SampleEntrySizes) {
    struct Case {
        const char* name;
        std::string bytes;
        int64_t width;
        int64_t height;
    };
    const std::string audio = box("moov", trackBox({.handler = "soun", .format = "mp4a"}));
    // Sides of 8 and 15 are refused as implausible, and the search then goes on to the next entry
    // instead of giving up, which is how 320 x 160 is found behind the audio track and the 15 x
    // 320 one. The last two cases end before a whole sample entry and must give 0 x 0 without
    // reading past the data.
    const Case cases[] = {
        {"avc1", stsdFile("avc1", 640, 320), 640, 320},
        {"hvc1", stsdFile("hvc1", 640, 320), 640, 320},
        {"hev1", stsdFile("hev1", 640, 320), 640, 320},
        {"avc3 gives no size", stsdFile("avc3", 640, 320), 0, 0},
        {"implausible side", stsdFile("avc1", 8, 320), 0, 0},
        {"the first plausible one", audio + stsdFile("avc1", 15, 320) + stsdFile("avc1", 320, 160), 320, 160},
        {"cut short", stsdFile("avc1", 640, 320).substr(0, 60), 0, 0},
        {"bare type", "stsd", 0, 0},
    };
    for (const Case& c : cases) {
        const SphericalContainerProbeResult result = SphericalContainerProbe::probeBytes(c.bytes);
        EXPECT_EQ(result.width, c.width) << c.name;
        EXPECT_EQ(result.height, c.height) << c.name;
    }
}

TEST(SphericalProbe, GeneratedFiles) {
    struct Case {
        const char* name;
        bool spherical;
        bool equirectangular;
        int64_t width;
        int64_t height;
    };
    // The flag and the shape are separate findings: the 320 x 180 file keeps its spherical flag
    // but is not equirectangular. The numbers in the last two names are 18 MiB, 18 x 1048576 =
    // 18874368, and one byte more.
    const Case cases[] = {
        {"probe_h264.mp4", false, false, 160, 80},
        {"probe_h264.mov", false, false, 160, 80},
        {"probe_h264.m4v", false, false, 160, 80},
        {"two_video_tracks.mp4", false, false, 160, 80},
        {"hevc_hev1.mp4", false, false, 160, 80},
        {"hevc_hvc1.mp4", false, false, 160, 80},
        {"spherical_2to1.mp4", true, true, 512, 256},
        {"spherical_16to9.mp4", true, false, 320, 180},
        // The flag lies across the byte at 2 MiB: read whole at 18 MiB, skipped one byte later.
        {"spherical_18874368.mp4", true, true, 512, 256},
        {"spherical_18874369.mp4", false, false, 512, 256},
    };
    for (const Case& c : cases) {
        const SphericalContainerProbeResult result =
            awaitFuture(SphericalContainerProbe::probe(mediaFixture(QString::fromLatin1(c.name))));
        EXPECT_EQ(result.hasSphericalFlag, c.spherical) << c.name;
        EXPECT_EQ(result.isEquirectangular(), c.equirectangular) << c.name;
        EXPECT_EQ(result.width, c.width) << c.name;
        EXPECT_EQ(result.height, c.height) << c.name;
    }
    const SphericalContainerProbeResult stitched =
        SphericalContainerProbe::probeFile(mediaFixture(QStringLiteral("spherical_2to1.mp4")));
    EXPECT_EQ(stitched.stitchingSoftware, "Fixture Stitcher");
    EXPECT_EQ(stitched.projectionType, "equirectangular");
    // Only the text at the 2 MiB mark is lost in this file. The stitched flag, like the size
    // checked in the loop, is still found.
    EXPECT_TRUE(
        SphericalContainerProbe::probeFile(mediaFixture(QStringLiteral("spherical_18874369.mp4"))).hasStitchedFlag);

    TempFolder folder;
    // The content is that of the 2:1 file that passes above, so the empty result comes from the
    // extension alone.
    const QString other = folder.file(QStringLiteral("spherical.mkv"));
    ASSERT_TRUE(QFile::copy(mediaFixture(QStringLiteral("spherical_2to1.mp4")), other));
    EXPECT_EQ(SphericalContainerProbe::probeFile(other), SphericalContainerProbeResult{});
    EXPECT_EQ(SphericalContainerProbe::probeFile(folder.file(QStringLiteral("missing.mp4"))),
              SphericalContainerProbeResult{});
}

TEST(SphericalEnrichment, ProbesStoreFoundFactsOnTheProjectAsset) {
    TempFolder folder;
    const QString equirect = folder.file(QStringLiteral("stitched.mp4"));
    ASSERT_TRUE(QFile::copy(mediaFixture(QStringLiteral("spherical_2to1.mp4")), equirect));
    const QString max =
        writeFile(folder, QStringLiteral("GS010001.360"), ftypBox() + moovBox({video(64, 32), video(64, 32)}, "GoPro"));
    const QString flat = folder.file(QStringLiteral("flat.mp4"));
    ASSERT_TRUE(QFile::copy(mediaFixture(QStringLiteral("probe_h264.mp4")), flat));

    ProjectState state{nullptr};
    // All three assets are imported with the same made-up facts, which say nothing spherical, so
    // what the checks find later must come from probing the files.
    const auto import = [&state](const QString& path) {
        ProbedVideoFacts facts;
        facts.filePath = path.toStdString();
        facts.sourceWidth = 1920;
        facts.sourceHeight = 1080;
        facts.durationMs = 1000;
        return state.importVideoAsset(facts);
    };
    const MediaAsset::Ptr stitchedAsset = import(equirect);
    const MediaAsset::Ptr maxAsset = import(max);
    const MediaAsset::Ptr flatAsset = import(flat);

    const MediaAsset::Ptr stitched = awaitFuture(ensureSphericalAssetInfo(stitchedAsset, state));
    // Stops the test here if there are no facts, since the next line dereferences them.
    ASSERT_TRUE(stitched->spherical);
    EXPECT_TRUE(stitched->spherical->isStitchedEquirectangular());
    // The state must hold the enriched asset under the old id, so that later lookups see the facts
    // too.
    EXPECT_EQ(state.assetById(stitchedAsset->assetId), stitched);
    // Known facts are not probed again.
    EXPECT_EQ(awaitFuture(ensureSphericalAssetInfo(stitched, state)), stitched);

    // When a probe finds nothing, the asset comes back as it was. The second call gets an .mp4
    // file, which the GoPro probe does not take as a candidate.
    EXPECT_EQ(awaitFuture(ensureSphericalAssetInfo(flatAsset, state)), flatAsset);
    EXPECT_EQ(awaitFuture(enrichGoProMaxAsset(flatAsset, state)), flatAsset);

    const MediaAsset::Ptr raw = awaitFuture(enrichGoProMaxAsset(maxAsset, state));
    ASSERT_TRUE(raw->spherical);
    EXPECT_EQ(raw->spherical->kind, SphericalSourceKind::goproMaxRaw);
    EXPECT_EQ(state.assetById(maxAsset->assetId), raw);
    // With the file gone, a new probe could find no tracks, so the facts in the result can only be
    // those already on the asset.
    ASSERT_TRUE(QFile::remove(max));
    EXPECT_EQ(awaitFuture(enrichGoProMaxAsset(raw, state)), raw);
}
