// Telemetry at a timeline instant, as every painted or exported frame asks for it: the snapshot of
// a one-hour dataset, the telemetry source of an overlay on a large timeline, and the overlay's
// view, unstitched and over two joined half-hour chapter files (built once, cached, and in the
// preview, which keeps its spans too).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_user_session.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/model/http_client_factory.h"
#include "state/model/project_state.h"
#include "state/model/timeline_telemetry_view.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"
#include "qt_core_bench_main.h"

namespace {

using namespace orvelle;

constexpr int kGpsHz = 18;
constexpr int kMotionHz = 200;

// Makes GPS samples on the same circling course as a formula of t, with phase as the starting
// angle in radians. Both ends are included, hence the extra slot: 3600 s gives 64,801 samples, the
// last exactly at 3,600,000 ms.
std::vector<TelemetryRawSample> gpsFor(int seconds, double phase) {
    std::vector<TelemetryRawSample> gps;
    gps.reserve(static_cast<std::size_t>(seconds * kGpsHz + 1));
    for (int index = 0; index <= seconds * kGpsHz; ++index) {
        const double t = static_cast<double>(index) / kGpsHz;
        const double angle = t / 120.0 + phase;
        // A sample is its time in milliseconds, its values, and a date in milliseconds that
        // advances in step with the time.
        gps.push_back(
            TelemetryRawSample{t * 1000.0,
                               {45.5 + 0.01 * std::sin(angle), 7.25 + 0.014 * std::cos(angle),
                                850.0 + 40.0 * std::sin(angle / 3.0), 9.3 + 0.2 * std::sin(t), 9.31, 0, 0, 1.2, 3},
                               1.7e12 + t * 1000.0});
    }
    return gps;
}

// The rate is a parameter because the hour dataset uses 200 Hz and the chapters 50 Hz. As with
// GPS, both ends are included, so 1800 s at 50 Hz gives 90,001 samples. They carry no date.
std::vector<TelemetryRawSample> motionFor(int seconds, int hz, double base) {
    std::vector<TelemetryRawSample> motion;
    motion.reserve(static_cast<std::size_t>(seconds * hz + 1));
    for (int index = 0; index <= seconds * hz; ++index) {
        const double t = static_cast<double>(index) / hz;
        motion.push_back(
            TelemetryRawSample{t * 1000.0,
                               {base * 0.1 + 0.05 * std::sin(t * 7.0), base * 0.2, base + 0.02 * std::sin(t * 3.0)},
                               std::nullopt});
    }
    return motion;
}

std::shared_ptr<const TelemetryDataset> datasetOf(int seconds, int motionHz, double phase) {
    // Two of the five streams are null, so a dataset holds GPS and two motion streams, with bases
    // 9.81 and 1.0. Both motion streams share motionHz.
    return TelemetryDataset::create(
        seconds, 59.94,
        TelemetryStreams{makeSharedList(gpsFor(seconds, phase)), makeSharedList(motionFor(seconds, motionHz, 9.81)),
                         nullptr, makeSharedList(motionFor(seconds, motionHz, 1.0)), nullptr});
}

const std::shared_ptr<const TelemetryDataset>& hourDataset() {
    static const auto dataset = datasetOf(3600, kMotionHz, 0.0);
    return dataset;
}

// Arg 0: frames in playback order at 60 fps, as the preview and the export ask; arg 1: positions
// anywhere in the hour (seeking), where every lookup starts from a cold cache.
void snapshotOfOneHour(benchmark::State& state) {
    const auto& dataset = hourDataset();
    // The fixed seed makes each run ask for the same sequence of positions, so results can be
    // compared.
    std::mt19937 random(7);
    // snapshotAt is asked in microseconds here, so the hour is 3600.0e6; the timeline benchmarks
    // below use milliseconds.
    std::uniform_real_distribution<double> position(0.0, 3600.0e6);
    const bool playback = state.range(0) == 0;
    double frameUs = 0.0;
    for (auto _ : state) {
        // Steps by about 16,667 us and returns to 0 once the hour is reached, after some 216,000
        // frames. The step comes before the first request, so that one is at 16,667 us and not at
        // 0. It also runs in random mode, where its value goes unused.
        frameUs = frameUs >= 3600.0e6 ? 0.0 : frameUs + 1.0e6 / 60.0;
        // The random number is drawn inside the timed loop, so the random case includes that small
        // cost.
        benchmark::DoNotOptimize(
            dataset->snapshotAt(playback ? frameUs : position(random), TelemetryDataMode::original));
    }
    state.SetLabel(playback ? "playback" : "random positions");
}
BENCHMARK(snapshotOfOneHour)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The services a telemetry state needs, in a private user folder, and the state holding datasets
// restored the way an opened project's telemetry is.
class TelemetryWorld {
public:
    // The telemetry state comes last because it is built from the other services, and analytics
    // has to finish initialising before it is handed over.
    TelemetryWorld() {
        useBenchUserFolders(folder_);
        analytics_ = holdingBenchAnalytics(clients_);
        wait(analytics_->initialize());
        state_ = std::make_unique<TelemetryState>(*analytics_, reporting_, registry_, maintenance_);
    }
    // Disposes of the state while the services it was given still exist; the members are destroyed
    // only after this body.
    ~TelemetryWorld() { state_->dispose(); }

    TelemetryState& state() { return *state_; }

    // Turns the dataset into its JSON document and restores it from there, blocking until the
    // restore has finished. On return the state can be queried for this asset.
    void hold(const std::string& assetId, const std::shared_ptr<const TelemetryDataset>& dataset) {
        JsonMap documents;
        documents[assetId] = dataset->toJson();
        wait(state_->restoreProjectTelemetry(documents));
    }

private:
    template <typename T>
    static void wait(const QFuture<T>& future) {
        // Runs the event loop in slices of up to 10 ms while waiting, so work that is posted back
        // to this thread can complete. Simply blocking on the future would stall such work for
        // good. There is no timeout, and the future's result is not read.
        while (!future.isFinished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Declaration order matters: registry_ is constructed from reporting_, so it must follow it.
    // state_ stands last, so it is destroyed before the services and the folder.
    QTemporaryDir folder_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    CrashReporting reporting_;
    SubprocessRegistry registry_{reporting_};
    CacheMaintenance maintenance_;
    std::unique_ptr<TelemetryState> state_;
};

TelemetryWorld& world() {
    // One world serves all benchmarks, so telemetry held for the chapters stays available to the
    // ones that run later.
    static TelemetryWorld made;
    return made;
}

// The GPS range begins at 0 and is as long as the video range, so the two map one to one. In the
// large project each clip covers 0 to 3600 ms of its source, so all the bindings point at the
// first 3.6 s of GPS.
std::shared_ptr<ExternalTelemetryBinding> bindingTo(const std::string& id, const std::string& gpsAssetId,
                                                    double videoInMs, double videoOutMs, bool enabled) {
    auto binding = std::make_shared<ExternalTelemetryBinding>();
    binding->bindingId = id;
    binding->gpsAssetId = gpsAssetId;
    binding->videoSourceInMs = videoInMs;
    binding->videoSourceOutMs = videoOutMs;
    binding->gpsSourceInMs = 0;
    binding->gpsSourceOutMs = videoOutMs - videoInMs;
    binding->enabled = enabled;
    return binding;
}

// 1,000 clips of 3.6 s on the main track, each with two bindings to the hour of GPS (the first
// disabled on odd clips), 100 staging clips, and a map overlay preferring the second GPS asset.
std::unique_ptr<ProjectState> largeProject() {
    auto project = std::make_shared<Project>();
    project->projectId = "bench";
    std::vector<MediaAsset::Ptr> assets;
    std::vector<VideoClip::Ptr> clips;
    for (int index = 0; index < 1000; ++index) {
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = "asset-" + std::to_string(index);
        asset->filePath = "/media/clip" + std::to_string(index) + ".mp4";
        asset->durationMs = 3600;
        assets.push_back(asset);
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "clip-" + std::to_string(index);
        clip->assetId = asset->assetId;
        // The clips lie end to end: clip 999 starts at 3,596,400 ms and ends at 3,600,000, so a
        // random time within the hour falls on a clip.
        clip->timelineStartMs = index * 3600.0;
        clip->sourceInMs = 0;
        clip->sourceOutMs = 3600;
        // On even clips both bindings are enabled; on odd ones the gps-1 binding is off and gps-2
        // remains. Random times therefore meet both cases about equally often.
        clip->externalTelemetryBindings = makeSharedList<ExternalTelemetryBinding::Ptr>(
            {bindingTo("b1-" + std::to_string(index), "gps-1", 0, 3600, index % 2 == 0),
             bindingTo("b2-" + std::to_string(index), "gps-2", 0, 3600, true)});
        clips.push_back(clip);
    }
    std::vector<GpsStagingClip::Ptr> staging;
    for (int index = 0; index < 100; ++index) {
        auto clip = std::make_shared<GpsStagingClip>();
        clip->clipId = "staging-" + std::to_string(index);
        clip->assetId = index % 2 == 0 ? "gps-1" : "gps-2";
        // A hundred clips of 36 s also fill the hour end to end, alternating between the two GPS
        // assets: even ones use gps-1, odd ones gps-2.
        clip->timelineStartMs = index * 36000.0;
        clip->sourceOutMs = 36000;
        staging.push_back(clip);
    }
    // Both GPS assets share this one document, so it is generated and serialised once. It names a
    // GPS stream and no motion streams.
    const auto gpsDocument = std::make_shared<const Json>(
        TelemetryDataset::create(3600, 59.94, TelemetryStreams{makeSharedList(gpsFor(3600, 0.0))})->toJson());
    std::vector<GpsAsset::Ptr> gpsAssets;
    for (const char* id : {"gps-1", "gps-2"}) {
        auto asset = std::make_shared<GpsAsset>();
        asset->assetId = id;
        asset->filePath = std::string("/tracks/") + id + ".gpx";
        gpsAssets.push_back(asset);
        project->gpsTelemetryByAssetId.set(id, gpsDocument);
    }
    // The local vectors are moved into shared lists, so from here on assets must be added before
    // the move.
    project->gpsAssets = makeSharedList(std::move(gpsAssets));
    auto overlay = std::make_shared<OverlayClip>();
    overlay->clipId = "map-overlay";
    overlay->overlayId = "map";
    overlay->timelineEndMs = 3600000;
    overlay->telemetryPolicy = OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind::gpsAsset, "gps-2");
    auto timeline = std::make_shared<Timeline>();
    timeline->videoClips = makeSharedList(std::move(clips));
    timeline->gpsStagingClips = makeSharedList(std::move(staging));
    timeline->overlayClips = makeSharedList<OverlayClip::Ptr>({overlay});
    project->assets = makeSharedList(std::move(assets));
    project->timeline = timeline;
    auto state = std::make_unique<ProjectState>(nullptr);
    state->loadProject(*project);
    // Each dataset is requested once during setup, so that any work tied to the first request
    // falls outside the timed loops.
    state->telemetryDatasetFor("gps-1");
    state->telemetryDatasetFor("gps-2");
    return state;
}

ProjectState& large() {
    // Built on first use and shared by the two large-timeline benchmarks, which must leave it
    // unchanged for their figures to hold whatever the order they run in.
    static const std::unique_ptr<ProjectState> state = largeProject();
    return *state;
}

void resolveSourceOnALargeTimeline(benchmark::State& state) {
    ProjectState& project = large();
    const OverlayClip::Ptr& overlay = project.timeline()->overlayClips->front();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> time(0.0, 3600.0e3);
    // Arg 0 passes no overlay, so the source is chosen without a policy; arg 1 passes the map
    // overlay with its preference for gps-2.
    const auto policy = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            project.resolveTelemetrySource(policy == 0 ? nullptr : overlay.get(), world().state(), time(random)));
    }
    state.SetLabel(policy == 0 ? "automatic" : "preferred GPS asset");
}
BENCHMARK(resolveSourceOnALargeTimeline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void unstitchedViewOnALargeTimeline(benchmark::State& state) {
    ProjectState& project = large();
    const OverlayClip::Ptr& overlay = project.timeline()->overlayClips->front();
    std::mt19937 random(13);
    std::uniform_real_distribution<double> time(0.0, 3600.0e3);
    for (auto _ : state) {
        // With a null cache and a new random time per iteration, each call resolves the view
        // without a cache supplied by the caller.
        benchmark::DoNotOptimize(resolveTimelineTelemetryView(OverlayDataRange::overlaySpan, project,
                                                              TelemetrySnapshot{}, world().state(), time(random),
                                                              nullptr, overlay.get()));
    }
}
BENCHMARK(unstitchedViewOnALargeTimeline)->Unit(benchmark::kMicrosecond);

// Two half-hour chapter files of one recording, end to end, under a map overlay over both.
struct JoinedChapters {
    // Sets up the chapters in dependency order: assets, clips and held telemetry first, then the
    // loaded project, and last the windows gathered from all of these.
    JoinedChapters() {
        auto project = std::make_shared<Project>();
        project->projectId = "chapters";
        std::vector<MediaAsset::Ptr> assets;
        std::vector<VideoClip::Ptr> clips;
        // The two names differ only in the digits after GX, 01 and 02, and share the rest, 0123.
        const char* files[] = {"/media/GX010123.MP4", "/media/GX020123.MP4"};
        for (int index = 0; index < 2; ++index) {
            auto asset = std::make_shared<MediaAsset>();
            asset->assetId = "chapter-" + std::to_string(index + 1);
            asset->filePath = files[index];
            asset->durationMs = 1800000;
            assets.push_back(asset);
            auto clip = std::make_shared<VideoClip>();
            clip->clipId = "clip-" + std::to_string(index + 1);
            clip->assetId = asset->assetId;
            clip->timelineStartMs = index * 1800000.0;
            clip->sourceOutMs = 1800000;
            clips.push_back(clip);
            // The phase carries the course on across the join: after 1800 s the first chapter's
            // angle is 1800 / 120 = 15, which is where the second begins. A different phase would
            // make the track jump there.
            world().hold(asset->assetId, datasetOf(1800, 50, index * 15.0));
        }
        auto made = std::make_shared<OverlayClip>();
        made->clipId = "map-overlay";
        made->overlayId = "map";
        made->timelineEndMs = 3600000;
        overlay = made;
        auto timeline = std::make_shared<Timeline>();
        timeline->videoClips = makeSharedList(std::move(clips));
        timeline->overlayClips = makeSharedList<OverlayClip::Ptr>({overlay});
        project->assets = makeSharedList(std::move(assets));
        project->timeline = timeline;
        state.loadProject(*project);
        // Needs the project loaded and both datasets held, since it reads the sorted clips and the
        // telemetry state. Note that the overlay's end is passed before its start.
        windows = collectTelemetryWindows(1, true, *state.resolver().sortedVideoClips(), OverlayDataRange::overlaySpan,
                                          state, overlay->timelineEndMs, overlay->timelineStartMs, world().state());
    }

    ProjectState state{nullptr};
    OverlayClip::Ptr overlay;
    std::vector<TelemetryWindow> windows;
};

JoinedChapters& chapters() {
    static JoinedChapters made;
    return made;
}

// Builds the span from windows collected in advance, so gathering them is not part of the time.
void buildSpanOfTwoHalfHours(benchmark::State& state) {
    const auto& windows = chapters().windows;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildStitchedTelemetrySpan(windows));
    }
    // The span is built once more after the loop just to count its points, outside the timing.
    state.counters["track_points"] = static_cast<double>(buildStitchedTelemetrySpan(windows)->trackPoints->size());
}
BENCHMARK(buildSpanOfTwoHalfHours)->Unit(benchmark::kMillisecond);

void viewOverTwoHalfHours(benchmark::State& state) {
    JoinedChapters& joined = chapters();
    // Lives across the iterations of one run and starts empty, so with arg 0 the first frame may
    // have to fill it and later frames can reuse it. Arg 1 passes null instead.
    TimelineTelemetryViewCache cache;
    const bool exportCache = state.range(0) == 0;
    // Frame after frame at 60 fps, as an export renders and a preview plays.
    double frameMs = 0.0;
    for (auto _ : state) {
        // The same stepping as in the playback snapshots, but in milliseconds: about 16.667 per
        // frame, returning to 0 after the hour. The frames pass over the join at 1,800,000 ms on
        // the way.
        frameMs = frameMs >= 3600.0e3 ? 0.0 : frameMs + 1000.0 / 60.0;
        benchmark::DoNotOptimize(resolveTimelineTelemetryView(OverlayDataRange::overlaySpan, joined.state,
                                                              TelemetrySnapshot{}, world().state(), frameMs,
                                                              exportCache ? &cache : nullptr, joined.overlay.get()));
    }
    state.SetLabel(exportCache ? "export cache" : "preview");
}
BENCHMARK(viewOverTwoHalfHours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
