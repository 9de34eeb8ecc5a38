/*
 * Checks how a recording is classified from the boxes in its file, and how that finding reaches a
 * media asset. Most tests build a small MP4 from box helpers, write it to a temporary folder and
 * probe it; the scan functions are also called directly on bytes in memory. A probe result becomes
 * asset info through toAssetInfo, which decides between spherical and flat, and enrichment then
 * stores that info in the project state. The expected values depend on the track constants and on
 * the exact bytes put into the inst box.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <string>

#include "core/atomic_file_write.h"
#include "insta360/model/insta360_asset_enrichment.h"
#include "insta360/model/insta360_container_probe.h"
#include "state/model/project_state.h"
#include "support/mp4_box_builder.h"
#include "support/process_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The sound track is longer than the lens tracks on purpose: an expected duration of 4200 shows
// that the longest track counts, not the first or the video one.
const TrackFields kLens{.handler = "vide", .format = "avc1", .width = 2880, .height = 2880, .duration = 4000};
const TrackFields kSound{.handler = "soun", .format = "mp4a", .duration = 4200};

QString writeFile(const TempFolder& folder, const QString& name, const std::string& bytes) {
    const QString path = folder.file(name);
    writeTextFileSync(path, bytes);
    return path;
}

// An inst box whose bytes hold the motion and GPS record ids.
std::string instWithImuAndGps() {
    // The length is passed explicitly because the text starts with a zero byte, which would
    // otherwise end it at once. Read low byte first, 00 03 gives 0x300 and 00 07 gives 0x700.
    return box("inst", std::string("\x00\x03\x00\x07\x00", 5) + std::string(20, '\0'));
}

}  // namespace

TEST(Insta360Probe, ClassifiesByInstBoxAndVideoTracks) {
    TempFolder folder;
    struct Case {
        const char* name;
        QString file;
        std::string bytes;
        Insta360SourceKind kind;
        int64_t videoTracks;
        bool trailer;
        bool imu;
    };
    // Either an inst box or a second video track is enough for a spherical recording; only a file
    // with neither is flat. The one-byte inst box in the fourth case is too short to hold a record
    // id, so it counts as a trailer without motion data.
    const Case cases[] = {
        {"two lenses and inst", QStringLiteral("VID_20240101_120000_00_001.insv"),
         ftypBox() + moovBox({kLens, kLens, kSound}) + instWithImuAndGps(), Insta360SourceKind::sphericalInsv, 2, true,
         true},
        {"upper-case extension", QStringLiteral("VID_20240101_120000_00_002.INSV"),
         ftypBox() + moovBox({kLens, kLens, kSound}) + instWithImuAndGps(), Insta360SourceKind::sphericalInsv, 2, true,
         true},
        {"two lenses, no inst", QStringLiteral("b.insv"), ftypBox() + moovBox({kLens, kLens, kSound}),
         Insta360SourceKind::sphericalInsv, 2, false, false},
        {"inst, one lens", QStringLiteral("c.insv"), ftypBox() + moovBox({kLens, kSound}) + box("inst", "x"),
         Insta360SourceKind::sphericalInsv, 1, true, false},
        {"one lens, no inst", QStringLiteral("d.insv"), ftypBox() + moovBox({kLens, kSound}),
         Insta360SourceKind::flatMp4, 1, false, false},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(folder, c.file, c.bytes);
        const Insta360ContainerProbeResult result = awaitFuture(Insta360ContainerProbe::probe(path));
        // Follows from the extension, in either case, so it holds for the flat recording too.
        EXPECT_TRUE(result.isInsv) << c.name;
        EXPECT_DOUBLE_EQ(result.durationMs, 4200) << c.name;
        const Insta360AssetInfo::Ptr info = result.toAssetInfo();
        EXPECT_EQ(info->kind, c.kind) << c.name;
        EXPECT_EQ(info->videoTrackCount, c.videoTracks) << c.name;
        EXPECT_EQ(info->hasInstTrailer, c.trailer) << c.name;
        EXPECT_EQ(info->hasImu, c.imu) << c.name;
        // The imu column serves for GPS as well, since the test data holds both record ids or
        // neither.
        EXPECT_EQ(info->hasGps, c.imu) << c.name;
    }
    // The same bytes that made a spherical recording above are reported as a flat file with one
    // video track once the name ends in .mp4.
    const Insta360ContainerProbeResult flat =
        Insta360ContainerProbe::probeFile(writeFile(folder, QStringLiteral("e.mp4"), cases[0].bytes));
    EXPECT_FALSE(flat.isInsv);
    EXPECT_EQ(flat.videoTrackCount, 1);
    EXPECT_EQ(flat.toAssetInfo()->kind, Insta360SourceKind::flatMp4);
    // A file that cannot be found gives a default result, with only the extension's answer filled
    // in, and no error.
    Insta360ContainerProbeResult missing;
    missing.isInsv = true;
    EXPECT_EQ(Insta360ContainerProbe::probeFile(folder.file(QStringLiteral("gone.insv"))), missing);
}

TEST(Insta360Probe, CompanionFilesAreCarriedIntoTheInfo) {
    TempFolder folder;
    const std::string bytes = ftypBox() + moovBox({kLens}) + box("inst", "x");
    const QString first = writeFile(folder, QStringLiteral("VID_20240101_120000_00_001.insv"), bytes);
    writeFile(folder, QStringLiteral("VID_20240101_120000_10_001.insv"), bytes);
    // Found by its name alone; the content is not a video.
    writeFile(folder, QStringLiteral("LRV_20240101_120000_00_001.insv"), "proxy");
    const Insta360AssetInfo::Ptr info = Insta360ContainerProbe::probeFile(first).toAssetInfo();
    EXPECT_EQ(info->pairedLensPath, folder.file(QStringLiteral("VID_20240101_120000_10_001.insv")).toStdString());
    EXPECT_EQ(info->lrvProxyPath, folder.file(QStringLiteral("LRV_20240101_120000_00_001.insv")).toStdString());
}

TEST(Insta360Probe, TrackScanWindowsAndRecordIdScan) {
    // An audio track whose window reaches the next track's "avc1" counts as video.
    const std::string moov = moovBox({kSound, kLens});
    // The fields are video tracks, audio tracks and longest duration. With 300,000 zeros between
    // the two tracks, as below, the window no longer reaches and the sound track counts as audio.
    EXPECT_EQ(Insta360ContainerProbe::scanTracks(moov), (MoovTrackInfo{2, 0, 4200}));
    const std::string farApart = moovBox({kSound}) + std::string(300'000, '\0') + moovBox({kLens});
    EXPECT_EQ(Insta360ContainerProbe::scanTracks(farApart), (MoovTrackInfo{1, 1, 4200}));
    std::string many;
    // Plain words without any box sizes are enough, because the scan looks for the names and does
    // not walk the boxes. The count stops at the limit.
    for (int i = 0; i < 300; ++i) {
        many += "trak avc1 ";
    }
    EXPECT_EQ(Insta360ContainerProbe::scanTracks(many).videoTrackCount, Insta360ContainerProbe::kMaxTrackWindows);

    // Pairs are tried at each offset, low byte first: 01 01 gives 0x101 and 00 0A gives 0xA00. The
    // 00 07 that ends the bytes is not reported.
    EXPECT_EQ(Insta360ContainerProbe::scanRecordIds(std::string("\x01\x01\x00\x0A\x00\x07", 6)),
              (std::vector<int>{0x101, 0xA00}));
    // The id occurs twice, at offsets 0 and 2, but is listed once.
    EXPECT_EQ(Insta360ContainerProbe::scanRecordIds(std::string("\x00\x09\x00\x09\x00", 5)), (std::vector<int>{0x900}));
}

TEST(Insta360Probe, ReadsNoMoreThanTheMoovAndInstCaps) {
    TempFolder folder;
    const std::string early = trackBox(kLens);
    // The second lens track lies behind 9 MiB of filler, past what is read of the moov box, so one
    // track is counted instead of two.
    const std::string moov = box("moov", early + box("free", std::string(9 << 20, '\0')) + trackBox(kLens));
    // The GPS record id follows 3 MiB of zeros, so the box is seen but its id is not.
    const std::string inst =
        box("inst", std::string(3 << 20, '\0') + std::string("\x00\x07", 2) + std::string(8, '\0'));
    const Insta360ContainerProbeResult result =
        Insta360ContainerProbe::probeFile(writeFile(folder, QStringLiteral("big.insv"), ftypBox() + moov + inst));
    EXPECT_EQ(result.videoTrackCount, 1);
    EXPECT_TRUE(result.hasInstBox);
    EXPECT_TRUE(result.trailerRecordIds.empty());
}

TEST(Insta360Enrichment, StoresASphericalRecordingAndLeavesKnownOnesAlone) {
    TempFolder folder;
    const QString path = writeFile(folder, QStringLiteral("VID_20240101_120000_00_001.insv"),
                                   ftypBox() + moovBox({kLens, kLens}) + instWithImuAndGps());
    const QString flatPath = writeFile(folder, QStringLiteral("flat.insv"), ftypBox() + moovBox({kLens}));
    ProjectState state{nullptr};
    // Both assets get the same facts, so any difference in enrichment comes from the file's
    // content.
    const auto import = [&state](const QString& file) {
        ProbedVideoFacts facts;
        facts.filePath = file.toStdString();
        facts.sourceWidth = 2880;
        facts.sourceHeight = 2880;
        facts.durationMs = 4000;
        return state.importVideoAsset(facts);
    };
    const MediaAsset::Ptr asset = import(path);
    const MediaAsset::Ptr flat = import(flatPath);
    const MediaAsset::Ptr enriched = awaitFuture(enrichInsta360Asset(asset, state));
    ASSERT_TRUE(enriched->insta360);
    EXPECT_EQ(enriched->insta360->kind, Insta360SourceKind::sphericalInsv);
    EXPECT_TRUE(enriched->insta360->hasGps);
    // The enriched asset has replaced the imported one in the state under the same id.
    EXPECT_EQ(state.assetById(asset->assetId), enriched);
    // One lens and no inst box: the asset comes back as it was given.
    EXPECT_EQ(awaitFuture(enrichInsta360Asset(flat, state)), flat);
    // An asset already known as a dual-lens recording is not probed again, even when its file went.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(awaitFuture(enrichInsta360Asset(enriched, state)), enriched);
}
