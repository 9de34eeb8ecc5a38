#pragma once

// What the fuzz targets share: the input as text or JSON, the round trip every record reader must
// survive, and a scratch folder for the readers of files.

#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_text.h"

namespace orvelle::fuzz {

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input decoded as outside JSON text, or none when it is not JSON (which is the readers' first
// line of defence and not what these targets look at).
inline std::optional<Json> jsonOf(std::string_view bytes) {
    try {
        return parseJsonText(bytes);
    } catch (const Json::parse_error&) {
        return std::nullopt;
    }
}

// A failed property: says which, with the two texts, and ends the run as a crash so the fuzzer
// keeps the input.
[[noreturn]] inline void propertyFailed(const char* what, const std::string& first, const std::string& second) {
    std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, first.c_str(), second.c_str());
    std::abort();
}

// A record read from outside, written as it is saved and read back, must write the same text again:
// what the program saves reopens as it was. `read` turns a JSON document into the record's JSON form.
template <typename Read>
void expectStableRoundTrip(const Json& document, Read read) {
    const std::string first = read(document).dump();
    const std::string second = read(parseJsonText(first)).dump();
    if (first != second) {
        propertyFailed("the saved form does not reopen as it was", first, second);
    }
}

// The round trip of a record type with `fromJson` and `toJson`; the errors its reader documents
// for bad input end the run quietly.
template <typename Record>
void readAndRoundTrip(const Json& document) {
    try {
        expectStableRoundTrip(document, [](const Json& object) { return Record::fromJson(object)->toJson(); });
    } catch (const StrictReadError&) {
    }
}

// A folder for this process's files, removed when the process ends.
inline QString scratchFolder() {
    static QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        std::abort();
    }
    return folder.path();
}

}  // namespace orvelle::fuzz
