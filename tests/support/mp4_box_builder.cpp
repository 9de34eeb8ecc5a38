/*
 * Builds MP4 boxes and trailers as byte strings from the inside out: the integer helpers write
 * fields in a fixed byte order, and `box` wraps a finished payload with its size. The MP4 fields
 * are big-endian, while the GPS samples and the trailer are little-endian. Sizes are taken from
 * payloads already built, so a container can only be made after its children. Values are not
 * checked, which lets a test ask for malformed input through `cut` or `editIndex`.
 */
#include "support/mp4_box_builder.h"

#include <cstring>

namespace orvelle::testing {

std::string be16(uint16_t value) {
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

std::string be32(uint32_t value) {
    return be16(static_cast<uint16_t>(value >> 16)) + be16(static_cast<uint16_t>(value & 0xFFFF));
}

std::string be64(uint64_t value) {
    return be32(static_cast<uint32_t>(value >> 32)) + be32(static_cast<uint32_t>(value & 0xFFFFFFFF));
}

std::string le16(uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) {
    return le16(static_cast<uint16_t>(value & 0xFFFF)) + le16(static_cast<uint16_t>(value >> 16));
}

std::string le64Double(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return le32(static_cast<uint32_t>(bits & 0xFFFFFFFF)) + le32(static_cast<uint32_t>(bits >> 32));
}

// The size counts its own four bytes and the type's four, so an empty payload gives 8; `type` has
// to be four characters for that to hold.
std::string box(std::string_view type, std::string_view payload) {
    return be32(static_cast<uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}

// Size 1 sends a reader to the 64-bit field, whose count includes the 16 header bytes.
std::string box64(std::string_view type, std::string_view payload) {
    return be32(1) + std::string(type) + be64(16 + payload.size()) + std::string(payload);
}

std::string hdlrBox(std::string_view handler) {
    return box("hdlr", be32(0) + be32(0) + std::string(handler) + std::string(12, '\0') + std::string("name\0", 5));
}

std::string mdhdBox(int version, uint32_t timescale, uint64_t duration) {
    std::string payload(1, static_cast<char>(version));
    payload += std::string(3, '\0');
    if (version == 1) {
        payload += be64(0) + be64(0) + be32(timescale) + be64(duration);
    } else {
        // Version 0 has 32-bit fields, so only the low 32 bits of a longer duration are kept.
        payload += be32(0) + be32(0) + be32(timescale) + be32(static_cast<uint32_t>(duration));
    }
    return box("mdhd", payload + be16(0) + be16(0));
}

std::string tkhdBox(int version, int32_t a, int32_t b, uint32_t width, uint32_t height, size_t cut) {
    std::string payload(1, static_cast<char>(version));
    payload += std::string(3, '\0');
    // Version 1 widens both times and the duration to eight bytes, 12 bytes more in all.
    payload += std::string(version == 1 ? 32 : 20, '\0');  // times, track id, reserved, duration
    payload += std::string(16, '\0');                       // reserved, layer, group, volume
    payload += be32(static_cast<uint32_t>(a)) + be32(static_cast<uint32_t>(b)) + std::string(28, '\0');
    payload += be32(width << 16) + be32(height << 16);
    // Cut before boxing, so the box size still matches the shortened payload. `cut` can be at most
    // the payload's 84 bytes, or 96 in version 1.
    payload.resize(payload.size() - cut);
    return box("tkhd", payload);
}

std::string stsdBox(std::string_view format, uint16_t width, uint16_t height) {
    // With the 50 bytes below, the fixed part of a visual entry comes to 78 bytes.
    std::string entry = std::string(6, '\0') + be16(1) + std::string(16, '\0') + be16(width) + be16(height);
    entry += std::string(50, '\0');
    return box("stsd", be32(0) + be32(1) + box(format, entry));
}

std::string trackBox(const TrackFields& fields) {
    const std::string stbl = box("stbl", stsdBox(fields.format, fields.width, fields.height));
    return box("trak", box("mdia", mdhdBox(0, fields.timescale, fields.duration) + hdlrBox(fields.handler) +
                                       box("minf", stbl)));
}

std::string moovBox(const std::vector<TrackFields>& tracks, std::string_view extra) {
    std::string payload = box("mvhd", std::string(100, '\0'));
    for (const TrackFields& track : tracks) {
        payload += trackBox(track);
    }
    return box("moov", payload + std::string(extra));
}

std::string ftypBox() {
    return box("ftyp", std::string("isom") + be32(512) + "isomiso2avc1mp41");
}

std::string gpsSample(const GpsSampleFields& fields) {
    std::string sample = le32(fields.seconds) + std::string(4, '\0') + le16(fields.milliseconds);
    sample += fields.fix;
    sample += le64Double(fields.latitude);
    sample += fields.latitudeHemisphere;
    sample += le64Double(fields.longitude);
    sample += fields.longitudeHemisphere;
    sample += le64Double(fields.speed) + le64Double(fields.extraValue) + le64Double(fields.altitude);
    return sample;
}

std::string instBox(const std::vector<TrailerRecord>& records, bool withIndex, std::string_view prefix,
                    void (*editIndex)(std::vector<IndexEntry>&)) {
    std::vector<TrailerRecord> all = records;
    std::string trailer;
    std::vector<IndexEntry> index;
    for (const TrailerRecord& record : records) {
        index.push_back({record.id, static_cast<uint32_t>(record.body.size()), 0});
    }
    if (withIndex) {
        all.push_back({0, std::string(index.size() * 10, '\0')});
    }
    std::string tail;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i < index.size()) {
            // Bodies precede their headers, so the offset is the trailer's length before the body
            // goes in: after a 53-byte first body and its 6-byte header, the second record's is
            // 59. `prefix` isn't counted.
            index[i].offset = static_cast<uint32_t>(trailer.size());
        }
        // The index body can be written only now, once every record before it has its offset; its
        // header below takes the size from the edited body.
        if (withIndex && i + 1 == all.size()) {
            if (editIndex) {
                editIndex(index);
            }
            std::string body;
            for (const IndexEntry& entry : index) {
                body += le16(entry.id) + le32(entry.size) + le32(entry.offset);
            }
            all[i].body = body;
        }
        trailer += all[i].body;
        const std::string header = le16(all[i].id) + le32(static_cast<uint32_t>(all[i].body.size()));
        if (i + 1 < all.size()) {
            trailer += header;
        } else {
            tail = header;
        }
    }
    // 78 is the last header (6), padding (32), length (4), padding (4) and signature (32); the
    // tail counts in the length.
    const auto length = static_cast<uint32_t>(trailer.size() + 78);
    tail += std::string(32, '\0') + le32(length) + std::string(4, '\0') + "8db42d694ccc418790edff439fe026bf";
    return box("inst", std::string(prefix) + trailer + tail);
}

}  // namespace orvelle::testing
