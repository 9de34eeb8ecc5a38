#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/json_write.h"

namespace orvelle {

// The compact JSON text of immutable records, written once per record object and shared by
// everyone who asks again for the same object. Keyed by the record's address with a weak
// pointer beside it, so an address reused by a later record never returns a stale text.
// Entries of destroyed records are dropped as the cache grows.
//
// Not thread-safe: one owner, one thread.
class RecordTextCache {
public:
    using Text = std::shared_ptr<const std::string>;

    // The text of `record->toJson()`.
    template <typename Record>
    Text textOf(const std::shared_ptr<const Record>& record) {
        const void* key = record.get();
        if (const auto found = entries_.find(key); found != entries_.end() && !found->second.owner.expired()) {
            return found->second.text;
        }
        auto text = std::make_shared<const std::string>(dumpJson(record->toJson()));
        store(key, record, text);
        return text;
    }

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::weak_ptr<const void> owner;
        Text text;
    };

    void store(const void* key, std::weak_ptr<const void> owner, const Text& text);

    std::unordered_map<const void*, Entry> entries_;
    std::size_t pruneAtSize_ = 4096;
};

}  // namespace orvelle
