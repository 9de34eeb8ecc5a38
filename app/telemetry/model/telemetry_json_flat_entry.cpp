#include "telemetry/model/telemetry_json_flat_entry.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvelle {

namespace {

bool isFlatBlank(char byte) {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
}

bool isFlatDigit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Where the run of digits from `at` ends, eight bytes at a time while eight remain: the numbers
// of a camera's samples carry up to seventeen digits.
const char* skipFlatDigits(const char* at, const char* end) {
    while (end - at >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, at, sizeof(word));
        // A byte is '0'..'9' when its high half is 3 and stays 3 after adding 6. A carry out of a
        // byte comes only from a byte that is no digit, so the lowest such byte is found right.
        const uint64_t notDigits =
            ((word & 0xF0F0F0F0F0F0F0F0) | (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^
            0x3333333333333333;
        if (notDigits != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return at + (std::countr_zero(notDigits) >> 3);
            }
            break;
        }
        at += 8;
    }
    while (at < end && isFlatDigit(*at)) {
        ++at;
    }
    return at;
}

// A cursor over the bytes of one entry; every read fails (gives false) at the end of the bytes.
class FlatEntryText {
public:
    FlatEntryText(const char* data, size_t size) : at_(data), end_(data + size) {}

    const char* at() const { return at_; }

    bool take(char byte) {
        skipBlanks();
        if (at_ < end_ && *at_ == byte) {
            ++at_;
            return true;
        }
        return false;
    }
    // The next byte after blanks, or 0 at the end.
    char peek() {
        skipBlanks();
        return at_ < end_ ? *at_ : '\0';
    }

    // A key of plain printable ASCII without escapes.
    bool key(std::string_view& text) {
        if (!take('"')) {
            return false;
        }
        const char* at = at_;
        while (at < end_ && *at != '"') {
            const auto byte = static_cast<unsigned char>(*at);
            if (byte < 0x20 || byte >= 0x7F || byte == '\\') {
                return false;
            }
            ++at;
        }
        if (at == end_) {
            return false;
        }
        text = std::string_view(at_, static_cast<size_t>(at - at_));
        at_ = at + 1;
        return take(':');
    }

    // A JSON number, converted into `value` when it is given. A number that might not read as it
    // stands (an exponent, or more digits than a double's range before the point) is converted
    // even when only checked.
    bool number(double* value) {
        skipBlanks();
        const char* first = at_;
        const char* at = at_;
        const char* const end = end_;
        if (at < end && *at == '-') {
            ++at;
        }
        if (at == end) {
            return false;
        }
        if (*at == '0') {
            ++at;
        } else if (isFlatDigit(*at)) {
            at = skipFlatDigits(at, end);
        } else {
            return false;
        }
        bool unusual = at - first > 300;
        if (at < end && *at == '.') {
            ++at;
            if (at == end || !isFlatDigit(*at)) {
                return false;
            }
            at = skipFlatDigits(at, end);
        }
        if (at < end && (*at == 'e' || *at == 'E')) {
            unusual = true;
            ++at;
            if (at < end && (*at == '+' || *at == '-')) {
                ++at;
            }
            if (at == end || !isFlatDigit(*at)) {
                return false;
            }
            at = skipFlatDigits(at, end);
        }
        // The number must end before the bytes do: it might go on past them.
        if (at == end) {
            return false;
        }
        at_ = at;
        if (value == nullptr && !unusual) {
            return true;
        }
        double read = 0.0;
        const auto result = std::from_chars(first, at, read);
        if (result.ec != std::errc() || result.ptr != at) {
            return false;
        }
        if (value != nullptr) {
            *value = read;
        }
        return true;
    }

private:
    void skipBlanks() {
        while (at_ < end_ && isFlatBlank(*at_)) {
            ++at_;
        }
    }

    const char* at_;
    const char* const end_;
};

// A member's value: a number, or a list of numbers (into `values` when given).
bool readFlatValue(FlatEntryText& text, TelemetryFlatEntry::Shape& shape, double* number, std::vector<double>* values) {
    if (text.peek() != '[') {
        shape = TelemetryFlatEntry::Shape::number;
        return text.number(number);
    }
    shape = TelemetryFlatEntry::Shape::list;
    text.take('[');
    if (values != nullptr) {
        values->clear();
    }
    if (text.take(']')) {
        return true;
    }
    do {
        double component = 0.0;
        if (!text.number(values != nullptr ? &component : nullptr)) {
            return false;
        }
        if (values != nullptr) {
            values->push_back(component);
        }
    } while (text.take(','));
    return text.take(']');
}

}  // namespace

size_t readTelemetryFlatEntry(const char* data, size_t size, TelemetryFlatEntry* entry) {
    FlatEntryText text(data, size);
    if (!text.take('{')) {
        return 0;
    }
    if (entry != nullptr) {
        entry->cts = entry->value = entry->date = TelemetryFlatEntry::Shape::absent;
    }
    if (!text.take('}')) {
        do {
            std::string_view key;
            if (!text.key(key)) {
                return 0;
            }
            TelemetryFlatEntry::Shape shape = TelemetryFlatEntry::Shape::absent;
            bool read = false;
            if (entry == nullptr) {
                read = readFlatValue(text, shape, nullptr, nullptr);
            } else if (key == "cts") {
                read = readFlatValue(text, entry->cts, &entry->ctsNumber, nullptr);
            } else if (key == "value") {
                read = readFlatValue(text, entry->value, nullptr, &entry->values);
            } else if (key == "date") {
                read = readFlatValue(text, entry->date, &entry->dateNumber, nullptr);
            } else {
                read = readFlatValue(text, shape, nullptr, nullptr);
            }
            if (!read) {
                return 0;
            }
        } while (text.take(','));
        if (!text.take('}')) {
            return 0;
        }
    }
    return static_cast<size_t>(text.at() - data);
}

size_t passTelemetryFlatEntry(const char* data, size_t size) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    const auto zeroBytes = [](uint64_t word) { return (word - kOnes) & ~word & kHighs; };
    bool inKey = false;
    size_t index = 0;
    while (true) {
        // Eight bytes at a time to the next quote or closing brace: a zero byte marks them, and the
        // lowest marked one is exact.
        while (size - index >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, data + index, sizeof(word));
            const uint64_t marks = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '}'));
            if (marks == 0 || std::endian::native != std::endian::little) {
                if (marks != 0) {
                    break;
                }
                index += 8;
                continue;
            }
            index += static_cast<size_t>(std::countr_zero(marks) >> 3);
            break;
        }
        while (index < size && data[index] != '"' && data[index] != '}') {
            ++index;
        }
        if (index == size) {
            return 0;
        }
        if (data[index] == '"') {
            inKey = !inKey;
        } else if (!inKey) {
            return index + 1;
        }
        ++index;
    }
}

}  // namespace orvelle
