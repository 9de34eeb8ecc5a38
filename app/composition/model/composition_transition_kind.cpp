/*
 * Maps transition kinds to their names and back through one shared name table, so a new kind needs
 * its name there; unknown names give crossDissolve.
 */
#include "composition/model/composition_transition_kind.h"

#include "core/json_read.h"

namespace orvelle {

CompositionTransitionKind compositionTransitionKindFromName(std::string_view name) {
    return enumFromName(Json(name), compositionTransitionKindNames, CompositionTransitionKind::crossDissolve);
}

std::string_view compositionTransitionKindName(CompositionTransitionKind kind) {
    return enumName(kind, compositionTransitionKindNames);
}

}  // namespace orvelle
