#pragma once

#include <cstddef>
#include <cstdint>

#include "main/fixed_text.h"

namespace orvelle::runner {

// The compact crash record the program leaves when it crashes while capture is armed: one JSON
// object with, in this order, "code" (the signal number as 8 hexadecimal digits), "timestamp",
// "event_id" (a fresh version-4 UUID), "release", "environment", "frames" (objects with
// "instruction_addr", outermost first, the crashing frame last) and "images" (the loaded ELF
// modules with "type", "debug_id", "code_id", "image_addr", "image_size"). The application reads
// it on its next start.
//
// Everything here is async-signal-safe: fixed buffers, no allocation, no locks of the program.

constexpr size_t crashRecordMaxBytes = 262144;
constexpr size_t crashRecordMaxFrames = 100;
constexpr size_t crashRecordMaxImages = 256;

// Picks the frames a record lists from what `backtrace` captured inside the signal handler
// (innermost first, the handler's own frames and the signal trampoline at the front). Frames
// before the one at `faultAddress` are dropped; when no frame matches (or the address is 0) all
// are kept. Of the rest, the innermost `crashRecordMaxFrames` are written to `selected`
// outermost first; returns their count.
size_t selectCrashFrames(void* const* captured, size_t capturedCount, uintptr_t faultAddress, uintptr_t* selected);

struct CrashRecordFields {
    int signalNumber = 0;
    const uintptr_t* frames = nullptr;  // outermost first
    size_t frameCount = 0;
    const char* release = "";      // valid UTF-8, NUL-terminated
    const char* environment = "";  // valid UTF-8, NUL-terminated
};

// Appends the record to `out`; the caller checks `out.overflowed()` before writing it anywhere.
// The timestamp is the current UTC time and the image list is read from the dynamic loader.
void writeCrashRecord(FixedText& out, const CrashRecordFields& fields);

}  // namespace orvelle::runner
