#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

// One audio track. Compared by identity.
struct AudioTrack {
    using Ptr = std::shared_ptr<const AudioTrack>;

    std::string id;
    std::string name = "Audio";
    bool muted = false;
    // Gain 0 to 4, 1 = unchanged.
    double volume = 1.0;

    struct Changes {
        std::optional<std::string> name;
        std::optional<bool> muted;
        std::optional<double> volume;
    };
    // A new track; the id is always kept.
    Ptr copyWith(const Changes& changes) const;

    Json toJson() const;
    static Ptr fromJson(const Json& object);
};

using AudioTrackList = SharedList<AudioTrack::Ptr>;

// The largest gain a track or clip holds.
inline constexpr double kMaxAudioVolume = 4.0;
// The reading limit of track and clip gains: 0 to kMaxAudioVolume.
double limitAudioVolume(double volume);

}  // namespace orvelle
