#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "diagnostics/model/diagnostic_failure.h"
#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

// A failed FFmpeg step of an export's audio: the stream probe of an input (stage probe), the mix
// (audioMix) or the mux (audioMux). Its text is the user's sentence; crash reports read only the
// exit code, the stage and the reason.
class FfmpegFailure : public std::runtime_error, public DiagnosticFailure, public DiagnosticExitFailure {
public:
    FfmpegFailure(std::optional<QString> inputName, std::optional<QString> inputPath, int64_t exitCode,
                  FailureStage stage, FailureReason reason);

    // The display name (last path segment) and the full path of an input that failed its probe.
    const std::optional<QString>& inputName() const { return inputName_; }
    const std::optional<QString>& inputPath() const { return inputPath_; }
    int64_t exitCode() const override { return exitCode_; }
    std::optional<FailureStage> stage() const override { return stage_; }
    FailureReason reason() const override { return reason_; }

    // "Export <stage word> failed[ for “name”]. <reason sentence>[ relink hint]".
    static std::string textFor(const std::optional<QString>& inputName, FailureStage stage, FailureReason reason);

private:
    std::optional<QString> inputName_;
    std::optional<QString> inputPath_;
    int64_t exitCode_;
    FailureStage stage_;
    FailureReason reason_;
};

}  // namespace orvelle
