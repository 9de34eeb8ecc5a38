#pragma once

#include <cstdint>

// The small values the composition preview channel answers with.

namespace orvelle {

// One open compositor session and the texture it presents into.
struct CompositionPreviewSession {
    int64_t sessionId = 0;
    // -1 when the reply named none.
    int64_t textureId = -1;

    bool operator==(const CompositionPreviewSession&) const = default;
};

// A "position" event of a session: where its clock stands on the timeline.
struct CompositionPositionUpdate {
    int64_t sessionId = 0;
    int64_t timelineUs = 0;
    bool playing = false;
};

// Whether the compositor answered at all, and whether it composes flat sources. The unavailable
// value is both false.
struct CompositionPreviewCapabilities {
    bool available = false;
    bool supportsFlat = false;
};

// The native probe of one media file.
struct CompositionMediaProbe {
    int width = 0;
    int height = 0;
    int containerRotation = 0;
    double durationMs = 0.0;
    double frameRate = 30.0;

    bool operator==(const CompositionMediaProbe&) const = default;
};

}  // namespace orvelle
