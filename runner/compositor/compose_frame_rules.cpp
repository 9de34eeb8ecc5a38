/*
 * Works out what a composite draws from plan data and a time, without GPU calls or anything
 * remembered between calls. LayerCropAt chooses between keyframes and the fixed rectangle and
 * replaces crops that are not finite. TransitionAt needs the finished draw list, because it finds
 * layers by their position in it and writes push offsets back. CompositeKey comes last, so that
 * those offsets are part of the text.
 */
#include "compositor/compose_frame_rules.h"

#include "compositor/keyframe_blend.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>

namespace orvelle::runner {

namespace {

// Blends each component separately. With e = 0.25, x going from 0 to 0.5 gives 0.125 and w going
// from 1 to 0.5 gives 0.875.
PlanRect CropBetween(const PlanRect& a, const PlanRect& b, double e) {
    return PlanRect{a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.w + (b.w - a.w) * e, a.h + (b.h - a.h) * e};
}

bool CropIsFinite(const PlanRect& crop) {
    return std::isfinite(crop.x) && std::isfinite(crop.y) && std::isfinite(crop.w) && std::isfinite(crop.h);
}

// Gives -1 for a layer that is not in the draw list, as happens when it had no frame on this tick.
int32_t IndexOfLayer(const std::vector<std::string>& ids, const std::string& id) {
    const auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : static_cast<int32_t>(found - ids.begin());
}

}  // namespace

PlanRect FlatCropAt(const PlanFlatViewport& viewport, int64_t sourceUs) {
    // In reals: the difference of two extreme microsecond values overflows int64.
    const std::optional<KeyframeBlend> blend =
        KeyframeBlendAt(viewport.keyframes, static_cast<double>(sourceUs),
                        [](const PlanFlatKeyframe& key) { return static_cast<double>(key.sourceTimeUs); });
    if (!blend) {
        return PlanRect{};
    }
    const PlanRect& from = viewport.keyframes[blend->from].cropRect;
    // Equal indices mean that one keyframe is held, so its rectangle is returned exactly, without
    // arithmetic.
    return blend->from == blend->to ? from : CropBetween(from, viewport.keyframes[blend->to].cropRect, blend->f);
}

PlanRect LayerCropAt(const PlanVideoLayer& layer, int64_t sourceUs) {
    const PlanRect crop = layer.flatViewport && !layer.flatViewport->keyframes.empty()
                              ? FlatCropAt(*layer.flatViewport, sourceUs)
                              : layer.cropRect;
    // Checked after blending, since two finite but extreme keyframes can still overflow in the
    // subtraction. One bad component discards the whole rectangle.
    return CropIsFinite(crop) ? crop : PlanRect{};
}

// For 640 x 360 and a crop 0.5 wide and 0.8 high, shown is 640 and share 0.5, so the width is
// 1280. At 1280 x 720 the same crop would need 2560 and is capped at 1920. The lower bound on
// share also prevents a division by zero.
int32_t SphericalPictureWidth(int32_t outputWidth, int32_t outputHeight, const PlanRect& crop) {
    constexpr double kLargest = 1920.0;
    const double shown = std::max(static_cast<double>(outputWidth), static_cast<double>(outputHeight) * 16.0 / 9.0);
    // A crop's share is at most the whole picture; one too small to be finite asks for the most.
    const double share = std::clamp(std::min(crop.w, crop.h), 1.0 / kLargest, 1.0);
    const double width = std::ceil(shown / share);
    return static_cast<int32_t>(std::isfinite(width) ? std::clamp(width, 2.0, kLargest) : kLargest);
}

// Rotations of 270 and 180 give 5, and -90 with 0 gives -1.
int32_t LayerQuarterTurns(int32_t containerRotation, int32_t userRotation) {
    // Each term is at most about 2^31 / 90, so the sum cannot overflow.
    return containerRotation / 90 + userRotation / 90;
}

TransitionState TransitionAt(const CompositionPlanModel& plan, int64_t t,
                             const std::vector<std::string>& activeLayerIds, std::vector<DrawLayer>& layers) {
    TransitionState state;
    // The end is exclusive, so of two transitions that touch, only the later one applies at the
    // shared instant. If several overlap, the first in the plan's list wins.
    const auto transition = std::find_if(plan.transitions.begin(), plan.transitions.end(),
                                         [t](const PlanTransition& at) { return at.startUs <= t && t < at.endUs; });
    if (transition == plan.transitions.end()) {
        return state;
    }
    const int32_t outgoing = IndexOfLayer(activeLayerIds, transition->outgoingLayerId);
    const int32_t incoming = IndexOfLayer(activeLayerIds, transition->incomingLayerId);
    const double p = ProgressAt(*transition, t);
    const std::string& kind = transition->kind;
    if (kind == "dipToWhite") {
        state.dipRed = state.dipGreen = state.dipBlue = 1.0f;
    } else if (kind == "additiveDissolve" && incoming >= 0) {
        // Without the incoming layer this kind and a wipe match no branch and leave the default
        // state, so incomingIndex is never set to -1 here.
        state.mode = 2;
        state.incomingIndex = incoming;
    } else if (kind == "wipe" && incoming >= 0) {
        state.mode = 1;
        state.incomingIndex = incoming;
        const double softness = std::isfinite(transition->softness) ? transition->softness : 0.25;
        // The lower bound keeps the feather above zero. The edge travels from one feather before 0
        // to one after 1, so the soft band is outside the picture at both ends: softness 0.5 gives
        // a feather of 0.125 and an edge from -0.125 to 1.125.
        const double feather = std::max(0.25 * softness, 0.0005);
        state.feather = static_cast<float>(feather);
        state.edge = static_cast<float>((1.0 + 2.0 * feather) * p - feather);
        const std::string& direction = transition->direction;
        state.direction = direction == "right" ? 0 : direction == "left" ? 1 : direction == "down" ? 2 : 3;
    } else if (kind == "push") {
        const std::string& direction = transition->direction;
        double dx = 0.0;
        double dy = 1.0;
        if (direction == "left") {
            dx = -1.0, dy = 0.0;
        } else if (direction == "right") {
            dx = 1.0, dy = 0.0;
        } else if (direction == "up") {
            dy = -1.0;
        }
        // Both layers move the same way and stay one full step apart. For "left" at p = 0.25 the
        // outgoing x offset is -0.25 and the incoming one 0.75. Each is tested alone, so a push
        // still moves the layer that is present.
        if (outgoing >= 0 && static_cast<std::size_t>(outgoing) < layers.size()) {
            layers[static_cast<std::size_t>(outgoing)].offsetX = dx * p;
            layers[static_cast<std::size_t>(outgoing)].offsetY = dy * p;
        }
        if (incoming >= 0 && static_cast<std::size_t>(incoming) < layers.size()) {
            layers[static_cast<std::size_t>(incoming)].offsetX = -dx * (1.0 - p);
            layers[static_cast<std::size_t>(incoming)].offsetY = -dy * (1.0 - p);
        }
    }
    return state;
}

std::string CompositeKey(const std::vector<DrawLayer>& layers, const std::vector<std::string>& activeLayerIds,
                         const TransitionState& transition) {
    std::ostringstream key;
    // The classic locale keeps a global locale from adding digit grouping or another decimal sign
    // to the numbers.
    key.imbue(std::locale::classic());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const DrawLayer& layer = layers[i];
        const PlanRect& crop = layer.crop;
        key << (i < activeLayerIds.size() ? activeLayerIds[i] : std::string()) << '|' << layer.frame.ptsUs << '|'
            << layer.frame.generation << '|' << layer.frame.serial << '|' << layer.opacity << '|' << layer.quarterTurns
            << '|' << crop.x << ',' << crop.y << ',' << crop.w << ',' << crop.h << '|' << layer.offsetX << ','
            << layer.offsetY << ';';
    }
    // This tail is written even for an empty draw list, so a cleared lastCompositeKey can never
    // match. One dip channel is enough because TransitionAt sets all three together.
    key << "T|" << transition.mode << '|' << transition.edge << '|' << transition.direction << '|'
        << transition.incomingIndex << '|' << transition.dipRed;
    return key.str();
}

}  // namespace orvelle::runner
