#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json_write.h"

namespace orvelle {

// The compact JSON text of one immutable record, written only the first time someone asks for
// it. Comparing two records goes by identity first, so the text of a record that is the same
// object on both sides is never written; it holds its record, so its address stays its own.
class RecordText {
public:
    template <typename Record>
    explicit RecordText(std::shared_ptr<const Record> record)
        : record_(std::move(record)), write_([](const void* object) {
              return dumpJson(static_cast<const Record*>(object)->toJson());
          }) {}

    const void* record() const { return record_.get(); }
    const std::string& text() const {
        if (!text_) {
            text_ = write_(record_.get());
        }
        return *text_;
    }

    // Equal records: the same object, or equal texts.
    bool sameAs(const RecordText& other) const { return this == &other || record() == other.record() || text() == other.text(); }

private:
    std::shared_ptr<const void> record_;
    std::string (*write_)(const void*);
    mutable std::optional<std::string> text_;
};

// One RecordText per record object, shared by everyone who asks again for the same object;
// likewise the list of them of an immutable list of records. Lists are keyed by the list's
// address with a weak pointer beside it, so an address reused by a later list never returns a
// stale entry; entries of destroyed objects are dropped as the cache grows.
//
// Not thread-safe: one owner, one thread (and so are the texts it hands out).
class RecordTextCache {
public:
    using Text = std::shared_ptr<const RecordText>;
    using Texts = std::shared_ptr<const std::vector<Text>>;

    template <typename Record>
    Text textOf(const std::shared_ptr<const Record>& record) {
        // A live RecordText holds its record, so the address is still that record's.
        if (const auto found = records_.entries.find(record.get()); found != records_.entries.end()) {
            if (Text text = found->second.lock()) {
                return text;
            }
        }
        auto text = std::make_shared<const RecordText>(record);
        records_.entries.insert_or_assign(record.get(), text);
        pruneIfGrown(records_, [](const auto& entry) { return entry.second.expired(); });
        return text;
    }

    // The texts of a list's records, in list order.
    template <typename Record>
    Texts textsOf(const std::shared_ptr<const std::vector<std::shared_ptr<const Record>>>& list) {
        if (const auto found = lists_.entries.find(list.get());
            found != lists_.entries.end() && !found->second.owner.expired()) {
            return found->second.texts;
        }
        auto texts = std::make_shared<std::vector<Text>>();
        texts->reserve(list->size());
        for (const auto& record : *list) {
            texts->push_back(textOf(record));
        }
        Texts shared = std::move(texts);
        lists_.entries.insert_or_assign(list.get(), ListEntry{list, shared});
        pruneIfGrown(lists_, [](const auto& entry) { return entry.second.owner.expired(); });
        return shared;
    }

private:
    struct ListEntry {
        std::weak_ptr<const void> owner;
        Texts texts;
    };
    template <typename Value>
    struct Table {
        std::unordered_map<const void*, Value> entries;
        std::size_t pruneAtSize = 4096;
    };

    template <typename Value, typename Dead>
    static void pruneIfGrown(Table<Value>& table, Dead dead) {
        if (table.entries.size() < table.pruneAtSize) {
            return;
        }
        std::erase_if(table.entries, dead);
        // Pruning again only after the live set has doubled keeps the cost per insertion constant.
        table.pruneAtSize = std::max<std::size_t>(4096, table.entries.size() * 2);
    }

    Table<std::weak_ptr<const RecordText>> records_;
    Table<ListEntry> lists_;
};

}  // namespace orvelle
