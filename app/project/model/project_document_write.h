#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "project/model/project.h"

namespace orvelle {

// The project file's text, streamed: the bytes dumpJson(document, 2) gives for the project's
// toJson() with `trailing` members appended (the storage block), written record by record so no
// tree of the timeline or its history is ever built. A record object that appears in several
// history steps and in the open timeline is printed once. `sink` receives the text in chunks.
void writeProjectDocument(const Project& project, const std::vector<std::pair<std::string, Json>>& trailing,
                          const std::function<void(std::string_view)>& sink);

// What a read of the written file keeps of it (reduceToOutline), built without the records: the
// project's own members, empty record lists, an empty timeline and history.
Json projectDocumentOutline(const Project& project);

}  // namespace orvelle
