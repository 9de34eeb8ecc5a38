#pragma once

#include <optional>

#include "timeline/model/timeline_enums.h"

class QMimeData;

// The drag data of a transition tile: the kind dragged, as its name under a MIME type of our own,
// which the timeline's cuts accept.

namespace orvelle {

struct TransitionTimelineDragPayload {
    TimelineTransitionKind kind = TimelineTransitionKind::crossDissolve;
};

inline constexpr char kTransitionTimelineDragMimeType[] = "application/x-orvelle-transition-drag";

void writeTransitionTimelineDragPayload(QMimeData& mime, const TransitionTimelineDragPayload& payload);

// The payload of a drag, read only under our MIME type; none for any name that is not a cut
// transition kind (the fades are not dragged).
std::optional<TransitionTimelineDragPayload> readTransitionTimelineDragPayload(const QMimeData& mime);

}  // namespace orvelle
