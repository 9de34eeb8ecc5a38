/*
 * Turns a job into a request for the native host, sends it and shapes the outcome. The source is
 * validated first, so an unsuitable asset becomes a failed future before the host is involved.
 * While the host renders, a polling timer forwards the user's cancel, and cancelSent later tells a
 * stop asked for here from one the host reports by itself. nativeBaseVideoCancelCheck adapts a
 * throwing check to the yes or no the timer needs.
 */
#include "export/model/native_base_video_renderer.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

#include "channels/channel_error.h"
#include "export/model/export_failures.h"
#include "insta360/model/reframe_export.h"
#include "native_preview/model/method_channel_native_preview_backend.h"

namespace orvelle {

namespace {

// A recorded path is not enough, since the second lens file may have been moved or deleted; the
// disk is asked when the request is built.
bool pairedLensFileExists(const MediaAsset& asset) {
    return asset.insta360 && asset.insta360->pairedLensPath && !asset.insta360->pairedLensPath->empty() &&
           QFileInfo(QString::fromStdString(*asset.insta360->pairedLensPath)).isFile();
}

// The order decides: stitched footage is accepted first, so an asset that also carries Insta360
// facts then needs no second lens.
NativeSphericalPreviewSourceKind checkedNativeSourceKind(const MediaAsset& asset) {
    const bool equirect = asset.spherical && asset.spherical->isStitchedEquirectangular();
    const bool goPro = asset.spherical && asset.spherical->kind == SphericalSourceKind::goproMaxRaw;
    if (equirect) {
        return NativeSphericalPreviewSourceKind::stitchedEquirectangular;
    }
    if (goPro) {
        return NativeSphericalPreviewSourceKind::goproMaxRaw;
    }
    if (!asset.insta360 || asset.insta360->kind != Insta360SourceKind::sphericalInsv) {
        throw std::runtime_error(kNativeExportNeedsSphericalMessage);
    }
    // The two lenses come as two tracks in one file or as a second file: one track with an
    // existing paired file passes, one track alone is refused.
    const bool bothLenses = asset.insta360->videoTrackCount >= 2 || pairedLensFileExists(asset);
    if (!bothLenses) {
        throw std::runtime_error(kNativeExportNeedsBothLensesMessage);
    }
    return NativeSphericalPreviewSourceKind::originalInsv;
}

}  // namespace

NativeSphericalExportRequest nativeBaseVideoRequest(const NativeBaseVideoJob& job) {
    NativeSphericalExportRequest request;
    request.sourceKind = checkedNativeSourceKind(job.asset);
    request.sourcePath = job.asset.filePath;
    if (job.asset.insta360 && job.asset.insta360->pairedLensPath && !job.asset.insta360->pairedLensPath->empty()) {
        request.pairedLensPath = job.asset.insta360->pairedLensPath;
    }
    request.outputPath = job.outputPath.toStdString();
    request.width = job.width;
    request.height = job.height;
    request.fps = job.fps;
    request.sourceInMs = job.clip.sourceInMs;
    request.durationMs = job.clip.durationMs();
    // The sampler takes an int, so a rate beyond its range is pinned instead of wrapping;
    // request.fps keeps the job's own value.
    const int64_t fps = std::clamp<int64_t>(job.fps, 0, std::numeric_limits<int>::max());
    request.viewportSamples = buildExportViewportSamples(job.clip, static_cast<int>(fps));
    request.calibration = job.calibration;
    return request;
}

QFuture<QString> renderNativeBaseVideo(std::shared_ptr<MethodChannelNativePreviewBackend> backend,
                                       const NativeBaseVideoJob& job) {
    NativeSphericalExportRequest request;
    try {
        request = nativeBaseVideoRequest(job);
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
    // Copied because the job is only a reference, which may be gone while progress still arrives.
    auto onProgress = job.onProgress;
    QFuture<void> exported = backend->exportBaseVideo(request, [onProgress](double progress) {
        if (onProgress) {
            onProgress(std::clamp(progress, 0.0, 1.0));
        }
    });
    // The native job cannot see the export's cancel flag: a timer carries it over while the job
    // runs, once, and goes with the job's end.
    auto cancelSent = std::make_shared<bool>(false);
    if (job.isCancelRequested) {
        // The timer has no parent. The three continuations below delete it, one each for success,
        // failure and cancellation of the native job.
        auto* timer = new QTimer();
        timer->setInterval(kNativeBaseVideoCancelPollMs);
        QObject::connect(
            timer, &QTimer::timeout, timer,
            [timer, backend, cancelSent, isCancelRequested = job.isCancelRequested, outputPath = request.outputPath] {
                if (isCancelRequested()) {
                    *cancelSent = true;
                    timer->stop();
                    // This only asks. The future stays open until the native side ends the job,
                    // and a file that was completed first still counts as a success.
                    backend->cancelExport(outputPath);
                }
            });
        timer->start();
        exported = exported.then(timer, [timer] { timer->deleteLater(); })
                       .onFailed(timer,
                                 [timer] {
                                     timer->deleteLater();
                                     // Passes the error on to the handler at the end of the chain;
                                     // without it the failure would turn into a success.
                                     throw;
                                 })
                       .onCanceled(timer, [timer] { timer->deleteLater(); });
    }
    return exported.then([backend, outputPath = job.outputPath] { return outputPath; })
        .onFailed([cancelSent](const channels::ChannelError& error) -> QString {
            // Both conditions count: the same code without a request from here stays a
            // ChannelError, and a different error after a request is passed on as itself.
            if (*cancelSent && error.code() == kNativeExportCancelledCode) {
                throw ExportCanceled();
            }
            throw;
        });
}

// The result is called from a timer slot, where an exception must not escape, so ExportCanceled
// becomes true and other exceptions become false.
std::function<bool()> nativeBaseVideoCancelCheck(std::function<void()> throwIfCanceled) {
    return [throwIfCanceled = std::move(throwIfCanceled)] {
        try {
            throwIfCanceled();
        } catch (const ExportCanceled&) {
            return true;
        } catch (...) {
            // Another branch's failure: the run ends with that failure once this job has ended.
        }
        return false;
    };
}

RenderNativeBaseVideo nativeBaseVideoRenderer(channels::ChannelMessenger& messenger) {
    auto backend = std::make_shared<MethodChannelNativePreviewBackend>(messenger);
    // Held by the render too, so a call outlives a renderer dropped while it runs.
    return [backend](const NativeBaseVideoJob& job) { return renderNativeBaseVideo(backend, job); };
}

}  // namespace orvelle
