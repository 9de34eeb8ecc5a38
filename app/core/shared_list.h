#pragma once

#include <memory>
#include <vector>

namespace orvelle {

// An immutable list shared between records. A record that changes one list of many keeps the
// other list objects, so callers can tell by identity which lists an edit touched. Never null.
template <typename T>
using SharedList = std::shared_ptr<const std::vector<T>>;

// One empty list per element type, shared by every record that starts empty.
template <typename T>
const SharedList<T>& emptySharedList() {
    static const SharedList<T> empty = std::make_shared<const std::vector<T>>();
    return empty;
}

// Empty entries give the shared empty list, so a model of many records keeps one empty list.
template <typename T>
SharedList<T> makeSharedList(std::vector<T> entries) {
    if (entries.empty()) {
        return emptySharedList<T>();
    }
    return std::make_shared<const std::vector<T>>(std::move(entries));
}

}  // namespace orvelle
