#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/file_system_error.h"
#include "diagnostics/model/diagnostic_failure.h"
#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

// The failures an export throws; the controller catches them where the export ends.

// The export noticed the user's cancel request at one of its checks. Not a failure: no crash
// report, the status reads "Export canceled".
class ExportCanceled : public std::runtime_error {
public:
    ExportCanceled() : std::runtime_error("Export canceled by user.") {}
};

// A failed FFmpeg step of the audio preflight, mix or mux. Its text names the stage, the input
// that failed its probe (when known), the reason's fixed sentence and, for unreadable input, how
// to recover.
class FfmpegFailure : public std::runtime_error, public DiagnosticFailure, public DiagnosticExitFailure {
public:
    FfmpegFailure(std::optional<QString> inputName, std::optional<QString> inputPath, int64_t exitCode,
                  FailureStage stage, FailureReason reason);

    const std::optional<QString>& inputName() const { return inputName_; }
    const std::optional<QString>& inputPath() const { return inputPath_; }
    int64_t exitCode() const override { return exitCode_; }
    std::optional<FailureStage> stage() const override { return stage_; }
    FailureReason reason() const override { return reason_; }

    static std::string textFor(const std::optional<QString>& inputName, FailureStage stage, FailureReason reason);

private:
    std::optional<QString> inputName_;
    std::optional<QString> inputPath_;
    int64_t exitCode_;
    FailureStage stage_;
    FailureReason reason_;
};

// The failure of a video FFmpeg run of an export (an encode, a crossfade, the concatenation) that
// exited with `exitCode`. A full disk fails as the audio steps do, with FfmpegFailure (stage
// runtime, reason diskFull) and its fixed sentence; any other exit with "<label> failed (<code>): "
// and the end of the error output.
[[noreturn]] void throwVideoFfmpegFailure(const QString& label, int64_t exitCode, const QString& stderrText);
// Throws that FfmpegFailure when the run met a full disk (ffmpegMetFullDisk); otherwise returns.
void throwIfFfmpegDiskFull(int64_t exitCode, const QString& stderrText);
// Whether a video FFmpeg run that ended with `exitCode` (minus the signal that ended it) ran out of
// room to write: its error output says the disk is full (ENOSPC), the quota is used up (EDQUOT) or
// the file grew past the size allowed to it (EFBIG), or that size limit's signal (SIGXFSZ) ended
// it, in which case FFmpeg writes nothing about it. FFmpeg can exit 0 after such a write (an
// MPEG-TS output whose trailer or close failed), leaving a cut-short file behind.
bool ffmpegMetFullDisk(int64_t exitCode, const QString& stderrText);

// The reason a file error with `osError` (an errno) has in the failure taxonomy: permissionDenied,
// diskFull or fileNotFound where one of them fits, else fileSystemFailed.
FailureReason failureReasonForOsError(int64_t osError);

// The publication of a finished export failed. Its path is the finished video, which was kept in
// the export's work folder; the user text (userText) tells where it is.
class ExportSaveException : public FileSystemError, public DiagnosticFailure, public DiagnosticPublicationFailure {
public:
    static constexpr const char* kMessage = "Could not save the completed export";

    ExportSaveException(std::string preservedPath, std::optional<int64_t> osError, FailureReason reason,
                        PublicationStep step);

    FailureReason reason() const override { return reason_; }
    std::optional<FailureStage> stage() const override { return FailureStage::publish; }
    std::optional<int64_t> osErrorCode() const override { return osError(); }
    PublicationStep step() const override { return step_; }

    // "Could not save to the selected folder. " + why (the name is in use, the copy came out short,
    // or "System error <code>. ") + "Your completed video is preserved at: " + the path + "...".
    // Without a path (the folder was checked before the encode) the text ends after why.
    QString userText() const;

private:
    FailureReason reason_;
    PublicationStep step_;
};

// The message the export status and the snackbar show for a failure: the user text of the three
// types above; a channel error's trimmed message (or "Native video export failed (code)."); a
// file-system error's message with its path; any other error "Exception: " + its message.
QString exportFailureMessage(const std::exception_ptr& error);

// The usage-event class of a failure, from its message in lower case: "ffmpeg",
// "missing_duration", "permission", "cancelled", else "export_failed" (first match wins).
std::string exportErrorType(const std::exception_ptr& error);
std::string exportErrorTypeOfText(const QString& text);

}  // namespace orvelle
