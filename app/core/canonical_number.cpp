/*
 * Turns a double into one fixed spelling: std::to_chars finds the shortest round-trip digits, and
 * the code then lays them out by hand. Non-finite values and zeros return early, so the later
 * steps can count on a finite, nonzero magnitude. That magnitude is split into a digit string and
 * a decimal point position, which together pick one of four layouts.
 */
#include "core/canonical_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orvelle {

void appendCanonicalDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
    if (value == 0.0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }

    // Scientific form with the shortest round-trip digits: "d[.ddd]e±xx".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t exponentAt = scientific.find('e');
    // The shortest round-trip form of a double has at most 17 digits, so this cannot overflow.
    char digitBuffer[32];
    int digitCount = 0;
    for (char c : scientific.substr(0, exponentAt)) {
        if (c != '.') {
            digitBuffer[digitCount++] = c;
        }
    }
    const std::string_view digits(digitBuffer, static_cast<std::size_t>(digitCount));
    std::string_view exponentText = scientific.substr(exponentAt + 1);
    // std::from_chars accepts a minus but not a plus; left in, the plus would make parsing fail
    // and the exponent stay 0.
    if (!exponentText.empty() && exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    int scientificExponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), scientificExponent);

    // value = 0.d1d2...dk x 10^pointPosition
    const int pointPosition = scientificExponent + 1;

    if (value < 0) {
        out += '-';
    }
    if (digitCount <= pointPosition && pointPosition <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(pointPosition - digitCount), '0');
        out += ".0";
    } else if (0 < pointPosition && pointPosition <= 21) {
        // 12.5 has digits "125" and pointPosition 2, giving "12", ".", "5".
        out += digits.substr(0, static_cast<std::size_t>(pointPosition));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(pointPosition));
    } else if (-6 < pointPosition && pointPosition <= 0) {
        out += "0.";
        // 0.00035 is 3.5e-04, so pointPosition is -3 and three zeros precede "35".
        out.append(static_cast<std::size_t>(-pointPosition), '0');
        out += digits;
    } else {
        out += digits[0];
        if (digitCount > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // Undoes the earlier + 1. Writing the number afresh also drops the zero padding of
        // to_chars: "1e-07" ends as "1e-7".
        const int exponent = pointPosition - 1;
        out += exponent < 0 ? "e-" : "e+";
        char exponentDigits[8];
        const auto written = std::to_chars(exponentDigits, exponentDigits + sizeof exponentDigits, std::abs(exponent));
        out.append(exponentDigits, written.ptr);
    }
}

std::string canonicalDoubleText(double value) {
    std::string text;
    appendCanonicalDouble(text, value);
    return text;
}

}  // namespace orvelle
