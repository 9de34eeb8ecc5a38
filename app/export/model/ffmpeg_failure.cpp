/*
 * Composes the user's sentence once, while the exception is constructed, and keeps the raw facts
 * beside it for the accessors.
 */
#include "export/model/ffmpeg_failure.h"

#include <utility>

namespace orvelle {

std::string FfmpegFailure::textFor(const std::optional<QString>& inputName, FailureStage stage, FailureReason reason) {
    // A stage other than probe and audioMix reads as audio muxing.
    const char* stageWord = stage == FailureStage::probe      ? "media inspection"
                            : stage == FailureStage::audioMix ? "audio mixing"
                                                              : "audio muxing";
    std::string text = std::string("Export ") + stageWord + " failed";
    if (inputName) {
        text += " for \u201c" + inputName->toStdString() + "\u201d";
    }
    text += ". " + failureReasonDescription(reason);
    // These two reasons concern the file itself, so the user is told how to repair the source;
    // other reasons end after their own sentence.
    if (reason == FailureReason::invalidInput || reason == FailureReason::missingMediaMetadata) {
        text += " Finish copying or downloading the original file, check that it plays, then relink it and retry.";
    }
    return text;
}

// The base class is initialized before the members, so textFor still reads the full inputName
// before it is moved into inputName_.
FfmpegFailure::FfmpegFailure(std::optional<QString> inputName, std::optional<QString> inputPath, int64_t exitCode,
                             FailureStage stage, FailureReason reason)
    : std::runtime_error(textFor(inputName, stage, reason)),
      inputName_(std::move(inputName)),
      inputPath_(std::move(inputPath)),
      exitCode_(exitCode),
      stage_(stage),
      reason_(reason) {}

}  // namespace orvelle
