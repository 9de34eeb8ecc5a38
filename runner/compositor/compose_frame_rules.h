#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compositor/composite_pipeline.h"
#include "compositor/composition_plan_model.h"

// The decisions of the frame step that depend only on the plan, the frames and the time: a layer's
// crop, its quarter turns, the transition parameters of a composite and the key that tells whether
// the picture changed. Values that are not finite never reach the shader or the key.

namespace orvelle::runner {

// The crop of a flat viewport at source time `sourceUs`: held before the first and after the last
// keyframe; between neighbours the later keyframe's interpolation decides ("linear", "hold", any
// other text eases with smoothstep) and the earlier keyframe's lockAfter holds it.
PlanRect FlatCropAt(const PlanFlatViewport& viewport, int64_t sourceUs);

// The layer's crop at `sourceUs`: its flat viewport's when it has keyframes, else its crop rect. A
// crop with a component that is not finite is the full frame.
PlanRect LayerCropAt(const PlanVideoLayer& layer, int64_t sourceUs);

// The width a 16:9 360 picture is drawn at for an output of `outputWidth` x `outputHeight` that
// shows `crop` of it: the output's width or its height's 16:9 width, whichever is larger (so
// enough whichever way the layer is turned or fitted), over the crop's smaller share, rounded up,
// within 2..1920.
int32_t SphericalPictureWidth(int32_t outputWidth, int32_t outputHeight, const PlanRect& crop);

// containerRotation / 90 + userRotation / 90, each truncated toward zero; not reduced to 0..3.
int32_t LayerQuarterTurns(int32_t containerRotation, int32_t userRotation);

// The transition parameters at timeline time `t`, for the draw list whose layer ids are
// `activeLayerIds`; the push offsets go straight into `layers`. Defaults without a transition.
TransitionState TransitionAt(const CompositionPlanModel& plan, int64_t t,
                             const std::vector<std::string>& activeLayerIds, std::vector<DrawLayer>& layers);

// Everything the picture depends on, as text; never "gap". Textures are named by their serial,
// which is never reused, so a freed texture's name given to another frame cannot match an old key.
std::string CompositeKey(const std::vector<DrawLayer>& layers, const std::vector<std::string>& activeLayerIds,
                         const TransitionState& transition);

}  // namespace orvelle::runner
