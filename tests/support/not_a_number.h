#pragma once

#include <limits>

namespace orvelle::testing {

// The value hostile inputs carry in place of a number.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace orvelle::testing
