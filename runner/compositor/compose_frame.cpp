/*
 * Turns the playhead position into one composited picture per tick and carries a present's
 * unfinished read-back over to the next tick. ComposeFrame checks for context loss, collects the
 * read-back begun earlier, reads the clock, pumps the providers, gathers the draw list and
 * dispatches it only when its key differs from the last one. ComposeFrameState links the ticks:
 * lastCompositeKey names the picture last accepted for the output texture, and recordPending holds
 * the bookkeeping of one still being read back. Statistics, the viewport override and the
 * published position are shared with other threads, so they are touched under the session mutex,
 * in short scopes.
 */
#include "compositor/compose_frame.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "compositor/compose_frame_rules.h"
#include "compositor/composition_output_texture.h"
#include "compositor/flat_provider_rules.h"
#include "compositor/gpu_composition_session.h"
#include "compositor/audio_master_clock.h"
#include "compositor/spherical_frame_provider.h"
#include "compositor/spherical_viewport.h"
#include "gpu/gpu_result.h"
#include "media/saturating_numbers.h"

namespace orvelle::runner {

namespace {

// In microseconds: 1.3 seconds, the window given to prime() for a layer that is on screen at this
// tick.
constexpr int64_t kDrawnLayerPrimeWindowUs = 1'300'000;
// One timestamp serves all layers, so two layers held on the same tick give one line, for the
// first of them.
constexpr double kHoldLogSpacingSeconds = 0.4;

std::string SessionPrefix(const GpuCompositionSession& session) {
    return "session " + std::to_string(session.id()) + ": ";
}

void PublishUnderSessionMutex(GpuCompositionSession& session, int64_t t) {
    const std::lock_guard lock(session.mutex());
    session.PublishPositionLocked(t);
}

// Runs on the paths where the output holds a settled picture. The test is needed because calling
// an empty std::function throws.
void ServiceDump(GpuCompositionSession& session, const ComposeFrameState& state) {
    if (state.hooks.serviceFrameDump) {
        state.hooks.serviceFrameDump(session);
    }
}

// The loss is latched in deviceRemoved: once set, each later tick stops here even if the reset
// status reads GL_NO_ERROR again. The latch also keeps the message to one line.
bool DeviceLost(GpuCompositionSession& session) {
    const uint32_t status = session.GraphicsResetStatus();
    const std::lock_guard lock(session.mutex());
    RenderStatistics& statistics = session.statisticsLocked();
    if (status == GL_NO_ERROR && !statistics.deviceRemoved) {
        return false;
    }
    if (!statistics.deviceRemoved) {
        statistics.deviceRemoved = true;
        session.Log(SessionPrefix(session) + "OpenGL ES context lost/reset " + HResultText(gpu::GlErrorResult(status)) +
                    "; compositing stopped");
    }
    return true;
}

void LogHold(GpuCompositionSession& session, ComposeFrameState& state, const PlanVideoLayer& layer,
             FrameProvider& provider, int64_t sourceUs) {
    const double now = session.hostSeconds()();
    {
        // The time is tested and stored under the lock, but the line is built after it is
        // released, so provider.debugString() is not called with the session mutex held.
        const std::lock_guard lock(session.mutex());
        if (now - state.lastHoldLogSeconds <= kHoldLogSpacingSeconds) {
            return;
        }
        state.lastHoldLogSeconds = now;
    }
    session.Log(SessionPrefix(session) + "HOLD layer=" + layer.layerId + " requested=" + std::to_string(sourceUs) +
                "us provider[" + provider.debugString() + "]");
}

// An override wins over the plan's keyframes, but only for layers of the source it names. It is
// copied out under the lock and used afterwards. The plan's viewport is evaluated in milliseconds,
// so a source time of 1,500,000 us is looked up at 1500.0.
PlanViewport ViewportForLayer(GpuCompositionSession& session, const PlanVideoLayer& layer, int64_t sourceUs) {
    std::optional<ViewportOverride> override;
    {
        const std::lock_guard lock(session.mutex());
        override = session.viewportOverrideLocked();
    }
    if (override && override->sourceId == layer.sourceId) {
        return SanitizedViewport(override->viewport);
    }
    if (layer.sphericalViewport) {
        return sphericalViewportAt(*layer.sphericalViewport, static_cast<double>(sourceUs) / 1000.0);
    }
    return PlanViewport{};
}

// Hands the output to the engine. A picture that did not reach it is not counted as shown, so the
// next tick composites and presents it again instead of keeping the previous one for good.
void NotePresent(GpuCompositionSession& session, ComposeFrameState& state, bool presented) {
    if (!presented && !state.presentFailing) {
        session.Log(SessionPrefix(session) + "present failed; retrying next tick");
    }
    state.presentFailing = !presented;
}

bool Present(GpuCompositionSession& session, ComposeFrameState& state) {
    const bool presented = session.output().PresentOutput();
    NotePresent(session, state, presented);
    return presented;
}

// The picture a tick before began to read back, published and recorded as shown. One that did
// not reach the engine is not counted and is composited again on this tick.
void CollectPresented(GpuCompositionSession& session, ComposeFrameState& state) {
    CompositionOutputTexture& output = session.output();
    if (!output.presentPending()) {
        return;
    }
    const double started = session.hostSeconds()();
    const bool presented = output.CollectPresent();
    NotePresent(session, state, presented);
    // Emptied before the result is examined, so a record runs at most once and that of a failed
    // present is dropped with its picture.
    const auto record = std::exchange(state.recordPending, {});
    if (!presented) {
        // The position goes on as a failed direct present's does.
        state.lastCompositeKey.clear();
        PublishUnderSessionMutex(session, session.clock().positionUs());
        return;
    }
    if (record) {
        const double collected = session.hostSeconds()();
        record(session, collected, collected - started);
    }
}

}  // namespace

// The key becomes "gap" only after both the dispatch and the present succeeded, so a failure of
// either is tried again on the next tick. PresentOutput gives its result at once, hence no record
// is left pending here.
void ComposeGapFrame(GpuCompositionSession& session, ComposeFrameState& state) {
    if (state.lastCompositeKey == "gap") {
        ServiceDump(session, state);
        return;
    }
    CompositionOutputTexture& output = session.output();
    if (!DispatchComposite(session.pipeline(), {}, output.outputTexture(), output.width(), output.height(),
                           TransitionState())) {
        return;
    }
    if (!Present(session, state)) {
        return;
    }
    state.lastCompositeKey = "gap";
    ServiceDump(session, state);
}

void ComposeFrame(GpuCompositionSession& session, ComposeFrameState& state) {
    const HostSecondsSource& hostSeconds = session.hostSeconds();
    const double tickStart = hostSeconds();
    // Exchanged before any early return, so the interval is measured between consecutive ticks,
    // including those that draw nothing.
    const double previousTickStart = std::exchange(state.lastTickStartSeconds, tickStart);
    const CompositionPlanPtr plan = session.plan();
    if (DeviceLost(session)) {
        return;
    }
    // Must come before the key comparison below: a failed collect clears lastCompositeKey, which
    // makes this tick composite again even when nothing else changed.
    CollectPresented(session, state);
    SessionClock& clock = session.clock();
    int64_t t = clock.positionUs();
    if (t >= plan->timelineEndUs && clock.isPlaying()) {
        clock.pause();
        // Lands on the last microsecond inside the plan, since the end itself is exclusive: an end
        // of 10,000,000 gives 9,999,999. The max keeps a plan of zero length from seeking before
        // its start, and t is read again because the seek moved it.
        clock.seek(std::max(plan->timelineStartUs, SaturatedSub(plan->timelineEndUs, 1)));
        t = clock.positionUs();
        session.Log(SessionPrefix(session) + "reached plan end, pausing");
    }
    // This pointer keeps the provider map alive for the whole tick, as the reference below and the
    // retirement step both use it.
    const std::shared_ptr<const ProviderMap> shownProviders = session.providers();
    const ProviderMap& providers = *shownProviders;
    const double pumpStart = hostSeconds();
    // Pumping comes before the layers ask for frames, so pictures decoded since the last tick can
    // be used on this one.
    for (const auto& [sourceId, provider] : providers) {
        provider->setPlaying(clock.isPlaying());
        provider->pump();
    }
    const double pumped = hostSeconds();

    bool recentBoundary = false;
    {
        const std::lock_guard lock(session.mutex());
        const double lastBoundary = session.statisticsLocked().lastBoundarySeconds;
        // A negative time means no boundary has been recorded. With one at 100.0 s, a pump ending
        // at 101.2 s counts as recent and one at 101.5 s does not.
        recentBoundary = lastBoundary >= 0.0 && pumped - lastBoundary < 1.5;
    }
    // A session may have no audio clock. Both calls use the same eight-second horizon, and the
    // saturating sum keeps it valid near the largest int64.
    if (AudioMasterClock* audio = session.audioClock()) {
        audio->PrimeUpcomingLayers(t, SaturatedAdd(t, 8'000'000), recentBoundary);
        audio->ManageIdleProviders(8'000'000);
    }
    PrimeLookAhead(*plan, t, recentBoundary, providers);
    RetireIdleSources(state.retirement, *plan, t, clock.isPlaying(), hostSeconds(), shownProviders);

    const PlanSegment* segment = SegmentAt(*plan, t);
    if (segment == nullptr) {
        ComposeGapFrame(session, state);
        PublishUnderSessionMutex(session, t);
        return;
    }
    std::vector<DrawLayer> layers;
    std::vector<std::string> activeLayerIds;
    PresentedFrame presented;
    bool held = false;
    for (const PlanVideoLayer& layer : segment->videoLayers) {
        const auto found = providers.find(layer.sourceId);
        // A layer without a provider is left out and does not count as held, so it cannot freeze
        // the picture.
        if (found == providers.end() || !found->second) {
            continue;
        }
        FrameProvider& provider = *found->second;
        const int64_t sourceUs = LayerSourceTimeUs(layer, t);
        provider.prime(sourceUs, kDrawnLayerPrimeWindowUs, true);
        // The view and the drawing width are set before frameFor, so that the frame fetched below
        // can follow this tick's crop and viewport.
        if (auto* spherical = dynamic_cast<SphericalFrameProvider*>(&provider)) {
            spherical->setViewport(ViewportForLayer(session, layer, sourceUs));
            spherical->setPictureWidth(SphericalPictureWidth(session.output().width(), session.output().height(),
                                                             LayerCropAt(layer, sourceUs)));
        }
        const std::optional<ProviderFrame> frame = provider.frameFor(sourceUs);
        if (!frame) {
            // A missing file is shown as missing (the background), not as the previous picture.
            if (dynamic_cast<PlaceholderProvider*>(&provider) == nullptr && !provider.unreadable()) {
                held = true;
                LogHold(session, state, layer, provider, sourceUs);
            }
            continue;
        }
        // A source absent from the plan's table is taken as unrotated and 30 frames per second.
        const auto source = plan->sources.find(layer.sourceId);
        DrawLayer draw;
        draw.frame = *frame;
        draw.quarterTurns =
            LayerQuarterTurns(source != plan->sources.end() ? source->second.containerRotation : 0, layer.userRotation);
        draw.crop = LayerCropAt(layer, sourceUs);
        draw.opacity = LayerOpacityAt(layer, t);
        // The three lists grow together, so index i means the same layer in each. TransitionAt and
        // CompositeKey rely on this to match ids to draws.
        layers.push_back(draw);
        activeLayerIds.push_back(layer.layerId);
        presented.layers.push_back(PresentedFrame::Layer{
            sourceUs, frame->ptsUs, FrameDurationUs(source != plan->sources.end() ? source->second.frameRate : 30.0)});
    }
    // Holds only when no layer at all has a frame. If one of two layers is late, the other is
    // composited alone; if all files are missing, held stays false and the empty list draws the
    // background.
    if (held && layers.empty()) {
        {
            const std::lock_guard lock(session.mutex());
            session.statisticsLocked().heldFrameTicks += 1;
            session.PublishPositionLocked(t);
        }
        // The output still holds the picture on screen: a dump waits for no decoder.
        ServiceDump(session, state);
        return;
    }
    // Has to precede the key, because a push writes its offsets into the layers and the key
    // includes them.
    const TransitionState transition = TransitionAt(*plan, t, activeLayerIds, layers);
    std::string key = CompositeKey(layers, activeLayerIds, transition);
    // The same picture needs no dispatch, yet the position is still published so that it keeps
    // advancing through a still image.
    if (key == state.lastCompositeKey) {
        ServiceDump(session, state);
        PublishUnderSessionMutex(session, t);
        return;
    }
    CompositionOutputTexture& output = session.output();
    const double dispatchStart = hostSeconds();
    if (!DispatchComposite(session.pipeline(), layers, output.outputTexture(), output.width(), output.height(),
                           transition)) {
        session.Log(SessionPrefix(session) + "composite failed");
        return;
    }
    const double dispatched = hostSeconds();
    // The present is only begun here: the picture is read back, published and counted as shown at
    // the next tick's start, once the GPU has finished, so this thread never waits for the
    // rasteriser.
    // Whether a begun read-back reached the engine is known when it is collected; a run of
    // failures is logged once however the reads begin.
    const bool begun = output.BeginPresent();
    const bool pending = begun && output.presentPending();
    if (!pending) {
        NotePresent(session, state, begun);
    }
    // The new key is not stored, so it still differs from the old one and the next tick composites
    // this picture again.
    if (!begun) {
        PublishUnderSessionMutex(session, t);
        return;
    }
    const double begunAt = hostSeconds();
    // Stored while the read-back may still be running, which spares the next tick a second
    // composite of the same picture; CollectPresented clears it if the read-back fails.
    state.lastCompositeKey = std::move(key);
    ServiceDump(session, state);
    presented.timelineUs = t;
    presented.tickStartSeconds = tickStart;
    presented.previousTickStartSeconds = previousTickStart;
    presented.pumpSeconds = pumped - pumpStart;
    presented.dispatchSeconds = dispatched - dispatchStart;
    presented.presentSeconds = begunAt - dispatched;
    // The closure may run on a later tick, after the session has changed its plan. It therefore
    // owns a copy of the plan pointer, which keeps the raw segment pointer valid, and it keeps the
    // t and play state of the tick that drew the picture.
    auto record = [plan, segment, activeLayerIds = std::move(activeLayerIds), playing = clock.isPlaying(), t,
                   presented = std::move(presented), observe = state.hooks.observePresented](
                      GpuCompositionSession& shown, double presentedAt, double collectSeconds) mutable {
        {
            const std::lock_guard lock(shown.mutex());
            RecordPresentedFrame(shown.statisticsLocked(), presentedAt, playing, shown.id(), t, *segment,
                                 activeLayerIds, [&shown](std::string_view line) { shown.Log(line); });
            shown.PublishPositionLocked(t);
        }
        // Called after the lock is released, so a slow observer does not hold up threads waiting
        // for the session mutex.
        if (observe) {
            presented.collectSeconds = collectSeconds;
            observe(presented);
        }
    };
    if (pending) {
        state.recordPending = std::move(record);
    } else {
        // Begun with nothing pending means the picture is already delivered, so it is recorded now
        // with a collect time of zero.
        record(session, begunAt, 0.0);
    }
}

std::function<void(GpuCompositionSession&)> MakeComposeFrameStep(ComposeFrameHooks hooks) {
    // Shared because std::function may be copied: copies of one step continue the same state,
    // while each call here starts a fresh one.
    auto state = std::make_shared<ComposeFrameState>();
    state->hooks = std::move(hooks);
    return [state](GpuCompositionSession& session) { ComposeFrame(session, *state); };
}

}  // namespace orvelle::runner
