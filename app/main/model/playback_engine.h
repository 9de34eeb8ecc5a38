#pragma once

#include <map>
#include <string>

#include "core/playback_core.h"

namespace orvelle {

// Starts one player core with `options` (name to value) and shuts it down again; throws
// PlaybackEngineError naming the failing step. The process-wide start goes through it.
void checkPlaybackCore(const std::map<std::string, std::string>& options);

// Starts the process's playback engine once: numbers in the C locale (the engine refuses to run
// otherwise), and one core without a configuration file and with null video and audio outputs,
// kept for the life of the process. Later calls do nothing once a start succeeded. On failure
// it writes a diagnostic block to standard error and throws PlaybackEngineError. UI thread.
void initializePlaybackEngine();

}  // namespace orvelle
