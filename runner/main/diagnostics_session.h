#pragma once

#include <chrono>
#include <string>

#include "main/session_stage.h"

namespace orvelle::runner {

// This run's session record: one file in the diagnostics folder that always holds a single JSON
// line with the latest stage the process reached, so a run that ends abnormally still tells how
// far it got. Nothing in the system reads the records back; they are for people looking into a
// failure.
//
// Records are named "session-<FILETIME>-<pid>.json", the FILETIME being the open time in
// 100-nanosecond steps since 1601-01-01 UTC, so names of one folder sort oldest first.
//
// One object per process, created at start-up and passed to whoever writes stages. All calls on
// the UI thread.
class DiagnosticsSession {
public:
    // Old records of ended processes beyond this many are deleted when a session opens.
    static constexpr size_t staleRecordsKept = 9;

    // Opens the session: creates `folder` with its parents, deletes the oldest records of
    // processes that have ended (keeping `staleRecordsKept`) and names this process's record.
    // When the folder is empty or cannot be created the session stays closed and writes nothing.
    explicit DiagnosticsSession(const std::string& folder);

    // "<local Orvelle folder>/diagnostics".
    static std::string defaultFolder();

    bool isOpen() const { return !recordPath_.empty(); }
    const std::string& recordPath() const { return recordPath_; }

    // Replaces the record with the line for `stage`. Never fails visibly: a record that cannot be
    // written leaves the previous one in place.
    void writeStage(SessionStage stage) const noexcept;

private:
    void pruneStaleRecords() const;
    std::string recordLine(SessionStage stage) const;

    std::string folder_;
    std::string recordPath_;  // empty while closed
    std::chrono::steady_clock::time_point openedAt_;
};

}  // namespace orvelle::runner
