#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_write.h"

namespace orvelle {

// Writes JSON text byte for byte as dumpJson(tree, 2) prints it, without the tree: objects and
// arrays are opened and closed as the writer goes, and each record's text is printed once per
// writer and reused wherever the same record object appears again (an edit history holds the same
// clips in step after step), indented for the depth it lands at. The text leaves through `sink`
// in chunks of about `chunkBytes`; finish() hands over the rest.
//
// Records are keyed by their address and type: they must stay alive and unchanged while the
// writer lives. Not thread-safe.
class PrettyJsonWriter {
public:
    using Sink = std::function<void(std::string_view)>;

    explicit PrettyJsonWriter(Sink sink, std::size_t chunkBytes = std::size_t{1} << 20);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's key; its value follows with one of the calls here.
    void key(std::string_view name);
    void value(const Json& json);

    // A record's toJson(), printed the first time this record object is met.
    template <typename Record>
    void record(const std::shared_ptr<const Record>& item) {
        const std::string& text = cachedText(item.get(), typeid(Record), [&] { return dumpJson(item->toJson(), 2); });
        writeIndented(text);
    }

    void finish();

private:
    struct Frame {
        bool object;
        std::size_t count = 0;
    };
    struct CacheKey {
        const void* address;
        std::type_index type;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const {
            return std::hash<const void*>()(key.address) ^ (key.type.hash_code() * 31);
        }
    };

    const std::string& cachedText(const void* address, std::type_index type, const std::function<std::string()>& print);
    // Starts an element of the enclosing array (a member's start is its key).
    void beginValue();
    void open(bool object);
    void close(bool object);
    void newLine();
    // `text` printed at depth 0, written at the current depth.
    void writeIndented(std::string_view text);
    void put(std::string_view text);

    Sink sink_;
    std::size_t chunkBytes_;
    std::string buffer_;
    std::vector<Frame> frames_;
    bool afterKey_ = false;
    std::unordered_map<CacheKey, std::string, CacheKeyHash> texts_;
};

// The member calls of a record's writeJsonMembers (core/json_member_writers.h) sent to a
// PrettyJsonWriter inside an open object.
class PrettyJsonMembers {
public:
    explicit PrettyJsonMembers(PrettyJsonWriter& writer) : writer_(writer) {}

    void value(std::string_view key, const Json& member) {
        writer_.key(key);
        writer_.value(member);
    }
    template <typename List>
    void records(std::string_view key, const List& list) {
        writer_.key(key);
        writer_.beginArray();
        for (const auto& item : list) {
            if constexpr (requires { item->toJson(); }) {
                writer_.record(item);
            } else {
                writer_.value(item.toJson());
            }
        }
        writer_.endArray();
    }
    template <typename Record>
    void object(std::string_view key, const Record& record) {
        writer_.key(key);
        write(record);
    }
    template <typename List>
    void objects(std::string_view key, const List& list) {
        writer_.key(key);
        writer_.beginArray();
        for (const auto& item : list) {
            write(*item);
        }
        writer_.endArray();
    }

    // One record as an object of its members.
    template <typename Record>
    void write(const Record& record) {
        writer_.beginObject();
        record.writeJsonMembers(*this);
        writer_.endObject();
    }

private:
    PrettyJsonWriter& writer_;
};

}  // namespace orvelle
