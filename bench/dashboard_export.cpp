// A rider's whole dashboard exported over a moving ride, against a plain FFmpeg encode of the same
// source with the same encoder arguments in the same run. The source: a 1080p30 clip with sound
// (2 minutes) and a 3840 x 2160 one, bound to a GPS ride at 18 Hz with the motion streams at
// 100 Hz, every value moving from frame to frame. On it twelve overlays spread over the frame:
// speed, altitude graph, G-force, compass, heading, attitude, altimeter, vertical speed, track
// outline, the map with its basemap, a stopwatch and a title with an entrance, an exit and a loop.
// The basemap's tiles come from a tile server on 127.0.0.1 through the application's own tile
// chain, and are in the disk cache before the timed exports (as on a second export).
//
// Before anything is timed the set-up is checked, so the bench cannot quietly measure less: every
// overlay draws ink in its box, every box changes between two frames 1/30 s apart, and the map
// tiles were fetched once and are then served from the cache (no server request while timed).
//
// One summary line per case ("ratio="), the medians of several rounds (each export right after a
// plain encode of its own): the plain encode, the export, the ratio beside its goal (1.15) and the
// rounds' spread, this process's CPU seconds beside FFmpeg's and their share beside its goal (15 %),
// FFmpeg's CPU in the plain encode and what the export's FFmpeg spends more, the cores both ran on,
// the export's frame workers and the machine's load.
//
// A second case measures, in FFmpeg alone, how the dashboard's overlays reach the blend: one region
// around them all (what the exports send), against one overlay input holding the boxes packed into
// an atlas that the graph splits and crops (crop only moves the planes' pointers) into one region
// per box, or per group of nearby boxes, each laid at its own place: a `layout` line.
//
// ORVELLE_BENCH_CORES (for example "4-7" or "0,2,4,6") keeps the whole run on those cores before
// any thread starts: the exports' threads and every FFmpeg (plain and export alike) inherit it, as
// under `taskset -c`.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "export/model/composite_overlay_layout.h"
#include "export/model/overlay_frame_pixels.h"
#include "export/model/single_source_overlays.h"
#include "export/model/timeline_composite_frames.h"
#include "export/paint/composite_overlay_frame.h"
#include "export/paint/overlay_frame_workers.h"
#include "export/paint/single_source_export_path.h"
#include "export/paint/timeline_composite_export.h"
#include "main/view/map_tile_chain.h"
#include "map/model/map_cache_registry.h"
#include "map/paint/map_basemap_provider.h"
#include "map/paint/map_overlay_painters.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_state.h"
#include "text/model/text_overlay_data.h"
#include "util/model/cache_maintenance.h"
#include "export_bench_support.h"
#include "support/rider_dashboard.h"
#include "machine_load.h"

#include <sched.h>

namespace {

using namespace orvelle;
using bench::runFfmpeg;
using orvelle::testing::movingRide;
using bench::wait;

constexpr double kRatioGoal = 1.15;
constexpr double kOwnCpuShareGoal = 0.15;

const int kOverlayCount = static_cast<int>(orvelle::testing::riderDashboard().size());

void require(bool condition, const std::string& what) {
    if (!condition) {
        std::fprintf(stderr, "dashboard bench set-up failed: %s\n", what.c_str());
        std::exit(1);
    }
}

// A street-map-like 512 px tile, one per coordinate's parity, encoded once.
QByteArray drawnTile(int variant) {
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(QColor(236 - variant * 6, 233, 226));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int road = 0; road < 20; ++road) {
        painter.setPen(QPen(QColor(255, 255, 255), 3 + (road * 7 + variant) % 9));
        painter.drawLine((road * 97) % 512, (road * 53 + variant * 31) % 512, (road * 31 + 200) % 512,
                         (road * 71) % 512);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The tile endpoint of the web service on 127.0.0.1, counting what it is asked.
class LocalTileServer {
public:
    LocalTileServer() {
        for (int variant = 0; variant < 4; ++variant) {
            const QByteArray png = drawnTile(variant);
            tiles_.emplace_back(png.constData(), static_cast<size_t>(png.size()));
        }
        server_.Get("/api/desktop/maptiler/tile", [this](const httplib::Request& request, httplib::Response& response) {
            requests.fetch_add(1);
            const int x = std::atoi(request.get_param_value("x").c_str());
            const int y = std::atoi(request.get_param_value("y").c_str());
            response.set_content(tiles_[static_cast<size_t>((x & 1) + 2 * (y & 1))], "image/png");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens once bound: requests queue until the loop accepts them.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LocalTileServer() {
        server_.stop();
        thread_.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    std::atomic<int> requests{0};

private:
    std::vector<std::string> tiles_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Rectangles packed into one picture on shelves, tallest first: where each one sits (its x, y) and
// the picture's size. Sizes and places stay even (the frames are 4:2:0).
struct RegionAtlas {
    std::vector<OverlayRegion> places;
    int64_t width = 0;
    int64_t height = 0;
};

RegionAtlas shelvesOfWidth(const std::vector<OverlayRegion>& regions, int64_t width) {
    std::vector<size_t> order(regions.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&regions](size_t a, size_t b) { return regions[a].height > regions[b].height; });
    RegionAtlas atlas;
    atlas.places.resize(regions.size());
    atlas.width = width;
    int64_t x = 0;
    int64_t y = 0;
    int64_t shelf = 0;
    for (const size_t i : order) {
        if (x + regions[i].width > width) {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        atlas.places[i] = {x, y, regions[i].width, regions[i].height};
        x += regions[i].width;
        shelf = std::max(shelf, regions[i].height);
    }
    atlas.height = y + shelf;
    return atlas;
}

// The shelf packing of the smallest area among the widths from the widest rectangle to the sum of
// all widths.
RegionAtlas packedAtlas(const std::vector<OverlayRegion>& regions) {
    int64_t widest = 0;
    int64_t total = 0;
    for (const OverlayRegion& region : regions) {
        widest = std::max(widest, region.width);
        total += region.width;
    }
    RegionAtlas best = shelvesOfWidth(regions, widest);
    for (int64_t width = widest + 2; width <= total; width += 2) {
        RegionAtlas packed = shelvesOfWidth(regions, width);
        if (packed.width * packed.height < best.width * best.height) {
            best = std::move(packed);
        }
    }
    return best;
}

OverlayRegion enclosing(const OverlayRegion& a, const OverlayRegion& b) {
    const int64_t x = std::min(a.x, b.x);
    const int64_t y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

bool overlapping(const OverlayRegion& a, const OverlayRegion& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The rectangle enclosing `regions[a]` and `regions[b]` and every region it then overlaps, and
// the regions it takes in (a and b among them).
std::pair<OverlayRegion, std::vector<size_t>> groupWith(const std::vector<OverlayRegion>& regions, size_t a,
                                                         size_t b) {
    OverlayRegion group = enclosing(regions[a], regions[b]);
    std::vector<bool> taken(regions.size(), false);
    taken[a] = true;
    taken[b] = true;
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t other = 0; other < regions.size(); ++other) {
            if (!taken[other] && overlapping(group, regions[other])) {
                group = enclosing(group, regions[other]);
                taken[other] = true;
                grew = true;
            }
        }
    }
    std::vector<size_t> members;
    for (size_t i = 0; i < regions.size(); ++i) {
        if (taken[i]) {
            members.push_back(i);
        }
    }
    return {group, members};
}

// The boxes (none overlapping) merged into groups, no two overlapping (no pixel blended twice):
// again and again the group whose rectangle adds the least area to its members', while it adds
// less than `spareArea`.
std::vector<OverlayRegion> mergedGroups(std::vector<OverlayRegion> regions, int64_t spareArea) {
    while (regions.size() > 1) {
        std::pair<OverlayRegion, std::vector<size_t>> best;
        int64_t bestAdded = std::numeric_limits<int64_t>::max();
        for (size_t a = 0; a < regions.size(); ++a) {
            for (size_t b = a + 1; b < regions.size(); ++b) {
                auto group = groupWith(regions, a, b);
                int64_t added = group.first.area();
                for (const size_t member : group.second) {
                    added -= regions[member].area();
                }
                if (added < bestAdded) {
                    bestAdded = added;
                    best = std::move(group);
                }
            }
        }
        if (bestAdded >= spareArea) {
            break;
        }
        std::vector<OverlayRegion> rest{best.first};
        for (size_t i = 0; i < regions.size(); ++i) {
            if (std::find(best.second.begin(), best.second.end(), i) == best.second.end()) {
                rest.push_back(regions[i]);
            }
        }
        regions = std::move(rest);
    }
    return regions;
}

int64_t areaOf(const std::vector<OverlayRegion>& regions) {
    int64_t area = 0;
    for (const OverlayRegion& region : regions) {
        area += region.area();
    }
    return area;
}

struct ExportTimes {
    double wallSeconds = 0.0;
    double ownCpuSeconds = 0.0;
    double ffmpegCpuSeconds = 0.0;
};

// The application's models in a private user folder with the tile chain against the local server,
// the ride's telemetry held under the clip's asset id.
class DashboardWorld {
public:
    DashboardWorld() {
        // After the bench folders are in place, so the tile chain's web service is the local one.
        qputenv("ORVELLE_API_BASE_URL", tileServer_.baseUrl().toUtf8());
        const QString cacheFolder = models_.folder.filePath(QStringLiteral("map-cache"));
        registry_ = std::make_unique<MapCacheRegistry>(cacheFolder, &maintenance_);
        chain_ = std::make_unique<MapTileChain>(models_.clients, maintenance_, *registry_, cacheFolder);
        telemetry_ =
            std::make_unique<TelemetryState>(*models_.analytics, models_.reporting, models_.registry, maintenance_);
        services_.basemaps = &chain_->provider();
        services_.mapPainters = &mapOverlayPainters();
    }
    ~DashboardWorld() { telemetry_->dispose(); }

    // The source at `width` x `height` of `seconds`, made once, and its ride.
    void useSource(int width, int height, int seconds) {
        width_ = width;
        height_ = height;
        seconds_ = seconds;
        clip_ = models_.folder.filePath(QStringLiteral("ride_%1p_%2s.mp4").arg(height).arg(seconds));
        if (!QFileInfo::exists(clip_)) {
            runFfmpeg({"-f", "lavfi", "-i",
                       QStringLiteral("testsrc2=s=%1x%2:r=30:d=%3").arg(width).arg(height).arg(seconds), "-f", "lavfi",
                       "-i", QStringLiteral("sine=f=440:d=%1:sample_rate=48000").arg(seconds), "-c:v", "libx264",
                       "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip_});
        }
        ride_ = movingRide(seconds);
        JsonMap documents;
        documents[assetId()] = ride_->toJson();
        wait(telemetry_->restoreProjectTelemetry(documents));
        require(telemetry_->hasCachedDataset(QString::fromStdString(assetId())), "the ride is not held");
        telemetry_->activateCachedDataset(QString::fromStdString(assetId()), false);
    }

    // The plain encode: the export's libx264 arguments and AAC, nothing drawn.
    ExportTimes plainEncode() {
        const QStringList arguments = bench::plainEncodeArguments(clip_, height_, width_, models_.freshOutput());
        const double childBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        runFfmpeg(arguments);
        return {static_cast<double>(timer.nsecsElapsed()) / 1e9, 0.0, bench::cpuSeconds(RUSAGE_CHILDREN) - childBefore};
    }

    // The boxes of the dashboard's overlays at mid-clip, in output pixels on even corners.
    std::vector<OverlayRegion> dashboardBoxes() {
        const std::vector<OverlayClip::Ptr> clips(models_.project->timeline()->overlayClips->begin(),
                                                  models_.project->timeline()->overlayClips->end());
        std::vector<OverlayRegion> boxes;
        for (const CompositeOverlayLayout& layout :
             overlayLayoutsFor(clips, height_, width_,
                               {.settings = models_.studio->aviationSettings(), .timelineMs = seconds_ * 500.0})) {
            boxes.push_back(overlayRegionFor({layout}, height_, width_));
        }
        return boxes;
    }

    // FFmpeg's encode of the clip with `regions` blended over it from one overlay input of fully
    // transparent frames, with the export's libx264 arguments: its wall and CPU seconds. One region
    // is that input itself; more are packed into an atlas, split and cropped. None: the plain
    // video encode.
    std::pair<double, double> layoutEncodeSeconds(const std::vector<OverlayRegion>& regions) {
        QStringList arguments{"-noautorotate", "-i", clip_};
        std::string graph = "[0:v]setpts=PTS-STARTPTS[v0];";
        if (!regions.empty()) {
            const RegionAtlas atlas = packedAtlas(regions);
            arguments << "-f"
                      << "lavfi"
                      << "-i"
                      << QStringLiteral("color=c=white@0.0:s=%1x%2:r=30:d=%3,format=yuva420p")
                             .arg(atlas.width)
                             .arg(atlas.height)
                             .arg(seconds_);
            const auto count = std::to_string(regions.size());
            if (regions.size() == 1) {
                graph += "[1:v]null[c0];";
            } else {
                graph += "[1:v]split=" + count;
                for (size_t i = 0; i < regions.size(); ++i) {
                    graph += "[s" + std::to_string(i) + "]";
                }
                graph += ";";
                for (size_t i = 0; i < regions.size(); ++i) {
                    const std::string n = std::to_string(i);
                    graph += "[s" + n + "]crop=" + std::to_string(regions[i].width) + ":" +
                             std::to_string(regions[i].height) + ":" + std::to_string(atlas.places[i].x) + ":" +
                             std::to_string(atlas.places[i].y) + "[c" + n + "];";
                }
            }
            for (size_t i = 0; i < regions.size(); ++i) {
                const std::string n = std::to_string(i);
                graph += "[v" + n + "][c" + n + "]overlay=x=" + std::to_string(regions[i].x) +
                         ":y=" + std::to_string(regions[i].y) + ":format=yuv420[v" + std::to_string(i + 1) + "];";
            }
        }
        graph += "[v" + std::to_string(regions.size()) + "]null[out]";
        arguments << "-filter_complex" << QString::fromStdString(graph) << "-map"
                  << "[out]"
                  << "-an";
        arguments << bench::exportSoftwareVideoArguments(height_, width_);
        arguments << "-pix_fmt"
                  << "yuv420p" << models_.freshOutput();
        const double cpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        runFfmpeg(arguments);
        return {static_cast<double>(timer.nsecsElapsed()) / 1e9, bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
    }

    void loadDashboardProject() {
        const double lengthMs = seconds_ * 1000.0;
        Project project;
        project.projectId = "dashboard";
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = assetId();
        asset->filePath = clip_.toStdString();
        asset->sourceWidth = width_;
        asset->sourceHeight = height_;
        asset->durationMs = lengthMs;
        project.assets = makeSharedList<MediaAsset::Ptr>({asset});
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "ride";
        clip->assetId = assetId();
        clip->sourceOutMs = lengthMs;
        const auto entrance = TextAnimSpec().copyWith({.kind = TextAnimKind::fade, .durationMs = 1500});
        const auto exit = TextAnimSpec().copyWith({.kind = TextAnimKind::fade, .durationMs = 1500});
        const auto loop = TextLoopSpec().copyWith({.kind = TextLoopKind::breathe});
        const std::vector<OverlayClip::Ptr> placed = orvelle::testing::riderDashboardClips(
            lengthMs, TextOverlayData::defaultOverlay()->copyWith(
                          {.content = std::string("Col du Sanetsch"),
                           .animations = TextOverlayAnimations().copyWith(
                               {.inAnim = entrance, .outAnim = exit, .loopAnim = loop})}));
        const auto row = static_cast<int64_t>(placed.size());
        project.timeline = Timeline::empty()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>({clip}),
                                                        .overlayClips = makeSharedList(placed),
                                                        .overlayTrackCount = row});
        models_.project->loadProject(project);
        const Timeline::Ptr loaded = models_.project->timeline();
        require(static_cast<int64_t>(loaded->overlayClips->size()) == row, "the project lost overlays");
        for (const OverlayClip::Ptr& overlay : *loaded->overlayClips) {
            require(overlay->timelineStartMs == 0.0 && overlay->timelineEndMs == lengthMs,
                    "overlay " + overlay->clipId + " does not span the clip");
        }
    }

    // Three overlay frames 1/30 s apart as the export draws them (its layouts, the ride's snapshot,
    // the map's basemap leased through the tile chain): the ride's values move from each frame to
    // the next, and each box holds ink. The ids of the boxes whose picture changed are added to
    // `moved` (a readout in whole units may hold for a few frames while the ride's speed turns).
    void checkDashboardMoves(double timelineMs, std::set<std::string>& moved) {
        const std::vector<OverlayClip::Ptr> clips(models_.project->timeline()->overlayClips->begin(),
                                                  models_.project->timeline()->overlayClips->end());
        const auto settings = models_.studio->aviationSettings();
        std::vector<QByteArray> frames;
        std::vector<TelemetrySnapshot::Ptr> snapshots;
        std::vector<CompositeOverlayLayout> layouts;
        OverlayRegion region;
        for (const double ms : {timelineMs, timelineMs + 1000.0 / 30.0, timelineMs + 2000.0 / 30.0}) {
            layouts = overlayLayoutsFor(clips, height_, width_, {.settings = settings, .timelineMs = ms});
            require(static_cast<int>(layouts.size()) == kOverlayCount, "not every overlay has a layout");
            region = overlayRegionFor(layouts, height_, width_);
            snapshots.push_back(
                std::make_shared<const TelemetrySnapshot>(ride_->snapshotAt(ms * 1000.0, TelemetryDataMode::original)));
            const auto frame = renderCompositeOverlayFrame(ride_->altitudePoints(), settings, layouts, "dashboard",
                                                           region, snapshots.back(), ride_->trackPoints(), services_);
            wait(frame);
            frames.push_back(frame.result());
            require(frames.back().size() == overlayFrameByteCount(region), "an overlay frame of the wrong size");
        }
        for (size_t i = 1; i < snapshots.size(); ++i) {
            const TelemetrySnapshot& before = *snapshots[i - 1];
            const TelemetrySnapshot& after = *snapshots[i];
            require(before.rollDeg != after.rollDeg && before.pitchDeg != after.pitchDeg, "the attitude holds still");
            require(before.drivingGForce != after.drivingGForce, "the G-force holds still");
        }
        require(snapshots.front()->speedKmh != snapshots.back()->speedKmh &&
                    snapshots.front()->headingDeg != snapshots.back()->headingDeg &&
                    snapshots.front()->altitudeFt != snapshots.back()->altitudeFt,
                "the GPS values hold still");
        // The alpha plane follows Y, U and V (4:2:0); the Y plane is the first.
        const int64_t uvBytes = 2 * ((region.width + 1) / 2) * ((region.height + 1) / 2);
        const int64_t alphaAt = region.width * region.height + uvBytes;
        for (const CompositeOverlayLayout& layout : layouts) {
            int64_t ink = 0;
            int64_t changed = 0;
            const auto left = static_cast<int64_t>(layout.left) - region.x;
            const auto top = static_cast<int64_t>(layout.top) - region.y;
            const int64_t right = std::min<int64_t>(left + static_cast<int64_t>(layout.width), region.width);
            const int64_t bottom = std::min<int64_t>(top + static_cast<int64_t>(layout.height), region.height);
            for (size_t f = 1; f < frames.size(); ++f) {
                const auto* before = reinterpret_cast<const unsigned char*>(frames[f - 1].constData());
                const auto* after = reinterpret_cast<const unsigned char*>(frames[f].constData());
                for (int64_t y = std::max<int64_t>(top, 0); y < bottom; ++y) {
                    for (int64_t x = std::max<int64_t>(left, 0); x < right; ++x) {
                        const int64_t at = y * region.width + x;
                        ink += after[alphaAt + at] != 0 ? 1 : 0;
                        changed += (before[alphaAt + at] != after[alphaAt + at] || before[at] != after[at]) ? 1 : 0;
                    }
                }
            }
            require(ink > 100, layout.overlayId + " draws nothing");
            if (changed > 0) {
                moved.insert(layout.overlayId);
            }
        }
    }

    // The tiles fetched from the server once (the map's basemap composed on the way), then served
    // from the cache: a second frame check asks the server for nothing.
    // Frames at three instants (the title entering at 1 s): every box changes in at least one.
    void warmTileCacheAndCheck() {
        std::set<std::string> moved;
        checkDashboardMoves(seconds_ * 500.0, moved);
        require(tileServer_.requests.load() > 0, "the map asked the tile server for no tile");
        const int fetched = tileServer_.requests.load();
        checkDashboardMoves(seconds_ * 250.0, moved);
        checkDashboardMoves(1000.0, moved);
        require(tileServer_.requests.load() == fetched, "the map's tiles are not served from the cache");
        for (const orvelle::testing::DashboardPlacement& overlay : orvelle::testing::riderDashboard()) {
            require(moved.count(overlay.id) == 1, std::string(overlay.id) + " does not move from frame to frame");
        }
    }

    ExportTimes timelineExport() {
        loadDashboardProject();
        TimelineCompositeExportServices services;
        services.overlays = services_;
        models_.controller->setExportPaths(
            {.timelineComposite = timelineCompositeExportPath(*models_.controller, std::move(services))});
        return timedExport();
    }

    // The loaded clip with its ride and the same twelve overlays placed on the video.
    ExportTimes singleSourceExport() {
        models_.project->loadProject(Project{});
        telemetry_->activateCachedDataset(QString::fromStdString(assetId()), false);
        models_.studio->selectVideo(clip_);
        models_.studio->setVideoSize(width_, height_);
        for (const orvelle::testing::DashboardPlacement& overlay : orvelle::testing::riderDashboard()) {
            models_.studio->placeOverlayOnVideo(overlay.id, QPointF(0.5, 0.5));
            models_.studio->resizeOverlayOnVideo(overlay.id, QPointF(overlay.x, overlay.y),
                                                 QSizeF(overlay.w, overlay.h));
        }
        models_.controller->setExportPaths({.singleSource = singleSourceExportPath(*models_.controller, services_)});
        return timedExport();
    }

    int tileRequests() const { return tileServer_.requests.load(); }

    // `count` consecutive overlay frames from `timelineMs` on, drawn and converted one after
    // another by one frame worker (the export's frame drawing, its memory of the last frame and a
    // worker's kept canvas and buffers), each waited for: the frames' own cost, apart from FFmpeg.
    // Answers this process's CPU seconds for them.
    double drawFramesOnOneWorker(double timelineMs, int count) {
        const std::vector<OverlayClip::Ptr> clips(models_.project->timeline()->overlayClips->begin(),
                                                  models_.project->timeline()->overlayClips->end());
        const auto settings = models_.studio->aviationSettings();
        CompositeOverlayServices services = services_;
        services.workers = std::make_shared<OverlayFrameWorkers>(1);
        services.memory = std::make_shared<OverlayFrameMemory>();
        const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
        for (int i = 0; i < count; ++i) {
            const double ms = timelineMs + i * 1000.0 / 30.0;
            const auto layouts = overlayLayoutsFor(clips, height_, width_, {.settings = settings, .timelineMs = ms});
            const OverlayRegion region = overlayRegionFor(layouts, height_, width_);
            const auto snapshot =
                std::make_shared<const TelemetrySnapshot>(ride_->snapshotAt(ms * 1000.0, TelemetryDataMode::original));
            const auto frame = renderCompositeOverlayFrame(ride_->altitudePoints(), settings, layouts, "dashboard",
                                                           region, snapshot, ride_->trackPoints(), services);
            wait(frame);
            require(frame.result().size() == overlayFrameByteCount(region), "an overlay frame of the wrong size");
        }
        // A worker counts a frame just after answering it: the last one may not be counted yet.
        require(services.workers->drawnFrames() >= count - 1, "a frame was repeated instead of drawn");
        return bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    }

private:
    std::string assetId() const { return "ride" + std::to_string(height_); }

    ExportTimes timedExport() {
        const double childBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
        const double wall = models_.timedExport(telemetry_.get());
        return {wall, models_.lastOwnCpuSeconds, bench::cpuSeconds(RUSAGE_CHILDREN) - childBefore};
    }

    LocalTileServer tileServer_;
    bench::BenchExportStudio models_;
    CacheMaintenance maintenance_;
    std::unique_ptr<MapCacheRegistry> registry_;
    std::unique_ptr<MapTileChain> chain_;
    std::unique_ptr<TelemetryState> telemetry_;
    CompositeOverlayServices services_;
    std::shared_ptr<const TelemetryDataset> ride_;
    QString clip_;
    int width_ = 1920;
    int height_ = 1080;
    int seconds_ = 120;
};

// Made by the first case, let go while the application still exists.
std::unique_ptr<DashboardWorld> made;

DashboardWorld& world() {
    if (!made) {
        made = std::make_unique<DashboardWorld>();
    }
    return *made;
}

// The cores this process may run on, as "0-3,8".
std::string allowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        return "?";
    }
    std::string text;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (!CPU_ISSET(core, &allowed) || (core > 0 && CPU_ISSET(core - 1, &allowed))) {
            continue;
        }
        int last = core;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &allowed)) {
            ++last;
        }
        text += (text.empty() ? "" : ",") + std::to_string(core) + (last > core ? "-" + std::to_string(last) : "");
    }
    return text;
}

// Keeps the process on the cores ORVELLE_BENCH_CORES names ("4-7", "0,2,4,6"); nothing without it.
void pinToBenchCores() {
    const char* named = std::getenv("ORVELLE_BENCH_CORES");
    if (named == nullptr || *named == '\0') {
        return;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const std::string text(named);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, end - at);
        const size_t dash = part.find('-');
        const int first = std::atoi(part.substr(0, dash).c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.substr(dash + 1).c_str());
        for (int core = first; core <= last && core < CPU_SETSIZE; ++core) {
            CPU_SET(core, &cores);
        }
        at = end + 1;
    }
    require(CPU_COUNT(&cores) > 0 && sched_setaffinity(0, sizeof(cores), &cores) == 0,
            "ORVELLE_BENCH_CORES names no core this machine has: " + text);
}

// One export beside the plain encode run right before it on the same cores.
struct PairedRun {
    ExportTimes plain;
    ExportTimes exported;
};

// A shared machine's plain encode swings by a fifth between runs a minute apart, so one pair says
// little: each case runs ORVELLE_BENCH_ROUNDS rounds (3 unless set), each export right after a plain
// encode of its own, and the summary gives the rounds' medians and the spread of their ratios.
int roundCount() {
    const QByteArray text = qgetenv("ORVELLE_BENCH_ROUNDS");
    return text.isEmpty() ? 3 : std::max(1, text.toInt());
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double exportRatio(const PairedRun& run) { return run.exported.wallSeconds / run.plain.wallSeconds; }

double ownCpuShare(const PairedRun& run) { return run.exported.ownCpuSeconds / run.exported.ffmpegCpuSeconds; }

template <typename Figure>
std::vector<double> figuresOf(const std::vector<PairedRun>& runs, Figure figure) {
    std::vector<double> figures;
    for (const PairedRun& run : runs) {
        figures.push_back(figure(run));
    }
    return figures;
}

void printSummary(const std::string& name, const std::vector<PairedRun>& runs, double loadBefore) {
    const std::vector<double> ratios = figuresOf(runs, exportRatio);
    const double ratio = medianOf(ratios);
    const double share = medianOf(figuresOf(runs, ownCpuShare));
    const double extra = medianOf(figuresOf(
        runs, [](const PairedRun& run) { return run.exported.ffmpegCpuSeconds / run.plain.ffmpegCpuSeconds; }));
    const auto median = [&runs](auto figure) { return medianOf(figuresOf(runs, figure)); };
    std::printf(
        "summary case=%s overlays=%d rounds=%zu plain_s=%.2f export_s=%.2f ratio=%.3f (rounds %.3f..%.3f) goal<=%.2f "
        "%s own_cpu_s=%.2f ffmpeg_cpu_s=%.2f own_share=%.1f%% goal<=%.0f%% %s plain_ffmpeg_cpu_s=%.2f "
        "ffmpeg_extra=%+.1f%% cores=%s workers=%d load=%.1f..%.1f\n",
        name.c_str(), kOverlayCount, runs.size(), median([](const PairedRun& run) { return run.plain.wallSeconds; }),
        median([](const PairedRun& run) { return run.exported.wallSeconds; }), ratio,
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
        kRatioGoal, ratio <= kRatioGoal ? "met" : "MISSED",
        median([](const PairedRun& run) { return run.exported.ownCpuSeconds; }),
        median([](const PairedRun& run) { return run.exported.ffmpegCpuSeconds; }), 100.0 * share,
        100.0 * kOwnCpuShareGoal, share <= kOwnCpuShareGoal ? "met" : "MISSED",
        median([](const PairedRun& run) { return run.plain.ffmpegCpuSeconds; }), 100.0 * (extra - 1.0),
        allowedCores().c_str(), defaultOverlayFrameWorkerCount(), loadBefore, bench::oneMinuteLoad());
    std::fflush(stdout);
}

// state.range(0), (1), (2): the source's width, height and length in seconds.
void dashboardAgainstPlainEncode(benchmark::State& state) {
    DashboardWorld& dashboard = world();
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    const auto seconds = static_cast<int>(state.range(2));
    dashboard.useSource(width, height, seconds);
    dashboard.loadDashboardProject();
    dashboard.warmTileCacheAndCheck();
    const int tilesBefore = dashboard.tileRequests();
    for (auto _ : state) {
        const std::string suffix = std::to_string(height) + "p_" + std::to_string(seconds) + "s";
        const double loadBefore = bench::oneMinuteLoad();
        std::vector<PairedRun> timeline;
        std::vector<PairedRun> single;
        for (int round = 0; round < roundCount(); ++round) {
            ExportTimes plain = dashboard.plainEncode();
            timeline.push_back({plain, dashboard.timelineExport()});
            plain = dashboard.plainEncode();
            single.push_back({plain, dashboard.singleSourceExport()});
        }
        require(dashboard.tileRequests() == tilesBefore, "an export asked the tile server again");
        state.counters["timeline_ratio"] = medianOf(figuresOf(timeline, exportRatio));
        state.counters["single_ratio"] = medianOf(figuresOf(single, exportRatio));
        state.counters["timeline_own_cpu_share"] = medianOf(figuresOf(timeline, ownCpuShare));
        const std::string overlays = "dashboard" + std::to_string(kOverlayCount) + "_";
        printSummary("timeline_" + overlays + suffix, timeline, loadBefore);
        printSummary("single_" + overlays + suffix, single, loadBefore);
        state.SetIterationTime(timeline.back().exported.wallSeconds + single.back().exported.wallSeconds);
    }
}
BENCHMARK(dashboardAgainstPlainEncode)
    ->Args({1920, 1080, 120})
    ->Args({3840, 2160, 30})
    // A short row for a quick look (--benchmark_filter=dashboardAgainstPlainEncode/1920/1080/20).
    ->Args({1920, 1080, 20})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The frames alone: 300 consecutive dashboard frames at 1080p drawn and converted by one worker
// (run it with ORVELLE_BENCH_CORES naming one core for the figure of one core).
void dashboardFramesOnOneWorker(benchmark::State& state) {
    DashboardWorld& dashboard = world();
    dashboard.useSource(1920, 1080, 20);
    dashboard.loadDashboardProject();
    dashboard.warmTileCacheAndCheck();
    constexpr int kFrames = 300;
    for (auto _ : state) {
        const double loadBefore = bench::oneMinuteLoad();
        QElapsedTimer timer;
        timer.start();
        const double cpu = dashboard.drawFramesOnOneWorker(2000.0, kFrames);
        const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / kFrames;
        std::printf("summary case=frames_one_worker_1080p overlays=%d frames=%d wall_ms_per_frame=%.2f "
                    "cpu_ms_per_frame=%.2f cores=%s load=%.1f..%.1f\n",
                    kOverlayCount, kFrames, 1000.0 * wall / kFrames, 1000.0 * cpu / kFrames, allowedCores().c_str(),
                    loadBefore, bench::oneMinuteLoad());
        std::fflush(stdout);
        state.SetIterationTime(wall);
    }
}
BENCHMARK(dashboardFramesOnOneWorker)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The dashboard's overlays handed to FFmpeg three ways on the 1080p 20 s clip, in the same run:
// one region around them all, an atlas of every box, and an atlas of groups of nearby boxes
// (merged while merging adds less than a fortieth of the frame). Transparent frames from FFmpeg
// itself, so only the blending and the input's size differ. A plain video encode, then each
// layout, in turns that alternate their order; a `layout` line gives each one's wall and FFmpeg
// CPU seconds, and its region count and blended and input areas.
void dashboardRegionLayouts(benchmark::State& state) {
    DashboardWorld& dashboard = world();
    dashboard.useSource(1920, 1080, 20);
    dashboard.loadDashboardProject();
    const std::vector<OverlayRegion> boxes = dashboard.dashboardBoxes();
    require(static_cast<int>(boxes.size()) == kOverlayCount, "not every overlay has a box");
    struct Layout {
        std::string name;
        std::vector<OverlayRegion> regions;
        double wall = 0.0;
        double cpu = 0.0;
    };
    std::vector<OverlayRegion> one{boxes.front()};
    for (const OverlayRegion& box : boxes) {
        one.front() = enclosing(one.front(), box);
    }
    std::vector<Layout> layouts{{"plain", {}},
                                {"one_region", one},
                                {"atlas_boxes", mergedGroups(boxes, 0)},
                                {"atlas_groups", mergedGroups(boxes, 1920 * 1080 / 40)}};
    constexpr int kTurns = 4;
    for (auto _ : state) {
        const double loadBefore = bench::oneMinuteLoad();
        for (int turn = 0; turn < kTurns; ++turn) {
            for (size_t k = 0; k < layouts.size(); ++k) {
                Layout& layout = layouts[turn % 2 == 0 ? k : layouts.size() - 1 - k];
                const auto [wall, cpu] = dashboard.layoutEncodeSeconds(layout.regions);
                layout.wall += wall / kTurns;
                layout.cpu += cpu / kTurns;
            }
        }
        double timed = 0.0;
        for (const Layout& layout : layouts) {
            timed += layout.wall;
            const int64_t input = layout.regions.empty() ? 0 : [&layout] {
                const RegionAtlas atlas = packedAtlas(layout.regions);
                return atlas.width * atlas.height;
            }();
            std::printf("layout case=dashboard_1080p_20s layout=%s regions=%zu blended_px=%lld input_px=%lld wall_s=%.2f "
                        "ffmpeg_cpu_s=%.2f cores=%s load=%.1f..%.1f\n",
                        layout.name.c_str(), layout.regions.size(), static_cast<long long>(areaOf(layout.regions)),
                        static_cast<long long>(input), layout.wall, layout.cpu, allowedCores().c_str(), loadBefore,
                        bench::oneMinuteLoad());
            state.counters[layout.name + "_cpu_s"] = layout.cpu;
        }
        std::fflush(stdout);
        state.SetIterationTime(timed);
    }
}
BENCHMARK(dashboardRegionLayouts)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    pinToBenchCores();
    return orvelle::bench::runExportBenchmarks(argc, argv, [] { made.reset(); });
}
