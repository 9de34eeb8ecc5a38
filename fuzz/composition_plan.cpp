// The plan text the compositor receives on "open" and "updatePlan": any bytes give a plan or
// nothing, never a crash or a hang, and a plan keeps the orders and ranges its readers rely on.
#include <algorithm>
#include <cmath>
#include <string>

#include "compositor/composition_plan_reader.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::bytesOf(data, size));
    const runner::CompositionPlanPtr plan =
        runner::ParseCompositionPlan(channels::EncodableMap{{"planJson", text}});
    if (!plan) {
        return 0;
    }
    for (const runner::PlanSegment& segment : plan->segments) {
        const auto& layers = segment.videoLayers;
        if (!std::is_sorted(layers.begin(), layers.end(),
                            [](const auto& a, const auto& b) { return a.zIndex < b.zIndex; })) {
            fuzz::propertyFailed("layers out of zIndex order", text, "");
        }
        for (const runner::PlanVideoLayer& layer : layers) {
            if (layer.lastFrameUs < 0) {
                fuzz::propertyFailed("negative last frame", text, std::to_string(layer.lastFrameUs));
            }
            if (layer.flatViewport && layer.flatViewport->keyframes.empty()) {
                fuzz::propertyFailed("flat viewport without keyframes", text, "");
            }
        }
    }
    for (const runner::PlanTransition& transition : plan->transitions) {
        for (const int64_t at : {transition.startUs, transition.endUs, int64_t{0}}) {
            const double progress = runner::ProgressAt(transition, at);
            if (!(progress >= 0.0 && progress <= 1.0)) {
                fuzz::propertyFailed("progress outside 0..1", text, std::to_string(progress));
            }
        }
    }
    return 0;
}
