#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/json.h"

namespace orvelle {

// The report of one native crash record (the object the program writes when it crashes while
// capture is armed): its id, time, release and environment, the signal as "native_code", the
// frames as the first exception's stack and the loaded modules as debug images, passed through
// sanitizeCrashEvent. Any JSON value is accepted; what is missing or mistyped is left out.
Json nativeCrashToEvent(const Json& record);

struct NativeCrashImportLimits {
    std::size_t examinedEntries = 100;   // the 101st entry of the folder ends the walk
    std::size_t largestRecordBytes = 262144;
    int64_t oldestRecordMs = 14LL * 24 * 3600 * 1000;  // exactly 14 days is still imported
    std::size_t keptRecords = 49;        // records and temporaries left after the trim
};

struct NativeCrashImportSteps {
    // Queues one report; true when it was queued (the record is then deleted).
    std::function<bool(const Json& event)> enqueue;
    // Whether reporting is still on; checked before each record and before trim and arming.
    std::function<bool()> stillEnabled;
    // Unix milliseconds.
    std::function<int64_t()> nowMs;
};

// Imports the native crash records of earlier runs from `folder` ("native-<pid>.json"), then trims
// the folder to the newest records and temporaries. The folder is created with its parents.
//
// The folder is outside input: it is walked through one opened descriptor, entries are examined
// without following links (a link named like a record is skipped), records are read with
// O_NOFOLLOW up to the size limit, and deletions are made relative to the opened folder.
//
// True when the import ran to its end with reporting still on, so capture may be armed again;
// false when it stopped early (a record whose size or age cannot be read or that cannot be
// deleted, a folder that cannot be opened) or reporting went off. Never throws.
bool importNativeCrashFiles(const QString& folder, const NativeCrashImportSteps& steps,
                            const NativeCrashImportLimits& limits = {});

}  // namespace orvelle
