#include "core/json_members.h"

#include "core/json_write.h"
#include "core/value_hash.h"

namespace orvelle {

namespace {

// Numbers that compare equal (1 and 1.0) must hash alike, so they hash as doubles; other values
// by their JSON text.
std::size_t memberHash(const std::string& key, const Json& value) {
    if (value.is_number()) {
        return ValueHash::of(key, value.get<double>());
    }
    return ValueHash::of(key, dumpJson(value));
}

}  // namespace

bool sameJsonMembers(const Json& a, const Json& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a.items()) {
        const auto found = b.find(key);
        if (found == b.end() || *found != value) {
            return false;
        }
    }
    return true;
}

std::size_t jsonMembersHash(const Json& object) {
    std::size_t hash = 0;
    for (const auto& [key, value] : object.items()) {
        // A sum of per-entry hashes does not depend on the entries' order.
        hash += memberHash(key, value);
    }
    return hash;
}

}  // namespace orvelle
