#include "export/model/native_base_video_renderer.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

#include "insta360/model/reframe_export.h"
#include "native_preview/model/method_channel_native_preview_backend.h"

namespace orvelle {

namespace {

bool pairedLensFileExists(const MediaAsset& asset) {
    return asset.insta360 && asset.insta360->pairedLensPath && !asset.insta360->pairedLensPath->empty() &&
           QFileInfo(QString::fromStdString(*asset.insta360->pairedLensPath)).isFile();
}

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
    const int64_t fps = std::clamp<int64_t>(job.fps, 0, std::numeric_limits<int>::max());
    request.viewportSamples = buildExportViewportSamples(job.clip, static_cast<int>(fps));
    request.calibration = job.calibration;
    return request;
}

QFuture<QString> renderNativeBaseVideo(MethodChannelNativePreviewBackend& backend, const NativeBaseVideoJob& job) {
    NativeSphericalExportRequest request;
    try {
        request = nativeBaseVideoRequest(job);
    } catch (...) {
        return QtFuture::makeExceptionalFuture<QString>(std::current_exception());
    }
    auto onProgress = job.onProgress;
    return backend
        .exportBaseVideo(request,
                         [onProgress](double progress) {
                             if (onProgress) {
                                 onProgress(std::clamp(progress, 0.0, 1.0));
                             }
                         })
        .then([outputPath = job.outputPath] { return outputPath; });
}

RenderNativeBaseVideo nativeBaseVideoRenderer(channels::ChannelMessenger& messenger) {
    auto backend = std::make_shared<MethodChannelNativePreviewBackend>(messenger);
    return [backend](const NativeBaseVideoJob& job) {
        // Held by the continuation too, so a call outlives a renderer dropped while it runs.
        return renderNativeBaseVideo(*backend, job).then([backend](QString outputPath) { return outputPath; });
    };
}

}  // namespace orvelle
