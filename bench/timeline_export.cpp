// The composite exports against a plain FFmpeg encode of the same 1080p30 clip with sound, 20 s
// and 2 minutes long: the plain run encodes with the export's libx264 video arguments and AAC and
// draws nothing. Each export runs in the same process right after a plain encode of its own, so
// the two meet the same load on a shared machine: the timeline export of the clip on the timeline
// and the single-source export of the loaded clip, each with three gauges (on overlay rows 0, 1
// and 2, over the whole clip) and with a title at the top plus those three gauges at the bottom.
// Goal: each export at most 1.15 times the plain encode on the 2-minute source and 1.25 times on
// the 20 s one. One iteration per source; the counters hold the ratios, and one summary line per
// case ("ratio=") gives both times, this process's CPU seconds, the ratio and its goal. A second
// case measures the overlay layout the exports use (one region around the title and the gauges)
// against one region per separated group, in FFmpeg alone.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointF>
#include <QSizeF>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "analytics/model/desktop_analytics.h"
#include "diagnostics/model/crash_reporting.h"
#include "export/model/composite_overlay_layout.h"
#include "export/model/encoder_plans.h"
#include "export/model/overlay_export_controller.h"
#include "export/model/single_source_overlays.h"
#include "export/paint/single_source_export_path.h"
#include "export/paint/timeline_composite_export.h"
#include "main/model/http_client_factory.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/subprocess_registry.h"
#include "export_bench_support.h"

namespace {

using namespace orvelle;
using bench::BenchContext;
using bench::OpenUpdates;
using bench::runFfmpeg;
using bench::wait;

const char* const kGauges[] = {"airspeed", "attitude", "altitude"};
constexpr const char* kTitleId = "textOverlay";
// Three gauges along the bottom, and the title across the top.
constexpr double kGaugeLeft[] = {0.05, 0.4, 0.75};
constexpr double kGaugeTop = 0.7;
constexpr double kGaugeSize = 0.15;
const QPointF kTitleOffset{0.1, 0.04};
const QSizeF kTitleSize{0.8, 0.12};

enum class BenchOverlays { gauges, titleAndGauges };

const char* overlaysName(BenchOverlays overlays) {
    return overlays == BenchOverlays::gauges ? "gauges3" : "title_gauges3";
}

// The application's models in a private user folder, and the clip.
class ExportWorld {
public:
    ExportWorld() {
        telemetry_ =
            std::make_unique<TelemetryState>(*models_.analytics, models_.reporting, models_.registry, maintenance_);
    }

    // The source of `seconds`, made once.
    void useSource(int seconds) {
        seconds_ = seconds;
        clip_ = models_.folder.filePath(QStringLiteral("ride_%1s.mp4").arg(seconds));
        if (QFileInfo::exists(clip_)) {
            return;
        }
        runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(seconds), "-f", "lavfi",
                   "-i", QStringLiteral("sine=f=440:d=%1:sample_rate=48000").arg(seconds), "-c:v", "libx264", "-preset",
                   "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip_});
    }

    // FFmpeg's encode of the clip with `regions` blended over it, each its own overlay input of
    // fully transparent frames, with the export's libx264 arguments: its wall and CPU seconds.
    // Without regions, the plain video encode.
    std::pair<double, double> regionsEncodeSeconds(const std::vector<OverlayRegion>& regions) {
        QStringList arguments{"-noautorotate", "-i", clip_};
        std::string graph = "[0:v]setpts=PTS-STARTPTS[v0];";
        for (size_t i = 0; i < regions.size(); ++i) {
            const OverlayRegion& region = regions[i];
            arguments << "-f"
                      << "lavfi"
                      << "-i"
                      << QStringLiteral("color=c=white@0.0:s=%1x%2:r=30:d=%3,format=yuva420p")
                             .arg(region.width)
                             .arg(region.height)
                             .arg(seconds_);
            graph += "[v" + std::to_string(i) + "][" + std::to_string(i + 1) +
                     ":v]overlay=x=" + std::to_string(region.x) + ":y=" + std::to_string(region.y) +
                     ":format=yuv420[v" + std::to_string(i + 1) + "];";
        }
        graph += "[v" + std::to_string(regions.size()) + "]null[out]";
        arguments << "-filter_complex" << QString::fromStdString(graph) << "-map"
                  << "[out]"
                  << "-an";
        arguments << bench::exportSoftwareVideoArguments(1080, 1920);
        arguments << "-pix_fmt"
                  << "yuv420p" << freshOutput();
        const double cpuBefore = bench::cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        runFfmpeg(arguments);
        return {static_cast<double>(timer.nsecsElapsed()) / 1e9, bench::cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
    }

    // The plain encode: the export's libx264 arguments and AAC, nothing drawn.
    double plainEncodeSeconds() {
        const QStringList arguments = bench::plainEncodeArguments(clip_, 1080, 1920, freshOutput());
        QElapsedTimer timer;
        timer.start();
        runFfmpeg(arguments);
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }

    double timelineExportSeconds(BenchOverlays overlays) {
        const double lengthMs = seconds_ * 1000.0;
        Project project;
        project.projectId = "bench";
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = "ride";
        asset->filePath = clip_.toStdString();
        asset->sourceWidth = 1920;
        asset->sourceHeight = 1080;
        asset->durationMs = lengthMs;
        project.assets = makeSharedList<MediaAsset::Ptr>({asset});
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "ride";
        clip->assetId = "ride";
        clip->sourceOutMs = lengthMs;
        // One overlay row each, all over the whole clip: on one row they could not overlap and
        // loading the project would push two of them past the clip's end.
        std::vector<OverlayClip::Ptr> placed;
        int64_t row = 0;
        for (size_t i = 0; i < std::size(kGauges); ++i) {
            auto gauge = std::make_shared<OverlayClip>();
            gauge->clipId = kGauges[i];
            gauge->overlayId = kGauges[i];
            gauge->trackIndex = row++;
            gauge->timelineEndMs = lengthMs;
            gauge->offset = {kGaugeLeft[i], kGaugeTop};
            gauge->size = {kGaugeSize, kGaugeSize};
            placed.push_back(gauge);
        }
        if (overlays == BenchOverlays::titleAndGauges) {
            auto title = std::make_shared<OverlayClip>();
            title->clipId = "title";
            title->overlayId = kTitleId;
            title->trackIndex = row++;
            title->timelineEndMs = lengthMs;
            title->offset = {kTitleOffset.x(), kTitleOffset.y()};
            title->size = {kTitleSize.width(), kTitleSize.height()};
            title->text = TextOverlayData::defaultOverlay()->copyWith({.content = std::string("Morning ride")});
            placed.push_back(title);
        }
        project.timeline = Timeline::empty()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>({clip}),
                                                        .overlayClips = makeSharedList(placed),
                                                        .overlayTrackCount = row});
        models_.project->loadProject(project);
        const Timeline::Ptr loaded = models_.project->timeline();
        if (static_cast<int64_t>(loaded->overlayClips->size()) != row) {
            throw std::runtime_error("the project lost overlays");
        }
        for (const OverlayClip::Ptr& overlay : *loaded->overlayClips) {
            if (overlay->timelineStartMs != 0.0 || overlay->timelineEndMs != lengthMs) {
                throw std::runtime_error("overlay " + overlay->clipId + " does not span the clip");
            }
        }
        models_.controller->setExportPaths({.timelineComposite = timelineCompositeExportPath(*models_.controller)});
        return timedExport();
    }

    // The loaded clip with its telemetry (which gives the single source its length).
    double singleSourceExportSeconds(BenchOverlays overlays) {
        models_.project->loadProject(Project{});
        std::vector<TelemetryRawSample> samples;
        for (int ms = 0; ms <= seconds_ * 1000; ms += 100) {
            samples.push_back({static_cast<double>(ms), {0.0, 0.0, 9.8}, std::nullopt});
        }
        TelemetryStreams streams;
        streams.accl = makeSharedList(std::move(samples));
        JsonMap documents;
        documents["ride"] = TelemetryDataset::create(seconds_, 30.0, streams)->toJson();
        wait(telemetry_->restoreProjectTelemetry(documents));
        telemetry_->activateCachedDataset(QStringLiteral("ride"), false);
        models_.studio->selectVideo(clip_);
        models_.studio->setVideoSize(1920, 1080);
        for (size_t i = 0; i < std::size(kGauges); ++i) {
            models_.studio->placeOverlayOnVideo(kGauges[i], QPointF(0.5, 0.5));
            models_.studio->resizeOverlayOnVideo(kGauges[i], QPointF(kGaugeLeft[i], kGaugeTop),
                                                 QSizeF(kGaugeSize, kGaugeSize));
        }
        if (overlays == BenchOverlays::titleAndGauges) {
            models_.studio->placeOverlayOnVideo(kTitleId, QPointF(0.5, 0.5));
            models_.studio->resizeOverlayOnVideo(kTitleId, kTitleOffset, kTitleSize);
        } else {
            models_.studio->disableOverlay(kTitleId);
        }
        models_.controller->setExportPaths({.singleSource = singleSourceExportPath(*models_.controller)});
        return timedExport(telemetry_.get());
    }

    // The CPU seconds this process spent on the last export (the drawing and the feeding of
    // FFmpeg), beside the FFmpeg children's.
    double lastOwnCpuSeconds() const { return models_.lastOwnCpuSeconds; }

private:
    QString freshOutput() { return models_.freshOutput(); }
    double timedExport(TelemetryState* telemetry = nullptr) { return models_.timedExport(telemetry); }

    bench::BenchExportStudio models_;
    CacheMaintenance maintenance_;
    std::unique_ptr<TelemetryState> telemetry_;
    QString clip_;
    int seconds_ = 20;
};

ExportWorld& world() {
    static ExportWorld made;
    return made;
}

// One line a script can read: the case, both times, this process's CPU seconds during the
// export, the ratio and its goal.
void printSummary(const std::string& name, double plain, double exported, double ownCpu, double goal) {
    const double ratio = exported / plain;
    std::printf("summary case=%s plain_s=%.2f export_s=%.2f own_cpu_s=%.2f ratio=%.3f goal<=%.2f %s\n", name.c_str(),
                plain, exported, ownCpu, ratio, goal, ratio <= goal ? "met" : "MISSED");
    std::fflush(stdout);
}

// state.range(0): the source's length in seconds.
void exportsAgainstPlainEncode(benchmark::State& state) {
    ExportWorld& exports = world();
    const int seconds = static_cast<int>(state.range(0));
    const double goal = seconds >= 120 ? 1.15 : 1.25;
    exports.useSource(seconds);
    for (auto _ : state) {
        double total = 0;
        for (const BenchOverlays overlays : {BenchOverlays::gauges, BenchOverlays::titleAndGauges}) {
            const std::string name = overlaysName(overlays);
            const std::string suffix = name + "_" + std::to_string(seconds) + "s";
            const double timelinePlain = exports.plainEncodeSeconds();
            const double timeline = exports.timelineExportSeconds(overlays);
            const double timelineCpu = exports.lastOwnCpuSeconds();
            const double singlePlain = exports.plainEncodeSeconds();
            const double single = exports.singleSourceExportSeconds(overlays);
            const double singleCpu = exports.lastOwnCpuSeconds();
            total += timeline + single;
            state.counters["timeline_" + name + "_ratio"] = timeline / timelinePlain;
            state.counters["single_" + name + "_ratio"] = single / singlePlain;
            printSummary("timeline_" + suffix, timelinePlain, timeline, timelineCpu, goal);
            printSummary("single_" + suffix, singlePlain, single, singleCpu, goal);
        }
        state.SetIterationTime(total);
    }
}
BENCHMARK(exportsAgainstPlainEncode)->Arg(20)->Arg(120)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The bench project's title and gauges placed on the 1080p frame as the exports place them.
std::vector<CompositeOverlayLayout> titleAndGaugeLayouts(bool title, bool gauges) {
    std::vector<CompositeOverlayLayout> layouts;
    if (gauges) {
        for (size_t i = 0; i < std::size(kGauges); ++i) {
            CompositeOverlayLayout layout;
            layout.overlayId = kGauges[i];
            placeCompositeOverlay(layout, kGaugeLeft[i], kGaugeTop, kGaugeSize, kGaugeSize, 1920, 1080);
            layouts.push_back(layout);
        }
    }
    if (title) {
        CompositeOverlayLayout layout;
        layout.overlayId = kTitleId;
        placeCompositeOverlay(layout, kTitleOffset.x(), kTitleOffset.y(), kTitleSize.width(), kTitleSize.height(), 1920,
                              1080);
        layouts.push_back(layout);
    }
    return layouts;
}

// The two ways to hand the title-plus-gauges overlays to FFmpeg, on the same clip in the same run:
// one region around all of them (what the exports do), or one region per separated group (the
// title at the top, the gauges at the bottom), each its own overlay input. Transparent overlay
// frames from FFmpeg itself, so only the blending differs. A plain video encode, then each layout,
// twice in turns; a "layout" line gives wall and FFmpeg CPU seconds of each.
void overlayRegionLayouts(benchmark::State& state) {
    ExportWorld& exports = world();
    const auto seconds = static_cast<int>(state.range(0));
    exports.useSource(seconds);
    const std::vector<OverlayRegion> one{overlayRegionFor(titleAndGaugeLayouts(true, true), 1080, 1920)};
    const std::vector<OverlayRegion> separate{overlayRegionFor(titleAndGaugeLayouts(true, false), 1080, 1920),
                                              overlayRegionFor(titleAndGaugeLayouts(false, true), 1080, 1920)};
    for (auto _ : state) {
        std::pair<double, double> plain;
        std::pair<double, double> oneTotal;
        std::pair<double, double> separateTotal;
        const auto add = [](std::pair<double, double>& total, std::pair<double, double> run) {
            total.first += run.first;
            total.second += run.second;
        };
        for (int turn = 0; turn < 2; ++turn) {
            add(plain, exports.regionsEncodeSeconds({}));
            add(turn == 0 ? oneTotal : separateTotal, exports.regionsEncodeSeconds(turn == 0 ? one : separate));
            add(turn == 0 ? separateTotal : oneTotal, exports.regionsEncodeSeconds(turn == 0 ? separate : one));
        }
        state.SetIterationTime(oneTotal.first + separateTotal.first);
        state.counters["one_region_cpu_s"] = oneTotal.second / 2;
        state.counters["separate_regions_cpu_s"] = separateTotal.second / 2;
        std::printf(
            "layout case=title_gauges3_%ds plain_s=%.2f plain_cpu_s=%.2f one_region=%lldx%lld one_s=%.2f "
            "one_cpu_s=%.2f separate_regions=%lldx%lld+%lldx%lld separate_s=%.2f separate_cpu_s=%.2f faster=%s\n",
            seconds, plain.first / 2, plain.second / 2, static_cast<long long>(one[0].width),
            static_cast<long long>(one[0].height), oneTotal.first / 2, oneTotal.second / 2,
            static_cast<long long>(separate[0].width), static_cast<long long>(separate[0].height),
            static_cast<long long>(separate[1].width), static_cast<long long>(separate[1].height),
            separateTotal.first / 2, separateTotal.second / 2,
            oneTotal.second <= separateTotal.second ? "one_region" : "separate_regions");
        std::fflush(stdout);
    }
}
BENCHMARK(overlayRegionLayouts)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runExportBenchmarks(argc, argv);
}
