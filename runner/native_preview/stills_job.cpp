/*
 * Takes a batch of still requests for one 360 source, renders each as a flat view on the GPU and
 * writes it as a JPEG file. SnapshotStills moves the arguments and the reply handle into a shared
 * job and starts it on a job thread, where RunStillsJob opens the lens readers on the renderer's
 * device and works through the frames in order. Each picture passes through one reused pixel
 * buffer to WriteJpegFile, which encodes it in memory before replacing the target file. The reply
 * is a list of booleans in request order, so one failed still does not end the batch, while a
 * setup failure answers false for every still.
 */
#include "native_preview/stills_job.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cerrno>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "main/durable_file_write.h"
#include "media/temporary_sibling_file.h"
#include "native_preview/lens_read_ahead.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_job_threads.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

namespace {

constexpr int kStillJpegQuality = 90;
// Still jobs yield to the interactive previews.
constexpr int kStillJobNiceIncrement = 5;

// On Linux a thread id given to PRIO_PROCESS changes the niceness of that thread alone, so this
// has to run on the job's own thread.
void LowerStillJobPriority() {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    // -1 is also a valid niceness, so only errno, cleared beforehand, tells an error from a
    // result. A thread at 0 goes to 5; the kernel caps the sum at 19.
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        setpriority(PRIO_PROCESS, thread, current + kStillJobNiceIncrement);
    }
}

void AnswerStills(StillsJob& job, const std::vector<bool>& results) {
    channels::EncodableList list;
    list.reserve(results.size());
    for (const bool result : results) {
        list.emplace_back(result);
    }
    job.result->success(channels::EncodableMap{{"results", std::move(list)}});
}

}  // namespace

// Encodes the whole picture in memory first, so a failed encode leaves an existing file at the
// path untouched. Returns false for an empty path, a size that is not positive or a buffer too
// short for it.
bool WriteJpegFile(const std::string& path, const std::vector<uint8_t>& bgra, int32_t width, int32_t height,
                   bool bottomRowFirst) {
    // The casts come before the product, so it is not computed in 32-bit int. A 3840 x 2160
    // picture needs 33,177,600 bytes.
    if (path.empty() || width <= 0 || height <= 0 ||
        bgra.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return false;
    }
    // B, G, R, X bytes are QImage's 32-bit RGB on a little-endian machine; the fourth byte is
    // never read by the JPEG encoder.
    const QImage picture(bgra.data(), width, height, static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
    // The QImage above wraps the caller's bytes without copying them, so the vector must stay
    // unchanged until the save below is done. Only the vertical flip makes a new image.
    const QImage upright = bottomRowFirst ? picture.mirrored(false, true) : picture;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    if (!buffer.open(QIODevice::WriteOnly) || !upright.save(&buffer, "JPEG", kStillJpegQuality)) {
        return false;
    }
    const std::string temporary = path + ".tmp";
    if (!replaceFileDurably(path.c_str(), temporary.c_str(), ParentFolderOf(path).c_str(), encoded.constData(),
                            static_cast<size_t>(encoded.size()))) {
        // Removes whatever a failed replacement may have left under the temporary name.
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void SnapshotStills(NativeJobThreads& jobs, const NativeJobOptions& options, StillsArguments arguments,
                    std::unique_ptr<channels::MethodResult> result) {
    auto job = std::make_shared<StillsJob>();
    job->result = std::move(result);
    job->arguments = std::move(arguments);
    job->options = options;
    // The lambda holds its own reference to the job, so the arguments and the reply handle outlive
    // this call, which returns without waiting for the stills.
    jobs.Start([job](const std::atomic<bool>& stopRequested) { RunStillsJob(*job, stopRequested); });
}

void RunStillsJob(StillsJob& job, const std::atomic<bool>& stopRequested) {
    LowerStillJobPriority();
    const StillsArguments& arguments = job.arguments;
    // Every slot starts false, so the early exits and skipped frames below need no bookkeeping of
    // their own.
    std::vector<bool> results(arguments.frames.size(), false);
    const SphericalSourceLayout layout = SphericalSourceLayoutOf(arguments.sourceKind);

    PreviewTexture renderer(job.options.adapter, arguments.width, arguments.height, false);
    if (!renderer.EnsureDevice()) {
        NativePreviewLog("snapshotStills: GPU unavailable");
        AnswerStills(job, results);
        return;
    }
    // The readers get the renderer's own device, so that the frames they decode on the GPU can be
    // drawn by it without a trip through main memory.
    const std::shared_ptr<gpu::EglDevice> device = renderer.Device();
    LensReader front(device, job.options.adapter);
    if (!front.Open(arguments.sourcePath, 0) || !front.usesGpu()) {
        NativePreviewLog("snapshotStills: front lens decode unavailable");
        AnswerStills(job, results);
        return;
    }
    std::unique_ptr<LensReader> rear;
    if (layout != SphericalSourceLayout::equirect) {
        rear = std::make_unique<LensReader>(device, job.options.adapter);
        // With a separate rear file the rear lens is opened from it with index 0; otherwise it
        // comes from the front's file with index 1.
        const bool paired = !arguments.pairedLensPath.empty() && SourcePathExists(arguments.pairedLensPath);
        const bool opened = paired ? rear->Open(arguments.pairedLensPath, 0) : rear->Open(arguments.sourcePath, 1);
        if (!opened || !rear->usesGpu()) {
            NativePreviewLog("snapshotStills: rear lens decode unavailable");
            AnswerStills(job, results);
            return;
        }
    }

    // The front lens reads the next still's frame while this thread reads the rear lens, renders
    // and encodes the current one (the rear waits for the front: it reads the front frame's time).
    auto exactFor = [layout](const StillFrameRequest& request) {
        return layout == SphericalSourceLayout::goproMax || request.toleranceMs == 0.0;
    };
    // The callback holds references to the arguments, the reader and exactFor, so this object is
    // declared after them and destroyed before them. A request without an output path yields no
    // frame and costs no decode.
    LensReadAhead frontAhead(front, static_cast<int64_t>(arguments.frames.size()),
                             [&arguments, &exactFor](LensReader& reader, int64_t index, LensGpuFrame& frame) {
                                 const StillFrameRequest& request = arguments.frames[static_cast<size_t>(index)];
                                 return !request.outputPath.empty() &&
                                        reader.ReadGpuFrameAt(request.sourceTimeMs, frame, true, false,
                                                              request.toleranceMs, exactFor(request));
                             });
    LensGpuFrame frontFrame;
    LensGpuFrame rearFrame;
    std::vector<uint8_t> picture;
    for (size_t index = 0; index < arguments.frames.size(); ++index) {
        // Checked once per still, so one already begun is finished first. This exit sends no
        // reply, and files already written stay.
        if (stopRequested.load()) {
            NativePreviewLog("snapshotStills: stopped at shutdown");
            return;
        }
        const StillFrameRequest& request = arguments.frames[index];
        // Invalid requests and failed reads give false; either way the request's slot is taken.
        if (!frontAhead.Take(frontFrame) || request.outputPath.empty()) {
            continue;
        }
        const bool exact = exactFor(request);
        bool rendered = false;
        bool bottomRowFirst = false;
        if (layout == SphericalSourceLayout::equirect) {
            rendered = renderer.RenderEquirectGpu(frontFrame, request.viewport) && renderer.CopyPixelsAsBgra(picture);
        } else {
            // The rear lens is read at the picture the front lens actually gave.
            const double frontMs = static_cast<double>(frontFrame.timestamp100ns) / 10000.0;
            // Timestamps count 100 ns units, 10,000 to a millisecond: 5,000,000 becomes 500 ms.
            // Asking for the front's actual time rather than the requested one keeps both lenses
            // on the same moment.
            if (!rear->ReadGpuFrameAt(frontMs, rearFrame, true, false, request.toleranceMs, exact)) {
                continue;
            }
            if (layout == SphericalSourceLayout::goproMax) {
                rendered = renderer.RenderGoProMaxEacGpu(frontFrame, rearFrame, request.viewport) &&
                           renderer.CopyPixelsAsBgra(picture);
            } else {
                rendered =
                    renderer.RenderGpuToBgra(frontFrame, rearFrame, request.viewport, arguments.calibration, picture);
                // This path alone hands back its rows bottom first, so the writer has to flip
                // them.
                bottomRowFirst = true;
            }
        }
        // Nothing is written unless the render succeeded, since the buffer may still hold the
        // previous still.
        results[index] =
            rendered && WriteJpegFile(request.outputPath, picture, arguments.width, arguments.height, bottomRowFirst);
    }
    AnswerStills(job, results);
}

}  // namespace orvelle::runner
