#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

struct AudioTrack;

// One placed interval of an audio asset on an audio track. Compared by identity.
struct AudioClip {
    using Ptr = std::shared_ptr<const AudioClip>;

    std::string id;
    // The AudioTrack it sits on.
    std::string trackId;
    // The AudioAsset it plays.
    std::string assetId;
    double timelineStartMs = 0.0;
    // Start inside the audio source.
    double sourceStartMs = 0.0;
    double durationMs = 0.0;
    bool muted = false;
    // Gain 0 to 4, 1 = unchanged.
    double volume = 1.0;
    int64_t fadeInMs = 0;
    int64_t fadeOutMs = 0;
    // Label shown on the clip.
    std::optional<std::string> name;
    // The video clip whose own audio this clip carries.
    std::optional<std::string> linkedVideoClipId;

    struct Changes {
        std::optional<std::string> trackId;
        std::optional<double> timelineStartMs;
        std::optional<double> sourceStartMs;
        std::optional<double> durationMs;
        std::optional<bool> muted;
        std::optional<double> volume;
        std::optional<int64_t> fadeInMs;
        std::optional<int64_t> fadeOutMs;
        std::optional<std::string> name;
    };
    // A new clip; id, assetId and linkedVideoClipId are always kept.
    Ptr copyWith(const Changes& changes) const;

    // Whether timeline time `t` lies in the clip: its start included, its end not.
    bool containsTimelineMs(double t) const;
    // The clip's gain at timeline time `t` on `track`, 0 to 4: 0 when the clip or the track is
    // muted or `t` lies outside the clip; else clip volume times track volume, scaled down
    // linearly inside the fade-in and the fade-out (both when they overlap). Never NaN.
    double gainAt(const AudioTrack& track, double t) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using AudioClipList = SharedList<AudioClip::Ptr>;

}  // namespace orvelle
