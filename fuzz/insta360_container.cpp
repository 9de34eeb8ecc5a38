// An ".insv" recording's moov box and inst box as the Insta360 container probe scans them; the
// first input byte says where the moov box ends and the inst box begins.
#include <algorithm>
#include <cmath>

#include "fuzz_support.h"
#include "insta360/model/insta360_container_probe.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest = fuzz::bytesOf(data + 1, size - 1);
    const size_t split = std::min(rest.size(), static_cast<size_t>(data[0]) * rest.size() / 255);
    const MoovTrackInfo tracks = Insta360ContainerProbe::scanTracks(rest.substr(0, split));
    if (tracks.videoTrackCount < 0 || tracks.audioTrackCount < 0 || !std::isfinite(tracks.durationMs) ||
        tracks.durationMs < 0.0) {
        fuzz::propertyFailed("the track scan reports a count or duration that cannot be",
                             std::to_string(tracks.videoTrackCount), std::to_string(tracks.durationMs));
    }
    const std::vector<int> ids = Insta360ContainerProbe::scanRecordIds(rest.substr(split));
    if (!std::is_sorted(ids.begin(), ids.end()) || std::adjacent_find(ids.begin(), ids.end()) != ids.end()) {
        fuzz::propertyFailed("record ids are not ascending without repeats", std::to_string(ids.size()), "");
    }
    return 0;
}
