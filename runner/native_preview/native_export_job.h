#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/method_result.h"
#include "native_preview/lens_reader.h"
#include "native_preview/native_preview_requests.h"

// "exportBaseVideo": a 360 recording rendered through a viewport per output frame into an H.264
// MP4 file of the requested size and rate, with "exportProgress" events on the way and one reply
// at the end (null on success). The bridge has checked the arguments map, both paths and the
// source's existence; StartNativeExport settles the numbers and starts the job on its own thread,
// which owns its renderer (and with it its own GPU context), its lens readers and its writer.

namespace orvelle::runner {

class NativeExportCancels;
class NativeJobThreads;
class NativePreviewBridge;
class NativePreviewQueue;

// The most frames an export may ask for; more is refused at once.
inline constexpr double kMaxExportFrames = 10'000'000.0;
// Output rates above this are lowered to it.
inline constexpr int32_t kMaxExportFps = 240;
// Output frames never ask for a source time later than this before the end of the range.
inline constexpr double kExportEndMarginMs = 67.0;
// A lens frame more than this before the time it was read for means its stream has ended: reads
// of the export never stop short of their time otherwise (a stream slower than 4 frames a second
// would not be read right either way).
inline constexpr double kExportSourceRunOutMs = 250.0;

// Rendered frames that may wait for or be in the encoder at once: the render of one frame overlaps
// the encode of the one before, with one to spare for an uneven encoder.
inline constexpr size_t kExportEncodeDepth = 3;

// Where a finished export's time went, in microseconds: waiting for the lens read-aheads (decode
// not hidden behind the other work), the projection pass (with the memory feed's read-back), the
// NV12 pass and read-back, the encoder (on its own thread), and waiting for a free frame because
// the encoder was behind.
struct ExportStageTimes {
    int64_t decodeWaitUs = 0;
    int64_t projectUs = 0;
    int64_t readbackUs = 0;
    int64_t encodeUs = 0;
    int64_t encodeWaitUs = 0;
    int64_t totalUs = 0;
};

// Frames the range asks for, in doubles: ceil(fps × durationMs / 1000), at least 1.
double ExportFrameCountOf(int32_t fps, double durationMs);

// The end of the source range: sourceInMs + durationMs, or without a duration the span of the
// frames.
double ExportSourceEndMs(double sourceInMs, double durationMs, int32_t frameCount, int32_t fps);

// The source time frame `requestedMs` reads: at most kExportEndMarginMs before `endMs` unless the
// range is shorter, never before `sourceInMs`; when the range is empty, `requestedMs` (at least 0).
double ExportSafeTimeMs(double requestedMs, double sourceInMs, double endMs);

// After frame `next` − 1 has been written: whether a progress event goes out (the first, every
// 30th and the last), and whether the timing line is logged (every 300th and the last).
bool ExportProgressDue(int32_t next, int32_t frameCount);
bool ExportTimingLineDue(int32_t next, int32_t frameCount);

// The viewport of frame `index`: its sample, the last one past the end, the default without any.
PreviewViewport ExportViewportAt(const std::vector<PreviewViewport>& samples, int32_t index);

// What the program's export and still jobs are built from besides their arguments; tests pass
// their own.
struct NativeJobOptions {
    // Where each job's renderer gets its device; empty: the default robust EGL context.
    GpuAdapter adapter;
    // Tests only: consulted before each frame goes to the encoder with the export's mode and the
    // frame's index; a negative libav code makes that write fail with it.
    std::function<int(const std::string& mode, int64_t frameIndex)> exportWriteFault;
    // Told the output path before the export creates its temporary sibling there, so a sibling a
    // kill leaves behind is swept later (the program records the folder; empty: nothing is kept).
    std::function<void(const std::string& outputPath)> recordOutputFolder;
};

struct NativeExportJob {
    std::unique_ptr<channels::MethodResult> result;
    ExportArguments arguments;  // settled: fps 1..240, times at least 0
    int32_t frameCount = 1;
    std::shared_ptr<NativePreviewQueue> queue;  // the bridge's link for progress events
    NativeJobOptions options;
    // Set by the application's "cancelExport" from any thread; read before each frame (none: the
    // job cannot be cancelled, only stopped).
    std::shared_ptr<const std::atomic<bool>> cancelRequested;
    // Benchmarks: filled when the export has succeeded.
    std::shared_ptr<ExportStageTimes> stageTimes;
};

// The handler, on the UI thread, after the bridge's own checks.
void StartNativeExport(NativePreviewBridge& bridge, NativeJobThreads& jobs, NativeExportCancels& cancels,
                       const NativeJobOptions& options, ExportArguments arguments,
                       std::unique_ptr<channels::MethodResult> result);

// The reply of a cancelled export.
inline constexpr const char* kExportCancelledCode = "export_cancelled";
inline constexpr const char* kExportCancelledMessage = "The native export was cancelled.";

// The job, on its own thread: answers `job.result` exactly once, unless `stopRequested` ends it
// first, in which case nothing is answered and nothing is left at the output path. A cancel ends
// it within a frame with kExportCancelledCode and nothing left at the output path either.
void RunNativeExportJob(NativeExportJob& job, const std::atomic<bool>& stopRequested);

}  // namespace orvelle::runner
