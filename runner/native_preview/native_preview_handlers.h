#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channels/encodable_value.h"
#include "channels/method_result.h"
#include "native_preview/hover_mailbox.h"
#include "native_preview/native_preview_requests.h"

namespace orvelle::runner {

class NativePreviewBridge;

// The work behind the native preview methods: the bridge reads the arguments, answers argument
// errors itself and calls the slot with what it read. A method whose slot is empty is answered
// "not implemented". "open" is the one exception: the bridge answers only "missing_args", and the
// slot answers "missing_file" ("Native realtime preview source does not exist.") itself, because
// an open of a missing file is still numbered.
//
// UI-thread slots answer their result before returning. "open" and "openFlatVideo" own theirs: the
// main preview opens its readers away from the UI thread and answers on the UI thread once they
// have opened. The export and stills slots own their result and may answer it from a job thread;
// such a job keeps `bridge.queue()` for its progress, never the bridge, and ends before the
// bridge's shutdown does (`stopJobs`). `serveHoverRequest` runs on the hover worker; a seek reply
// it leaves unanswered is answered false.
struct NativePreviewHandlers {
    using Result = channels::MethodResult;
    using PendingResult = std::unique_ptr<channels::MethodResult>;

    std::function<void(NativePreviewBridge&, const SphericalOpenArguments&, PendingResult)> open;
    std::function<void(NativePreviewBridge&, const SphericalOpenArguments&, Result&)> openHover;
    std::function<void(NativePreviewBridge&, const FlatOpenArguments&, PendingResult)> openFlatVideo;
    std::function<void(NativePreviewBridge&, const FlatOpenArguments&, Result&)> openFlatHoverVideo;
    std::function<void(NativePreviewBridge&, const PreviewViewport&)> setViewport;
    std::function<void(NativePreviewBridge&, const LensCalibration&)> setCalibration;
    std::function<void(NativePreviewBridge&, const SeekArguments&)> seek;
    std::function<void(NativePreviewBridge&)> play;
    std::function<void(NativePreviewBridge&)> pause;
    std::function<void(NativePreviewBridge&)> dispose;
    std::function<void(NativePreviewBridge&)> disposeHover;
    std::function<channels::EncodableMap(NativePreviewBridge&)> debugFrameStats;
    std::function<void(NativePreviewBridge&, ExportArguments, PendingResult)> exportBaseVideo;
    std::function<void(NativePreviewBridge&, StillsArguments, PendingResult)> snapshotStills;
    // "cancelExport": asks the export writing `outputPath` to stop; true when one was running.
    std::function<bool(NativePreviewBridge&, const std::string& outputPath)> cancelExport;
    std::function<void(NativePreviewBridge&, HoverRequest&)> serveHoverRequest;
    // At shutdown, first: asks the running export and still jobs to stop and waits for them.
    std::function<void(NativePreviewBridge&)> stopJobs;
};

}  // namespace orvelle::runner
