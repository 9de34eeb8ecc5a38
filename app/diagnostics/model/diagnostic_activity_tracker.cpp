/*
 * Keeps running activities under growing ids and remembers the one that ended last. The id from
 * begin(), 1 for the first, is what end() needs. Overlapping activities may end in any order, and
 * ending an id twice changes nothing.
 */
#include "diagnostics/model/diagnostic_activity_tracker.h"

#include <string>

namespace orvelle {

int64_t DiagnosticActivityTracker::begin(DiagnosticActivity activity) {
    ++nextId_;
    running_.emplace(nextId_, activity);
    return nextId_;
}

bool DiagnosticActivityTracker::end(int64_t id) {
    const auto found = running_.find(id);
    if (found == running_.end()) {
        return false;
    }
    lastActivity_ = found->second;
    running_.erase(found);
    return true;
}

FailureTags DiagnosticActivityTracker::snapshot() const {
    FailureTags tags;
    if (!running_.empty()) {
        tags["active_activity"] = std::string(diagnosticActivityName(running_.rbegin()->second));
    }
    if (lastActivity_) {
        tags["last_activity"] = std::string(diagnosticActivityName(*lastActivity_));
    }
    return tags;
}

}  // namespace orvelle
