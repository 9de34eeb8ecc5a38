#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "spherical/model/mp4_boxes.h"

namespace orvelle {

// The first top-level "inst" box: its size and the offset just past it.
struct Insta360InstBoxRange {
    int64_t size = 0;
    int64_t end = 0;
    bool operator==(const Insta360InstBoxRange&) const = default;
};

// One GPS fix of the trailer.
struct Insta360GpsSample {
    // Milliseconds since 1970-01-01 UTC.
    int64_t timeMs = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    // Metres per second; may be non-finite as recorded.
    double speed = 0.0;
    // Carried unchanged; may be non-finite as recorded.
    double extraValue = 0.0;
    bool operator==(const Insta360GpsSample&) const = default;
};

struct Insta360TrailerParseResult {
    // Sorted by time.
    std::vector<Insta360GpsSample> samples;
};

// Reads the GPS records of the trailer at the end of an Insta360 recording's inst box, in small
// blocking reads (run it on a worker). Every structural problem gives the empty result; a file
// that vanishes during the walk throws FileSystemError.
class Insta360TrailerParser {
public:
    static constexpr int64_t kTailBytes = 78;
    static constexpr int64_t kHeaderBytes = 6;
    static constexpr int64_t kSampleBytes = 53;
    // Caps that keep a damaged trailer from costing more than a real one.
    static constexpr int64_t kMaxIndexBytes = int64_t{1} << 20;
    static constexpr int64_t kMaxHeadersWalked = 4096;
    static constexpr int64_t kSamplesPerRead = 4096;
    static constexpr int64_t kMaxSamples = 2'000'000;

    static Insta360TrailerParseResult parse(const QString& path);
    static Insta360TrailerParseResult parse(const ByteRangeReader& read, uint64_t length);

    static std::optional<Insta360InstBoxRange> instBoxRange(const QString& path);
    static std::optional<Insta360InstBoxRange> instBoxRange(const ByteRangeReader& read, uint64_t length);
};

}  // namespace orvelle
