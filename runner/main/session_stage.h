#pragma once

#include <string_view>

namespace orvelle::runner {

// How far a run of the program got. The numbers are fixed; the session record stores the name.
enum class SessionStage : int {
    startup = 0,
    running = 1,
    stoppingBridges = 2,
    stoppingEngine = 3,
    windowDestroyed = 4,
    startupFailed = 5,
    messageLoopFailed = 6,
    cleanExit = 7,
};

// "startup", "running", ... as stored in the record; "unknown" for a number outside 0..7.
std::string_view sessionStageName(int stage);
std::string_view sessionStageName(SessionStage stage);

}  // namespace orvelle::runner
