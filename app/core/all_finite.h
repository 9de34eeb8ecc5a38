#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvelle {

// Whether every number of an input is usable; gestures and edits drop input that is not.
inline bool allFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

}  // namespace orvelle
