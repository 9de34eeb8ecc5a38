#pragma once

#include <QString>

#include <mutex>
#include <optional>
#include <stdexcept>

#include "util/model/ffmpeg_search.h"

namespace orvelle {

// No ffmpeg program was found; the message tells the user what to do.
class FfmpegNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kFfmpegBinaryNotFoundMessage = "Could not locate ffmpeg binary.";

// Finds ffmpeg and ffprobe for media probes, the waveform decoder and loudness normalisation.
// The first ffmpeg found is remembered and reused while the file is still there.
//
// One instance, created by the application and passed to its users. Safe to call from any
// thread; the answers are quick file-system checks and never start a process.
class FfmpegResolver {
public:
    explicit FfmpegResolver(QString programFolder = defaultProgramFolder());

    // The remembered path while it is still an executable file; else, in order: FFMPEG_BINARY_PATH
    // (when not blank, made absolute), the runtime copy beside the program, an npm installer
    // package above the program, the PATH. None when nothing is found.
    std::optional<QString> resolveFfmpeg();

    // None without ffmpeg. Else the ffprobe beside it (a path ending in "ffmpeg" with that end
    // replaced by "ffprobe"), else the first ffprobe on the PATH, else none. Nothing is remembered.
    std::optional<QString> resolveFfprobe();

private:
    const QString programFolder_;
    std::mutex mutex_;  // guards cachedFfmpeg_
    std::optional<QString> cachedFfmpeg_;
};

// The ffmpeg of background frame grabs and probes: FFMPEG_BINARY_PATH (not empty, unchanged),
// the runtime copy beside the program, an npm installer package above it, the PATH; each must be
// an executable file. Throws FfmpegNotFoundError "Could not locate ffmpeg binary." otherwise.
QString lowPriorityFfmpegExecutable(const QString& programFolder = defaultProgramFolder());

}  // namespace orvelle
