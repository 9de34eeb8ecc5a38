/*
 * Feeds one member list, Project::writeJsonMembers, to two different receivers. With
 * PrettyJsonMembers it streams the full text to the sink; with OutlineMembers it builds a small
 * tree whose lists and nested records are empty. Both therefore agree on which members exist.
 */
#include "project/model/project_document_write.h"

#include "core/pretty_json_writer.h"

namespace orvelle {

namespace {

// A project's members with its record lists and nested records left empty.
class OutlineMembers {
public:
    Json json = Json::object();

    void value(std::string_view key, Json member) { json[std::string(key)] = std::move(member); }
    template <typename List>
    void records(std::string_view key, const List&) {
        json[std::string(key)] = Json::array();
    }
    template <typename Record>
    void object(std::string_view key, const Record&) {
        json[std::string(key)] = Json::object();
    }
    template <typename List>
    void objects(std::string_view key, const List&) {
        json[std::string(key)] = Json::array();
    }
};

}  // namespace

void writeProjectDocument(const Project& project, const std::vector<std::pair<std::string, Json>>& trailing,
                          const std::function<void(std::string_view)>& sink) {
    PrettyJsonWriter writer(sink);
    PrettyJsonMembers members(writer);
    writer.beginObject();
    project.writeJsonMembers(members);
    for (const auto& [key, value] : trailing) {
        members.value(key, value);
    }
    writer.endObject();
    writer.finish();
}

Json projectDocumentOutline(const Project& project) {
    OutlineMembers members;
    project.writeJsonMembers(members);
    // The move is explicit because a member of a local object would otherwise be copied on return.
    return std::move(members.json);
}

}  // namespace orvelle
