#include "telemetry/model/telemetry_json_run_check.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "telemetry/model/telemetry_json_window.h"

namespace orvelle {

namespace {

// Runs shorter than this are left to the pull reader: the decoder's start-up would cost more.
constexpr size_t kShortestRun = 4096;
// Well below the pull reader's limit of 1024 open objects and arrays, whatever the array's own
// depth in the document: deeper runs are the pull reader's to judge.
constexpr size_t kRunMaxDepth = 512;

bool isRunBlank(char byte) {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

// Where the run of whole elements ends: at the last "," in the text that follows a closing
// bracket, or 0 when there is none. A cut inside a string or a nested value makes the run
// malformed, which the decoder then refuses.
size_t runEnd(const char* data, size_t size) {
    for (size_t index = size; index-- > 0;) {
        if (data[index] != ',') {
            continue;
        }
        size_t before = index;
        while (before > 0 && isRunBlank(data[before - 1])) {
            --before;
        }
        if (before > 0 && (data[before - 1] == '}' || data[before - 1] == ']')) {
            return index;
        }
    }
    return 0;
}

}  // namespace

struct TelemetryJsonRunCheck::Decoder {
    simdjson::dom::parser parser;
    std::vector<char> text;  // "[0", the run, "]" and the decoder's padding
};

TelemetryJsonRunCheck::TelemetryJsonRunCheck() : decoder_(std::make_unique<Decoder>()) {}

TelemetryJsonRunCheck::~TelemetryJsonRunCheck() = default;

size_t TelemetryJsonRunCheck::skipElements(TelemetryFileWindow& window) {
    if (window.offset() < refusedUntil_) {
        return 0;
    }
    const size_t available = window.available();
    const char* data = window.data();
    size_t start = 0;
    while (start < available && isRunBlank(data[start])) {
        ++start;
    }
    if (start == available || data[start] != ',') {
        return 0;
    }
    const size_t end = runEnd(data, available);
    if (end < start + kShortestRun) {
        return 0;
    }
    // Escapes are the one place where decoders differ on what they accept (lone surrogates):
    // a run with any is the pull reader's.
    if (std::memchr(data, '\\', end) != nullptr) {
        refusedUntil_ = window.offset() + available;
        return 0;
    }
    // The run ",a,b,...,z" becomes the array "[0,a,b,...,z]": one decode checks it whole.
    std::vector<char>& text = decoder_->text;
    const size_t length = end + 3;
    text.resize(length + simdjson::SIMDJSON_PADDING);
    text[0] = '[';
    text[1] = '0';
    std::memcpy(text.data() + 2, data, end);
    text[end + 2] = ']';
    if (decoder_->parser.capacity() < length || decoder_->parser.max_depth() != kRunMaxDepth) {
        if (decoder_->parser.allocate(std::max(length, size_t{1} << 20), kRunMaxDepth) != simdjson::SUCCESS) {
            refusedUntil_ = window.offset() + available;
            return 0;
        }
    }
    simdjson::dom::array elements;
    if (decoder_->parser.parse(reinterpret_cast<const uint8_t*>(text.data()), length, false).get(elements) !=
        simdjson::SUCCESS) {
        refusedUntil_ = window.offset() + available;
        return 0;
    }
    window.consume(end);
    return elements.size() - 1;
}

}  // namespace orvelle
