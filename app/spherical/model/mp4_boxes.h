#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle {

// MP4/QuickTime box reading shared by every camera-file probe. All numbers in boxes are
// big-endian; sizes are compared as unsigned 64-bit values against the bytes that remain, so a
// damaged header can neither wrap an offset nor make a reader allocate more than the file holds.

// At most `count` bytes of the file from `offset`: fewer at the end of the file, none when the
// count is below 1 or the offset lies at or past the end. Opens and closes its own descriptor;
// throws FileSystemError when the file cannot be opened or read.
std::string readFileRange(const QString& path, int64_t offset, int64_t count);
// Several ranges of one file joined in order into one buffer, each read as readFileRange does.
std::string readFileRanges(const QString& path, std::initializer_list<std::pair<int64_t, int64_t>> ranges);
// readFileRange on a worker thread.
QFuture<std::string> readFileRangeAsync(const QString& path, int64_t offset, int64_t count);

// Where the box walkers get their bytes: `count` bytes at `offset`, fewer at the end. The file
// form is readFileRange; fuzzing and tests read from memory.
using ByteRangeReader = std::function<std::string(uint64_t offset, uint64_t count)>;
ByteRangeReader fileRangeReader(const QString& path);
ByteRangeReader memoryRangeReader(std::string_view bytes);

// Big-endian numbers at `position`; the caller has checked that the bytes are there.
uint16_t readUint16BE(std::string_view bytes, size_t position);
uint32_t readUint32BE(std::string_view bytes, size_t position);
uint64_t readUint64BE(std::string_view bytes, size_t position);

// The walkers differ only in what a box of size 0 means.
enum class TopLevelWalk {
    // Size 0: the box runs to the end of the file.
    goProMax,
    // Size 0: the walk ends.
    insta360,
};

// The top-level box index: per box type met, "<type>" -> offset of its header and
// "<type>Size" -> its size; a later box of the same type replaces the earlier entries.
using TopLevelBoxIndex = std::map<std::string, int64_t>;

// The most top-level boxes one walk looks at; a file of tiny boxes ends the walk there.
inline constexpr int64_t kMaxTopLevelBoxes = 100'000;

// The deepest nesting a walk that goes into child boxes follows. Real files nest fewer than ten
// levels (moov/trak/mdia/minf/stbl/stsd/...); anything deeper is damage, and a crafted file nested
// thousands deep must not exhaust the stack of the thread reading it.
inline constexpr int kMaxBoxNestingDepth = 32;

// Walks the top-level boxes of data of `length` bytes, 16 header bytes at a time. Stops quietly at
// the first header that is short or whose size does not fit; what was recorded stays.
TopLevelBoxIndex readTopLevelBoxes(const ByteRangeReader& read, uint64_t length, TopLevelWalk walk);
TopLevelBoxIndex readTopLevelBoxes(const QString& path, uint64_t length, TopLevelWalk walk);

// One box met by a walk: the offset of its header and its size, header included.
struct BoxSpan {
    uint64_t start = 0;
    uint64_t size = 0;
};

// Calls `visit(type, span)` for each top-level box until it answers false; the walk of the
// given kind with its stop rules and box cap.
void walkTopLevelBoxes(const ByteRangeReader& read, uint64_t length, TopLevelWalk walk,
                       const std::function<bool(std::string_view type, BoxSpan span)>& visit);

// The "trak" children of a moov box given whole (its own header included): their start and end
// offsets inside `moov`. A child of size 0 runs to the end of the moov bytes.
std::vector<std::pair<size_t, size_t>> moovTrackRanges(std::string_view moov);

// How many bytes from the "mdhd" type a track must hold for its duration to count.
enum class MdhdRoom {
    // 36 bytes for both versions.
    goPro,
    // 32 bytes for version 0, 36 for version 1.
    insta360,
    // Only the fields read: 24 bytes for version 0, 36 for version 1 (the video file probe).
    fieldsOnly,
};

// The duration of a track from its first "mdhd" box, in milliseconds: 0 when there is none, when
// it does not fit, for an unknown version, a timescale of 0, or the all-ones duration that stands
// for "unknown".
double mdhdDurationMs(std::string_view track, MdhdRoom room);
// The same for the "mdhd" type found at `position` of `bytes` (the room counted to the end of
// `bytes`): for scans that already know where it is.
double mdhdDurationAt(std::string_view bytes, int64_t position, MdhdRoom room);

}  // namespace orvelle
