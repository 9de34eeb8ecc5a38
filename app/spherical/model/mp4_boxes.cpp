/*
 * Reads byte ranges from files and decodes the MP4 boxes in them. The top-level walk pulls 16-byte
 * headers through a ByteRangeReader, so it skips over box contents without loading them, and
 * readTopLevelBoxes turns its visits into an index. A caller then loads the moov box it wants and
 * uses moovTrackRanges and the mdhd functions on those bytes in memory.
 */
#include "spherical/model/mp4_boxes.h"

#include <QtConcurrent>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/byte_search.h"
#include "core/file_descriptor.h"
#include "core/file_system_error.h"

namespace orvelle {
namespace {

// A moov box or a scan buffer is tens of megabytes of fresh memory; touching it 4 KiB page by
// page costs more than the read itself on virtual machines, so large buffers ask for huge pages
// before their first touch (a hint: nothing changes where the kernel declines).
void adviseHugePages(char* data, uint64_t size) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // Any stretch of two huge pages holds at least one aligned page, whatever its start; a smaller
    // one might hold none.
    if (size < 2 * kHugePage) {
        return;
    }
    // The start rounds up and the end rounds down, so memory outside the buffer is not advised.
    // Data at 3 MiB with a size of 5 MiB gives the range from 4 to 8 MiB.
    const auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

}  // namespace

std::string readFileRanges(const QString& path, std::initializer_list<std::pair<int64_t, int64_t>> ranges) {
    // Non-blocking, so a FIFO in the media's place cannot hang the open; only a regular file is read.
    FileDescriptor file(path, O_RDONLY | O_NONBLOCK);
    struct stat status {};
    // The status comes from the open descriptor, not the path, so the type and size checked belong
    // to the very file that is read.
    if (::fstat(file.handle(), &status) != 0) {
        throw FileSystemError::fromErrno("Cannot read the file status", path.toStdString(), errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileSystemError("Not a regular file", path.toStdString());
    }
    // Only the bytes present are allocated, whatever the caller asked for.
    const auto fileSize = static_cast<uint64_t>(std::max<off_t>(status.st_size, 0));
    // The part of a range that lies inside the file: with 100 bytes, offset 90 and count 20 give
    // 10, and offset 100 gives 0. The first test keeps the subtraction from wrapping.
    const auto present = [fileSize](int64_t offset, int64_t count) -> uint64_t {
        if (count < 1 || offset < 0 || static_cast<uint64_t>(offset) >= fileSize) {
            return 0;
        }
        return std::min<uint64_t>(static_cast<uint64_t>(count), fileSize - static_cast<uint64_t>(offset));
    };
    uint64_t total = 0;
    for (const auto& [offset, count] : ranges) {
        total += present(offset, count);
    }
    std::string bytes;
    // The order matters: reserve gets the memory without writing it, the advice follows, and
    // resize then makes the first touch by filling it with zeros.
    bytes.reserve(total);
    adviseHugePages(bytes.data(), total);
    bytes.resize(total);
    size_t done = 0;
    for (const auto& [offset, count] : ranges) {
        const uint64_t wanted = present(offset, count);
        // pread may deliver less than asked, so the loop goes on from the bytes already got; a
        // call interrupted by a signal is simply repeated.
        for (uint64_t got = 0; got < wanted;) {
            const ssize_t read = ::pread(file.handle(), bytes.data() + done, wanted - got,
                                         static_cast<off_t>(static_cast<uint64_t>(offset) + got));
            if (read < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw FileSystemError::fromErrno("Cannot read the file", path.toStdString(), errno);
            }
            // Leaves only this range; later ranges are still tried and join directly after the
            // bytes that were read.
            if (read == 0) {
                break;  // the file shrank meanwhile
            }
            got += static_cast<uint64_t>(read);
            done += static_cast<size_t>(read);
        }
    }
    // Cuts off the zero filling that no read replaced.
    bytes.resize(done);
    return bytes;
}

std::string readFileRange(const QString& path, int64_t offset, int64_t count) {
    // Answers before the file is opened, so an unusable range gives an empty string even where the
    // open would throw.
    if (count < 1 || offset < 0) {
        return {};
    }
    return readFileRanges(path, {{offset, count}});
}

QFuture<std::string> readFileRangeAsync(const QString& path, int64_t offset, int64_t count) {
    return QtConcurrent::run([path, offset, count] { return readFileRange(path, offset, count); });
}

ByteRangeReader fileRangeReader(const QString& path) {
    return [path](uint64_t offset, uint64_t count) {
        // The reader takes unsigned numbers but readFileRange takes signed ones; a count above
        // this limit would turn negative and read nothing.
        const auto limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        if (offset > limit) {
            return std::string();
        }
        return readFileRange(path, static_cast<int64_t>(offset), static_cast<int64_t>(std::min(count, limit)));
    };
}

ByteRangeReader memoryRangeReader(std::string_view bytes) {
    // Only the view is captured, so the bytes must outlive the returned reader.
    return [bytes](uint64_t offset, uint64_t count) {
        if (offset >= bytes.size()) {
            return std::string();
        }
        return std::string(
            bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(std::min<uint64_t>(count, bytes.size()))));
    };
}

uint16_t readUint16BE(std::string_view bytes, size_t position) {
    // Read as unsigned, since a plain char may be negative from 0x80 up and would spoil the
    // combined bits. The bytes 0x0F 0x00 give 3840.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + position);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t readUint32BE(std::string_view bytes, size_t position) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + position);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

uint64_t readUint64BE(std::string_view bytes, size_t position) {
    return (uint64_t{readUint32BE(bytes, position)} << 32) | readUint32BE(bytes, position + 4);
}

void walkTopLevelBoxes(const ByteRangeReader& read, uint64_t length, TopLevelWalk walk,
                       const std::function<bool(std::string_view type, BoxSpan span)>& visit) {
    uint64_t position = 0;
    // The length is tested before 8 is subtracted from it, as a shorter input would wrap round to
    // a huge bound.
    for (int64_t boxes = 0; boxes < kMaxTopLevelBoxes && length >= 8 && position <= length - 8; ++boxes) {
        const std::string header = read(position, 16);
        if (header.size() < 8) {
            return;
        }
        uint64_t size = readUint32BE(header, 0);
        uint64_t headerLength = 8;
        // A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes the
        // header 16 bytes long.
        if (size == 1) {
            if (header.size() < 16) {
                return;
            }
            size = readUint64BE(header, 8);
            headerLength = 16;
        } else if (size == 0 && walk == TopLevelWalk::goProMax) {
            size = length - position;
        }
        // An insta360 walk ends here at size 0, which is below the header length. Since an
        // accepted size is at least 8, the position moves forward on each round.
        if (size < headerLength || size > length - position) {
            return;
        }
        // The type is a view into the local header, valid only during the call; a visitor that
        // keeps it must copy it.
        if (!visit(std::string_view(header).substr(4, 4), BoxSpan{position, size})) {
            return;
        }
        position += size;
    }
}

TopLevelBoxIndex readTopLevelBoxes(const ByteRangeReader& read, uint64_t length, TopLevelWalk walk) {
    TopLevelBoxIndex index;
    walkTopLevelBoxes(read, length, walk, [&index](std::string_view type, BoxSpan span) {
        const std::string name(type);
        // A moov box of 500 bytes at offset 32 gives "moov" -> 32 and "moovSize" -> 500.
        index[name] = static_cast<int64_t>(span.start);
        index[name + "Size"] = static_cast<int64_t>(span.size);
        return true;
    });
    return index;
}

TopLevelBoxIndex readTopLevelBoxes(const QString& path, uint64_t length, TopLevelWalk walk) {
    return readTopLevelBoxes(fileRangeReader(path), length, walk);
}

std::vector<std::pair<size_t, size_t>> moovTrackRanges(std::string_view moov) {
    std::vector<std::pair<size_t, size_t>> tracks;
    if (moov.size() < 8) {
        return tracks;
    }
    // Children begin after the moov header, which is 16 bytes long when it uses the 64-bit size.
    // The loop tests the position first, because 16 may already lie past the end of a very short
    // input.
    size_t position = readUint32BE(moov, 0) == 1 ? 16 : 8;
    while (position <= moov.size() && moov.size() - position >= 8) {
        uint64_t size = readUint32BE(moov, position);
        uint64_t headerLength = 8;
        if (size == 1) {
            if (moov.size() - position < 16) {
                break;
            }
            size = readUint64BE(moov, position + 8);
            headerLength = 16;
        } else if (size == 0) {
            size = moov.size() - position;
        }
        if (size < headerLength || size > moov.size() - position) {
            break;
        }
        if (moov.substr(position + 4, 4) == "trak") {
            tracks.emplace_back(position, position + static_cast<size_t>(size));
        }
        position += static_cast<size_t>(size);
    }
    return tracks;
}

double mdhdDurationAt(std::string_view bytes, int64_t position, MdhdRoom room) {
    // The position is that of the type, which has a 4-byte size before it; this also turns away
    // the negative result of a failed search.
    if (position < 4) {
        return 0.0;
    }
    const auto m = static_cast<uint64_t>(position);
    if (m + 5 > bytes.size()) {
        return 0.0;
    }
    const auto version = static_cast<unsigned char>(bytes[m + 4]);
    uint64_t needed = 36;
    if (version == 0 && room == MdhdRoom::insta360) {
        needed = 32;
    } else if (version == 0 && room == MdhdRoom::fieldsOnly) {
        needed = 24;
    }
    if (version > 1 || m + needed > bytes.size()) {
        return 0.0;
    }
    uint64_t timescale = 0;
    uint64_t duration = 0;
    // Version 0 stores its two times before the timescale in 4 bytes each, version 1 in 8 bytes
    // each, which moves the timescale from 16 to 24. The version 1 duration is itself 8 bytes long
    // and ends at 36.
    if (version == 0) {
        timescale = readUint32BE(bytes, m + 16);
        duration = readUint32BE(bytes, m + 20);
        if (duration == std::numeric_limits<uint32_t>::max()) {
            return 0.0;  // all ones: the recorder did not know the duration
        }
    } else {
        timescale = readUint32BE(bytes, m + 24);
        duration = readUint64BE(bytes, m + 28);
        if (duration == std::numeric_limits<uint64_t>::max()) {
            return 0.0;
        }
    }
    if (timescale == 0) {
        return 0.0;
    }
    // Divided as doubles to keep fractions: a duration of 45000 at a timescale of 30000 gives 1500
    // ms.
    return static_cast<double>(duration) / static_cast<double>(timescale) * 1000.0;
}

double mdhdDurationMs(std::string_view track, MdhdRoom room) {
    return mdhdDurationAt(track, indexOfBytes(track, "mdhd"), room);
}

}  // namespace orvelle
