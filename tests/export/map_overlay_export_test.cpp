/*
 * Exports a one-second black clip with a map overlay through the controller and ffmpeg, and checks
 * that the basemap reaches the picture. A generated GPX ride is held as telemetry under the asset
 * id the clip uses, and the map tiles come from a source that paints them in one colour. The
 * exported file is then decoded with ffmpeg and one frame is sampled: the colour has to fill most
 * of the map's box and be absent to the right of it.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>

#include "export/paint/timeline_composite_export.h"
#include "export_studio_fixture.h"
#include "gps/model/gpx_parser.h"
#include "map/model/map_tile_source.h"
#include "map/paint/map_basemap_provider.h"
#include "map/paint/map_overlay_painters.h"
#include "support/ffmpeg_clip.h"
#include "support/held_telemetry.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "telemetry/model/telemetry_dataset.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The ffmpeg arguments that make the clip repeat this size as text, and the decoded frame is read
// with it, so they have to change together.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
// The tiles' one colour: nothing else in the frame (black video, the slate fallback) is this red.
const QColor kTileColour(230, 40, 40);

// Tiles drawn in one colour and answered at once, counting the requests.
class OneColourTiles : public MapTileSource {
public:
    // The coordinate is ignored, so the test does not depend on which tiles or zoom level the
    // provider asks for.
    QFuture<std::optional<QByteArray>> fetchTile(const MapTileCoord&) override {
        ++fetches;
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(kTileColour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        return QtFuture::makeReadyFuture(std::optional<QByteArray>(bytes));
    }
    int fetches = 0;
};

// A short ride of eleven points a second apart, as a GPS watch writes it.
std::shared_ptr<const TelemetryDataset> gpxRide() {
    std::string gpx = R"(<?xml version="1.0"?><gpx version="1.1" creator="test"><trk><trkseg>)";
    for (int i = 0; i <= 10; ++i) {
        // Seconds need two digits in the timestamp, so point 9 gets "09" and point 10 stays "10".
        // The ride ends at 46.504, 7.906.
        gpx += "<trkpt lat=\"" + std::to_string(46.5 + i * 0.0004) + "\" lon=\"" + std::to_string(7.9 + i * 0.0006) +
               "\"><time>2026-06-01T10:00:" + (i < 10 ? "0" : "") + std::to_string(i) + "Z</time></trkpt>";
    }
    gpx += "</trkseg></trk></gpx>";
    return TelemetryDataset::fromJson(GpxParser::parse(gpx).toTelemetryJson());
}

class MapOverlayExport : public ExportPanelTest {};

}  // namespace

TEST_F(MapOverlayExport, TheExportedFrameShowsTheBasemapUnderTheMapOverlay) {
    const std::string video = makeFfmpegClip(media_, "ride.mp4",
                                             {"-f", "lavfi", "-i", "color=c=black:s=320x180:r=30:d=1", "-c:v",
                                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    HeldTelemetry telemetry;
    telemetry.hold({{"v", gpxRide()}});
    // Checked before the export so that a ride without positions fails here and not later as a
    // missing map.
    ASSERT_TRUE(telemetry.held("v"));
    ASSERT_TRUE(TelemetryDataset::hasGps(telemetry.held("v")));

    Project project;
    project.projectId = "project-1";
    auto asset = std::make_shared<MediaAsset>(*mediaAsset("v", kWidth, kHeight, 0, video));
    // Matches the generated clip: 1000 ms at 30 frames a second gives the 30 frames from which
    // number 15 is picked below.
    asset->durationMs = 1000;
    asset->frameRate = 30;
    project.assets = makeSharedList<MediaAsset::Ptr>({asset});
    // The map fills the left half of the picture, a little in from the edges.
    const auto map = overlayClip("map-1", 0, 0, 1000, "map")
                         ->copyWith({.offset = OverlayOffset{0.05, 0.1}, .size = OverlaySize{0.4, 0.8}});
    project.timeline = timelineOf({videoClip("c", 0, 1000, 0, 0, "v")}, {map});
    project_->loadProject(project);

    OneColourTiles tiles;
    MapBasemapProvider provider(tiles, QString(), nullptr, nullptr);
    // The fixture's own context carries no telemetry, so this test needs one that points at the
    // held ride.
    auto context = std::make_shared<PanelContext>(ExportModels{*studio_, *project_, &telemetry.state(), updates_},
                                                  destination_.path());
    TimelineCompositeExportServices services;
    // The services keep plain pointers, so provider and tiles have to live until the awaited
    // export has finished.
    services.overlays.basemaps = &provider;
    services.overlays.mapPainters = &mapOverlayPainters();
    controller_->setExportPaths({.timelineComposite = timelineCompositeExportPath(*controller_, services)});
    awaitFuture(controller_->startExport(context), 120000);
    ASSERT_EQ(studio_->exportStatus(), QStringLiteral("Export complete")) << studio_->exportError()->toStdString();
    EXPECT_GT(tiles.fetches, 0);

    const QStringList outputs = QDir(destination_.path()).entryList(QDir::Files);
    ASSERT_EQ(outputs.size(), 1);
    // The middle frame, as RGB.
    QProcess ffmpeg;
    // The comma is escaped because ffmpeg's filter syntax would otherwise start a new filter
    // there. Frames count from 0.
    ffmpeg.start(ffmpegOnPath(), {"-v", "error", "-i", destination_.file(outputs[0]), "-vf", "select=eq(n\\,15)",
                                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray rgb = ffmpeg.readAllStandardOutput();
    ASSERT_EQ(rgb.size(), kWidth * kHeight * 3);
    // This constructor only wraps the bytes of rgb, with rows of 960 bytes; the copy that follows
    // gives the image its own pixels.
    QImage frame(reinterpret_cast<const uchar*>(rgb.constData()), kWidth, kHeight, kWidth * 3, QImage::Format_RGB888);
    frame = frame.copy();
    frame.save(testOutputFolder(QStringLiteral("map")) + QStringLiteral("/map_overlay_export_frame.png"));
    const auto isTile = [&](int x, int y) {
        const QColor c = frame.pixelColor(x, y);
        // The bounds are loose around 230, 40, 40 because video encoding shifts colours.
        return c.red() > 180 && c.green() < 90 && c.blue() < 90;
    };
    // Inside the map's box (x 16..144, y 18..162), away from its border, trail and attribution:
    // the basemap. Outside it, the black video.
    int tilePixels = 0;
    int sampled = 0;
    for (int y = 30; y < 130; y += 4) {
        for (int x = 26; x < 134; x += 4) {
            ++sampled;
            tilePixels += isTile(x, y) ? 1 : 0;
        }
    }
    // The grid has 25 rows of 27 points, 675 samples, so more than 405 have to be tile-coloured.
    // The rest leaves room for whatever is drawn over the basemap.
    EXPECT_GT(tilePixels, sampled * 6 / 10) << tilePixels << " of " << sampled;
    for (int y = 10; y < kHeight; y += 20) {
        EXPECT_FALSE(isTile(250, y)) << y;
        // value() is the largest of the three channels, so below 40 means nearly black whatever
        // the hue.
        EXPECT_LT(frame.pixelColor(250, y).value(), 40) << y;
    }
}
