#pragma once

#include <QFuture>
#include <QString>

#include <array>
#include <string_view>

// Whether the workspace's players decode video on the GPU. The choice (automatic, always, never)
// lives in "preview_decode.json" in the preferences folder; in the automatic mode an attempt
// marker beside it guards against a GPU decoder that crashes the process: the marker is on disk
// while a GPU decode is being tried and removed once it has worked, so a marker found at start
// means the last try died, and that start decodes on the CPU once.

namespace orvelle {

// `automatic` is written "auto".
enum class PreviewDecodeMode { automatic, on, off };
inline constexpr std::array<std::string_view, 3> kPreviewDecodeModeNames{"auto", "on", "off"};

struct PreviewDecodeDecision {
    bool useHardwareDecode = true;
    // The mode the decision was made for.
    PreviewDecodeMode mode = PreviewDecodeMode::automatic;
    // The automatic mode found the attempt marker and chose the CPU for that reason.
    bool fallback = false;

    bool operator==(const PreviewDecodeDecision&) const = default;
};

struct PreviewDecodePreferences {
    // "<preferences>/preview_decode.json".
    static QString preferenceFile();
    // "<preferences>/preview_gpu_attempt.lock", the attempt marker; only its presence matters.
    static QString gpuAttemptLockFile();
};

// The stored mode: "on" or "off" exactly (case matters); anything else, and any file that is
// missing, unreadable, not a regular file, over 64 KiB or not a JSON object, gives automatic.
// Never throws.
PreviewDecodeMode readPreviewDecodeMode();

// Stores {"mode": name} compactly on a worker, creating the preferences folder; the file is
// replaced whole and flushed. The future fails with FileSystemError (with the OS error) when it
// cannot be written.
QFuture<void> writePreviewDecodeMode(PreviewDecodeMode mode);

// The decision for one start of the workspace. off: CPU, the marker removed; on: GPU, the marker
// left alone; automatic: CPU with fallback (the marker removed) when the marker is there, else
// GPU. Never throws.
PreviewDecodeDecision resolvePreviewDecodeDecision();

// Writes the attempt marker (the local time) and flushes it and its folder before returning, so
// that it is on disk before the GPU is used. Call it only when a player is about to decode a
// video on the GPU. Errors are ignored: then there is simply no marker.
void markHardwareDecodeFailure();

// Removes the attempt marker: call it when the player has decoded its first frame on the GPU and
// when it closes normally, so that a session that never crashed leaves no marker behind. Errors
// are ignored.
void clearHardwareDecodeAttempt();

}  // namespace orvelle
