/*
 * Extracts GPS samples from the trailer at the end of an ".insv" file's "inst" box. parse finds
 * the box, checks the signature and length in its tail, then follows the record index to the GPS
 * bodies; if that yields no sample, it walks the record headers backwards instead. Both routes
 * decode through TrailerReader into one vector, which is sorted by time at the end. File access
 * goes through a range reader, so only the needed parts are loaded. Absent or unrecognised data
 * gives an empty result.
 */
#include "insta360/model/insta360_trailer_parser.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace orvelle {
namespace {

constexpr std::string_view kSignature = "8db42d694ccc418790edff439fe026bf";
constexpr int kGpsRecordId = 0x700;
constexpr int kLegacyGpsRecordId = 7;

uint16_t readUint16LE(std::string_view bytes, size_t position) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + position);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t readUint32LE(std::string_view bytes, size_t position) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + position);
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

double readDoubleLE(std::string_view bytes, size_t position) {
    const uint64_t bits = uint64_t{readUint32LE(bytes, position)} | (uint64_t{readUint32LE(bytes, position + 4)} << 32);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads fixed offsets without checking the length, so the view must hold at least 53 bytes: the
// altitude starts at 45 and takes 8. A sample whose status byte is not 'A' is dropped.
std::optional<Insta360GpsSample> decodeSample(std::string_view sample) {
    if (sample[10] != 'A') {
        return std::nullopt;
    }
    double latitude = readDoubleLE(sample, 11);
    // The magnitude is negated, so a value stored as 33.5 or as -33.5 with 'S' gives -33.5 either
    // way.
    if (sample[19] == 'S') {
        latitude = -std::abs(latitude);
    }
    double longitude = readDoubleLE(sample, 20);
    // Anything other than 'E' counts as west, whereas latitude turns negative only on an explicit
    // 'S'.
    if (sample[28] != 'E') {
        longitude = -std::abs(longitude);
    }
    const double altitude = readDoubleLE(sample, 45);
    // A position that is not a number, or an altitude that is not, is no fix at all.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude) || latitude < -90 ||
        latitude > 90 || longitude < -180 || longitude > 180) {
        return std::nullopt;
    }
    Insta360GpsSample decoded;
    // Widened before multiplying, because seconds times 1000 would overflow 32 bits. Seconds
    // 1700000000 with a millisecond field of 250 give 1700000000250; the remainder keeps the field
    // below one second.
    decoded.timeMs = int64_t{readUint32LE(sample, 0)} * 1000 + readUint16LE(sample, 8) % 1000;
    decoded.latitude = latitude;
    decoded.longitude = longitude;
    // Speed and the extra value are not checked here, so a sample with a good position survives;
    // insta360TelemetryDocument writes them as 0 when they are not finite.
    decoded.speed = readDoubleLE(sample, 29);
    decoded.extraValue = readDoubleLE(sample, 37);
    decoded.altitude = altitude;
    return decoded;
}

// One 6-byte header of the record chain: the record's id and body size, at `position`.
struct RecordHeader {
    int64_t position = 0;
    int id = 0;
    int64_t size = 0;
};

// Reads records within the absolute file range [start, end) of one trailer. Each record's body
// lies directly before its header, which is why the walk goes from the end backwards.
class TrailerReader {
public:
    TrailerReader(const ByteRangeReader& read, int64_t start, int64_t end) : read_(read), start_(start), end_(end) {}

    // Calls `visit` for every header from the last record back until it answers false, a
    // header falls before the trailer or cannot be read, or the walk reaches its cap.
    template <typename Visit>
    void walkHeaders(Visit visit) const {
        int64_t position = end_ - Insta360TrailerParser::kTailBytes;
        for (int64_t walked = 0; walked < Insta360TrailerParser::kMaxHeadersWalked; ++walked) {
            if (position < start_) {
                return;
            }
            const std::string header = read_(static_cast<uint64_t>(position), Insta360TrailerParser::kHeaderBytes);
            if (static_cast<int64_t>(header.size()) < Insta360TrailerParser::kHeaderBytes) {
                return;
            }
            const RecordHeader record{position, readUint16LE(header, 0), int64_t{readUint32LE(header, 2)}};
            if (position - record.size < start_) {
                return;
            }
            if (!visit(record)) {
                return;
            }
            // A header at 1000 with a body of 100 bytes covers 900 to 1000, so the preceding
            // 6-byte header is at 894. Even an empty body moves the walk back by one header.
            position = position - record.size - Insta360TrailerParser::kHeaderBytes;
        }
    }

    // Appends the whole samples of `size` bytes at `offset`, read a few thousand samples at a time.
    void decodeBody(int64_t offset, int64_t size, std::vector<Insta360GpsSample>& samples) const {
        // A whole number of samples per read, so no sample is split between two chunks.
        const int64_t chunk = Insta360TrailerParser::kSampleBytes * Insta360TrailerParser::kSamplesPerRead;
        for (int64_t done = 0; done + Insta360TrailerParser::kSampleBytes <= size &&
                               static_cast<int64_t>(samples.size()) < Insta360TrailerParser::kMaxSamples;
             done += chunk) {
            const int64_t wanted = std::min(chunk, size - done);
            const std::string bytes = read_(static_cast<uint64_t>(offset + done), static_cast<uint64_t>(wanted));
            const std::string_view view(bytes);
            for (size_t j = 0; j + Insta360TrailerParser::kSampleBytes <= view.size();
                 j += Insta360TrailerParser::kSampleBytes) {
                // The cap counts samples already in the vector, so it holds across several GPS
                // records together. Rejected samples do not use it up.
                if (static_cast<int64_t>(samples.size()) >= Insta360TrailerParser::kMaxSamples) {
                    return;
                }
                if (auto sample = decodeSample(view.substr(j, Insta360TrailerParser::kSampleBytes))) {
                    samples.push_back(*sample);
                }
            }
            // A short read means the data has ended; its complete samples have been kept.
            if (static_cast<int64_t>(bytes.size()) < wanted) {
                return;
            }
        }
    }

    std::string read(int64_t offset, int64_t count) const {
        return read_(static_cast<uint64_t>(offset), static_cast<uint64_t>(count));
    }

private:
    // Held by reference: the range reader must outlive this object.
    const ByteRangeReader& read_;
    int64_t start_;
    int64_t end_;
};

}  // namespace

std::optional<Insta360InstBoxRange> Insta360TrailerParser::instBoxRange(const ByteRangeReader& read, uint64_t length) {
    if (length < 16) {
        return std::nullopt;
    }
    std::optional<Insta360InstBoxRange> found;
    walkTopLevelBoxes(read, length, TopLevelWalk::insta360, [&found](std::string_view type, BoxSpan span) {
        if (type != "inst") {
            return true;
        }
        found = Insta360InstBoxRange{static_cast<int64_t>(span.size), static_cast<int64_t>(span.start + span.size)};
        return false;
    });
    return found;
}

// A missing file has size 0, which the length check in the other overload turns into no range.
std::optional<Insta360InstBoxRange> Insta360TrailerParser::instBoxRange(const QString& path) {
    const QFileInfo file(path);
    return instBoxRange(fileRangeReader(path), static_cast<uint64_t>(std::max<qint64>(file.size(), 0)));
}

Insta360TrailerParseResult Insta360TrailerParser::parse(const ByteRangeReader& read, uint64_t length) {
    Insta360TrailerParseResult result;
    const std::optional<Insta360InstBoxRange> box = instBoxRange(read, length);
    if (!box || box->size < kTailBytes) {
        return result;
    }
    const int64_t end = box->end;
    const std::string tail = read(static_cast<uint64_t>(end - kTailBytes), kTailBytes);
    if (static_cast<int64_t>(tail.size()) < kTailBytes || std::string_view(tail).substr(46, 32) != kSignature) {
        return result;
    }
    const int64_t trailerLength = readUint32LE(tail, 38);
    // Keeps the trailer inside the box. With a box end of 10000 and a length of 4000, the trailer
    // starts at 6000.
    if (trailerLength == 0 || trailerLength > box->size) {
        return result;
    }
    const int64_t start = end - trailerLength;
    const TrailerReader trailer(read, start, end);

    std::optional<RecordHeader> index;
    trailer.walkHeaders([&index](const RecordHeader& header) {
        // The walk starts at the end, so this picks the last non-empty record with id 0 as the
        // index.
        if (header.id == 0 && header.size > 0) {
            index = header;
            return false;
        }
        return true;
    });
    std::vector<Insta360GpsSample>& samples = result.samples;
    if (index) {
        const std::string body = trailer.read(index->position - index->size, std::min(index->size, kMaxIndexBytes));
        const std::string_view entries(body);
        // An entry takes 10 bytes: id in 2, size in 4, offset in 4. An incomplete entry at the end
        // is ignored.
        for (size_t i = 0; i + 10 <= entries.size(); i += 10) {
            const int id = readUint16LE(entries, i);
            const int64_t size = readUint32LE(entries, i + 2);
            const int64_t offset = readUint32LE(entries, i + 6);
            // Offsets count from the trailer's start, so the sum is compared with its length. Both
            // values are 64-bit here, so adding them cannot wrap.
            if (id == 0 || size == 0 || offset + size >= trailerLength) {
                continue;
            }
            if ((id == kGpsRecordId || id == kLegacyGpsRecordId) && size >= kSampleBytes && size % kSampleBytes == 0) {
                trailer.decodeBody(start + offset, size, samples);
            }
        }
    }
    // Reached without an index or when its entries gave no sample. This route accepts only id
    // 0x700, not the legacy id.
    if (samples.empty()) {
        trailer.walkHeaders([&trailer, &samples](const RecordHeader& header) {
            if (header.id == kGpsRecordId) {
                trailer.decodeBody(header.position - header.size, header.size, samples);
            }
            return header.id != 0;
        });
    }
    // Records may be appended out of time order, and insta360TelemetryDocument takes the first and
    // last elements as the time span. Samples with equal times are all kept.
    std::sort(samples.begin(), samples.end(),
              [](const Insta360GpsSample& a, const Insta360GpsSample& b) { return a.timeMs < b.timeMs; });
    return result;
}

Insta360TrailerParseResult Insta360TrailerParser::parse(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists()) {
        return {};
    }
    return parse(fileRangeReader(path), static_cast<uint64_t>(std::max<qint64>(file.size(), 0)));
}

}  // namespace orvelle
