#pragma once

#include "overlays/model/stopwatch_overlay_data.h"

namespace orvelle {

// A copy of `data` with one marker of `action` added at `clipTimeMs` (elapsed 0, not running), in
// time order: markers within 0.01 ms of that time are replaced, restore markers after it are
// dropped (their timing no longer holds). A time that is not finite, or a restore action (restore
// markers come from timeline edits only), gives a copy equal to `data`.
StopwatchOverlayData::Ptr withMarkerAt(const StopwatchOverlayData& data, StopwatchAction action, double clipTimeMs);

}  // namespace orvelle
