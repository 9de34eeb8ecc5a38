#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "bench_user_session.h"

#include "analytics/model/desktop_analytics.h"
#include "canvas/paint/font_registry.h"
#include "diagnostics/model/crash_reporting.h"
#include "export/model/audio_mix_arguments.h"
#include "export/model/encoder_plans.h"
#include "export/model/export_context.h"
#include "export/model/overlay_export_controller.h"
#include "main/model/http_client_factory.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/subprocess_registry.h"

// What the export benchmarks share: the real ffmpeg, the event loop run until a future ends, an
// export screen that always answers, the user folders kept inside the benchmark's own folder, and
// their main.

namespace orvelle::bench {

// Runs the real ffmpeg quietly with `arguments`; throws when it fails.
inline void runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                  QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                              QStringLiteral("-nostdin"), QStringLiteral("-y")} +
                      arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("ffmpeg failed");
    }
}

// Runs the event loop until `future` ends: woken by its end, not by polling, so the export's own
// continuations run as soon as they can, as they would in the application.
template <typename T>
void wait(const QFuture<T>& future) {
    if (future.isFinished()) {
        return;
    }
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) {
        loop.exec();
    }
}

// The CPU seconds, user and system, of this process (`who` RUSAGE_SELF: every thread) or of its
// waited-for children (RUSAGE_CHILDREN) so far.
inline double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The export's software encoder arguments (libx264 and its rates) at that size, for a plain run.
inline QStringList exportSoftwareVideoArguments(int64_t height, int64_t width) {
    const std::vector<CompositeCodecPlan> plans = buildCodecPlans({}, 30, height, width);
    QStringList arguments;
    for (const std::string& argument : plans.back().videoArgs) {
        arguments << QString::fromStdString(argument);
    }
    return arguments;
}

// A plain FFmpeg encode of `clip`'s first picture and sound into `output` with the export's
// libx264 arguments at that size and the export's sound encoder (stereo AAC, as every export's
// sound is), nothing drawn: what an export is measured against.
inline QStringList plainEncodeArguments(const QString& clip, int64_t height, int64_t width, const QString& output) {
    QStringList arguments{"-i", clip, "-map", "0:v:0", "-map", "0:a:0"};
    arguments << exportSoftwareVideoArguments(height, width);
    arguments << "-pix_fmt"
              << "yuv420p" << audioMixEncoderArguments() << output;
    return arguments;
}

// Every feature open, nothing to install.
class OpenUpdates : public UpdateFeatureGates {
public:
    UpdateFeatureGate featureGate(UpdateFeature feature) const override { return {.feature = feature}; }
    QFuture<bool> installUpdate() override { return QtFuture::makeReadyFuture(false); }
};

// The export screen: always mounted, silent, choosing `folder`, relinking nothing.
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

// The user's folders inside `folder`, and a web service that answers nothing.
// The studio's export models in a private user folder, the encoder probe done as the application
// does it at start, and one export timed at a time into a fresh folder.
class BenchExportStudio {
public:
    BenchExportStudio() {
        useBenchUserFolders(folder);
        analytics = holdingBenchAnalytics(clients);
        wait(analytics->initialize());
        studio = std::make_unique<StudioState>(*analytics);
        project = std::make_unique<ProjectState>(nullptr);
        controller = std::make_unique<OverlayExportController>(*analytics, reporting, registry);
        wait(controller->probeEncoders());
    }

    // A new output folder; the path of "plain.mp4" in it.
    QString freshOutput() {
        outputs_ = std::make_unique<QTemporaryDir>(folder.filePath(QStringLiteral("out-XXXXXX")));
        return outputs_->filePath(QStringLiteral("plain.mp4"));
    }

    // One export through the controller's paths into a fresh folder: its wall seconds. Throws when
    // it does not complete. The CPU seconds this process spent on it (every thread, no child
    // process) are kept in lastOwnCpuSeconds.
    double timedExport(TelemetryState* telemetry = nullptr) {
        freshOutput();
        auto context =
            std::make_shared<BenchContext>(ExportModels{*studio, *project, telemetry, updates}, outputs_->path());
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        wait(controller->startExport(context));
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        lastOwnCpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        if (studio->exportStatus() != QStringLiteral("Export complete")) {
            throw std::runtime_error("export failed: " + studio->exportError().value_or(QString()).toStdString());
        }
        return seconds;
    }

    QTemporaryDir folder;
    HttpClientFactory clients{QString()};
    std::unique_ptr<DesktopAnalytics> analytics;
    CrashReporting reporting;
    SubprocessRegistry registry{reporting};
    OpenUpdates updates;
    std::unique_ptr<StudioState> studio;
    std::unique_ptr<ProjectState> project;
    std::unique_ptr<OverlayExportController> controller;
    double lastOwnCpuSeconds = 0.0;

private:
    std::unique_ptr<QTemporaryDir> outputs_;
};

// The main of the export benchmarks: the offscreen platform and the bundled fonts the overlays are
// drawn with, on every core the run was given (FFmpeg's and the native job's threads share them).
// `afterRun` (when set) runs after the last benchmark, while the application still exists: the
// place to let go of what several benchmarks shared.
inline int runExportBenchmarks(int argc, char** argv, const std::function<void()>& afterRun = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    loadBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data/assets/fonts"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (afterRun) {
        afterRun();
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace orvelle::bench
