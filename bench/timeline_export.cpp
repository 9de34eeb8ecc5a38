// The composite exports against a plain FFmpeg encode of the same 1080p30 clip (20 s, with
// sound): the plain run encodes with the export's libx264 video arguments and AAC and draws
// nothing; the timeline export draws three gauges over the clip on the timeline, the
// single-source export the same three gauges over the loaded clip. Goal: each export at most
// 1.15 times the plain encode. One iteration each; the counters hold the seconds and the ratios.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointF>
#include <QProcess>
#include <QSizeF>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>

#include "analytics/model/desktop_analytics.h"
#include "canvas/paint/font_registry.h"
#include "diagnostics/model/crash_reporting.h"
#include "export/model/encoder_plans.h"
#include "export/model/overlay_export_controller.h"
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

namespace {

using namespace orvelle;

constexpr int kSeconds = 20;
const char* const kGauges[] = {"airspeed", "attitude", "altitude"};

QString ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

void runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(ffmpeg(), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                        QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                                arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("ffmpeg failed");
    }
}

template <typename T>
void wait(const QFuture<T>& future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class OpenUpdates : public UpdateFeatureGates {
public:
    UpdateFeatureGate featureGate(UpdateFeature feature) const override { return {.feature = feature}; }
    QFuture<bool> installUpdate() override { return QtFuture::makeReadyFuture(false); }
};

class BenchContext : public ExportContext {
public:
    BenchContext(ExportModels models, QString folder) : models_(models), folder_(std::move(folder)) {}
    bool isMounted() const override { return true; }
    ExportModels models() const override { return models_; }
    void showSnackBar(const QString&, std::optional<ExportSnackBarAction>) override {}
    QFuture<std::optional<QString>> chooseFolder(const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>(folder_));
    }
    QFuture<Project::Ptr> showRelinkDialog(Project::Ptr, std::set<std::string>) override {
        return QtFuture::makeReadyFuture(Project::Ptr());
    }

private:
    ExportModels models_;
    QString folder_;
};

// The application's models in a private user folder, and the clip.
class ExportWorld {
public:
    ExportWorld() {
        qputenv("HOME", folder_.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_HOME", folder_.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_STATE_HOME", folder_.filePath(QStringLiteral("state")).toUtf8());
        qputenv("APPDATA", folder_.filePath(QStringLiteral("data")).toUtf8());
        qputenv("LOCALAPPDATA", folder_.filePath(QStringLiteral("state")).toUtf8());
        qputenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9");
        DesktopAnalyticsOptions options;
        options.flushDelay = std::chrono::hours(1);
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, options);
        wait(analytics_->initialize());
        studio_ = std::make_unique<StudioState>(*analytics_);
        project_ = std::make_unique<ProjectState>(nullptr);
        controller_ = std::make_unique<OverlayExportController>(*analytics_, reporting_, registry_);
        telemetry_ = std::make_unique<TelemetryState>(*analytics_, reporting_, registry_, maintenance_);
        wait(controller_->probeEncoders());
        clip_ = folder_.filePath(QStringLiteral("ride.mp4"));
        runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=1920x1080:r=30:d=%1").arg(kSeconds), "-f", "lavfi",
                   "-i", QStringLiteral("sine=f=440:d=%1:sample_rate=48000").arg(kSeconds), "-c:v", "libx264",
                   "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip_});
    }

    // The plain encode: the export's libx264 arguments and AAC, nothing drawn.
    double plainEncodeSeconds() {
        QStringList arguments{"-i", clip_, "-map", "0:v:0", "-map", "0:a:0"};
        const std::vector<CompositeCodecPlan> plans = buildCodecPlans({}, 30, 1080, 1920);
        for (const std::string& argument : plans.back().videoArgs) {
            arguments << QString::fromStdString(argument);
        }
        arguments << "-pix_fmt"
                  << "yuv420p"
                  << "-c:a"
                  << "aac"
                  << "-b:a"
                  << "192k"
                  << "-ar"
                  << "48000" << freshOutput();
        QElapsedTimer timer;
        timer.start();
        runFfmpeg(arguments);
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }

    double timelineExportSeconds() {
        Project project;
        project.projectId = "bench";
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = "ride";
        asset->filePath = clip_.toStdString();
        asset->sourceWidth = 1920;
        asset->sourceHeight = 1080;
        asset->durationMs = kSeconds * 1000.0;
        project.assets = makeSharedList<MediaAsset::Ptr>({asset});
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "ride";
        clip->assetId = "ride";
        clip->sourceOutMs = kSeconds * 1000.0;
        std::vector<OverlayClip::Ptr> gauges;
        double x = 0.05;
        for (const char* id : kGauges) {
            auto gauge = std::make_shared<OverlayClip>();
            gauge->clipId = id;
            gauge->overlayId = id;
            gauge->timelineEndMs = kSeconds * 1000.0;
            gauge->offset = {x, 0.65};
            gauge->size = {0.15, 0.15};
            gauges.push_back(gauge);
            x += 0.2;
        }
        project.timeline = Timeline::empty()->copyWith(
            {.videoClips = makeSharedList<VideoClip::Ptr>({clip}), .overlayClips = makeSharedList(gauges)});
        project_->loadProject(project);
        controller_->setExportPaths({.timelineComposite = timelineCompositeExportPath(*controller_)});
        return timedExport();
    }

    // The loaded clip with its telemetry (which gives the single source its length).
    double singleSourceExportSeconds() {
        project_->loadProject(Project{});
        std::vector<TelemetryRawSample> samples;
        for (int ms = 0; ms <= kSeconds * 1000; ms += 100) {
            samples.push_back({static_cast<double>(ms), {0.0, 0.0, 9.8}, std::nullopt});
        }
        TelemetryStreams streams;
        streams.accl = makeSharedList(std::move(samples));
        JsonMap documents;
        documents["ride"] = TelemetryDataset::create(kSeconds, 30.0, streams)->toJson();
        wait(telemetry_->restoreProjectTelemetry(documents));
        telemetry_->activateCachedDataset(QStringLiteral("ride"), false);
        studio_->selectVideo(clip_);
        studio_->setVideoSize(1920, 1080);
        double x = 0.05;
        for (const char* id : kGauges) {
            studio_->placeOverlayOnVideo(id, QPointF(0.5, 0.5));
            studio_->resizeOverlayOnVideo(id, QPointF(x, 0.65), QSizeF(0.15, 0.15));
            x += 0.2;
        }
        controller_->setExportPaths({.singleSource = singleSourceExportPath(*controller_)});
        return timedExport(telemetry_.get());
    }

private:
    QString freshOutput() {
        outputs_ = std::make_unique<QTemporaryDir>(folder_.filePath(QStringLiteral("out-XXXXXX")));
        return outputs_->filePath(QStringLiteral("plain.mp4"));
    }

    double timedExport(TelemetryState* telemetry = nullptr) {
        freshOutput();
        auto context =
            std::make_shared<BenchContext>(ExportModels{*studio_, *project_, telemetry, updates_}, outputs_->path());
        QElapsedTimer timer;
        timer.start();
        wait(controller_->startExport(context));
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (studio_->exportStatus() != QStringLiteral("Export complete")) {
            throw std::runtime_error("export failed: " + studio_->exportError().value_or(QString()).toStdString());
        }
        return seconds;
    }

    QTemporaryDir folder_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    CrashReporting reporting_;
    SubprocessRegistry registry_{reporting_};
    OpenUpdates updates_;
    std::unique_ptr<StudioState> studio_;
    std::unique_ptr<ProjectState> project_;
    std::unique_ptr<OverlayExportController> controller_;
    CacheMaintenance maintenance_;
    std::unique_ptr<TelemetryState> telemetry_;
    QString clip_;
    std::unique_ptr<QTemporaryDir> outputs_;
};

ExportWorld& world() {
    static ExportWorld made;
    return made;
}

void exportsAgainstPlainEncode(benchmark::State& state) {
    ExportWorld& exports = world();
    for (auto _ : state) {
        const double plain = exports.plainEncodeSeconds();
        const double timeline = exports.timelineExportSeconds();
        const double single = exports.singleSourceExportSeconds();
        state.SetIterationTime(timeline);
        state.counters["plain_s"] = plain;
        state.counters["timeline_s"] = timeline;
        state.counters["single_s"] = single;
        state.counters["timeline_ratio"] = timeline / plain;
        state.counters["single_ratio"] = single / plain;
    }
}
BENCHMARK(exportsAgainstPlainEncode)->Iterations(1)->Repetitions(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    loadBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data/assets/fonts"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
