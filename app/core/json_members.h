#pragma once

#include <cstddef>

#include "core/json.h"

namespace orvelle {

// Map equality of two JSON objects: the same keys with equal values, whatever order the keys
// were written in (ordered_json's own == also compares the order). Numbers compare by value, so
// 1 equals 1.0 and a NaN equals nothing.
bool sameJsonMembers(const Json& a, const Json& b);

// A stable hash of an object's members that agrees with sameJsonMembers: independent of the
// key order, and numbers that compare equal hash alike.
std::size_t jsonMembersHash(const Json& object);

}  // namespace orvelle
