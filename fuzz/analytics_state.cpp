// The analytics state file, which anyone may have edited or replaced: read as the start of the
// studio reads it. It never throws, always gives an install id and keeps at most the queue limit
// of events, each an object.
#include "analytics/model/desktop_analytics.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const DesktopAnalytics::LoadedState state = DesktopAnalytics::stateFromText(bytes);
    if (state.installId.empty()) {
        fuzz::propertyFailed("a state without an install id", std::string(bytes), "");
    }
    if (state.queue.size() > DesktopAnalytics::queueLimit) {
        fuzz::propertyFailed("more queued events than the limit", std::string(bytes),
                             std::to_string(state.queue.size()));
    }
    for (const auto& event : state.queue) {
        if (!event || !event->is_object()) {
            fuzz::propertyFailed("a queued event that is not an object", std::string(bytes), "");
        }
    }
    return 0;
}
