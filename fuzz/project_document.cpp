// The project document as a file brings it: decoded, read as a Project, opened in the project
// state (normalisation, undo steps) and saved again. Only the reader's one documented failure is
// expected; what is saved must reopen as it was.
#include "fuzz_support.h"
#include "project/model/project.h"
#include "project/model/project_format_error.h"
#include "state/model/project_state.h"

using namespace orvelle;

namespace {

// The document a project opened from `document` saves.
Json openedAndSaved(const Json& document) {
    static ProjectState state(nullptr);
    const Project::Ptr project = Project::fromJson(document);
    state.loadProject(*project);
    // The studio hands its aviation settings, which it read from the same document.
    return state.buildProject(project->aviation)->toJson();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json> document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document) {
        return 0;
    }
    Project::Ptr project;
    try {
        project = Project::fromJson(*document);
    } catch (const ProjectFormatError&) {
        return 0;
    }
    fuzz::expectStableRoundTrip(project->toJson(),
                                [](const Json& saved) { return Project::fromJson(saved)->toJson(); });
    fuzz::expectStableRoundTrip(*document, openedAndSaved);
    return 0;
}
