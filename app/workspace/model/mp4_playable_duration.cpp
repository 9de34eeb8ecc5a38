#include "workspace/model/mp4_playable_duration.h"

#include <algorithm>
#include <functional>
#include <string>

#include "spherical/model/mp4_boxes.h"

namespace orvelle {

namespace {

// The payloads of the boxes of `range` by type; the last of a type wins. Only the fixed path
// moov / trak / mdia / minf / stbl is walked, one level at a time.
void forEachSampleTableBox(std::string_view range,
                           const std::function<void(std::string_view type, std::string_view payload)>& visit) {
    walkTopLevelBoxes(memoryRangeReader(range), range.size(), TopLevelWalk::goProMax,
                      [&](std::string_view type, BoxSpan span) {
                          const std::string_view box = range.substr(span.start, span.size);
                          const size_t headerLength = readUint32BE(box, 0) == 1 ? 16 : 8;
                          visit(type, box.substr(std::min(headerLength, box.size())));
                          return true;
                      });
}

std::string_view childPayload(std::string_view range, std::string_view wanted) {
    std::string_view found;
    forEachSampleTableBox(range, [&](std::string_view type, std::string_view payload) {
        if (type == wanted) {
            found = payload;
        }
    });
    return found;
}

struct VideoSampleTables {
    uint64_t timescale = 0;
    std::string_view stts;
    std::string_view stsc;
    std::string_view stsz;
    std::string_view chunkOffsets;
    bool wideOffsets = false;  // "co64" instead of "stco"
};

// The sample tables of the last video track, or none without one.
std::optional<VideoSampleTables> lastVideoTrackTables(std::string_view moovPayload) {
    std::optional<VideoSampleTables> video;
    forEachSampleTableBox(moovPayload, [&](std::string_view type, std::string_view trak) {
        if (type != "trak") {
            return;
        }
        const std::string_view mdia = childPayload(trak, "mdia");
        const std::string_view hdlr = childPayload(mdia, "hdlr");
        if (hdlr.size() < 12 || hdlr.substr(8, 4) != "vide") {
            return;
        }
        VideoSampleTables tables;
        const std::string_view mdhd = childPayload(mdia, "mdhd");
        if (mdhd.size() >= 24 && static_cast<unsigned char>(mdhd[0]) == 1) {
            tables.timescale = readUint32BE(mdhd, 20);
        } else if (mdhd.size() >= 16) {
            tables.timescale = readUint32BE(mdhd, 12);
        }
        const std::string_view stbl = childPayload(childPayload(mdia, "minf"), "stbl");
        tables.stts = childPayload(stbl, "stts");
        tables.stsc = childPayload(stbl, "stsc");
        tables.stsz = childPayload(stbl, "stsz");
        tables.chunkOffsets = childPayload(stbl, "stco");
        if (tables.chunkOffsets.empty()) {
            tables.chunkOffsets = childPayload(stbl, "co64");
            tables.wideOffsets = !tables.chunkOffsets.empty();
        }
        video = tables;
    });
    return video;
}

// The entry count of a full box's table (version and flags first), with the entries' bytes
// checked to be there; 0 when they are not.
uint64_t tableEntries(std::string_view payload, size_t entryBytes, size_t countAt = 4) {
    if (payload.size() < countAt + 4) {
        return 0;
    }
    const uint64_t count = readUint32BE(payload, countAt);
    return count <= (payload.size() - countAt - 4) / entryBytes ? count : 0;
}

// How many samples, from the first, lie wholly inside the file; `total` is the sample count.
uint64_t samplesInFile(const VideoSampleTables& tables, uint64_t fileSize, uint64_t& total) {
    const std::string_view& stsz = tables.stsz;
    const uint64_t fixedSize = stsz.size() >= 12 ? readUint32BE(stsz, 4) : 0;
    total = stsz.size() >= 12 ? readUint32BE(stsz, 8) : 0;
    if (fixedSize == 0 && tableEntries(stsz, 4, 8) != total) {
        total = 0;  // the sizes the table promises are not there
    }
    const size_t offsetBytes = tables.wideOffsets ? 8 : 4;
    const uint64_t chunks = tableEntries(tables.chunkOffsets, offsetBytes);
    const uint64_t runs = tableEntries(tables.stsc, 12);
    uint64_t sample = 0;
    uint64_t run = 0;
    for (uint64_t chunk = 1; chunk <= chunks && sample < total; ++chunk) {
        // The run of chunks this one belongs to: the last whose first chunk is at or before it.
        while (run + 1 < runs && readUint32BE(tables.stsc, 8 + (run + 1) * 12) <= chunk) {
            ++run;
        }
        const uint64_t perChunk = runs > 0 ? readUint32BE(tables.stsc, 8 + run * 12 + 4) : 0;
        const size_t at = 8 + static_cast<size_t>(chunk - 1) * offsetBytes;
        uint64_t offset =
            tables.wideOffsets ? readUint64BE(tables.chunkOffsets, at) : readUint32BE(tables.chunkOffsets, at);
        if (offset > fileSize) {
            return sample;
        }
        if (fixedSize != 0) {
            // Samples of one size lie back to back: as many as fit, without a loop a hostile
            // count could make long.
            const uint64_t inChunk = std::min(perChunk, total - sample);
            const uint64_t fit = (fileSize - offset) / fixedSize;
            if (fit < inChunk) {
                return sample + fit;
            }
            sample += inChunk;
            continue;
        }
        for (uint64_t inChunk = 0; inChunk < perChunk && sample < total; ++inChunk) {
            const uint64_t size = readUint32BE(stsz, 12 + static_cast<size_t>(sample) * 4);
            if (size > fileSize - offset) {
                return sample;
            }
            offset += size;
            ++sample;
        }
    }
    return sample;
}

}  // namespace

std::optional<double> playableVideoDurationMs(std::string_view moovPayload, uint64_t fileSize) {
    // A fragmented file keeps its samples in fragments after the header.
    if (!childPayload(moovPayload, "mvex").empty()) {
        return std::nullopt;
    }
    const std::optional<VideoSampleTables> tables = lastVideoTrackTables(moovPayload);
    if (!tables || tables->timescale == 0) {
        return std::nullopt;
    }
    uint64_t total = 0;
    const uint64_t present = samplesInFile(*tables, fileSize, total);
    if (total > 0 && present == total) {
        return std::nullopt;
    }
    // The durations of the samples that are there, in the track's time scale.
    double ticks = 0.0;
    uint64_t counted = 0;
    const uint64_t entries = tableEntries(tables->stts, 8);
    for (uint64_t entry = 0; entry < entries && counted < present; ++entry) {
        const uint64_t count = readUint32BE(tables->stts, 8 + static_cast<size_t>(entry) * 8);
        const uint64_t delta = readUint32BE(tables->stts, 8 + static_cast<size_t>(entry) * 8 + 4);
        const uint64_t taken = std::min(count, present - counted);
        ticks += static_cast<double>(taken) * static_cast<double>(delta);
        counted += taken;
    }
    return ticks * 1000.0 / static_cast<double>(tables->timescale);
}

}  // namespace orvelle
