#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/json_write.h"

namespace orvelle {

// A stored record lists its members in file order once, in a template
// `writeJsonMembers(Members& out)`, calling on `out`:
//   value(key, json)       a member held as a plain JSON value,
//   records(key, list)     a list of records, each written by its toJson(),
//   object(key, record)    a nested record written through its own writeJsonMembers,
//   objects(key, list)     a list of such nested records.
// toJson builds its tree through JsonTreeMembers and the project file's streaming writer walks the
// same members (PrettyJsonMembers), so the two can never disagree on a key or its order.

// Collects the members into one JSON object.
class JsonTreeMembers {
public:
    Json json = Json::object();

    void value(std::string_view key, Json member) { json[std::string(key)] = std::move(member); }
    template <typename List>
    void records(std::string_view key, const List& list) {
        json[std::string(key)] = toJsonArray(list);
    }
    template <typename Record>
    void object(std::string_view key, const Record& record) {
        json[std::string(key)] = record.toJson();
    }
    template <typename List>
    void objects(std::string_view key, const List& list) {
        json[std::string(key)] = toJsonArray(list);
    }
};

// Builds a record's tree through its members.
template <typename Record>
Json jsonOfMembers(const Record& record) {
    JsonTreeMembers members;
    record.writeJsonMembers(members);
    return std::move(members.json);
}

}  // namespace orvelle
