/*
 * Counts what one ripple removed or trimmed and words it for the user. Each count sums the three
 * id lists of its kind. The summary holds up to two sentences and leaves the phrase for the items
 * to describeItemCounts, which returns nothing when all counts are 0, so that sentence drops out.
 */
#include "timeline/model/ripple_cascade.h"

namespace orvelle {

std::size_t RippleCascade::removedCount() const {
    return removedOverlayIds.size() + removedAudioClipIds.size() + removedGpsClipIds.size();
}

std::size_t RippleCascade::trimmedCount() const {
    return trimmedOverlayIds.size() + trimmedAudioClipIds.size() + trimmedGpsClipIds.size();
}

std::string RippleCascade::summaryText() const {
    std::string text;
    // The counts go in as audio, GPS, overlay although the phrase names overlays first; all three
    // have the same type, so a swapped pair would still compile.
    if (const auto removed =
            describeItemCounts(removedAudioClipIds.size(), removedGpsClipIds.size(), removedOverlayIds.size())) {
        text = "Also removed " + *removed + " that only covered the removed footage.";
    }
    if (const auto trimmed =
            describeItemCounts(trimmedAudioClipIds.size(), trimmedGpsClipIds.size(), trimmedOverlayIds.size())) {
        // The pronouns follow the total of trimmed items, not each kind's count.
        const bool one = trimmedCount() == 1;
        if (!text.empty()) {
            text += ' ';
        }
        // One trimmed overlay and one trimmed GPS clip make a total of 2, so the text says "them"
        // and "their".
        text += "Trimmed " + *trimmed + " to keep " + (one ? "it" : "them") + " on " + (one ? "its" : "their") +
                " footage.";
    }
    return text;
}

const RippleCascade::Ptr& RippleCascade::empty() {
    // Built once, on the first call. Later calls return the same pointer, which keeps comparison
    // by identity meaningful.
    static const Ptr cascade = std::make_shared<const RippleCascade>();
    return cascade;
}

std::optional<std::string> describeItemCounts(std::size_t audioCount, std::size_t gpsCount, std::size_t overlayCount) {
    std::vector<std::string> parts;
    // `kind` brings its own spaces: a count of 1 with " audio " gives "1 audio clip".
    const auto add = [&parts](std::size_t count, const char* kind, const char* singular, const char* plural) {
        if (count > 0) {
            parts.push_back(std::to_string(count) + kind + (count == 1 ? singular : plural));
        }
    };
    add(overlayCount, " ", "overlay", "overlays");
    add(audioCount, " audio ", "clip", "clips");
    add(gpsCount, " GPS ", "clip", "clips");
    // Three add calls mean at most three parts, so the default case has exactly three.
    switch (parts.size()) {
        case 0:
            return std::nullopt;
        case 1:
            return parts[0];
        case 2:
            return parts[0] + " and " + parts[1];
        default:
            return parts[0] + ", " + parts[1] + ", and " + parts[2];
    }
}

}  // namespace orvelle
