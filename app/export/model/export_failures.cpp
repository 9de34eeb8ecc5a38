/*
 * Turns what went wrong in an export into exceptions, user messages and event classes. An FFmpeg
 * run's exit code and error output are first checked for a full disk, which has its own exception
 * type; other video failures become a plain runtime error carrying the end of the output.
 * exportFailureMessage picks the text by exception type, and exportErrorType searches that text
 * for words, so rewording a message can change the class reported.
 */
#include "export/model/export_failures.h"

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "channels/channel_error.h"
#include "export/model/audio_mix_arguments.h"
#include "export/model/composite_audio_mix_plan.h"
#include "export/model/ffmpeg_stderr.h"
#include "export/model/native_base_video.h"

namespace orvelle {

namespace {

// Any stage without its own case reads "audio muxing", so a new stage needs a case here to be
// named correctly.
const char* stageWord(FailureStage stage) {
    switch (stage) {
        case FailureStage::probe:
            return "media inspection";
        case FailureStage::audioMix:
            return "audio mixing";
        case FailureStage::runtime:
            return "video encoding";
        default:
            return "audio muxing";
    }
}

}  // namespace

// The base class is initialised before the members, so textFor reads inputName before it is moved
// from.
FfmpegFailure::FfmpegFailure(std::optional<QString> inputName, std::optional<QString> inputPath, int64_t exitCode,
                             FailureStage stage, FailureReason reason)
    : std::runtime_error(textFor(inputName, stage, reason)),
      inputName_(std::move(inputName)),
      inputPath_(std::move(inputPath)),
      exitCode_(exitCode),
      stage_(stage),
      reason_(reason) {}

std::string FfmpegFailure::textFor(const std::optional<QString>& inputName, FailureStage stage, FailureReason reason) {
    std::string text = "Export ";
    text += stageWord(stage);
    text += " failed";
    if (inputName) {
        text += " for \u201C" + inputName->toStdString() + "\u201D";
    }
    text += ". " + failureReasonDescription(reason);
    // Only these two reasons point at the input file itself, so only they get the advice to relink
    // it.
    if (reason == FailureReason::invalidInput || reason == FailureReason::missingMediaMetadata) {
        text += " Finish copying or downloading the original file, check that it plays, then relink it and retry.";
    }
    return text;
}

bool ffmpegMetFullDisk(int64_t exitCode, const QString& stderrText) {
    if (exitCode == -SIGXFSZ || classifyFfmpegFailure(stderrText) == FailureReason::diskFull) {
        return true;
    }
    // FFmpeg quotes the system's own wording of the error.
    const QString text = stderrText.toLower();
    // The text is lower-cased first, so the capitals FFmpeg prints do not matter. Both wordings
    // count as a full disk in addition to what the classifier recognises.
    return text.contains(QLatin1String("file too large")) || text.contains(QLatin1String("disk quota exceeded"));
}

void throwIfFfmpegDiskFull(int64_t exitCode, const QString& stderrText) {
    if (ffmpegMetFullDisk(exitCode, stderrText)) {
        throw FfmpegFailure(std::nullopt, std::nullopt, exitCode, FailureStage::runtime, FailureReason::diskFull);
    }
}

void throwVideoFfmpegFailure(const QString& label, int64_t exitCode, const QString& stderrText) {
    // Must come before the throw below, which is unconditional; otherwise a full disk would lose
    // its own type and sentence.
    throwIfFfmpegDiskFull(exitCode, stderrText);
    // The error output is substituted last, so a "%1" or "%2" inside it is not taken for a
    // placeholder.
    throw std::runtime_error(
        QStringLiteral("%1 failed (%2): %3").arg(label).arg(exitCode).arg(stderrTail(stderrText)).toStdString());
}

// A read-only file system counts as a permission problem, and a path component that is not a
// folder as a missing file.
FailureReason failureReasonForOsError(int64_t osError) {
    switch (osError) {
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureReason::permissionDenied;
        case ENOSPC:
        case EDQUOT:
            return FailureReason::diskFull;
        case ENOENT:
        case ENOTDIR:
            return FailureReason::fileNotFound;
        default:
            return FailureReason::fileSystemFailed;
    }
}

ExportSaveException::ExportSaveException(std::string preservedPath, std::optional<int64_t> osError,
                                         FailureReason reason, PublicationStep step)
    : FileSystemError(kMessage, std::move(preservedPath), osError), reason_(reason), step_(step) {}

QString ExportSaveException::userText() const {
    QString text = QStringLiteral("Could not save to the selected folder. ");
    // The two known reasons take precedence over the system error number; with neither a known
    // reason nor a number, no cause is given.
    if (reason_ == FailureReason::destinationExists) {
        text += QStringLiteral("That output name is already in use. ");
    } else if (reason_ == FailureReason::incompleteCopy) {
        text += QStringLiteral("The video could not be copied in full. ");
    } else if (const auto code = osError()) {
        text += QStringLiteral("System error %1. ").arg(*code);
    }
    // Checked before the encode, there is no video yet to point to.
    if (path().empty()) {
        // Each sentence above ends in a space for the next one, so the trim removes the last:
        // "Could not save to the selected folder. System error 28."
        return text.trimmed();
    }
    text += QStringLiteral("Your completed video is preserved at: ") + QString::fromStdString(path()) +
            QStringLiteral(". Copy it to another folder; you do not need to export again.");
    return text;
}

// Rethrows to recover the exception's real type, so `error` must not be null. Handler order
// matters: ExportSaveException derives from FileSystemError and has to be caught before it, and
// the std::exception handler must follow the specific ones, or it would take them and add its
// "Exception: " prefix.
QString exportFailureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExportSaveException& failure) {
        return failure.userText();
    } catch (const ExportCanceled& failure) {
        return QString::fromUtf8(failure.what());
    } catch (const FfmpegFailure& failure) {
        return QString::fromUtf8(failure.what());
    } catch (const CompositeAudioMixException& failure) {
        return QString::fromUtf8(failure.what());  // names the missing file and what to do
    } catch (const NativeBaseVideoUnavailable& failure) {
        return QString::fromUtf8(failure.what());
    } catch (const channels::ChannelError& failure) {
        const QString message = QString::fromUtf8(failure.what()).trimmed();
        // A blank message would leave the user with nothing to read, so the error's code stands in
        // for it.
        if (!message.isEmpty()) {
            return message;
        }
        return QStringLiteral("Native video export failed (%1).").arg(QString::fromStdString(failure.code()));
    } catch (const FileSystemError& failure) {
        // A file error that reaches the user unwrapped (an empty or missing finished video): its
        // message and the file it concerns.
        return QString::fromUtf8(failure.what()) + QStringLiteral(": ") + QString::fromStdString(failure.path());
    } catch (const std::filesystem::filesystem_error& failure) {
        return QString::fromUtf8(failure.what());  // already names its paths
    } catch (const std::exception& failure) {
        // Plain runtime errors land here, including those of throwVideoFfmpegFailure: "Exception:
        // FFmpeg composite failed (1): ...".
        return QStringLiteral("Exception: ") + QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("Exception: Unknown error");
    }
}

// The order decides when several words occur: "FFmpeg composite failed (1): Permission denied" is
// "ffmpeg", not "permission". Searching for "cancel" matches both spellings, so "Export canceled
// by user." gives "cancelled".
std::string exportErrorTypeOfText(const QString& text) {
    const QString lower = text.toLower();
    if (lower.contains(QStringLiteral("ffmpeg"))) {
        return "ffmpeg";
    }
    if (lower.contains(QStringLiteral("duration"))) {
        return "missing_duration";
    }
    if (lower.contains(QStringLiteral("permission"))) {
        return "permission";
    }
    if (lower.contains(QStringLiteral("cancel"))) {
        return "cancelled";
    }
    return "export_failed";
}

// Classifies the text the user sees rather than the exception type, so the handlers' added words
// are searched too.
std::string exportErrorType(const std::exception_ptr& error) {
    return exportErrorTypeOfText(exportFailureMessage(error));
}

}  // namespace orvelle
