#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/method_result.h"
#include "native_preview/native_export_job.h"
#include "native_preview/native_preview_requests.h"

// "snapshotStills": pictures of a 360 recording, each at its own source time and through its own
// viewport, written as JPEG files (the filmstrip tiles of 360 clips). The bridge has answered the
// empty list and the two argument errors; SnapshotStills starts the job on a thread of its own at
// a lower priority, which renders the list in order with one renderer and one pair of readers and
// replies {"results": [bool, ...]} once, one per request in order. The job never answers an
// error: a set-up failure is logged and every result is false.

namespace orvelle::runner {

class NativeJobThreads;
class NativePreviewBridge;

struct StillsJob {
    std::unique_ptr<channels::MethodResult> result;
    StillsArguments arguments;
    NativeJobOptions options;
};

// The handler, on the UI thread, after the bridge's own checks.
void SnapshotStills(NativeJobThreads& jobs, const NativeJobOptions& options, StillsArguments arguments,
                    std::unique_ptr<channels::MethodResult> result);

// The job, on its own thread. A stop request ends it between pictures without an answer.
void RunStillsJob(StillsJob& job, const std::atomic<bool>& stopRequested);

// `bgra` (width × height × 4 bytes: B, G, R and an ignored byte; bottom row first when
// `bottomRowFirst`) as a JPEG of quality 90 at `path`, put in place whole (written beside it, on
// disk, then renamed over it). False for an empty picture, a short buffer or a failed write, which
// leaves nothing new behind.
bool WriteJpegFile(const std::string& path, const std::vector<uint8_t>& bgra, int32_t width, int32_t height,
                   bool bottomRowFirst);

}  // namespace orvelle::runner
