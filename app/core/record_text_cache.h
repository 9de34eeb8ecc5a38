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

class RecordTextList;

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

// One RecordText per record object, shared by everyone who asks again for the same object, so a
// record's text is written once however many snapshots hold it. Keyed by the record's address
// with a weak pointer beside it: a live RecordText holds its record, so a live entry's address is
// still that record's, and entries of destroyed texts are dropped as the table grows.
//
// Not thread-safe: one owner, one thread (and so are the texts and lists it hands out).
class RecordTextCache {
public:
    using Text = std::shared_ptr<const RecordText>;

    template <typename Record>
    Text textOf(const std::shared_ptr<const Record>& record) {
        return table_->textOf(record);
    }

    // The texts of an immutable list's records, in list order (RecordTextList below).
    template <typename Record>
    std::shared_ptr<const RecordTextList> listOf(
        const std::shared_ptr<const std::vector<std::shared_ptr<const Record>>>& list);

private:
    friend class RecordTextList;

    struct Table {
        std::unordered_map<const void*, std::weak_ptr<const RecordText>> entries;
        std::size_t pruneAtSize = 4096;

        template <typename Record>
        Text textOf(const std::shared_ptr<const Record>& record) {
            if (const auto found = entries.find(record.get()); found != entries.end()) {
                if (Text text = found->second.lock()) {
                    return text;
                }
            }
            auto text = std::make_shared<const RecordText>(record);
            entries.insert_or_assign(record.get(), text);
            if (entries.size() >= pruneAtSize) {
                std::erase_if(entries, [](const auto& entry) { return entry.second.expired(); });
                // Pruning again only after the live set has doubled keeps the cost per insertion
                // constant.
                pruneAtSize = std::max<std::size_t>(4096, entries.size() * 2);
            }
            return text;
        }
    };

    // Shared with the lists handed out, which may outlive the cache (a snapshot kept by a test
    // or a dialog): they hold it weakly and write uncached texts once it is gone.
    std::shared_ptr<Table> table_ = std::make_shared<Table>();
};

// An immutable list of records seen as the list of their texts, each text asked of the cache only
// when a comparison reaches an element whose records differ. Two lists are compared element by
// element, by identity first: an edit that replaced one record of a thousand asks for two texts,
// and the walk ends at the first difference. Holds the record list, so its elements stay alive.
class RecordTextList {
public:
    template <typename Record>
    RecordTextList(std::shared_ptr<const std::vector<std::shared_ptr<const Record>>> list,
                   std::weak_ptr<RecordTextCache::Table> table)
        : list_(list), size_(list->size()), table_(std::move(table)),
          recordAt_([](const void* records, std::size_t i) -> const void* {
              return (*static_cast<const std::vector<std::shared_ptr<const Record>>*>(records))[i].get();
          }),
          textAt_([](const void* records, std::size_t i, RecordTextCache::Table* cache) {
              const auto& record = (*static_cast<const std::vector<std::shared_ptr<const Record>>*>(records))[i];
              return cache ? cache->textOf(record) : std::make_shared<const RecordText>(record);
          }) {}

    std::size_t size() const { return size_; }
    const void* record(std::size_t i) const { return recordAt_(list_.get(), i); }
    const RecordText& text(std::size_t i) const {
        if (texts_.empty()) {
            texts_.resize(size_);
        }
        if (!texts_[i]) {
            const auto cache = table_.lock();
            texts_[i] = textAt_(list_.get(), i, cache.get());
        }
        return *texts_[i];
    }

    // Equal lists: the same list object, or pairwise equal records.
    bool sameAs(const RecordTextList& other) const {
        if (this == &other || list_ == other.list_) {
            return true;
        }
        if (size_ != other.size_) {
            return false;
        }
        for (std::size_t i = 0; i < size_; ++i) {
            if (record(i) != other.record(i) && !text(i).sameAs(other.text(i))) {
                return false;
            }
        }
        return true;
    }

private:
    std::shared_ptr<const void> list_;
    std::size_t size_;
    std::weak_ptr<RecordTextCache::Table> table_;
    const void* (*recordAt_)(const void*, std::size_t);
    RecordTextCache::Text (*textAt_)(const void*, std::size_t, RecordTextCache::Table*);
    // Filled as comparisons reach them; empty until the first is asked for.
    mutable std::vector<RecordTextCache::Text> texts_;
};

template <typename Record>
std::shared_ptr<const RecordTextList> RecordTextCache::listOf(
    const std::shared_ptr<const std::vector<std::shared_ptr<const Record>>>& list) {
    return std::make_shared<const RecordTextList>(list, table_);
}

}  // namespace orvelle
