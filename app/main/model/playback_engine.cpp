/*
 * Starts player cores, either for a moment as a check or once for the whole process with a fixed
 * set of options.
 */
#include "main/model/playback_engine.h"

#include <cstdio>
#include <memory>

namespace orvelle {

namespace {

const std::map<std::string, std::string>& processCoreOptions() {
    static const std::map<std::string, std::string> options{
        {"config", "no"}, {"vo", "null"}, {"ao", "null"}, {"terminal", "no"}, {"idle", "yes"}};
    return options;
}

}  // namespace

void checkPlaybackCore(const std::map<std::string, std::string>& options) {
    // The returned core is not kept, so it is destroyed at the end of this statement.
    startPlaybackCore(options);
}

void initializePlaybackEngine() {
    // The process's core: started once on the UI thread, kept until the process ends.
    static PlaybackCore processCore;
    if (processCore) {
        return;
    }
    try {
        // A throw leaves processCore empty, so a later call tries the start again.
        processCore = startPlaybackCore(processCoreOptions());
    } catch (const PlaybackEngineError& error) {
        std::fprintf(stderr,
                     "==== Orvelle start-up ====\n"
                     "The playback engine could not be started.\n"
                     "%s\n"
                     "==========================\n",
                     error.what());
        std::fflush(stderr);
        throw;
    }
}

}  // namespace orvelle
