#include "timeline/model/clip_viewport.h"

#include <algorithm>

#include "timeline/model/viewport_evaluation.h"

namespace orvelle {

namespace {
// Keyframes within this much before the in-point are still source-time keyframes: a user who
// keyframes near the start and then trims a moment off keeps them where they were.
constexpr double kClipViewportInPointToleranceMs = 500.5;
}  // namespace

double reframeKeyframeTimeMs(const VideoClip& clip, double sourceTimeMs) {
    if (!clip.insta360 || !clip.insta360->keyframes || clip.insta360->keyframes->empty()) {
        return sourceTimeMs;
    }
    const double inPointMs = clip.sourceInMs;
    if (!(inPointMs > 0.5)) {
        return sourceTimeMs;
    }
    const auto& keyframes = *clip.insta360->keyframes;
    const auto earliest = std::min_element(keyframes.begin(), keyframes.end(), [](const auto& a, const auto& b) {
        return a->sourceTimeMs < b->sourceTimeMs;
    });
    return (*earliest)->sourceTimeMs < inPointMs - kClipViewportInPointToleranceMs ? sourceTimeMs - inPointMs : sourceTimeMs;
}

SphericalViewport clipViewportAtSourceMs(const VideoClip& clip, double sourceTimeMs) {
    const Insta360ClipSettings::Ptr settings = clip.insta360 ? clip.insta360 : Insta360ClipSettings::defaults();
    if (!settings->enabled) {
        return settings->defaultViewport;
    }
    return viewportAt(*settings, reframeKeyframeTimeMs(clip, sourceTimeMs));
}

}  // namespace orvelle
