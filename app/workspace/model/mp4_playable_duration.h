#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelle {

// How much of a video a cut MP4 still holds. The "moov" header states the whole recording's
// length even when the file was cut short (a copy that stopped, a card pulled mid-write): the
// pictures after the cut are simply not in the file. From the video track's sample tables (sizes,
// chunks and their offsets, durations), the samples whose bytes lie wholly inside the file of
// `fileSize` bytes are counted from the first on; their summed durations are the playable length.
//
// The playable length in milliseconds when the file holds less than its header promises (0 when
// the tables are missing or no sample is there); none when every sample is there, or when the
// header cannot tell (no video track, no time scale, a fragmented file whose samples live outside
// the header).
std::optional<double> playableVideoDurationMs(std::string_view moovPayload, uint64_t fileSize);

}  // namespace orvelle
