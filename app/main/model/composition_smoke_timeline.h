#pragma once

#include <QString>

#include <map>
#include <variant>
#include <vector>

#include "composition/model/authored_transitions.h"
#include "composition/model/composition_plan.h"
#include "composition/model/composition_plan_builder.h"
#include "main/model/diagnostic_harness_options.h"
#include "preview/model/composition_preview_records.h"
#include "timeline/model/timeline.h"

namespace orvelle {

// More clips than this are refused: a huge repeat count would only exhaust memory.
inline constexpr int kCompositionSmokeMaxClips = 1000;

// The composition harness's synthetic edit: the assets of the probed files, their clips on the
// timeline and the dissolves between them.
struct CompositionSmokeTimeline {
    MediaAssetsById assets;
    Timeline::Ptr timeline;
    std::vector<AuthoredTransitionDefinition> transitions;
};

// The edit the options describe, built from the probes of their paths (keyed by path), or the
// text of why it cannot be built: files without a probe, or more clips than the harness takes.
std::variant<CompositionSmokeTimeline, QString> buildCompositionSmokeTimeline(
    const CompositionSmokeOptions& options, const std::map<QString, CompositionMediaProbe>& probes);

// The harness's plan of that edit: a 16:9 canvas with the "source" preset, revision 1.
CompositionPlan compositionSmokePlan(const CompositionSmokeTimeline& edit);

}  // namespace orvelle
