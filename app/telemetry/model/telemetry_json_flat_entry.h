#pragma once

#include <cstddef>
#include <vector>

namespace orvelle {

// The fields of a sample entry that the dataset reads, as a flat entry gives them; each key
// read again replaces what the same key gave before, as in the decoded document.
struct TelemetryFlatEntry {
    enum class Shape : unsigned char { absent, number, list };
    Shape cts = Shape::absent;
    Shape value = Shape::absent;
    Shape date = Shape::absent;
    double ctsNumber = 0.0;
    double dateNumber = 0.0;
    std::vector<double> values;  // of `value` when it is a list
};

// Reads the sample entry at the start of [data, data + size) when it is in the flat form every
// writer of dataset files uses: an object whose keys are plain printable ASCII and whose values
// are numbers or lists of numbers, blanks allowed. Gives its length in bytes, and its fields in
// `entry` when one is given; or 0 when it is in another form, is malformed or does not end
// within `size`, and when a number in it does not read as a double as it stands (beyond its
// range, or so small it reads as zero): the caller's full reader takes such an entry and judges
// it. Without `entry` the numbers are only checked, not converted.
//
// Whatever it accepts is well-formed JSON that the strict reader accepts and reads the same, so
// it only makes the common case fast.
size_t readTelemetryFlatEntry(const char* data, size_t size, TelemetryFlatEntry* entry);

// The length of the entry at the start of [data, data + size) that readTelemetryFlatEntry
// accepted before, found by its closing brace alone (a brace inside a key is passed over); 0 when
// that brace is not within `size`.
size_t passTelemetryFlatEntry(const char* data, size_t size);

}  // namespace orvelle
