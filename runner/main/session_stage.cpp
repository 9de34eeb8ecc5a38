/*
 * Turns a stage number into its stored name by array position; the enum overload goes through the
 * same range check.
 */
#include "main/session_stage.h"

#include <array>

namespace orvelle::runner {

namespace {

// Order must match the enum's numbers: 4 gives "window_destroyed", and a swapped entry would
// mislabel stored records.
constexpr std::array<std::string_view, 8> stageNames{
    "startup",          "running",        "stopping_bridges",    "stopping_engine",
    "window_destroyed", "startup_failed", "message_loop_failed", "clean_exit",
};

}  // namespace

std::string_view sessionStageName(int stage) {
    if (stage < 0 || stage >= static_cast<int>(stageNames.size())) {
        return "unknown";
    }
    return stageNames[static_cast<size_t>(stage)];
}

std::string_view sessionStageName(SessionStage stage) {
    return sessionStageName(static_cast<int>(stage));
}

}  // namespace orvelle::runner
