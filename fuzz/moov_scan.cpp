// The box walk under every camera probe: the top-level boxes of a file, the tracks of a moov box
// and their mdhd durations, read from bytes that may be cut or lie about their sizes.
#include <cmath>

#include "fuzz_support.h"
#include "spherical/model/mp4_boxes.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const ByteRangeReader read = memoryRangeReader(bytes);
    for (const TopLevelWalk walk : {TopLevelWalk::goProMax, TopLevelWalk::insta360}) {
        for (const auto& [type, offset] : readTopLevelBoxes(read, size, walk)) {
            // Every "<type>Size" entry (four letters and "Size") carries a box's declared size, not a
            // place in the file; a box that runs to the end of the file has a size equal to the rest.
            if (type.size() == 8 && type.ends_with("Size")) {
                continue;
            }
            if (offset < 0 || static_cast<uint64_t>(offset) >= size) {
                fuzz::propertyFailed("a box starts outside the file", type, std::to_string(offset));
            }
        }
    }
    for (const auto& [start, end] : moovTrackRanges(bytes)) {
        if (start > end || end > size) {
            fuzz::propertyFailed("a track lies outside the moov box", std::to_string(start), std::to_string(end));
        }
        const std::string_view track = bytes.substr(start, end - start);
        for (const MdhdRoom room : {MdhdRoom::goPro, MdhdRoom::insta360}) {
            const double durationMs = mdhdDurationMs(track, room);
            if (!std::isfinite(durationMs) || durationMs < 0.0) {
                fuzz::propertyFailed("a track duration is no length of time", std::string(track.substr(0, 16)),
                                     std::to_string(durationMs));
            }
        }
    }
    return 0;
}
