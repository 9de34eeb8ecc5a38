#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {

// What one ripple removed or cut down, item ids in the order the ripple processed them. Audio
// clips move whole and are never cut, so trimmedAudioClipIds stays empty. Compared by identity:
// listeners hear of every ripple that removed or trimmed something, even one equal to the last.
struct RippleCascade {
    using Ptr = std::shared_ptr<const RippleCascade>;

    std::vector<std::string> removedOverlayIds;
    std::vector<std::string> removedAudioClipIds;
    std::vector<std::string> removedGpsClipIds;
    std::vector<std::string> trimmedOverlayIds;
    std::vector<std::string> trimmedAudioClipIds;
    std::vector<std::string> trimmedGpsClipIds;

    std::size_t removedCount() const;
    std::size_t trimmedCount() const;
    bool isEmpty() const { return removedCount() == 0 && trimmedCount() == 0; }

    // The user text: "Also removed ... that only covered the removed footage." and "Trimmed ...
    // to keep it/them on its/their footage.", each when it applies; empty for an empty cascade.
    std::string summaryText() const;

    // The one shared empty cascade.
    static const Ptr& empty();
};

// "2 overlays, 1 audio clip, and 3 GPS clips": the counts above 0 in the order overlays, audio
// clips, GPS clips; none when all three are 0.
std::optional<std::string> describeItemCounts(std::size_t audioCount, std::size_t gpsCount, std::size_t overlayCount);

}  // namespace orvelle
