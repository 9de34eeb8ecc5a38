#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace orvelle {

inline constexpr const char* kNodeBinaryVariable = "ORVELLE_NODE_BINARY";
inline constexpr const char* kTelemetryCliVariable = "ORVELLE_TELEMETRY_CLI";
inline constexpr const char* kTelemetryScriptNotFoundMessage =
    "Could not locate telemetry runtime script. Reinstall Orvelle or set ORVELLE_TELEMETRY_CLI.";

// The runtime or the script of the telemetry tool could not be located. Its message is shown
// after "Exception: ".
class TelemetryToolLocationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the telemetry tool and its runtime are found. `programFolder` is the folder of the
// running program. An override variable counts when its value is not blank; its value (untrimmed)
// is made absolute against the current folder and must name an existing file.

// ORVELLE_NODE_BINARY; else "runtime/node" beside the program; else the bare command "node",
// found on the PATH when the child starts. Throws TelemetryToolLocationError for an override that
// names no file.
QString resolveNodeBinary(const QString& programFolder);

// ORVELLE_TELEMETRY_CLI; else "telemetry_runtime/extract_telemetry.cjs" beside the program; else
// "scripts/telemetry/extract_telemetry.cjs" in the program's folder or the nearest folder above
// it. Never the current folder: a script planted where the user happens to start the program
// from must not run. Throws TelemetryToolLocationError when nothing is found.
QString resolveCliScript(const QString& programFolder);

// FFMPEG_BINARY_PATH when it names a file; else "runtime/ffmpeg" beside the program; else none.
std::optional<QString> resolveFfmpegPath(const QString& programFolder);

// "<programFolder>/<subfolder>/<fileName>" when that file exists.
std::optional<QString> localRuntimeFile(const QString& programFolder, const QString& subfolder,
                                        const QString& fileName);

// The first existing "scripts/telemetry/extract_telemetry.cjs" in `folder` or above it, nearest
// first, up to the root.
std::optional<QString> findScriptUpward(const QString& folder);

}  // namespace orvelle
