#include "core/canonical_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orvelle {

std::string canonicalDoubleText(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }

    // Scientific form with the shortest round-trip digits: "d[.ddd]e±xx".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t exponentAt = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, exponentAt)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    const int scientificExponent = std::atoi(std::string(scientific.substr(exponentAt + 1)).c_str());

    // value = 0.d1d2...dk x 10^pointPosition
    const int digitCount = static_cast<int>(digits.size());
    const int pointPosition = scientificExponent + 1;

    std::string text = value < 0 ? "-" : "";
    if (digitCount <= pointPosition && pointPosition <= 21) {
        text += digits;
        text.append(static_cast<std::size_t>(pointPosition - digitCount), '0');
        text += ".0";
    } else if (0 < pointPosition && pointPosition <= 21) {
        text += digits.substr(0, static_cast<std::size_t>(pointPosition));
        text += '.';
        text += digits.substr(static_cast<std::size_t>(pointPosition));
    } else if (-6 < pointPosition && pointPosition <= 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-pointPosition), '0');
        text += digits;
    } else {
        text += digits[0];
        if (digitCount > 1) {
            text += '.';
            text += digits.substr(1);
        }
        const int exponent = pointPosition - 1;
        text += exponent < 0 ? "e-" : "e+";
        text += std::to_string(std::abs(exponent));
    }
    return text;
}

}  // namespace orvelle
