/*
 * Renders a range of a 360 video, one viewport per frame, into an MP4 file. StartNativeExport
 * limits the arguments and hands a shared job to a job thread, where the run opens the renderer,
 * the lens readers and the writer, in that order. Each frame is then taken from the lenses'
 * read-aheads, rendered, and passed on for encoding. The first frame is written directly, since
 * the feed may still change; after it the writer belongs to the encode queue's thread. The steps
 * the frame loop calls answer their own error before they return false, so the loop simply leaves.
 */
#include "native_preview/native_export_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <utility>

#include "media/mp4_writer.h"
#include "media/video_source_reader.h"
#include "native_preview/export_encode_queue.h"
#include "native_preview/green_corrupt_readback.h"
#include "native_preview/lens_read_ahead.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/media_open_problem_text.h"
#include "native_preview/native_export_cancels.h"
#include "native_preview/native_job_threads.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/native_preview_queue.h"
#include "native_preview/preview_texture.h"
#include "native_preview/projection_uniforms.h"
#include "native_preview/spherical_cpu_remap.h"

namespace orvelle::runner {

namespace {

constexpr const char* kNv12Mode = "d3d_nv12";
constexpr const char* kBgraMode = "cpu_bgra";

const char* ExportFlagWord(bool value) {
    return value ? "true" : "false";
}

// Rows r and height − 1 − r change places: a top-first read-back becomes the bottom-first frame
// the CPU-fed writer takes.
void FlipExportRows(std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    // Four bytes a pixel, so `pixels` must hold width × height × 4 bytes. With an odd height the
    // middle row stays: of five rows, 0 and 4 change places, then 1 and 3.
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t row = 0; row < height / 2; ++row) {
        std::swap_ranges(pixels.begin() + static_cast<ptrdiff_t>(row * rowBytes),
                         pixels.begin() + static_cast<ptrdiff_t>((row + 1) * rowBytes),
                         pixels.begin() + static_cast<ptrdiff_t>((height - 1 - row) * rowBytes));
    }
}

// The reader's stream ended before `safeMs`: the frame it holds is its last, and the time asked
// for lies after that frame's own span. The preview shows the last frame there; an export would
// fill the rest of its range with it.
bool ExportReadsPastTheEnd(const LensReader& reader, const LensGpuFrame& frame, double safeMs) {
    // Without a known frame period the last frame's span cannot be measured, so the read is let
    // through.
    if (!reader.endOfStream() || reader.framePeriodMs() <= 0.0 || frame.empty()) {
        return false;
    }
    // From units of 100 ns to milliseconds. With a last frame at 1000 ms and a period of 40 ms, a
    // read for 1038 ms still shows that frame, while one for 1039 ms counts as past the end.
    const double lastMs = static_cast<double>(frame.timestamp100ns) / 10000.0;
    // The 1 ms the reads allow a frame to fall short of its time.
    return safeMs + 1.0 >= lastMs + reader.framePeriodMs();
}

// How many frames a view holds before the CPU remap takes it over from the rasteriser.
constexpr int32_t kCpuRemapHoldFrames = 8;

int64_t ExportMicrosecondsBetween(std::chrono::steady_clock::time_point from,
                                  std::chrono::steady_clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

// The steps of one job that need its state: readers, renderer, writer and the reply.
class NativeExportRun {
public:
    // The run refers to the job and its arguments without copying them, so the job must outlive
    // it.
    NativeExportRun(NativeExportJob& job, const std::atomic<bool>& stopRequested)
        : job_(job), arguments_(job.arguments), stopRequested_(stopRequested) {}

    void Run();

private:
    bool OpenReaders();
    bool OpenWriter();
    bool ReadLensFrames(int32_t index, double requestedMs, double safeMs, double endMs);
    // Computed from the index each time, so rounding does not add up over a long export. Frame 45
    // at 30 fps from 2000 ms is asked for at 3500 ms. The read-aheads' threads call it too, which
    // is fine as it reads only arguments that no longer change.
    double RequestedMsOf(int64_t index) const { return arguments_.sourceInMs + index * 1000.0 / arguments_.fps; }
    bool RenderNv12(const PreviewViewport& viewport, Nv12Picture& out);
    bool RenderGpuFed(const PreviewViewport& viewport, Nv12Picture& out);
    bool RenderStitchedNv12(const PreviewViewport& viewport, Nv12Picture& out);
    DualLensMapKey RemapKey(const PreviewViewport& viewport) const;
    // Whether the CPU remap draws `key`'s view: it has held long enough, or the tables hold it.
    bool RemapTakesOver(CpuRemapProjection projection, const DualLensMapKey& key);
    bool RemapOnCpu(CpuRemapProjection projection, const DualLensMapKey& key, Nv12Picture& out);
    bool WriteFirstGpuFed(const PreviewViewport& viewport);
    bool RestartCpuFed(const PreviewViewport& viewport);
    bool RenderCpuFed(const PreviewViewport& viewport, std::vector<uint8_t>& out);
    bool WriteFirstFrame(const PreviewViewport& viewport);
    bool QueueFrame(int32_t index, const PreviewViewport& viewport);
    // On the encode queue's thread.
    bool EncodeQueued(const ExportEncodeFrame& frame, std::string& error);
    void FailQueuedWrite();
    void SendProgress(double progress) const;
    void Fail(const char* code, const std::string& message);
    // The failed open of a lens, told by what is wrong with its file.
    void FailOpen(const LensReader& reader, bool front);

    NativeExportJob& job_;
    const ExportArguments& arguments_;
    const std::atomic<bool>& stopRequested_;
    SphericalSourceLayout layout_ = SphericalSourceLayout::dual;
    // Goes out with every progress report and to the write fault hook.
    std::string mode_ = kNv12Mode;
    std::unique_ptr<PreviewTexture> renderer_;
    // The readers stand before the read-aheads that borrow them. Members are destroyed in reverse
    // order, so on any early return the read-aheads end while their readers still exist.
    std::unique_ptr<LensReader> front_;
    std::unique_ptr<LensReader> rear_;
    // Each lens decodes ahead on a thread of its own while this thread renders and encodes.
    std::unique_ptr<LensReadAhead> frontAhead_;
    std::unique_ptr<LensReadAhead> rearAhead_;
    // Stands before the encode queue for the same reason: the queue's callback writes to it, so
    // the queue has to go first.
    Mp4Writer writer_;
    // From the second frame on the writer belongs to this queue's thread until it is drained or
    // destroyed, which comes before any other use of the writer.
    std::unique_ptr<ExportEncodeQueue> encodeQueue_;
    // On a software rasteriser a view that holds still is remapped by the CPU, on this many
    // threads; the view of the frame before and for how many frames it has held.
    std::unique_ptr<SphericalCpuRemap> cpuRemap_;
    int cpuRemapThreads_ = 1;
    // Means something only while `heldFrames_` is above 0.
    DualLensMapKey lastKey_;
    int32_t heldFrames_ = 0;
    ExportStageTimes times_;
    // Set only for a dual-lens job whose NV12 writer opened, and cleared when the first frame is
    // refused. While it is true, `nv12Feed_` is true as well; the reverse does not hold.
    bool gpuFed_ = false;
    // The writer takes NV12 pictures: the dual-lens GPU feed, and a stitched view remapped on the
    // CPU (fed from memory all the same, so its mode stays the CPU feed's).
    bool nv12Feed_ = false;
    LensGpuFrame frontFrame_;
    LensGpuFrame rearFrame_;
    Nv12Picture nv12_;                 // the first GPU-fed frame
    std::vector<uint8_t> frameBytes_;  // the first CPU-fed frame
};

// A job without a queue runs silently. The mode is read at the time of sending, so the 0.0 sent
// after a restart also announces the new feed.
void NativeExportRun::SendProgress(double progress) const {
    if (job_.queue) {
        job_.queue->EnqueueExportProgress(arguments_.outputPath, progress, mode_);
    }
}

// Ends the job with an error. It works at any stage, as resetting a queue that was never made does
// nothing. The result is answered here, so the caller must leave without answering again.
void NativeExportRun::Fail(const char* code, const std::string& message) {
    // Nothing half-written stays behind for a later step to trust. The queue's thread lets go of
    // the writer first.
    encodeQueue_.reset();
    writer_.Reset();
    job_.result->error(code, message);
}

bool NativeExportRun::OpenReaders() {
    // The readers decode on the renderer's device, so its frames can be drawn without leaving the
    // GPU; Run has ensured that device before this call.
    const std::shared_ptr<gpu::EglDevice> device = renderer_->Device();
    front_ = std::make_unique<LensReader>(device, job_.options.adapter);
    // A reader that opened but does not use the GPU is refused too, because the render passes take
    // GPU frames only.
    if (!front_->Open(arguments_.sourcePath, 0) || !front_->usesGpu()) {
        FailOpen(*front_, true);
        return false;
    }
    // A stitched source has one picture. `rear_` stays empty, and the later steps take that as the
    // sign that there is no second lens.
    if (layout_ == SphericalSourceLayout::equirect) {
        return true;
    }
    rear_ = std::make_unique<LensReader>(device, job_.options.adapter);
    // A paired path that does not exist is no error by itself: the rear lens is then looked for as
    // stream 1 of the main file.
    const bool paired = !arguments_.pairedLensPath.empty() && SourcePathExists(arguments_.pairedLensPath);
    const bool opened = paired ? rear_->Open(arguments_.pairedLensPath, 0) : rear_->Open(arguments_.sourcePath, 1);
    if (!opened || !rear_->usesGpu()) {
        FailOpen(*rear_, false);
        return false;
    }
    return true;
}

void NativeExportRun::FailOpen(const LensReader& reader, bool front) {
    std::string source;
    switch (layout_) {
        case SphericalSourceLayout::equirect:
            source = "the 360 equirectangular video";
            break;
        case SphericalSourceLayout::goproMax:
            source = front ? "the GoPro MAX front lens" : "the GoPro MAX rear lens";
            break;
        case SphericalSourceLayout::dual:
            source = front ? "the Insta360 front lens" : "the Insta360 rear lens";
            break;
    }
    const MediaOpenError error = ExportOpenError(reader.openProblem(), source);
    Fail(error.code.c_str(), error.message);
}

// Tries the feeds from best to plainest on one writer. A dual-lens job asks for NV12 first; a
// stitched one does so only on a software rasteriser, where the CPU may do the remapping. All
// others, and either of these when refused, get the BGRA feed. `mode_`, `gpuFed_` and `nv12Feed_`
// are settled here for the whole job, except for a restart on the first frame.
bool NativeExportRun::OpenWriter() {
    if (job_.options.exportWriteFault) {
        // The lambda reads `mode_` when it is called, so after a restart the hook sees the new
        // mode.
        writer_.frameFault = [this](int64_t index) { return job_.options.exportWriteFault(mode_, index); };
    }
    if (job_.options.recordOutputFolder) {
        job_.options.recordOutputFolder(arguments_.outputPath);
    }
    std::string nv12Failure;
    if (layout_ == SphericalSourceLayout::dual) {
        gpuFed_ = writer_.OpenMp4Writer(arguments_.outputPath, arguments_.width, arguments_.height, arguments_.fps,
                                        Mp4WriterFeed::nv12Frames);
        nv12Failure = gpuFed_ ? "" : writer_.lastError();
    }
    if (gpuFed_) {
        nv12Feed_ = true;
        return true;
    }
    if (layout_ == SphericalSourceLayout::equirect && renderer_->SoftwareRasteriser()) {
        mode_ = kBgraMode;
        if (writer_.OpenMp4Writer(arguments_.outputPath, arguments_.width, arguments_.height, arguments_.fps,
                                  Mp4WriterFeed::nv12Frames)) {
            // `gpuFed_` stays false, so a refused first frame fails this job instead of restarting
            // it.
            nv12Feed_ = true;
            return true;
        }
        nv12Failure = writer_.lastError();
    }
    NativePreviewLog(
        "Insta360 Linux native export: OpenGL ES NV12 writer unavailable; falling back to CPU-fed writer. " +
        nv12Failure);
    mode_ = kBgraMode;
    // Clears what the refused attempt left in the writer before the same path is opened again.
    writer_.Reset();
    if (!writer_.OpenMp4Writer(arguments_.outputPath, arguments_.width, arguments_.height, arguments_.fps,
                               Mp4WriterFeed::bgraFrames)) {
        Fail("writer_unavailable", writer_.lastError());
        return false;
    }
    return true;
}

bool NativeExportRun::ReadLensFrames(int32_t index, double requestedMs, double safeMs, double endMs) {
    // A frame well short of its time is the last one a stream held when it ended before the
    // range did: the export fails rather than fill the rest of the range with it.
    const auto reaches = [safeMs](const LensGpuFrame& frame) {
        // The timestamp is in units of 100 ns. The slack lets a frame lie a little before its
        // time, as ordinary frames do.
        return static_cast<double>(frame.timestamp100ns) / 10000.0 + kExportSourceRunOutMs >= safeMs;
    };
    // Each read-ahead delivers its pictures in index order, so this must run exactly once per
    // frame, or pictures and viewports drift apart.
    const bool frontOk = frontAhead_->Take(frontFrame_) && reaches(frontFrame_);
    // Worked out even when the front lens failed, so that the line below tells the two apart. A
    // source with no rear lens counts as fine here.
    const bool rearOk = !rearAhead_ || (rearAhead_->Take(rearFrame_) && reaches(rearFrame_));
    if (frontOk && rearOk) {
        return true;
    }
    std::ostringstream line;
    line << "Insta360 Linux native export decode failed frame=" << index << "/" << job_.frameCount
         << " requestedMs=" << requestedMs << " safeMs=" << safeMs << " sourceInMs=" << arguments_.sourceInMs
         << " sourceOutMs=" << endMs << " frontOk=" << ExportFlagWord(frontOk) << " backOk=" << ExportFlagWord(rearOk);
    NativePreviewLog(line.str());
    Fail("decode_failed", "Could not decode an Insta360 export frame.");
    return false;
}

bool NativeExportRun::RenderNv12(const PreviewViewport& viewport, Nv12Picture& out) {
    // Only the stitched and dual-lens layouts ever get an NV12 feed, so the two branches are
    // enough.
    return layout_ == SphericalSourceLayout::equirect ? RenderStitchedNv12(viewport, out) : RenderGpuFed(viewport, out);
}

bool NativeExportRun::RemapTakesOver(CpuRemapProjection projection, const DualLensMapKey& key) {
    // The CPU's table build costs about as much as a dozen frames on the rasteriser: the remap
    // takes a view over once it has held for a while, and a moving view stays on the GL pass.
    heldFrames_ = heldFrames_ > 0 && key == lastKey_ ? heldFrames_ + 1 : 1;
    // The count starts again at 1 with every new view, so it must be asked once per frame. A view
    // that stands still from frame 0 reaches 8 at frame 7, the first one the CPU draws.
    lastKey_ = key;
    // Tables that already hold this view cost nothing to build, so they are used without waiting
    // for the count.
    return heldFrames_ >= kCpuRemapHoldFrames || cpuRemap_->Holds(projection, CpuRemapOutput::nv12, key);
}

bool NativeExportRun::RenderGpuFed(const PreviewViewport& viewport, Nv12Picture& out) {
    // Exists only on a software rasteriser; on a real GPU every frame takes the pass below.
    if (cpuRemap_) {
        const DualLensMapKey key = RemapKey(viewport);
        if (RemapTakesOver(CpuRemapProjection::dualLens, key)) {
            // A refused remap ends the export; the frame is not tried again on the rasteriser.
            if (RemapOnCpu(CpuRemapProjection::dualLens, key, out)) {
                return true;
            }
            Fail("render_failed", "Could not render the Insta360 export frame.");
            return false;
        }
    }
    // The view is drawn straight into NV12 on the GPU; only its planes are read back.
    const auto start = std::chrono::steady_clock::now();
    const bool projected = renderer_->RenderDualToNv12(frontFrame_, rearFrame_, viewport, arguments_.calibration);
    const auto projectedAt = std::chrono::steady_clock::now();
    // A failed projection skips the read-back, so `out` is filled only when both steps succeed.
    const bool readBack = projected && renderer_->ReadBackNv12(out);
    times_.projectUs += ExportMicrosecondsBetween(start, projectedAt);
    times_.readbackUs += ExportMicrosecondsBetween(projectedAt, std::chrono::steady_clock::now());
    if (!readBack) {
        Fail("render_failed", "Could not render the Insta360 export frame.");
        return false;
    }
    return true;
}

// The key holds everything the remap tables depend on: the view, the calibration and the sizes of
// both pictures. A change in any of them makes a new key and starts the hold count again. The
// front frame must have been read already, as its texture is dereferenced.
DualLensMapKey NativeExportRun::RemapKey(const PreviewViewport& viewport) const {
    const bool hasBack = !rearFrame_.empty();
    Uniforms uniforms = ViewportUniforms(viewport, renderer_->width(), renderer_->height());
    ApplyLensCalibration(uniforms, arguments_.calibration, hasBack);
    const Nv12Picture& front = *frontFrame_.texture;
    // Without a rear picture the front one's size takes its place, so the key stays fully set.
    const Nv12Picture& back = hasBack ? *rearFrame_.texture : front;
    return {uniforms, front.width, front.height, back.width, back.height};
}

bool NativeExportRun::RenderStitchedNv12(const PreviewViewport& viewport, Nv12Picture& out) {
    Uniforms uniforms = ViewportUniforms(viewport, renderer_->width(), renderer_->height());
    // The visible size goes into the uniforms and the texture's own size into the key, as the two
    // may differ. The one picture fills both the front and the back sizes.
    uniforms.sourceVisibleWidth = static_cast<float>(frontFrame_.frameWidth);
    uniforms.sourceVisibleHeight = static_cast<float>(frontFrame_.frameHeight);
    const Nv12Picture& picture = *frontFrame_.texture;
    const DualLensMapKey key{uniforms, picture.width, picture.height, picture.width, picture.height};
    bool rendered = false;
    // `cpuRemap_` needs no check: a stitched job has the NV12 feed only on a software rasteriser,
    // and Run creates the remap for just that case.
    if (RemapTakesOver(CpuRemapProjection::equirect, key)) {
        rendered = RemapOnCpu(CpuRemapProjection::equirect, key, out);
    } else {
        // A moving view: the rasteriser's pass, converted to NV12 on the GPU.
        const auto start = std::chrono::steady_clock::now();
        rendered = renderer_->RenderEquirectGpu(frontFrame_, viewport);
        const auto projectedAt = std::chrono::steady_clock::now();
        rendered = rendered && renderer_->ConvertOutputToNv12(out);
        times_.projectUs += ExportMicrosecondsBetween(start, projectedAt);
        times_.readbackUs += ExportMicrosecondsBetween(projectedAt, std::chrono::steady_clock::now());
    }
    if (!rendered) {
        Fail("render_failed", "Could not render the spherical export frame.");
    }
    return rendered;
}

// Returns false without answering an error; both callers do that themselves.
bool NativeExportRun::RemapOnCpu(CpuRemapProjection projection, const DualLensMapKey& key, Nv12Picture& out) {
    const auto start = std::chrono::steady_clock::now();
    // The tables must fit `key` before Render reads through them.
    cpuRemap_->Prepare(projection, CpuRemapOutput::nv12, key, cpuRemapThreads_);
    cpuRemap_->Render(*frontFrame_.texture, rearFrame_.empty() ? nullptr : rearFrame_.texture.get(), out,
                      cpuRemapThreads_);
    times_.projectUs += ExportMicrosecondsBetween(start, std::chrono::steady_clock::now());
    // The rasteriser's passes refuse what a decoder's empty surface becomes; so does the remap.
    return !IsEmptyDecodeNv12(out);
}

bool NativeExportRun::WriteFirstGpuFed(const PreviewViewport& viewport) {
    // A frame index of 0 means nothing else is in the file yet, which is what makes starting over
    // possible.
    if (writer_.WriteTextureFrame(nv12_, 0)) {
        return true;
    }
    return RestartCpuFed(viewport);
}

// The encoder refused the first NV12 frame: the file starts again, fed from memory.
bool NativeExportRun::RestartCpuFed(const PreviewViewport& viewport) {
    NativePreviewLog("Insta360 Linux native export: OpenGL ES NV12 frame rejected; restarting with CPU-fed writer. " +
                     writer_.lastError());
    writer_.Reset();  // removes the temporary file
    // Both flags have to fall together: the later frames choose their render by `nv12Feed_`, and
    // so does the queue's write.
    gpuFed_ = false;
    nv12Feed_ = false;
    mode_ = kBgraMode;
    SendProgress(0.0);
    // The lens frames are still held, so the first frame is drawn again as BGRA without another
    // read. Only dual-lens jobs come here, so the dual pass is called directly and no rows are
    // flipped.
    if (!writer_.OpenMp4Writer(arguments_.outputPath, arguments_.width, arguments_.height, arguments_.fps,
                               Mp4WriterFeed::bgraFrames) ||
        !renderer_->RenderGpuToBgra(frontFrame_, rearFrame_, viewport, arguments_.calibration, frameBytes_) ||
        !writer_.WriteBgraFrame(frameBytes_.data(), frameBytes_.size(), 0)) {
        Fail("writer_failed", writer_.lastError());
        return false;
    }
    return true;
}

bool NativeExportRun::RenderCpuFed(const PreviewViewport& viewport, std::vector<uint8_t>& out) {
    bool rendered = false;
    const auto start = std::chrono::steady_clock::now();
    switch (layout_) {
        case SphericalSourceLayout::equirect:
            rendered = renderer_->RenderEquirectGpu(frontFrame_, viewport) && renderer_->CopyPixelsAsBgra(out);
            break;
        case SphericalSourceLayout::goproMax:
            rendered =
                renderer_->RenderGoProMaxEacGpu(frontFrame_, rearFrame_, viewport) && renderer_->CopyPixelsAsBgra(out);
            break;
        case SphericalSourceLayout::dual:
            rendered = renderer_->RenderGpuToBgra(frontFrame_, rearFrame_, viewport, arguments_.calibration, out);
            break;
    }
    // The memory feed's render reads back inside the pass: its time counts as projection.
    times_.projectUs += ExportMicrosecondsBetween(start, std::chrono::steady_clock::now());
    if (!rendered) {
        Fail("render_failed", "Could not render the spherical export frame.");
        return false;
    }
    // The other two layouts copy their pixels out top row first, while the dual pass already
    // delivers the order the writer takes.
    if (layout_ != SphericalSourceLayout::dual) {
        FlipExportRows(out, arguments_.width, arguments_.height);
    }
    return true;
}

// `nv12Feed_` is read here without a lock. That holds because its last change comes with the first
// frame, before the queue and its thread exist; changing it later would be a race.
bool NativeExportRun::EncodeQueued(const ExportEncodeFrame& frame, std::string& error) {
    const bool written = nv12Feed_ ? writer_.WriteTextureFrame(frame.nv12, frame.index)
                                   : writer_.WriteBgraFrame(frame.bgra.data(), frame.bgra.size(), frame.index);
    if (!written) {
        // Copied on this thread, because the writer may not be touched from the job's thread while
        // the queue runs.
        error = writer_.lastError();
    }
    return written;
}

void NativeExportRun::FailQueuedWrite() {
    // A copy, because Fail destroys the queue before it passes the message on.
    const std::string failure = encodeQueue_->failure();
    if (gpuFed_) {
        NativePreviewLog(
            "Insta360 Linux native export: OpenGL ES NV12 frame write failed; falling back to CPU-fed writer is not "
            "possible mid-file. " +
            failure);
    }
    Fail("writer_failed", failure);
}

// The first frame goes to the writer on this thread, as the NV12 feed may still restart from
// memory then; every later one through the encode queue.
bool NativeExportRun::WriteFirstFrame(const PreviewViewport& viewport) {
    if (nv12Feed_ ? !RenderNv12(viewport, nv12_) : !RenderCpuFed(viewport, frameBytes_)) {
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    // Only the GPU feed has something to fall back to; for the two memory feeds a refused first
    // frame is final.
    if (gpuFed_) {
        if (!WriteFirstGpuFed(viewport)) {
            return false;
        }
    } else if (nv12Feed_ ? !writer_.WriteTextureFrame(nv12_, 0)
                         : !writer_.WriteBgraFrame(frameBytes_.data(), frameBytes_.size(), 0)) {
        Fail("writer_failed", writer_.lastError());
        return false;
    }
    // Includes the second opening and render if the feed was restarted.
    times_.encodeUs += ExportMicrosecondsBetween(start, std::chrono::steady_clock::now());
    // Made only after the first frame is written: from here on this thread must leave the writer
    // alone until the queue is drained or gone. A one-frame export makes the queue too and never
    // fills it.
    encodeQueue_ = std::make_unique<ExportEncodeQueue>(
        kExportEncodeDepth,
        [this](const ExportEncodeFrame& frame, std::string& error) { return EncodeQueued(frame, error); });
    return true;
}

bool NativeExportRun::QueueFrame(int32_t index, const PreviewViewport& viewport) {
    const auto start = std::chrono::steady_clock::now();
    // Waits while all the queue's frames are in use, which keeps rendering from running far ahead
    // of encoding.
    std::unique_ptr<ExportEncodeFrame> frame = encodeQueue_->Acquire();
    times_.encodeWaitUs += ExportMicrosecondsBetween(start, std::chrono::steady_clock::now());
    // No frame means that an earlier write failed on the queue's thread, so the error surfaces at
    // a later index than the frame that caused it.
    if (!frame) {
        FailQueuedWrite();
        return false;
    }
    if (nv12Feed_ ? !RenderNv12(viewport, frame->nv12) : !RenderCpuFed(viewport, frame->bgra)) {
        return false;
    }
    // The index travels with the picture, since this thread is already further on when the frame
    // is written.
    frame->index = index;
    encodeQueue_->Submit(std::move(frame));
    return true;
}

void NativeExportRun::Run() {
    layout_ = SphericalSourceLayoutOf(arguments_.sourceKind);
    // The texture has the export's size, so each render and read-back matches the size the writer
    // is opened with.
    renderer_ = std::make_unique<PreviewTexture>(job_.options.adapter, arguments_.width, arguments_.height, false);
    if (!renderer_->EnsureDevice()) {
        Fail("gpu_unavailable", "This Linux system does not support GPU Insta360 export.");
        return;
    }
    // The readers come first, so a source that cannot be read fails before the output path is
    // touched.
    if (!OpenReaders() || !OpenWriter()) {
        return;
    }
    if (nv12Feed_ && renderer_->SoftwareRasteriser()) {
        cpuRemap_ = std::make_unique<SphericalCpuRemap>();
        cpuRemapThreads_ = CpuRemapThreads();
        NativePreviewLog(std::string("Insta360 Linux native export: software rasteriser; the ") +
                         (layout_ == SphericalSourceLayout::equirect ? "equirectangular" : "dual-lens") +
                         " view is remapped on " + std::to_string(cpuRemapThreads_) + " CPU threads.");
    }
    // Taken after the opening, so the total time and the logged rate cover only the frames and the
    // finishing of the file.
    const auto start = std::chrono::steady_clock::now();
    SendProgress(0.0);

    const int32_t frameCount = job_.frameCount;
    const int32_t fps = arguments_.fps;
    const double sourceInMs = arguments_.sourceInMs;
    const double endMs = ExportSourceEndMs(sourceInMs, arguments_.durationMs, frameCount, fps);
    // Reads keep their reader's position between frames: forward instead of seeking, and the held
    // frame while it lies a little ahead.
    const LensReadAhead::Read readAt = [this, sourceInMs, endMs](LensReader& reader, int64_t index,
                                                                 LensGpuFrame& frame) {
        // Runs on the read-aheads' threads, for both lenses at once, so it may use only values
        // that stay fixed during the loop. The time is worked out as in the loop below, so the
        // picture for an index is checked against the time it was read for.
        const double safeMs = ExportSafeTimeMs(RequestedMsOf(index), sourceInMs, endMs);
        return reader.ReadGpuFrameAt(safeMs, frame, true, true, 1.0, false) &&
               !ExportReadsPastTheEnd(reader, frame, safeMs);
    };
    // From here each reader belongs to its read-ahead, and this thread reaches the pictures only
    // through Take.
    frontAhead_ = std::make_unique<LensReadAhead>(*front_, frameCount, readAt);
    if (rear_) {
        rearAhead_ = std::make_unique<LensReadAhead>(*rear_, frameCount, readAt);
    }
    for (int32_t index = 0; index < frameCount; ++index) {
        // Looked at before every frame, so a stop or a cancel waits for the frame in progress. A
        // shutdown drops the file and leaves without an answer, while a cancel goes through Fail
        // and is answered.
        if (stopRequested_.load()) {
            encodeQueue_.reset();
            writer_.Reset();
            NativePreviewLog("Insta360 Linux native export stopped at shutdown frame=" + std::to_string(index) + "/" +
                             std::to_string(frameCount));
            return;
        }
        // The flag may be absent, since a job can also be run without being registered for
        // cancelling.
        if (job_.cancelRequested && job_.cancelRequested->load()) {
            NativePreviewLog("Insta360 Linux native export cancelled frame=" + std::to_string(index) + "/" +
                             std::to_string(frameCount));
            Fail(kExportCancelledCode, kExportCancelledMessage);
            return;
        }
        const double requestedMs = RequestedMsOf(index);
        const double safeMs = ExportSafeTimeMs(requestedMs, sourceInMs, endMs);
        const auto beforeReads = std::chrono::steady_clock::now();
        if (!ReadLensFrames(index, requestedMs, safeMs, endMs)) {
            return;
        }
        times_.decodeWaitUs += ExportMicrosecondsBetween(beforeReads, std::chrono::steady_clock::now());
        const PreviewViewport viewport = ExportViewportAt(arguments_.viewportSamples, index);
        // The viewport of frame `index` meets the lens frames just taken, and the render happens
        // inside either call, before the next Take replaces them.
        if (index == 0 ? !WriteFirstFrame(viewport) : !QueueFrame(index, viewport)) {
            return;
        }

        const int32_t next = index + 1;
        if (ExportProgressDue(next, frameCount)) {
            SendProgress(static_cast<double>(next) / frameCount);
        }
        // The encoding time itself is not in the line, because the queue's thread keeps that count
        // until the end.
        if (ExportTimingLineDue(next, frameCount)) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::ostringstream line;
            line << "Insta360 Linux native export: " << next << "/" << frameCount << " frames, "
                 << (seconds > 0.0 ? next / seconds : 0.0) << " fps, decode_wait=" << times_.decodeWaitUs / 1000
                 << "ms, project=" << times_.projectUs / 1000 << "ms, readback=" << times_.readbackUs / 1000
                 << "ms, encode_wait=" << times_.encodeWaitUs / 1000 << "ms";
            NativePreviewLog(line.str());
        }
    }
    // Waits for the frames still queued. A write that fails after the last Acquire shows up only
    // here.
    if (encodeQueue_ && !encodeQueue_->Drain()) {
        FailQueuedWrite();
        return;
    }
    if (encodeQueue_) {
        // Read after the drain, when the queue's thread has nothing left to add.
        times_.encodeUs += encodeQueue_->encodeMicroseconds();
    }
    // Gives the writer back to this thread, which has to come before the file is finished.
    encodeQueue_.reset();
    if (!writer_.FinalizeMp4Writer()) {
        job_.result->error("writer_failed", writer_.lastError());
        return;
    }
    times_.totalUs = ExportMicrosecondsBetween(start, std::chrono::steady_clock::now());
    // Filled only when the export succeeds.
    if (job_.stageTimes) {
        *job_.stageTimes = times_;
    }
    job_.result->success();
}

}  // namespace

// A started frame counts as a whole one: 1010 ms at 30 fps is 30.3, so 31 frames, and a zero
// duration still gives 1. The result stays a double so that the caller can check its range before
// narrowing it.
double ExportFrameCountOf(int32_t fps, double durationMs) {
    return std::max(1.0, std::ceil(static_cast<double>(fps) * durationMs / 1000.0));
}

// Without a duration the range is as long as its frames: one frame at 25 fps ends 40 ms after the
// start.
double ExportSourceEndMs(double sourceInMs, double durationMs, int32_t frameCount, int32_t fps) {
    return durationMs > 0.0 ? sourceInMs + durationMs : sourceInMs + frameCount * 1000.0 / fps;
}

double ExportSafeTimeMs(double requestedMs, double sourceInMs, double endMs) {
    // An empty range has no end to keep away from, so only negative times are lifted to 0.
    if (!(endMs > sourceInMs)) {
        return std::max(requestedMs, 0.0);
    }
    // In a range shorter than the margin, the latest time would fall before the start; it is then
    // the start itself, and every frame reads there.
    const double latest = std::max(endMs - kExportEndMarginMs, sourceInMs);
    return std::max(std::min(requestedMs, latest), sourceInMs);
}

bool ExportProgressDue(int32_t next, int32_t frameCount) {
    // `next` is the number of finished frames: an export of 65 reports at 1, 30, 60 and 65.
    return next == 1 || next == frameCount || next % 30 == 0;
}

bool ExportTimingLineDue(int32_t next, int32_t frameCount) {
    // For 700 frames the lines come at 300, 600 and 700.
    return next == frameCount || next % 300 == 0;
}

PreviewViewport ExportViewportAt(const std::vector<PreviewViewport>& samples, int32_t index) {
    // Needed before the line below, where size() − 1 would wrap around on an empty list.
    if (samples.empty()) {
        return {};
    }
    // With fewer samples than frames the last one holds: of three samples, frame 5 gets sample 2.
    return samples[std::min(static_cast<size_t>(std::max(index, 0)), samples.size() - 1)];
}

void StartNativeExport(NativePreviewBridge& bridge, NativeJobThreads& jobs, NativeExportCancels& cancels,
                       const NativeJobOptions& options, ExportArguments arguments,
                       std::unique_ptr<channels::MethodResult> result) {
    // The limits come before the frame count that uses them, and a rate of at least 1 keeps the
    // later divisions by fps valid.
    arguments.fps = std::min(std::max(arguments.fps, 1), kMaxExportFps);
    arguments.sourceInMs = std::max(arguments.sourceInMs, 0.0);
    arguments.durationMs = std::max(arguments.durationMs, 0.0);
    const double frames = ExportFrameCountOf(arguments.fps, arguments.durationMs);
    // Checked while still a double, since casting a count that does not fit into int32_t would be
    // undefined.
    if (!(frames <= kMaxExportFrames)) {
        result->error("missing_export_args", "Native Insta360 export arguments are out of range.");
        return;
    }
    auto job = std::make_shared<NativeExportJob>();
    job->result = std::move(result);
    job->arguments = std::move(arguments);
    job->frameCount = static_cast<int32_t>(frames);
    job->queue = bridge.queue();
    job->options = options;
    // The path is read from the job, as `arguments` has been moved from. The job holds the only
    // lasting share of the flag, so the path can no longer be cancelled once the job is gone.
    job->cancelRequested = cancels.Register(job->arguments.outputPath);
    // The closure's share keeps the job alive for the run, which only refers to it.
    jobs.Start([job](const std::atomic<bool>& stopRequested) { RunNativeExportJob(*job, stopRequested); });
}

void RunNativeExportJob(NativeExportJob& job, const std::atomic<bool>& stopRequested) {
    // The run is a temporary: its queue and read-aheads have ended by the time this returns,
    // before the job can go.
    NativeExportRun(job, stopRequested).Run();
}

}  // namespace orvelle::runner
