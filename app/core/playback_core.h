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

struct PlaybackCoreDeleter {
    void operator()(mpv_handle* core) const;
};
// One player core of the playback engine (libmpv); destroying it stops the player and waits for it.
using PlaybackCore = std::unique_ptr<mpv_handle, PlaybackCoreDeleter>;

// The engine's default player configuration: no configuration file, no terminal, only errors
// logged, a 32 MiB demuxer buffer, idle without media, video through the render API. Callers add
// or replace options on top.
std::map<std::string, std::string> defaultPlayerConfiguration();

// Starts a core with `options` in the C numeric locale (the engine refuses to run otherwise);
// throws PlaybackEngineError naming the failing step. Every player of the application and the
// process-wide start go through it.
PlaybackCore startPlaybackCore(const std::map<std::string, std::string>& options);

}  // namespace orvelle
