#include <gtest/gtest.h>

#include "core/json_write.h"
#include "project/model/project_storage.h"
#include "project/project_storage_test_support.h"
#include "state/model/project_state.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int kClips = 12;
constexpr int kEdits = 40;

std::string timelineText(const ProjectState& state) {
    return dumpJson(state.timeline()->toJson());
}

std::string historyText(const Project& project) {
    return dumpJson(project.editHistory->toJson());
}

Project::Ptr saveAndReopen(const QString& path, const Project::Ptr& project) {
    writeStoredProject(writeRequest(path, project, false, false));
    return readStoredProject(path).project;
}

// Moves one clip of the timeline a little later (each edit one undo step).
void moveClip(ProjectState& state, int edit) {
    std::vector<VideoClip::Ptr> clips = *state.timeline()->videoClips;
    const std::size_t index = static_cast<std::size_t>(edit % kClips);
    auto moved = std::make_shared<VideoClip>(*clips[index]);
    moved->sourceOutMs += 10.0;
    clips[index] = moved;
    auto timeline = std::make_shared<Timeline>(*state.timeline());
    timeline->videoClips = makeSharedList(std::move(clips));
    state.applyTimeline(timeline);
}

}  // namespace

// A long session saved with its history and opened again: the timeline is the last one, the
// whole history undoes step by step to the exact first state and redoes to the last, and a save
// straight after opening writes the whole history again.
TEST(ProjectStateSavedHistory, ALongHistoryReopensUndoableToTheFirstState) {
    TempFolder folder;
    const QString path = folder.file("ride.json");
    const auto aviation = std::make_shared<const AviationOverlaySettings>();

    ProjectState state(nullptr);
    std::vector<VideoClip::Ptr> clips;
    for (int i = 0; i < kClips; ++i) {
        clips.push_back(videoClip("clip-" + std::to_string(i), i * 2000.0, 1000.0));
    }
    auto project = std::make_shared<Project>();
    project->projectId = "ride";
    project->assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
    project->timeline = timelineOf(std::move(clips));
    state.loadProject(*project);
    std::vector<std::string> states{timelineText(state)};
    for (int edit = 0; edit < kEdits; ++edit) {
        moveClip(state, edit);
        states.push_back(timelineText(state));
    }
    state.undo();
    const Project::Ptr saved = state.buildProject(aviation);

    ProjectState reopened(nullptr);
    reopened.loadProject(*saveAndReopen(path, saved));
    EXPECT_EQ(timelineText(reopened), states[kEdits - 1]);
    ASSERT_EQ(reopened.undoStack().size(), static_cast<std::size_t>(kEdits - 1));
    ASSERT_EQ(reopened.redoStack().size(), 1u);
    // The steps share the clips they did not change with the open timeline.
    EXPECT_EQ(reopened.undoStack().back()->timeline->videoClips->at(kClips - 1),
              reopened.timeline()->videoClips->at(kClips - 1));

    // Saved again straight away, and again after that: the history is whole each time.
    const Project::Ptr resaved = reopened.buildProject(aviation);
    EXPECT_EQ(historyText(*resaved), historyText(*saved));
    EXPECT_EQ(historyText(*saveAndReopen(path, resaved)), historyText(*saved));

    reopened.redo();
    EXPECT_EQ(timelineText(reopened), states[kEdits]);
    for (int step = kEdits; step > 0; --step) {
        ASSERT_TRUE(reopened.canUndo()) << step;
        reopened.undo();
        EXPECT_EQ(timelineText(reopened), states[static_cast<std::size_t>(step - 1)]) << step;
    }
    EXPECT_FALSE(reopened.canUndo());
    for (int step = 1; step <= kEdits; ++step) {
        reopened.redo();
        EXPECT_EQ(timelineText(reopened), states[static_cast<std::size_t>(step)]) << step;
    }
}
