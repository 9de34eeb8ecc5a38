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
                                         channels::MethodResult& result) {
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
    deviceLossReported_.store(false);
    mainTexture_->ReleaseInputResources();
    if (!mainTexture_->EnsureDevice()) {
        mainTexture_.reset();
        result.error("gpu_unavailable", "Native flat preview device unavailable.");
        return;
    }
    std::unique_ptr<LensReader> reader = MakeReader(mainTexture_->Device());
    if (!reader->Open(arguments.sourcePath, 0)) {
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
    {
        const std::lock_guard render(renderLock_);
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
                               {"backend", arguments.useGpuSurface ? "nativeGpuFlatSurface" : "nativeGpuFlatReadback"},
                               {"sourceTimeMs", 0.0}});
}

}  // namespace orvelle::runner
