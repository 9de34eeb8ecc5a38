#include "core/playback_core.h"

#include <mpv/client.h>

#include <clocale>

namespace orvelle {

void PlaybackCoreDeleter::operator()(mpv_handle* core) const {
    mpv_terminate_destroy(core);
}

std::map<std::string, std::string> defaultPlayerConfiguration() {
    // The engine starts paused: unpaused with nothing loaded, its first pause report would tell
    // the screens that playback runs before any file was opened. Every load sets pause itself.
    return {{"config", "no"},
            {"terminal", "no"},
            {"msg-level", "all=error"},
            {"demuxer-max-bytes", "32MiB"},
            {"idle", "yes"},
            {"pause", "yes"},
            {"vo", "libmpv"},
            {"osc", "no"},
            {"input-default-bindings", "no"}};
}

PlaybackCore startPlaybackCore(const std::map<std::string, std::string>& options) {
    // The engine parses numbers with the C library and refuses a locale that writes them otherwise.
    std::setlocale(LC_NUMERIC, "C");
    PlaybackCore core(mpv_create());
    if (!core) {
        throw PlaybackEngineError("playback engine: creating the player core failed");
    }
    for (const auto& [name, value] : options) {
        const int status = mpv_set_option_string(core.get(), name.c_str(), value.c_str());
        if (status < 0) {
            throw PlaybackEngineError("playback engine: option " + name + "=" + value + ": " +
                                      mpv_error_string(status));
        }
    }
    const int status = mpv_initialize(core.get());
    if (status < 0) {
        throw PlaybackEngineError(std::string("playback engine: initialising the player core: ") +
                                  mpv_error_string(status));
    }
    return core;
}

}  // namespace orvelle
