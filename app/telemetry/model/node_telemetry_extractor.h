#pragma once

#include <QFuture>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "core/json.h"
#include "telemetry/model/telemetry_dataset.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

class SubprocessRegistry;

inline constexpr const char* kRawExportStartFailedPrefix = "Could not start raw telemetry exporter: ";
inline constexpr const char* kRawExportNoOutputMessage = "Raw telemetry export did not produce an output file.";
inline constexpr const char* kRawExportEmptyOutputMessage = "Raw telemetry export produced an empty file.";
inline constexpr const char* kRawExportExitPrefix = "FFmpeg telemetry export failed with exit code ";

// What one run of the telemetry tool left: its exit code and the first 65,536 characters of its
// error output (UTF-8, malformed bytes replaced).
struct TelemetryToolRun {
    int exitCode = 0;
    QString errorOutput;
};

// Where and how the tool runs, besides its arguments.
struct TelemetryToolRunOptions {
    QMap<QString, QString> environment;  // added to the application's environment
    QString workingDirectory;
    std::optional<int> timeLimitMs;  // the run is killed and fails with TimeoutError past it
};

// The front end of the telemetry extraction tool, a Node.js script run as a child process:
// finds the runtime and the script, runs the tool with the video, leaves its dataset document in
// a file and turns a failed run into NoEmbeddedTelemetry or a TelemetryProcessFailure (see
// telemetry_failures.h); it also runs the tool's raw export.
//
// The tool's standard output goes straight into a file (never through this process's memory),
// and only a finished, non-empty output is moved to the requested name: a failed, killed or
// cancelled run leaves nothing under it. Runs are registered with the SubprocessRegistry under
// the telemetry tag, so cancelling their token, or the application's shutdown, kills the tool and
// anything it started.
//
// UI thread only (the registry lives there); file work and parsing run on background threads.
// Holds no state of its own besides the registry and the program's folder.
class NodeTelemetryExtractor {
public:
    // Raw exports that take longer than this are stopped.
    static constexpr int kRawExportTimeLimitMs = 10 * 60 * 1000;

    // `programFolder`: where the program runs from (empty: the running program's folder).
    explicit NodeTelemetryExtractor(SubprocessRegistry& registry, QString programFolder = QString());

    const QString& programFolder() const { return programFolder_; }
    void setRawExportTimeLimitMs(int limitMs) { rawExportTimeLimitMs_ = limitMs; }

    // Runs the tool on `videoPath` and leaves its output in `outputPath` (the folder is created).
    // Fails with the tool-location error, the runtime's start error, WorkCancelled, or the failure
    // the run stands for; an exit code 0 without output is an invalidOutput failure at stage
    // serialize.
    QFuture<void> extractToFile(const QString& videoPath, const QString& outputPath,
                                const WorkCancellation& cancellation);
    QFuture<void> extractToFileUncancellable(const QString& videoPath, const QString& outputPath);

    // One run of the runtime `node` with `arguments`, its standard output written to `outputPath`
    // (truncated; the folder is created). Cancelling kills the process tree, deletes the output
    // file and fails with WorkCancelled. Fails with the start error when the runtime cannot start.
    QFuture<TelemetryToolRun> runToFile(const QString& node, const QStringList& arguments, const QString& outputPath,
                                        const WorkCancellation& cancellation, const TelemetryToolRunOptions& options);

    // The output through a temporary "orvelle_telemetry_*" folder that is removed afterwards:
    // as trimmed text, as a JSON object (a failure object of the tool fails as it stands for), or
    // as a dataset.
    QFuture<QString> extractJsonText(const QString& videoPath);
    QFuture<Json> extractJson(const QString& videoPath);
    QFuture<std::shared_ptr<const TelemetryDataset>> extract(const QString& videoPath);

    // Copies the video's original telemetry stream into `outputPath`, which is replaced only when
    // the export succeeds. Cancellable, and stopped after its time limit (kRawExportTimeLimitMs
    // unless set otherwise) with TimeoutError.
    QFuture<void> exportRawTelemetry(const QString& outputPath, const QString& videoPath,
                                     const WorkCancellation& cancellation = WorkCancellation());

private:
    struct Tool {
        QString node;
        QString script;
        TelemetryToolRunOptions options;
    };
    // Resolves the script, then the runtime, then FFmpeg; throws the location error.
    Tool locateTool() const;

    SubprocessRegistry& registry_;
    QString programFolder_;
    int rawExportTimeLimitMs_ = kRawExportTimeLimitMs;
};

}  // namespace orvelle
