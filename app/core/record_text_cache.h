#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json_write.h"

namespace orvelle {

// The compact JSON text of immutable records, written once per record object and shared by
// everyone who asks again for the same object; likewise the list of texts of an immutable list
// of records. Keyed by the object's address with a weak pointer beside it, so an address reused
// by a later object never returns a stale text. Entries of destroyed objects are dropped as the
// cache grows.
//
// Not thread-safe: one owner, one thread.
class RecordTextCache {
public:
    using Text = std::shared_ptr<const std::string>;
    using Texts = std::shared_ptr<const std::vector<Text>>;

    // The text of `record->toJson()`.
    template <typename Record>
    Text textOf(const std::shared_ptr<const Record>& record) {
        if (const Text* cached = find(records_, record.get())) {
            return *cached;
        }
        auto text = std::make_shared<const std::string>(dumpJson(record->toJson()));
        store(records_, record.get(), record, text);
        return text;
    }

    // The texts of a list's records, in list order.
    template <typename Record>
    Texts textsOf(const std::shared_ptr<const std::vector<std::shared_ptr<const Record>>>& list) {
        if (const Texts* cached = find(lists_, list.get())) {
            return *cached;
        }
        auto texts = std::make_shared<std::vector<Text>>();
        texts->reserve(list->size());
        for (const auto& record : *list) {
            texts->push_back(textOf(record));
        }
        Texts shared = std::move(texts);
        store(lists_, list.get(), list, shared);
        return shared;
    }

private:
    template <typename Value>
    struct Entry {
        std::weak_ptr<const void> owner;
        Value value;
    };
    template <typename Value>
    struct Table {
        std::unordered_map<const void*, Entry<Value>> entries;
        std::size_t pruneAtSize = 4096;
    };

    template <typename Value>
    static const Value* find(const Table<Value>& table, const void* key) {
        const auto found = table.entries.find(key);
        return found != table.entries.end() && !found->second.owner.expired() ? &found->second.value : nullptr;
    }

    template <typename Value>
    static void store(Table<Value>& table, const void* key, std::weak_ptr<const void> owner, const Value& value) {
        table.entries.insert_or_assign(key, Entry<Value>{std::move(owner), value});
        if (table.entries.size() < table.pruneAtSize) {
            return;
        }
        std::erase_if(table.entries, [](const auto& entry) { return entry.second.owner.expired(); });
        // Pruning again only after the live set has doubled keeps the cost per insertion constant.
        table.pruneAtSize = std::max<std::size_t>(4096, table.entries.size() * 2);
    }

    Table<Text> records_;
    Table<Texts> lists_;
};

}  // namespace orvelle
