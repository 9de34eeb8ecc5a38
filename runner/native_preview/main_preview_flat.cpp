// "openFlatVideo": the main preview turned into a flat session, letterboxed into a texture of the
// size the application asks for. Play, pause, seek and dispose are the session's own, with their
// flat branches.
#include <memory>
#include <mutex>
#include <utility>

#include "channels/texture_registrar.h"
#include "compositor/preview_failure.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/media_open_problem_text.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

void MainPreviewSession::OpenFlatPreview(NativePreviewBridge& bridge, const FlatOpenArguments& arguments,
                                         PendingResult result) {
    SupersedePendingOpen();
    PausePreview(false);
    {
        const std::lock_guard render(renderLock_);
        DropReadersAndFrames();
    }
    // A flat open always starts a new texture: its size and presentation are the caller's, and a
    // device lost under the old one goes with it.
    if (mainTexture_ && mainTextureId_ >= 0) {
        bridge.RetireTexture(mainTextureId_, mainTexture_);
    }
    mainTextureId_ = -1;
    mainTexture_ =
        std::make_shared<PreviewTexture>(options_.adapter, arguments.width, arguments.height, arguments.useGpuSurface);
    mainTexture_->DrawHeldViewsOnCpu();
    deviceLossReported_.store(false);
    mainTexture_->ReleaseInputResources();
    if (!mainTexture_->EnsureDevice()) {
        mainTexture_.reset();
        result->error("gpu_unavailable", "Native flat preview device unavailable.");
        return;
    }
    auto opening = std::make_shared<OpeningReaders>();
    opening->front = MakeReader(mainTexture_->Device());
    const bool useGpuSurface = arguments.useGpuSurface;
    OpenAwayFromUiThread(
        bridge, std::move(result),
        [opening, path = arguments.sourcePath, open = ReaderOpener()] {
            opening->frontOpened = open(*opening->front, path, 0);
        },
        [opening, useGpuSurface](MainPreviewSession& session, NativePreviewBridge& uiBridge,
                                 channels::MethodResult& answer) {
            session.FinishFlatOpen(uiBridge, *opening, useGpuSurface, answer);
        });
}

void MainPreviewSession::FinishFlatOpen(NativePreviewBridge& bridge, OpeningReaders& opening, bool useGpuSurface,
                                        channels::MethodResult& result) {
    std::unique_ptr<LensReader> reader = std::move(opening.front);
    // A view change asked for while the reader opened must not draw on the texture changed below.
    viewRenders_.Cancel();
    if (!opening.frontOpened) {
        mainTexture_.reset();
        const MediaOpenError error = FlatPreviewOpenError(reader->openProblem());
        result.error(error.code, error.message, reader->FailureDetails());
        return;
    }
    if (!reader->usesGpu()) {
        mainTexture_.reset();
        result.error("gpu_decoder_unavailable", "Linux native preview requires GPU-backed video decode.",
                     reader->FailureDetails());
        return;
    }
    channels::TextureRegistrar* registrar = bridge.textures();
    const int64_t textureId = registrar != nullptr ? mainTexture_->RegisterWith(*registrar) : -1;
    if (textureId < 0) {
        mainTexture_.reset();
        result.error("gpu_unavailable", "Native flat preview texture unavailable.",
                     PreviewFailure{"registerTexture", 0}.ToDetails("native"));
        return;
    }
    mainTextureId_ = textureId;
    // A "play" that came while the reader opened found nothing to play: the open ends paused.
    PausePreview(false);
    {
        const std::lock_guard render(renderLock_);
        EndReadAheads();
        frontReader_.reset();
        backReader_.reset();
        flatReader_ = std::move(reader);
        ClearReaderFlags();
        hasFlatGpu_ = false;
        lastFlatRenderOk_ = false;
        flatMode_ = true;
        equirectMode_ = false;
        goproMaxMode_ = false;
    }
    {
        const std::lock_guard state(stateLock_);
        playheadMs_ = 0.0;
        assetId_.clear();
        sourceInMs_ = 0.0;
        sourceOutMs_ = 0.0;
    }
    SeekPreview();
    result.success(
        channels::EncodableMap{{"textureId", mainTextureId_},
                               {"backend", useGpuSurface ? "nativeGpuFlatSurface" : "nativeGpuFlatReadback"},
                               {"sourceTimeMs", 0.0}});
}

}  // namespace orvelle::runner
