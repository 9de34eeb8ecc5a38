#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compositor/composite_pipeline.h"
#include "compositor/source_look_ahead.h"

// The session's frame step, run once per tick on the render thread with the context current: from
// the clock's position it finds the segment on screen, primes and fetches each layer's frame,
// works out the transition and composites at most two layers in one dispatch, then presents. It
// pauses at the plan's end, stops for good when the GPU context is lost, holds the previous
// picture while a decoder is not ready, draws black once in a gap and skips the composite when
// nothing the picture depends on changed.

namespace orvelle::runner {

class GpuCompositionSession;

// One presented picture, for a frame observer.
struct PresentedFrame {
    struct Layer {
        // The source time asked for and the time of the frame drawn.
        int64_t sourceUs = 0;
        int64_t ptsUs = 0;
        int64_t frameDurationUs = 0;
    };
    int64_t timelineUs = 0;
    // HostSeconds when this tick and the one before it started (-1: none before).
    double tickStartSeconds = 0.0;
    double previousTickStartSeconds = -1.0;
    std::vector<Layer> layers;
    // Seconds spent this tick moving decoded pictures to the GPU, dispatching the composite, and
    // presenting (which reads the picture back).
    double pumpSeconds = 0.0;
    double dispatchSeconds = 0.0;
    double presentSeconds = 0.0;
    // Seconds spent on a later tick's start publishing this picture, whose read-back presenting
    // only began (waiting for the GPU when it had not finished).
    double collectSeconds = 0.0;
};

struct ComposeFrameHooks {
    // Called after each present; empty in the program (a bench measures with it).
    std::function<void(const PresentedFrame&)> observePresented;
    // Serves frame-dump requests once the tick's picture is settled; empty: there are none.
    std::function<void(GpuCompositionSession&)> serviceFrameDump;
};

// What the frame step keeps between ticks; render thread only.
struct ComposeFrameState {
    // The key of the picture in the output texture, or "gap".
    std::string lastCompositeKey;
    double lastHoldLogSeconds = 0.0;
    double lastTickStartSeconds = -1.0;
    // A present failed on the last tick that composited: logged once per run of failures.
    bool presentFailing = false;
    // Records the picture being read back once it reaches the engine on a later tick: its
    // statistics, its position and what the hooks observe, at the time it arrived and with the
    // seconds its collect took. Empty when nothing is pending.
    std::function<void(GpuCompositionSession&, double presentedAt, double collectSeconds)> recordPending;
    SourceRetirement retirement;
    ComposeFrameHooks hooks;
};

// One tick.
void ComposeFrame(GpuCompositionSession& session, ComposeFrameState& state);

// The black picture of a gap, drawn once until something else is shown.
void ComposeGapFrame(GpuCompositionSession& session, ComposeFrameState& state);

// The frame step for GpuCompositionSessionOptions::frameStep, with state of its own.
std::function<void(GpuCompositionSession&)> MakeComposeFrameStep(ComposeFrameHooks hooks = {});

}  // namespace orvelle::runner
