/*
 * Walks the calling thread's stack and turns it into JSON in two separate steps. The capture
 * copies raw return addresses into a fixed-size array and looks nothing up; the two JSON builders
 * then ask dladdr about the addresses, so they can run later on the same captured value. Both look
 * up the byte before a return address, so a call at the very end of a function is not credited to
 * the next one.
 */
#include "diagnostics/model/native_stack.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

namespace orvelle {

namespace {

std::string hexAddress(const void* address) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

// Falls back to the symbol as given when it is not a mangled C++ name, such as "main". The
// demangler allocates its result with malloc, hence the free, which accepts null after a failure.
std::string demangled(const char* symbol) {
    int status = 0;
    char* name = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : symbol;
    std::free(name);
    return text;
}

// A return address points after the call; one byte back lies inside the calling instruction,
// which is the line a reader wants and the symbol the call belongs to.
const void* callSite(const void* returnAddress) {
    return static_cast<const char*>(returnAddress) - 1;
}

}  // namespace

CapturedStack captureCurrentStack(std::size_t skipFrames) {
    CapturedStack stack;
    // The eight spare slots make up for skipped frames: with skipFrames at 1, two of up to 72
    // entries are dropped and 70 remain to fill the 64.
    std::array<void*, CapturedStack::maxFrames + 8> raw{};
    const int taken = backtrace(raw.data(), static_cast<int>(raw.size()));
    const std::size_t skip = skipFrames + 1;  // this function too
    for (std::size_t index = skip; index < static_cast<std::size_t>(std::max(taken, 0)) &&
                                   stack.count < CapturedStack::maxFrames;
         ++index) {
        stack.addresses[stack.count++] = raw[index];
    }
    return stack;
}

Json stackFrames(const CapturedStack& stack) {
    Json frames = Json::array();
    // The unsigned index stops at 1 and is used less one, so an empty stack gives an empty array
    // instead of wrapping round.
    for (std::size_t index = stack.count; index > 0; --index) {
        void* address = stack.addresses[index - 1];
        Json frame = Json::object();
        Dl_info info{};
        const bool known = dladdr(callSite(address), &info) != 0;
        if (known && info.dli_sname) {
            frame["function"] = demangled(info.dli_sname);
        }
        frame["instruction_addr"] = hexAddress(address);
        if (known && info.dli_fbase) {
            frame["image_addr"] = hexAddress(info.dli_fbase);
        }
        frame["platform"] = "native";
        frames.push_back(std::move(frame));
    }
    return frames;
}

Json stackImages(const CapturedStack& stack, std::size_t maxImages) {
    Json images = Json::array();
    std::array<const void*, CapturedStack::maxFrames> seen{};
    std::size_t seenCount = 0;
    for (std::size_t index = 0; index < stack.count && images.size() < maxImages; ++index) {
        Dl_info info{};
        if (dladdr(callSite(stack.addresses[index]), &info) == 0 || !info.dli_fbase) {
            continue;
        }
        // Modules are told apart by base address. Each captured address adds at most one entry, so
        // seen, which is as long as the address array, cannot overflow.
        if (std::find(seen.begin(), seen.begin() + seenCount, info.dli_fbase) != seen.begin() + seenCount) {
            continue;
        }
        seen[seenCount++] = info.dli_fbase;
        Json image = Json::object();
        image["type"] = "elf";
        image["image_addr"] = hexAddress(info.dli_fbase);
        if (info.dli_fname) {
            const char* slash = std::strrchr(info.dli_fname, '/');
            image["code_file"] = slash ? slash + 1 : info.dli_fname;
        }
        images.push_back(std::move(image));
    }
    return images;
}

}  // namespace orvelle
