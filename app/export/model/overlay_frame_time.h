#pragma once

#include <cstdint>

namespace orvelle {

// The recording time (ms) of the source picture that overlay frame `frameOffset` of a clip is
// drawn over in an export. The encoder reads the source from its first picture at or after
// `sourceInMs` and pairs each source picture with the last overlay frame at or before it, while
// the overlay frames come at the whole-number output rate. On footage whose rate is not that
// rate (29.97 under 30), overlay frame n therefore sits on the first picture at or after n output
// frames, whose time is the one the preview shows that picture at; the output grid itself drifts
// away from it by a millisecond per second. Without a known source rate (not above 0): the
// output grid from `sourceInMs`.
double overlayFrameSourceMs(double sourceInMs, int64_t frameOffset, double outputFrameDurationMs,
                            double sourceFrameRate);

}  // namespace orvelle
