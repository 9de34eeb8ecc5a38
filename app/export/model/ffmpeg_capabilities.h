#pragma once

#include <QFuture>
#include <QString>

#include <functional>

namespace orvelle {

class SubprocessRegistry;

// The hardware H.264 encoders that the found ffmpeg lists and that encoded a test frame.
struct FfmpegCapabilities {
    bool nvenc = false;  // h264_nvenc
    bool qsv = false;    // h264_qsv
    bool amf = false;    // h264_amf

    bool operator==(const FfmpegCapabilities&) const = default;
};

inline constexpr int kPreflightTimeoutMs = 5000;
inline constexpr int kEncoderProbeNiceness = 10;

// Lists the encoders of `ffmpegPath` (run directly, not registered; its exit code is ignored) and
// preflights, at the same time, each hardware encoder named as a whole word in the listing. Fails
// only when the listing cannot be run. Call on the UI thread. Every run of the probe is
// kEncoderProbeNiceness nicer than the program: the probe starts with the program, and on a
// machine of one core it would otherwise take that core from the project being opened.
QFuture<FfmpegCapabilities> probeFfmpegCapabilities(SubprocessRegistry& registry, const QString& ffmpegPath);

// A stand-in for probeFfmpegCapabilities (the exports take one for their tests).
using ProbeFfmpegCapabilities =
    std::function<QFuture<FfmpegCapabilities>(SubprocessRegistry& registry, const QString& ffmpegPath)>;

// Encodes one black 64x64 frame with `encoderName` as an export process that reports no failure,
// kEncoderProbeNiceness nicer than the program.
// True when that run exits with 0. Never fails: a failing, erroring or hung run (cut off after
// `timeoutMs` and counted as exit code -1) answers false and writes one debug line; while the
// registry shuts down it answers false at once. Call on the UI thread.
QFuture<bool> preflightHardwareEncoder(SubprocessRegistry& registry, const QString& ffmpegPath,
                                       const QString& encoderName, int timeoutMs = kPreflightTimeoutMs);

}  // namespace orvelle
