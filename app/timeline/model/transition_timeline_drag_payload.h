#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

#include "timeline/model/timeline_enums.h"

class QMimeData;

// The drag data of a transition taken from the transitions panel to a cut of the timeline: the
// kind as JSON under a MIME type of our own.

namespace orvelle {

struct TransitionTimelineDragPayload {
    // One of the six cut kinds of the transition catalogue.
    TimelineTransitionKind kind = TimelineTransitionKind::crossDissolve;
};

inline constexpr char kTransitionTimelineDragMimeType[] = "application/x-orvelle-transition-drag+json";

QByteArray encodeTransitionTimelineDragPayload(const TransitionTimelineDragPayload& payload);

// The payload, or none for bytes that are too large, not a JSON object, or whose kind is not a
// catalogue kind (the fades are not dropped on cuts).
std::optional<TransitionTimelineDragPayload> decodeTransitionTimelineDragPayload(QByteArrayView bytes);

void writeTransitionTimelineDragPayload(QMimeData& mime, const TransitionTimelineDragPayload& payload);
std::optional<TransitionTimelineDragPayload> readTransitionTimelineDragPayload(const QMimeData& mime);

}  // namespace orvelle
