#pragma once

#include <string>

namespace orvelle {

// Fixed-decimal text of `value` with `decimals` digits after the point, rounding on the exact
// binary value with ties away from zero (0.125 -> "0.13", -0.125 -> "-0.13"; 1.005 is really
// 1.00499... and gives "1.00"). Non-finite values give "NaN", "Infinity" or "-Infinity".
std::string formatFixed(double value, int decimals);

}  // namespace orvelle
