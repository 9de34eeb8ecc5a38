#include "core/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace orvelle {

namespace {

// The common case without the long decimal expansion: with at most three decimals, the value
// times 10^decimals needs at most 53 + 10 significant bits, so a long double of 64 bits holds the
// product exactly and roundl (ties away from zero) rounds the exact binary value. Sample scripts
// write millions of such numbers. None where long double is no wider than double, or the scaled
// value does not fit 63 bits.
std::optional<std::string> formatFixedByScaling(double value, int decimals) {
    if constexpr (std::numeric_limits<long double>::digits < 64) {
        return std::nullopt;
    } else {
        constexpr uint64_t powers[] = {1, 10, 100, 1000};
        if (decimals > 3) {
            return std::nullopt;
        }
        const uint64_t scale = powers[decimals];
        const long double rounded = std::roundl(static_cast<long double>(value) * static_cast<long double>(scale));
        const long double magnitude = std::fabs(rounded);
        if (!(magnitude < 9223372036854775808.0L)) {
            return std::nullopt;
        }
        const auto units = static_cast<uint64_t>(magnitude);
        char buffer[48];
        char* end = buffer;
        if (std::signbit(value) && units != 0) {
            *end++ = '-';
        }
        end = std::to_chars(end, buffer + sizeof buffer, units / scale).ptr;
        if (decimals > 0) {
            *end++ = '.';
            char fraction[4];
            const auto written = std::to_chars(fraction, fraction + sizeof fraction, units % scale).ptr - fraction;
            end = std::fill_n(end, decimals - written, '0');
            end = std::copy(fraction, fraction + written, end);
        }
        return std::string(buffer, end);
    }
}

}  // namespace

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    decimals = std::max(0, std::min(decimals, 20));
    if (auto text = formatFixedByScaling(value, decimals)) {
        return std::move(*text);
    }

    // Sixty extra digits: any double that is not an exact tie differs from one long before that,
    // so the digit after the last kept one decides rounding correctly.
    const int extra = 60;
    const double magnitude = std::fabs(value);
    std::vector<char> buffer(static_cast<size_t>(330 + decimals + extra));
    std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals + extra, magnitude);
    std::string digits(buffer.data());

    const size_t point = digits.find('.');
    std::string kept = digits.substr(0, point + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0));
    const bool roundUp = digits[point + 1 + static_cast<size_t>(decimals)] >= '5';
    if (roundUp) {
        int index = static_cast<int>(kept.size()) - 1;
        for (; index >= 0; --index) {
            if (kept[static_cast<size_t>(index)] == '.') {
                continue;
            }
            if (kept[static_cast<size_t>(index)] == '9') {
                kept[static_cast<size_t>(index)] = '0';
                continue;
            }
            ++kept[static_cast<size_t>(index)];
            break;
        }
        if (index < 0) {
            kept.insert(kept.begin(), '1');
        }
    }

    const bool isZero = std::all_of(kept.begin(), kept.end(), [](char c) { return c == '0' || c == '.'; });
    if (std::signbit(value) && !isZero) {
        kept.insert(kept.begin(), '-');
    }
    return kept;
}

}  // namespace orvelle
