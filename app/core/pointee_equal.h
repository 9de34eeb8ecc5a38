#pragma once

#include <memory>

namespace orvelle {

// Value equality of two shared records: both null, the same object, or both set with equal
// values. The identity check first keeps comparing an untouched record free.
template <typename T>
bool pointeeEqual(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    return a == b || (a && b && *a == *b);
}

}  // namespace orvelle
