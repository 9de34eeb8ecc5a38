#pragma once

#include <string>

namespace orvelle {

// The canonical text of a double: the shortest decimal digits that read back to exactly the same
// value, always with a fraction part or an exponent so the text never looks like an integer.
// Plain decimal notation from 1e-6 up to (not including) 1e21, exponent notation outside it:
//   1.0 -> "1.0", 0.35 -> "0.35", 1e20 -> "100000000000000000000.0", 0.000001 -> "0.000001",
//   1e-7 -> "1e-7", 1.5e-7 -> "1.5e-7", 1e21 -> "1e+21", -0.0 -> "-0.0".
// Stored seeds and hashes are computed over this text, so it must never change. Non-finite values
// give "NaN", "Infinity" or "-Infinity" (which JSON writers must not emit as numbers).
std::string canonicalDoubleText(double value);

// canonicalDoubleText appended to `out`, for writers of long texts.
void appendCanonicalDouble(std::string& out, double value);

}  // namespace orvelle
