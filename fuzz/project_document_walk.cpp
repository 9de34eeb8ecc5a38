// The project document read as the project file's reader reads it: walked as text, its timeline
// and history read record by record. It fails only as the tree reader fails (the text's parse
// error or the record reader's one documented failure), never where the tree reader reads the
// document, and then it reads the same project.
#include "fuzz_support.h"
#include "core/json_write.h"
#include "project/model/project.h"
#include "project/model/project_document_read.h"
#include "project/model/project_format_error.h"

using namespace orvelle;

namespace {

// The tree reader's project as text; none when it refuses the document.
std::optional<std::string> treeRead(std::string_view text) {
    try {
        return dumpJson(Project::fromJson(parseJsonText(text))->toJson());
    } catch (const Json::exception&) {
    } catch (const ProjectFormatError&) {
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::bytesOf(data, size);
    std::optional<std::string> walked;
    try {
        walked = dumpJson(readProjectDocument(text).project->toJson());
    } catch (const Json::parse_error&) {
    } catch (const ProjectFormatError&) {
    }
    const std::optional<std::string> tree = treeRead(text);
    if (!tree) {
        return 0;
    }
    if (!walked) {
        fuzz::propertyFailed("the walk refused a document the tree reader reads", *tree, "");
    }
    // A document whose records lack identifiers reads with fresh ones each time: nothing to compare.
    if (*tree == treeRead(text) && *walked != *tree) {
        fuzz::propertyFailed("the walk read another project than the tree reader", *walked, *tree);
    }
    return 0;
}
