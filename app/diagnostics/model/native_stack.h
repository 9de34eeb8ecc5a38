#pragma once

#include <array>
#include <cstddef>

#include "core/json.h"

namespace orvelle {

// The return addresses of the calling thread's stack, innermost first, taken with backtrace(3):
// cheap enough for the UI thread. Resolving them to names (stackFrames) is the slower half and
// can wait.
struct CapturedStack {
    static constexpr std::size_t maxFrames = 64;
    std::array<void*, maxFrames> addresses{};
    std::size_t count = 0;
};

// The caller's stack; `skipFrames` of the innermost (the capture's own callers) are left out.
CapturedStack captureCurrentStack(std::size_t skipFrames = 1);

// The frames in the crash-report service's order, outermost first: "function" (demangled, when
// the dynamic loader knows a symbol), "instruction_addr" and the module's base as "image_addr",
// both "0x..." texts, and "platform" "native". Module paths never appear.
Json stackFrames(const CapturedStack& stack);

// The modules those frames lie in, at most `maxImages`, first seen first: "type" "elf",
// "image_addr" and "code_file" (the module's file name without its folder).
Json stackImages(const CapturedStack& stack, std::size_t maxImages = 5);

}  // namespace orvelle
