#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/json.h"
#include "diagnostics/model/diagnostic_failure.h"
#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

inline constexpr const char* kNoEmbeddedTelemetryMessage = "No embedded telemetry found in this video.";
inline constexpr const char* kTelemetryMissingMetadataMessage =
    "Telemetry could not be read because video container metadata is missing. Finish copying or "
    "downloading the original file, check that it plays, then reopen it.";
inline constexpr const char* kTelemetryExtractionFailedMessage =
    "Telemetry extraction failed. The video may be unreadable or its telemetry damaged. Try again or "
    "use another source video.";

// The error output of a tool run is collected up to this many characters; a failure line must
// come within them.
inline constexpr int kTelemetryErrorOutputLimit = 65536;

// The video carries no telemetry the extraction tool can read.
class NoEmbeddedTelemetry : public std::runtime_error {
public:
    NoEmbeddedTelemetry() : std::runtime_error(kNoEmbeddedTelemetryMessage) {}
};

// The extraction tool failed. Its text is one of two fixed sentences for the user; the reason,
// stage, OS error code and exit code go to crash reporting only.
class TelemetryProcessFailure : public std::runtime_error, public DiagnosticFailure {
public:
    TelemetryProcessFailure(FailureReason reason, std::optional<FailureStage> stage,
                            std::optional<int64_t> osErrorCode = std::nullopt,
                            std::optional<int64_t> exitCode = std::nullopt);

    FailureReason reason() const override { return reason_; }
    std::optional<FailureStage> stage() const override { return stage_; }
    std::optional<int64_t> osErrorCode() const override { return osErrorCode_; }
    std::optional<int64_t> exitCode() const { return exitCode_; }

private:
    FailureReason reason_;
    std::optional<FailureStage> stage_;
    std::optional<int64_t> osErrorCode_;
    std::optional<int64_t> exitCode_;
};

// The failure an object of the tool's failure protocol stands for (`error` true): NoEmbeddedTelemetry
// for `code` "no_telemetry", else a TelemetryProcessFailure of its `reason` (processFailed when
// absent or unknown), `stage` (none when absent or unknown) and integer `osErrorCode`.
std::exception_ptr telemetryFailureFromJson(const Json& object, std::optional<int64_t> exitCode);

// The failure of a run that exited with `exitCode` (not 0): the last line of `errorOutput` that
// is a failure object decides; without one the text is searched for a missing module
// (missingDependency) or an exhausted heap (outOfMemory), else processFailed, all at stage runtime.
std::exception_ptr telemetryFailureFromProcessResult(const QString& errorOutput, int64_t exitCode);

}  // namespace orvelle
