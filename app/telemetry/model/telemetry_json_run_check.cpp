#include "telemetry/model/telemetry_json_run_check.h"

#include <algorithm>
#include <cstring>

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
size_t wholeRunEnd(const char* data, size_t size) {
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

[[noreturn]] void runChanged() {
    TelemetryJsonCursor::malformed("the document changed while it was read");
}

}  // namespace

size_t TelemetryJsonRunCheck::arrayOfRun(const char* run, size_t length) {
    const size_t arrayLength = length + 3;
    text_.resize(arrayLength + simdjson::SIMDJSON_PADDING);
    text_[0] = '[';
    text_[1] = '0';
    std::memcpy(text_.data() + 2, run, length);
    text_[length + 2] = ']';
    return arrayLength;
}

TelemetryJsonRun TelemetryJsonRunCheck::skipElements(TelemetryFileWindow& window) {
    TelemetryJsonRun run;
    run.offset = window.offset();
    if (run.offset < refusedUntil_) {
        return run;
    }
    const size_t available = window.available();
    const char* data = window.data();
    size_t start = 0;
    while (start < available && isRunBlank(data[start])) {
        ++start;
    }
    if (start == available || data[start] != ',') {
        return run;
    }
    const size_t end = wholeRunEnd(data, available);
    if (end < start + kShortestRun) {
        return run;
    }
    // Escapes are the one place where decoders differ on what they accept (lone surrogates):
    // a run with any is the pull reader's.
    if (std::memchr(data, '\\', end) != nullptr) {
        refusedUntil_ = run.offset + available;
        return run;
    }
    const size_t length = arrayOfRun(data, end);
    if (checker_.capacity() < length || checker_.max_depth() != kRunMaxDepth) {
        if (checker_.allocate(std::max(length, size_t{1} << 20), kRunMaxDepth) != simdjson::SUCCESS) {
            refusedUntil_ = run.offset + available;
            return run;
        }
    }
    simdjson::dom::array elements;
    if (checker_.parse(reinterpret_cast<const uint8_t*>(text_.data()), length, false).get(elements) !=
        simdjson::SUCCESS) {
        refusedUntil_ = run.offset + available;
        return run;
    }
    window.consume(end);
    run.length = end;
    run.elements = elements.size() - 1;
    return run;
}

void TelemetryJsonRunCheck::readRun(TelemetryFileWindow& window, const TelemetryJsonRun& run,
                                    const std::function<bool(size_t)>& wanted,
                                    const std::function<void(simdjson::ondemand::value)>& read) {
    if (window.available() < run.length) {
        // The run stood whole in one window before: it does again from its own first byte.
        window.seek(window.offset());
        if (window.available() < run.length) {
            runChanged();
        }
    }
    const size_t length = arrayOfRun(window.data(), run.length);
    simdjson::ondemand::document document;
    simdjson::ondemand::array array;
    if (reader_.iterate(text_.data(), length, text_.size()).get(document) != simdjson::SUCCESS ||
        document.get_array().get(array) != simdjson::SUCCESS) {
        runChanged();
    }
    size_t index = 0;  // the leading 0 is no element of the run
    for (auto element : array) {
        simdjson::ondemand::value value;
        if (element.get(value) != simdjson::SUCCESS) {
            runChanged();
        }
        if (index > 0 && wanted(index - 1)) {
            read(value);
        }
        ++index;
    }
    if (index != run.elements + 1) {
        runChanged();
    }
    window.consume(run.length);
}

}  // namespace orvelle
