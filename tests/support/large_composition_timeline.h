#pragma once

#include "composition/model/authored_transitions.h"
#include "composition/model/composition_plan_builder.h"
#include "project/model/project_canvas.h"
#include "timeline/model/timeline.h"
#include "timeline/model/timeline_resolver.h"

namespace orvelle::testing {

// A long edit: 1,000 video clips of 50 assets (every fifth a dual-lens 360 recording with a
// keyframed view, some flat clips with an animated crop), a transition at every other cut and a
// fade on every fourth clip. What the preview controller turns into a plan and resends after
// every edit of a big project; the plan builder and plan reader benchmarks share it.
struct LargeCompositionInputs {
    MediaAssetsById assets;
    ProjectCanvas canvas;
    Timeline::Ptr timeline;
    TimelineResolver resolver{Timeline::empty()};

    CompositionPlan buildPlan() const {
        return buildCompositionPlan(assets, canvas, resolver, 1, authoredTransitions(*timeline),
                                    authoredEdgeFades(*timeline));
    }
};

LargeCompositionInputs largeCompositionInputs();

}  // namespace orvelle::testing
