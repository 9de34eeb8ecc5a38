#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "compositor/composite_pipeline.h"
#include "compositor/composition_session.h"
#include "compositor/frame_dump.h"
#include "compositor/frame_provider.h"
#include "compositor/host_seconds.h"
#include "compositor/render_loop.h"
#include "compositor/render_statistics.h"

// The composition session on the GPU: an EGL device with the composite pipeline, the output
// texture shown through the texture registrar, the clock (audio device or host), one frame
// provider per plan source and the render thread. Made on the UI thread; afterwards its context is
// current on the render thread only.

namespace orvelle::channels {
class TextureRegistrar;
}

namespace orvelle::runner {

class AudioDevice;
class AudioMasterClock;
class CompositionOutputTexture;
class GpuCompositionSession;
class HostTimeSessionClock;

namespace gpu {
class EglDevice;
}

// What the sessions of a factory are made with besides the request. Tests replace the parts they
// need to steer; the program keeps the defaults.
struct GpuCompositionSessionOptions {
    // Empty: plan sources get no provider.
    std::shared_ptr<FrameProviderFactory> providers;
    // The step run once per tick on the render thread, the context current. Empty: the gap
    // picture (black), presented once, and the position published.
    std::function<void(GpuCompositionSession&)> frameStep;
    // Empty: the system's default output.
    std::function<std::unique_ptr<AudioDevice>()> openAudioDevice;
    // Empty: SelectVBlankOutput on the device's card.
    std::function<std::unique_ptr<VBlankSource>(const std::string& renderDeviceFile)> selectVBlank;
    // Empty: the registrar's registerTexture. A negative id is a refusal.
    std::function<int64_t(channels::TextureRegistrar&)> registerTexture;
    // How long a disposed session's texture stays registered.
    std::chrono::milliseconds textureReleaseDelay{500};
    HostSecondsSource hostSeconds = HostSeconds;
    // Empty: the reset status of the session's robust context. The software rasteriser never
    // loses its context, so tests stand in for a GPU reset here.
    std::function<uint32_t()> graphicsResetStatus;
    // Empty: CompositionLog.
    std::function<void(std::string_view)> log;
};

class GpuCompositionSession final : public CompositionSession {
public:
    GpuCompositionSession(const CompositionSessionRequest& request, channels::TextureRegistrar& textures,
                          const GpuCompositionSessionOptions& options);
    // Dispose, then the members; GL objects are deleted with the context current here.
    ~GpuCompositionSession() override;

    GpuCompositionSession(const GpuCompositionSession&) = delete;
    GpuCompositionSession& operator=(const GpuCompositionSession&) = delete;

    // Builds the resources in order and starts the render thread; on failure `failure` names the
    // step. UI thread, once.
    bool Open(PreviewFailure& failure);

    void Dispose() override;
    void UpdatePlan(CompositionPlanPtr plan) override;
    void SetVolume(double volume) override;
    void SetViewportOverride(std::optional<ViewportOverride> override) override;
    void Play(std::optional<int64_t> timelineUs, double rate) override;
    void Pause() override;
    void Seek(int64_t timelineUs) override;
    channels::EncodableMap DebugStats() override;
    int64_t TextureId() const override { return textureId_; }
    bool FramePublished() override;
    std::optional<FrameDumpPicture> RequestFrameDump() override;

    // For the frame step, on the render thread.
    int32_t id() const { return id_; }
    std::mutex& mutex() { return mutex_; }
    // Session mutex held.
    RenderStatistics& statisticsLocked() { return statistics_; }
    const std::optional<ViewportOverride>& viewportOverrideLocked() const { return viewportOverride_; }
    // Each takes the session mutex for the copy.
    CompositionPlanPtr plan();
    // The providers by source id as they stand: one shared picture of the map, made again only
    // after the map changed, so that a tick (sixty a second, paused too) copies no map of a
    // thousand sources. The picture never changes; the same object means the same map.
    std::shared_ptr<const std::map<std::string, FrameProviderPtr>> providers();
    SessionClock& clock() { return *clock_; }
    // The audio device's clock, or null when the session runs on the host clock.
    AudioMasterClock* audioClock() { return audioClock_.get(); }
    CompositionOutputTexture& output() { return *output_; }
    FrameDumpState& frameDump() { return frameDump_; }
    const CompositeResources& pipeline() const { return pipeline_; }
    // GL_NO_ERROR (0) while the GPU serves the session's context, a reset code once it was lost;
    // render thread.
    uint32_t GraphicsResetStatus() const;
    // The context was made with reset notification, so a lost GPU shows in GraphicsResetStatus.
    bool resetsReported() const;
    HostSecondsSource hostSeconds() const { return options_.hostSeconds; }
    // MaybePublishPosition at the current host time; session mutex held.
    void PublishPositionLocked(int64_t timelineUs);
    void Log(std::string_view line) const;

private:
    bool OpenGpuResources(PreviewFailure& failure);
    void ChooseClock();
    // Builds the source's provider with the factory and puts it into the map, replacing the one of
    // the same id (whose shutdown is the caller's).
    void createFrameProvider(const PlanSource& source);
    void RunRenderThread();
    void PresentGapPicture();
    // Render thread (or the destructor), context current: the GL objects of shut-down providers.
    void ReleaseShutDownProviders();
    void ScheduleTextureRelease();

    const int32_t id_;
    channels::TextureRegistrar& textures_;
    const std::shared_ptr<MainThreadWorkQueue> queue_;
    const PositionCallback positionCallback_;
    const GpuCompositionSessionOptions options_;

    std::shared_ptr<gpu::EglDevice> device_;
    CompositeResources pipeline_;
    std::shared_ptr<CompositionOutputTexture> output_;
    int64_t textureId_ = -1;
    std::unique_ptr<AudioMasterClock> audioClock_;
    std::unique_ptr<HostTimeSessionClock> hostClock_;
    SessionClock* clock_ = nullptr;
    // Written before the render thread starts; afterwards the render thread's.
    std::unique_ptr<VBlankSource> vblank_;
    std::thread renderThread_;
    // Render thread only.
    bool gapShown_ = false;
    // Its own lock; taken before the output texture set's.
    FrameDumpState frameDump_;

    std::mutex mutex_;  // guards everything below
    CompositionPlanPtr plan_;
    std::map<std::string, FrameProviderPtr> providers_;
    // The picture providers() hands out, and the change count of providers_ it shows: every
    // change of providers_ counts one up.
    std::shared_ptr<const std::map<std::string, FrameProviderPtr>> providersShown_;
    uint64_t providersChanges_ = 0;
    uint64_t providersShownChanges_ = 0;
    // Shut down on the UI thread; their textures wait for the render thread.
    std::vector<FrameProviderPtr> shutDownProviders_;
    std::optional<ViewportOverride> viewportOverride_;
    bool stopping_ = false;
    RenderStatistics statistics_;
};

// Sessions on the GPU, shown through `textures`, which must outlive every session and pending
// texture release.
class GpuCompositionSessionFactory final : public CompositionSessionFactory {
public:
    explicit GpuCompositionSessionFactory(channels::TextureRegistrar& textures,
                                          GpuCompositionSessionOptions options = {});

    std::unique_ptr<CompositionSession> Create(const CompositionSessionRequest& request,
                                               PreviewFailure& failure) override;

private:
    channels::TextureRegistrar& textures_;
    GpuCompositionSessionOptions options_;
};

// Whether the provider made for `before` still serves `after`: the same file and kind, the same
// placeholder state (a file that came back is decoded, one that went away is not), and for a dual
// lens source the same back-lens file.
bool ProviderStillServes(const PlanSource& before, const PlanSource& after);

}  // namespace orvelle::runner
