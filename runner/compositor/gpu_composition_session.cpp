/*
 * Runs one composition session: it owns the GL device, the output texture, the clock, the frame
 * providers and the thread that draws with them. Open builds these in order and starts the render
 * thread last; Dispose stops that thread before it takes the providers apart. The plan, the
 * provider map and the statistics are shared between threads under one mutex, which is let go
 * around slow calls such as provider shutdown. A provider leaves in two steps: it is shut down by
 * the caller, then queued until a thread with the GL context current deletes its textures.
 */
#include "compositor/gpu_composition_session.h"

#include <system_error>
#include <utility>
#include <vector>

#include "channels/texture_registrar.h"
#include "compositor/audio_master_clock.h"
#include "compositor/composition_output_texture.h"
#include "compositor/main_thread_work_queue.h"
#include "compositor/session_clock.h"
#include "compositor/texture_release.h"
#include "compositor/vblank_output.h"
#include "gpu/egl_device.h"
#include "media/audio_device.h"
#include "media/native_log.h"

namespace orvelle::runner {

// Decides whether a provider can be kept across a plan change. The paired lens path counts only
// for a dual fisheye source; for other sources a change in it alone keeps the provider.
bool ProviderStillServes(const PlanSource& before, const PlanSource& after) {
    if (before.filePath != after.filePath || before.sourceKind != after.sourceKind ||
        IsPlaceholder(before) != IsPlaceholder(after)) {
        return false;
    }
    return !IsInsta360DualFisheye(after) || before.pairedLensPath == after.pairedLensPath;
}

// Starts no thread and touches no GPU, since only Open can report a failure. A missing plan
// becomes an empty one, and UpdatePlan refuses null, so plan_ can be read without a null check.
GpuCompositionSession::GpuCompositionSession(const CompositionSessionRequest& request,
                                             channels::TextureRegistrar& textures,
                                             const GpuCompositionSessionOptions& options)
    : id_(request.sessionId),
      textures_(textures),
      queue_(request.queue),
      positionCallback_(request.publishPosition),
      options_(options),
      output_(std::make_shared<CompositionOutputTexture>(request.outputWidth, request.outputHeight)),
      plan_(request.plan ? request.plan : std::make_shared<const CompositionPlanModel>()) {}

GpuCompositionSession::~GpuCompositionSession() {
    // Joins the render thread first, which gives up the context so that this thread can make it
    // current below.
    Dispose();
    providers_.clear();
    providersShown_.reset();
    audioClock_.reset();
    hostClock_.reset();
    if (device_ != nullptr) {
        const gpu::EglCurrentScope current(*device_);
        if (current.result() == 0) {
            // Picks up the providers Dispose has just queued, as no further tick will come to
            // delete their textures.
            ReleaseShutDownProviders();
            DeleteCompositePipeline(pipeline_);
        }
        // With the context current still, the output set's GL objects go now unless a pending
        // release holds the set.
        output_.reset();
    }
}

void GpuCompositionSession::Log(std::string_view line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        CompositionLog(line);
    }
}

bool GpuCompositionSession::Open(PreviewFailure& failure) {
    if (!OpenGpuResources(failure)) {
        return false;
    }
    ChooseClock();
    const std::string renderCard = device_->drmDeviceFile();
    vblank_ = options_.selectVBlank ? options_.selectVBlank(renderCard)
                                    : SelectVBlankOutput(renderCard, [this](std::string_view line) { Log(line); });
    const CompositionPlanPtr current = plan();
    for (const auto& [sourceId, source] : current->sources) {
        createFrameProvider(source);
    }
    try {
        // Started last because its ticks use the device, clock, vblank output and providers
        // without checking that they have been set up.
        renderThread_ = std::thread([this] { RunRenderThread(); });
    } catch (const std::system_error& error) {
        Log("session " + std::to_string(id_) + ": render thread could not start: " + error.what());
        failure.stage = "startRenderThread";
        failure.hresult = 0;
        return false;
    }
    Log("session " + std::to_string(id_) + ": open texture=" + std::to_string(textureId_) +
        " revision=" + std::to_string(current->revision) + " segments=" + std::to_string(current->segments.size()) +
        " sources=" + std::to_string(current->sources.size()));
    return true;
}

bool GpuCompositionSession::OpenGpuResources(PreviewFailure& failure) {
    int32_t result = 0;
    // Robust, so that a lost GPU stops the composition instead of drawing undefined pictures.
    device_ = gpu::EglDevice::Create(result, gpu::EglContextRobustness::resetNotification);
    // Makes the context current for this function only. It is released on every return path, which
    // the render thread depends on: a context can be current on one thread at a time.
    std::optional<gpu::EglCurrentScope> current;
    if (device_ != nullptr) {
        current.emplace(*device_);
        result = current->result();
    }
    if (device_ == nullptr || result != 0) {
        Log("session: EGL display or OpenGL ES context unavailable " + HResultText(result));
        failure.stage = "createDevice";
        failure.hresult = result;
        return false;
    }
    if (!CreateCompositePipeline(pipeline_, failure, [this](std::string_view line) { Log(line); })) {
        return false;
    }
    if (!output_->Initialize(device_, failure)) {
        Log("session: output/present texture creation failed");
        return false;
    }
    textureId_ = options_.registerTexture ? options_.registerTexture(textures_) : textures_.registerTexture();
    if (textureId_ < 0) {
        // Dispose schedules a texture release for any id of zero or more, so a failed registration
        // is brought back to -1.
        textureId_ = -1;
        failure.stage = "registerTexture";
        failure.hresult = 0;
        return false;
    }
    if (!output_->AttachTexture(textures_, textureId_, failure)) {
        Log("session: output/present texture creation failed");
        return false;
    }
    return true;
}

// Prefers the audio clock and falls back to host time when audio does not start. Afterwards clock_
// points at whichever of the two is owned, and a null audioClock_ tells the other methods that
// there is no audio to steer.
void GpuCompositionSession::ChooseClock() {
    auto audio = std::make_unique<AudioMasterClock>(
        plan(), options_.openAudioDevice ? options_.openAudioDevice() : OpenDefaultAudioDevice(),
        [this](std::string_view line) { Log(line); }, options_.hostSeconds);
    if (audio->started()) {
        audioClock_ = std::move(audio);
        clock_ = audioClock_.get();
        return;
    }
    audio->ShutdownAudioClock();
    audio.reset();
    hostClock_ = std::make_unique<HostTimeSessionClock>(options_.hostSeconds);
    clock_ = hostClock_.get();
}

void GpuCompositionSession::createFrameProvider(const PlanSource& source) {
    if (!options_.providers) {
        return;
    }
    // The factory runs without the mutex, as its interface demands. When it returns null the map
    // stays as it was, so an entry already there for this source remains; UpdatePlan relies on
    // that.
    FrameProviderPtr provider = options_.providers->Create(id_, source);
    if (provider == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        providers_[source.sourceId] = std::move(provider);
        ++providersChanges_;
    }
    Log("session " + std::to_string(id_) + ": provider open " + source.sourceId);
}

uint32_t GpuCompositionSession::GraphicsResetStatus() const {
    if (options_.graphicsResetStatus) {
        return options_.graphicsResetStatus();
    }
    return device_ != nullptr ? device_->GraphicsResetStatus() : 0;
}

bool GpuCompositionSession::resetsReported() const {
    return device_ != nullptr && device_->robust();
}

CompositionPlanPtr GpuCompositionSession::plan() {
    const std::lock_guard lock(mutex_);
    return plan_;
}

// Returns an unchanging copy of the provider map that callers can walk without the lock. The copy
// is remade only when the change counter has moved, so every edit of providers_ that readers must
// see has to raise providersChanges_. Three calls with no edit between them share one map.
std::shared_ptr<const std::map<std::string, FrameProviderPtr>> GpuCompositionSession::providers() {
    const std::lock_guard lock(mutex_);
    if (!providersShown_ || providersShownChanges_ != providersChanges_) {
        providersShown_ = std::make_shared<const std::map<std::string, FrameProviderPtr>>(providers_);
        providersShownChanges_ = providersChanges_;
    }
    return providersShown_;
}

// The caller holds mutex_, which guards statistics_.
void GpuCompositionSession::PublishPositionLocked(int64_t timelineUs) {
    MaybePublishPosition(statistics_, options_.hostSeconds(), timelineUs, *clock_, positionCallback_);
}

void GpuCompositionSession::RunRenderThread() {
    const int32_t current = device_->MakeCurrent();
    if (current != 0) {
        Log("session " + std::to_string(id_) + ": render thread has no GL context " + HResultText(current));
    }
    RaiseRenderThreadPriority();
    PacingTimer timer;
    RenderLoopHooks hooks;
    hooks.stopping = [this] {
        const std::lock_guard lock(mutex_);
        return stopping_;
    };
    hooks.composeFrame = [this] {
        // Done at the start of a tick because the GL context is current on this thread, which
        // deleting textures requires.
        ReleaseShutDownProviders();
        if (options_.frameStep) {
            options_.frameStep(*this);
        } else {
            PresentGapPicture();
        }
    };
    hooks.hostSeconds = options_.hostSeconds;
    hooks.sleepFor = SleepForSeconds;
    hooks.waitTimer = [&timer](double seconds) { timer.Wait(seconds); };
    hooks.log = [this](std::string_view line) { Log(line); };
    RunRenderLoop(vblank_, hooks);
    device_->ReleaseCurrent();
}

// The tick used when no frame step is supplied. The picture is drawn and presented until one
// attempt succeeds, while the position is offered for publishing on every tick.
void GpuCompositionSession::PresentGapPicture() {
    // Black once; a failed attempt is tried again on the next tick.
    if (!gapShown_ && DispatchComposite(pipeline_, {}, output_->outputTexture(), output_->width(), output_->height(),
                                        TransitionState())) {
        gapShown_ = output_->PresentOutput();
    }
    const int64_t timelineUs = clock_->positionUs();
    const std::lock_guard lock(mutex_);
    PublishPositionLocked(timelineUs);
}

void GpuCompositionSession::ReleaseShutDownProviders() {
    std::vector<FrameProviderPtr> released;
    {
        const std::lock_guard lock(mutex_);
        // The list is swapped out so that the GL deletions run without holding the mutex.
        released.swap(shutDownProviders_);
    }
    for (const FrameProviderPtr& provider : released) {
        provider->releaseTextures();
    }
}

// Safe to repeat: the first call sets stopping_ and later ones return at once, so the destructor
// may follow an explicit call. It also copes with a session whose Open failed halfway, since the
// thread, audio clock and texture are each checked before use.
void GpuCompositionSession::Dispose() {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    if (renderThread_.joinable()) {
        // Joined without the mutex, because the render loop takes it to read stopping_ and would
        // otherwise never finish. Once joined, no tick can still be using a provider.
        renderThread_.join();
    }
    std::map<std::string, FrameProviderPtr> taken;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(providers_);
        ++providersChanges_;
        // The picture would keep the shut-down providers alive after their session.
        providersShown_.reset();
    }
    for (auto& [sourceId, provider] : taken) {
        provider->shutdown();
    }
    {
        const std::lock_guard lock(mutex_);
        for (auto& [sourceId, provider] : taken) {
            // Kept rather than dropped: their textures can only be deleted with the context
            // current, which the destructor arranges.
            shutDownProviders_.push_back(std::move(provider));
        }
    }
    taken.clear();
    if (audioClock_) {
        audioClock_->ShutdownAudioClock();
    }
    if (textureId_ >= 0) {
        ScheduleTextureRelease();
    }
    {
        const std::lock_guard lock(mutex_);
        Log("session " + std::to_string(id_) + ": presented-duration histogram " +
            FormatDurationHistogram(statistics_.presentedDurationHistogram));
    }
    Log("session " + std::to_string(id_) + ": disposed (texture unregister deferred)");
}

void GpuCompositionSession::ScheduleTextureRelease() {
    // The set (and with it the device) lives until the release has run.
    ScheduleDeferredTextureRelease(
        queue_, [output = output_] { output->DetachTexture(); }, options_.textureReleaseDelay);
}

// Swaps plans while the render thread keeps drawing. New and changed sources get their providers
// first, then the plan is switched, then providers of dropped sources are shut down. Going from
// sources A and B to A with a new file and C replaces A's provider, creates C's, and removes B's
// after the switch.
void GpuCompositionSession::UpdatePlan(CompositionPlanPtr newPlan) {
    if (!newPlan) {
        return;
    }
    // Plans never change once made: holding the old one is enough to read its sources.
    CompositionPlanPtr oldPlan;
    {
        const std::lock_guard lock(mutex_);
        oldPlan = plan_;
    }
    const std::map<std::string, PlanSource>& oldSources = oldPlan->sources;
    for (const auto& [sourceId, source] : newPlan->sources) {
        const auto old = oldSources.find(sourceId);
        if (old != oldSources.end() && ProviderStillServes(old->second, source)) {
            continue;
        }
        FrameProviderPtr replaced;
        {
            const std::lock_guard lock(mutex_);
            if (const auto found = providers_.find(sourceId); found != providers_.end()) {
                // This extra reference keeps the old provider alive after createFrameProvider
                // overwrites its map entry, so it can still be shut down.
                replaced = found->second;
            }
        }
        // The new provider takes the old one's place in one step: a tick in between would find the
        // source without a provider and draw its segment without it (black).
        createFrameProvider(source);
        if (replaced) {
            {
                const std::lock_guard lock(mutex_);
                // The entry still holds the old provider only if the factory gave no new one. It
                // is then removed, leaving the source without a provider instead of with one that
                // is about to be shut down.
                if (const auto found = providers_.find(sourceId);
                    found != providers_.end() && found->second == replaced) {
                    providers_.erase(found);
                    ++providersChanges_;
                }
            }
            // Shut down before it is queued: once in the list, the next tick may call
            // releaseTextures, which is only allowed after shutdown.
            replaced->shutdown();
            const std::lock_guard lock(mutex_);
            shutDownProviders_.push_back(std::move(replaced));
        }
    }
    std::vector<FrameProviderPtr> removed;
    {
        const std::lock_guard lock(mutex_);
        // Only now that every source of the new plan has its provider may a tick draw with it.
        plan_ = newPlan;
        for (auto at = providers_.begin(); at != providers_.end();) {
            if (newPlan->sources.count(at->first) == 0) {
                removed.push_back(std::move(at->second));
                at = providers_.erase(at);
                ++providersChanges_;
            } else {
                ++at;
            }
        }
    }
    for (const FrameProviderPtr& provider : removed) {
        // Called without the mutex, as the provider interface requires. A reader still holding an
        // earlier copy of the map keeps the object itself alive.
        provider->shutdown();
    }
    {
        const std::lock_guard lock(mutex_);
        shutDownProviders_.insert(shutDownProviders_.end(), removed.begin(), removed.end());
    }
    if (audioClock_) {
        audioClock_->SetAudioPlan(newPlan);
    }
    Log("session " + std::to_string(id_) + ": plan updated to revision " + std::to_string(newPlan->revision));
}

void GpuCompositionSession::SetVolume(double volume) {
    if (audioClock_) {
        audioClock_->SetAudioVolume(volume);
    }
}

void GpuCompositionSession::SetViewportOverride(std::optional<ViewportOverride> override) {
    const std::lock_guard lock(mutex_);
    viewportOverride_ = std::move(override);
}

void GpuCompositionSession::Play(std::optional<int64_t> timelineUs, double rate) {
    {
        const std::lock_guard lock(mutex_);
        RestartIntervalClock(statistics_);
    }
    SessionPlay(*clock_, id_, timelineUs, rate);
}

void GpuCompositionSession::Pause() {
    SessionPause(*clock_, id_);
}

void GpuCompositionSession::Seek(int64_t timelineUs) {
    SessionSeek(*clock_, timelineUs);
    // The interval statistics restart only when the clock stands; a seek during playback leaves
    // them running.
    if (!clock_->isPlaying()) {
        const std::lock_guard lock(mutex_);
        RestartIntervalClock(statistics_);
    }
}

bool GpuCompositionSession::FramePublished() {
    return output_ != nullptr && output_->framePublished();
}

std::optional<FrameDumpPicture> GpuCompositionSession::RequestFrameDump() {
    if (output_ == nullptr) {
        return std::nullopt;
    }
    // The namespace is needed because this method hides the free function of the same name. The
    // call blocks for up to that function's default of one second.
    return runner::RequestFrameDump(frameDump_, output_->width(), output_->height());
}

channels::EncodableMap GpuCompositionSession::DebugStats() {
    // The mutex is handed over unlocked, and the audio clock is null when the session runs on host
    // time.
    return BuildDebugStats(mutex_, statistics_, id_, textureId_, *clock_, audioClock_.get());
}

GpuCompositionSessionFactory::GpuCompositionSessionFactory(channels::TextureRegistrar& textures,
                                                           GpuCompositionSessionOptions options)
    : textures_(textures), options_(std::move(options)) {}

std::unique_ptr<CompositionSession> GpuCompositionSessionFactory::Create(const CompositionSessionRequest& request,
                                                                         PreviewFailure& failure) {
    auto session = std::make_unique<GpuCompositionSession>(request, textures_, options_);
    // The session is handed out only when fully open; otherwise the caller gets null, with the
    // reason in `failure`.
    if (!session->Open(failure)) {
        // Destroying it disposes it, so a failed session still writes its two closing lines.
        return nullptr;
    }
    return session;
}

}  // namespace orvelle::runner
