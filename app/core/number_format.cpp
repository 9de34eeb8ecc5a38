#include "core/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace orvelle {

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    decimals = std::max(0, std::min(decimals, 20));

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
