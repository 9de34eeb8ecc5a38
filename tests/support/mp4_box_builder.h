#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::testing {

// Hand-built MP4 boxes and Insta360 trailers for the container readers' tests (and fuzz seeds).

std::string be16(uint16_t value);
std::string be32(uint32_t value);
std::string be64(uint64_t value);
std::string le16(uint16_t value);
std::string le32(uint32_t value);
std::string le64Double(double value);

// A box with a 32-bit size; `box64` with size 1 and the 64-bit size after the type.
std::string box(std::string_view type, std::string_view payload);
std::string box64(std::string_view type, std::string_view payload);

std::string hdlrBox(std::string_view handler);
std::string mdhdBox(int version, uint32_t timescale, uint64_t duration);
// A track header of version 0 or 1 with the matrix's a and b and a picture size in whole pixels
// (stored 16.16); `cut` drops that many bytes from the end of its payload.
std::string tkhdBox(int version, int32_t a, int32_t b, uint32_t width, uint32_t height, size_t cut = 0);
// A sample description with one visual entry of `format` ("avc1", "hvc1", ...).
std::string stsdBox(std::string_view format, uint16_t width, uint16_t height);

// trak > mdia > (mdhd, hdlr, minf > stbl > stsd).
struct TrackFields {
    std::string handler = "vide";
    std::string format = "avc1";
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t timescale = 1000;
    uint64_t duration = 0;
};
std::string trackBox(const TrackFields& fields);
std::string moovBox(const std::vector<TrackFields>& tracks, std::string_view extra = {});
std::string ftypBox();

// One 53-byte trailer GPS sample.
struct GpsSampleFields {
    uint32_t seconds = 1'700'000'000;
    uint16_t milliseconds = 0;
    char fix = 'A';
    double latitude = 45.5;
    char latitudeHemisphere = 'N';
    double longitude = 7.2;
    char longitudeHemisphere = 'E';
    double speed = 3.0;
    double extraValue = 1.0;
    double altitude = 500.0;
};
std::string gpsSample(const GpsSampleFields& fields);

struct TrailerRecord {
    uint16_t id = 0x700;
    std::string body;
};
// The records index entry for a record, as written (offset counted from the trailer's start).
struct IndexEntry {
    uint16_t id = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};
// An "inst" box: `prefix`, then the trailer: each record's body followed by its 6-byte header,
// the last header opening the 78-byte tail (trailer length and signature). With `withIndex`, an
// index record (id 0) of every record goes last; `editIndex` may change its entries first.
std::string instBox(const std::vector<TrailerRecord>& records, bool withIndex, std::string_view prefix = {},
                    void (*editIndex)(std::vector<IndexEntry>&) = nullptr);

}  // namespace orvelle::testing
