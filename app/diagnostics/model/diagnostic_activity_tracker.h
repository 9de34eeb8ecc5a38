#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "diagnostics/model/failure_tags.h"
#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

// The long-running work in progress (an export, an autosave, a media open...), so that a report
// or a UI stall names what was running and what ran last. UI thread only.
class DiagnosticActivityTracker {
public:
    // Marks `activity` as running; answers its id for end().
    int64_t begin(DiagnosticActivity activity);
    // Ends the activity `id`; true when it was running (it becomes the last activity).
    bool end(int64_t id);

    // "active_activity": the most recently begun activity still running, when any runs;
    // "last_activity": the one that ended most recently, when one has.
    FailureTags snapshot() const;

private:
    std::map<int64_t, DiagnosticActivity> running_;  // ids grow, so the last entry is the newest
    int64_t nextId_ = 0;
    std::optional<DiagnosticActivity> lastActivity_;
};

}  // namespace orvelle
