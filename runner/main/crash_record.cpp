/*
 * Builds the JSON record of a crash in a fixed buffer. selectCrashFrames first cuts a captured
 * backtrace down to the frames worth listing, in the order that CrashRecordFields expects.
 * writeCrashRecord then appends the members one after another, gathering the time, the event id
 * and the loaded modules as it goes. The helpers do their own date arithmetic and digit output and
 * keep their working data on the stack, because the record is written while the program is
 * crashing.
 */
#include "main/crash_record.h"

#include <cstring>
#include <ctime>
#include <string_view>

#include <link.h>
#include <sys/random.h>
#include <unistd.h>

namespace orvelle::runner {

namespace {

constexpr uint32_t gnuBuildIdNoteType = 3;  // NT_GNU_BUILD_ID

// Writes the last two decimal digits, zero-padded: 7 gives "07". Higher digits are dropped, and
// the value must not be negative.
void appendTwoDigits(FixedText& out, int64_t value) {
    out.append(static_cast<char>('0' + value / 10 % 10));
    out.append(static_cast<char>('0' + value % 10));
}

// UTC time with milliseconds, "2024-05-01T12:34:56.789Z", from the clock alone: gmtime is not
// async-signal-safe.
void appendUtcTimestamp(FixedText& out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t seconds = now.tv_sec;
    int64_t days = seconds / 86400;
    int64_t secondOfDay = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder: second -1
    // has to become second 86399 of day -1.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    days += 719468;
    // Adding 719468 moved day 0 to 0000-03-01. Counting years from March puts the leap day at the
    // end of its year, and 146097 days make one 400-year era.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // For 2024-05-01, day 19844 since 1970, `days` is 739312: era 5, day of era 8827, year of era
    // 24, day of year 61 and month index 2, which gives day 1 of month 5 in 2000 + 24.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    out.append('"');
    out.appendDecimal(static_cast<uint64_t>(year));
    out.append('-');
    appendTwoDigits(out, month);
    out.append('-');
    appendTwoDigits(out, day);
    out.append('T');
    appendTwoDigits(out, secondOfDay / 3600);
    out.append(':');
    appendTwoDigits(out, secondOfDay / 60 % 60);
    out.append(':');
    appendTwoDigits(out, secondOfDay % 60);
    out.append('.');
    const int64_t milliseconds = now.tv_nsec / 1000000;
    out.append(static_cast<char>('0' + milliseconds / 100));
    appendTwoDigits(out, milliseconds % 100);
    out.append("Z\"");
}

// Random version-4 UUID, hyphenated lowercase. Without the kernel's random source the bits come
// from the clock and the process id: still unique enough to tell two crashes apart.
void appendRandomUuid(FixedText& out) {
    unsigned char bytes[16];
    // GRND_NONBLOCK makes the call fail instead of waiting when the random source is not ready. A
    // short read counts as a failure too, and all 16 bytes are then filled from the fallback.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t state = static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
        state ^= static_cast<uint64_t>(getpid()) << 32;
        for (size_t index = 0; index < sizeof bytes; ++index) {
            state += 0x9e3779b97f4a7c15ULL;  // splitmix64
            uint64_t mixed = state;
            mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
            mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
            bytes[index] = static_cast<unsigned char>(mixed ^ (mixed >> 31));
        }
    }
    // A version-4 UUID fixes six bits: the high half of byte 6 is 4, and the top two bits of byte
    // 8 are 10.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    out.append('"');
    for (size_t index = 0; index < sizeof bytes; ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            out.append('-');
        }
        out.appendHex(bytes[index], 2);
    }
    out.append('"');
}

void appendAddress(FixedText& out, uintptr_t address) {
    out.append("\"0x");
    out.appendHex(address);
    out.append('"');
}

struct BuildId {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
};

// `alignment` must be a power of two for the mask to work: 13 aligned to 4 gives 16, and 16 stays
// 16.
size_t alignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// The GNU build id among the notes of one segment read with the given alignment; none when the
// notes do not parse that way.
BuildId findBuildIdInNotes(const unsigned char* notes, size_t size, size_t alignment) {
    size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + offset, sizeof header);
        const size_t nameOffset = offset + sizeof header;
        // Each size is held against the segment before it enters the sums below, so a wild value
        // from misread notes ends the search.
        if (header.n_namesz > size || header.n_descsz > size) {
            break;
        }
        const size_t descriptionOffset = alignUp(nameOffset + header.n_namesz, alignment);
        if (descriptionOffset + header.n_descsz > size) {
            break;
        }
        // n_namesz counts the terminating NUL, so "GNU" has size 4 and the comparison covers the
        // NUL as well.
        if (header.n_type == gnuBuildIdNoteType && header.n_namesz == 4 &&
            std::memcmp(notes + nameOffset, "GNU", 4) == 0 && header.n_descsz > 0) {
            // The id is not copied: the result points into the mapped module and is valid only
            // while that stays loaded.
            return {notes + descriptionOffset, header.n_descsz};
        }
        offset = alignUp(descriptionOffset + header.n_descsz, alignment);
    }
    return {};
}

// The GNU build id among the module's notes, read from its mapped segments. Linkers may merge
// note sections of 8- and 4-byte alignment into one 8-aligned segment, so such a segment is
// read both ways.
BuildId findBuildId(const dl_phdr_info& module) {
    for (ElfW(Half) index = 0; index < module.dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = module.dlpi_phdr[index];
        if (segment.p_type != PT_NOTE) {
            continue;
        }
        const auto* notes = reinterpret_cast<const unsigned char*>(module.dlpi_addr + segment.p_vaddr);
        for (const size_t alignment : {size_t{4}, size_t{8}}) {
            // The 4-byte reading comes first; the 8-byte one is tried only when that found nothing
            // and the segment itself is 8-aligned.
            if (alignment == 8 && segment.p_align != 8) {
                continue;
            }
            const BuildId found = findBuildIdInNotes(notes, segment.p_memsz, alignment);
            if (found.size > 0) {
                return found;
            }
        }
    }
    return {};
}

// The debug id in the usual GUID form of symbol servers: the first 16 bytes of the build id
// (zero-padded), the first three fields read as little-endian numbers.
void appendDebugId(FixedText& out, const BuildId& buildId) {
    unsigned char guid[16] = {};
    std::memcpy(guid, buildId.bytes, buildId.size < sizeof guid ? buildId.size : sizeof guid);
    // Reverses bytes 0-3, 4-5 and 6-7 and keeps the rest: a build id that begins 01 02 03 04 05 06
    // 07 08 is written as "04030201-0605-0807-" and so on.
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    out.append('"');
    for (int index = 0; index < 16; ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            out.append('-');
        }
        out.appendHex(guid[order[index]], 2);
    }
    out.append('"');
}

struct ImageListing {
    FixedText* out = nullptr;
    size_t count = 0;
};

// dl_iterate_phdr calls this for each loaded module and stops at the first nonzero return, which
// is how the image limit ends the walk. Modules without a PT_LOAD segment are skipped and not
// counted.
int appendImage(dl_phdr_info* module, size_t, void* context) {
    auto& listing = *static_cast<ImageListing*>(context);
    if (listing.count >= crashRecordMaxImages) {
        return 1;
    }
    bool hasLoad = false;
    uintptr_t lowest = 0;
    uintptr_t highest = 0;
    for (ElfW(Half) index = 0; index < module->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = module->dlpi_phdr[index];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const uintptr_t start = segment.p_vaddr;
        const uintptr_t end = segment.p_vaddr + segment.p_memsz;
        // The image spans the lowest start to the highest end, gaps included: segments 0x0-0x1000
        // and 0x2000-0x2800 give a size of 0x2800. hasLoad makes the first segment set both
        // bounds; otherwise the initial 0 would always win as the lowest.
        lowest = hasLoad && lowest < start ? lowest : start;
        highest = hasLoad && highest > end ? highest : end;
        hasLoad = true;
    }
    if (!hasLoad) {
        return 0;
    }
    FixedText& out = *listing.out;
    out.append(listing.count == 0 ? "{" : ",{");
    out.append("\"type\":\"elf\"");
    const BuildId buildId = findBuildId(*module);
    // A module without a build id is still listed, with neither id. The code id below is the whole
    // build id in its stored byte order, unlike the shortened and reordered debug id.
    if (buildId.size > 0) {
        out.append(",\"debug_id\":");
        appendDebugId(out, buildId);
        out.append(",\"code_id\":\"");
        for (size_t index = 0; index < buildId.size; ++index) {
            out.appendHex(buildId.bytes[index], 2);
        }
        out.append('"');
    }
    out.append(",\"image_addr\":");
    appendAddress(out, module->dlpi_addr + lowest);
    out.append(",\"image_size\":");
    out.appendDecimal(highest - lowest);
    out.append('}');
    ++listing.count;
    return 0;
}

}  // namespace

// `selected` needs room for capturedCount or crashRecordMaxFrames entries, whichever is smaller.
// The fault address has to equal a captured address exactly to count as a match.
size_t selectCrashFrames(void* const* captured, size_t capturedCount, uintptr_t faultAddress, uintptr_t* selected) {
    size_t first = 0;
    if (faultAddress != 0) {
        while (first < capturedCount && reinterpret_cast<uintptr_t>(captured[first]) != faultAddress) {
            ++first;
        }
        if (first == capturedCount) {
            first = 0;
        }
    }
    size_t count = capturedCount - first;
    // Innermost frames have the low indexes, so lowering `count` drops the outermost. Reading
    // backwards then turns the order round: with 6 captured and `first` at 2, `selected` receives
    // captured 5, 4, 3 and 2.
    count = count < crashRecordMaxFrames ? count : crashRecordMaxFrames;
    for (size_t index = 0; index < count; ++index) {
        selected[index] = reinterpret_cast<uintptr_t>(captured[first + count - 1 - index]);
    }
    return count;
}

void writeCrashRecord(FixedText& out, const CrashRecordFields& fields) {
    out.append("{\"code\":\"");
    out.appendHex(static_cast<uint32_t>(fields.signalNumber), 8);
    out.append("\",\"timestamp\":");
    appendUtcTimestamp(out);
    out.append(",\"event_id\":");
    appendRandomUuid(out);
    out.append(",\"release\":");
    out.appendJsonString(fields.release);
    out.append(",\"environment\":");
    out.appendJsonString(fields.environment);
    out.append(",\"frames\":[");
    // The frame limit is not applied here: frameCount entries are read as given, in the order
    // selectCrashFrames left them.
    for (size_t index = 0; index < fields.frameCount; ++index) {
        out.append(index == 0 ? "{\"instruction_addr\":" : ",{\"instruction_addr\":");
        appendAddress(out, fields.frames[index]);
        out.append('}');
    }
    out.append("],\"images\":[");
    ImageListing listing{&out, 0};
    dl_iterate_phdr(appendImage, &listing);
    out.append("]}");
}

}  // namespace orvelle::runner
