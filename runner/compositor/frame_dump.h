#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compositor/composition_session.h"

// A copy of the session's output picture for diagnostics: the UI thread asks, the render thread
// reads the picture back after its next pass and hands it over. Lock order: the dump mutex before
// the output texture set's mutex, never the other way.

namespace orvelle::runner {

class GpuCompositionSession;

// Held by each session.
struct FrameDumpState {
    std::mutex mutex;  // guards everything below
    std::condition_variable done;
    bool dumpRequested = false;
    bool dumpDone = false;
    bool dumpSucceeded = false;
    // The last dump: RGBA, top row first.
    std::vector<uint8_t> dumpPixels;
};

// UI thread: asks for a read-back and waits for it until `timeout`; a request not served by then
// is withdrawn, so a late pass does not read back for nobody.
std::optional<FrameDumpPicture> RequestFrameDump(FrameDumpState& state, int32_t width, int32_t height,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(1));

// Render thread, context current, after a pass has settled the picture: serves a waiting request.
void ServiceFrameDump(GpuCompositionSession& session);

// Writes `rgba` (width x height x 4 bytes, top row first) as a PNG, alpha kept. The picture goes to
// a ".tmp" sibling first and replaces `path` only once complete; on failure nothing is left behind
// and an earlier file at `path` stays as it was.
bool WritePngFile(const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

}  // namespace orvelle::runner
