#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "channels/encodable_value.h"

// The facts of a video file the application needs before it builds a plan: pixel size, the
// clockwise rotation its player applies, duration and frame rate. Only the container's header is
// read (the stream parameters are decoded only when the header gives no size); the file is outside
// bytes, so it is opened as a local file only, reading is bounded, and a probe gives up after ten
// seconds.

namespace orvelle::runner {

// The map "probeMedia" answers: width, height, containerRotation (clockwise degrees 0..359),
// durationMs, frameRate (30 when the file gives none). None when the path is empty, missing or a
// folder, the file is no readable media file, or none of its first 32 streams is video. A set
// `cancel` makes a probe in progress give up (none).
std::optional<channels::EncodableMap> ProbeMediaFile(const std::string& path,
                                                     const std::atomic<bool>* cancel = nullptr);

}  // namespace orvelle::runner
