#pragma once

#include <QString>

#include "channels/encodable_value.h"

namespace orvelle {

// The composition harness's two status lines from the compositor's "debugStats" map: boundary
// crossings and intervals against the 50 ms limit (three 16.7 ms ticks), held ticks, the clock,
// audio underruns and the active layers. A missing value reads "-".
QString compositionSmokeStatusText(const channels::EncodableMap& stats);

// How the stats log line writes one value: as the reply holds it, "null" when absent.
QString compositionSmokeStatValue(const channels::EncodableMap& stats, const char* key);

}  // namespace orvelle
