#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

struct mpv_handle;

namespace orvelle {

// The playback engine could not be started; what() says which step failed.
class PlaybackEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts one player core with `options` (name to value) and shuts it down again; throws
// PlaybackEngineError naming the failing step. The process-wide start goes through it.
void checkPlaybackCore(const std::map<std::string, std::string>& options);

// Starts the process's playback engine once: numbers in the C locale (the engine refuses to run
// otherwise), and one core without a configuration file and with null video and audio outputs,
// kept for the life of the process. Later calls do nothing once a start succeeded. On failure
// it writes a diagnostic block to standard error and throws PlaybackEngineError. UI thread.
void initializePlaybackEngine();

struct PlaybackCoreDeleter {
    void operator()(mpv_handle* core) const;
};
// One player core of the process's engine; destroying it stops the player and waits for it.
using PlaybackCore = std::unique_ptr<mpv_handle, PlaybackCoreDeleter>;

// The engine's default player configuration: no configuration file, no terminal, only errors
// logged, a 32 MiB demuxer buffer, idle without media, video through the render API. Callers add
// or replace options on top.
std::map<std::string, std::string> defaultPlayerConfiguration();

// Starts a player core with `options` in the C numeric locale; throws PlaybackEngineError naming
// the failing step.
PlaybackCore startPlaybackCore(const std::map<std::string, std::string>& options);

}  // namespace orvelle
