#include <gtest/gtest.h>

#include <QFile>

#include "core/atomic_file_write.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "project/model/project_document_read.h"
#include "project/model/project_format_error.h"
#include "project/model/project_storage.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;

namespace {

std::string fixtureText(const char* name) {
    QFile file(orvelle::testing::sourceFile(QStringLiteral("tests/project/fixtures/") + QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

Project::Ptr readByText(const std::string& text) {
    return readProjectDocument(text).project;
}

std::string asTree(const std::string& text) {
    return dumpJson(Project::fromJson(parseJsonText(text))->toJson());
}

Json clip(const std::string& id, double startMs) {
    return {{"clipId", id}, {"assetId", "asset-1"}, {"timelineStartMs", startMs}, {"sourceInMs", 0.0},
            {"sourceOutMs", 1000.0}};
}

Json step(double playheadMs, const Json& clips) {
    return {{"assets", Json::array({{{"assetId", "asset-1"}, {"filePath", "/media/a.mp4"}}})},
            {"timeline", {{"videoClips", clips}}},
            {"playheadMs", playheadMs}};
}

// A project of two clips whose history holds three steps, each with the clips as they were.
Json projectWithHistory() {
    Json document = {{"projectId", "p"},
                     {"name", "Ride"},
                     {"assets", Json::array({{{"assetId", "asset-1"}, {"filePath", "/media/a.mp4"}}})},
                     {"timeline", {{"videoClips", Json::array({clip("a", 0), clip("b", 3000)})}}}};
    document["editHistory"] = {
        {"undoStack", Json::array({step(1, Json::array({clip("a", 0)})), step(2, Json::array({clip("a", 0), clip("b", 2000)})),
                                   step(3, Json::array({clip("a", 0), clip("b", 2500)}))})},
        {"redoStack", Json::array({step(4, Json::array({clip("a", 0), clip("b", 3000)}))})}};
    return document;
}

}  // namespace

// Whatever the layout and whatever odd values a document holds, reading it piece by piece gives
// the project the whole-tree reader gives.
TEST(ProjectDocumentRead, ReadsEveryDocumentAsTheTreeReaderDoes) {
    const Json full = Json::parse(fixtureText("full_project.json"));
    const std::vector<std::pair<const char*, std::string>> documents = {
        {"full fixture as written", fixtureText("full_project.json")},
        {"full fixture compact", dumpJson(full)},
        {"full fixture indented by four", dumpJson(full, 4)},
        {"legacy fixture", fixtureText("legacy_project.json")},
        {"history pretty", dumpJson(projectWithHistory(), 2)},
        {"older staging key only", R"({"projectId":"p","timeline":{"gpsClips":[{"clipId":"g","gpsAssetId":"a"}]}})"},
        {"null staging key falls back to the older one",
         R"({"projectId":"p","timeline":{"gpsStagingClips":null,"gpsClips":[{"clipId":"g","gpsAssetId":"a"}]}})"},
        {"a staging value of another kind hides the older key too",
         R"({"projectId":"p","timeline":{"gpsStagingClips":5,"gpsClips":[{"clipId":"g","gpsAssetId":"a"}]}})"},
        {"a staging list hides the older key",
         R"({"projectId":"p","timeline":{"gpsStagingClips":[],"gpsClips":[{"clipId":"g","gpsAssetId":"a"}]}})"},
        {"entries that are not objects are skipped",
         R"({"projectId":"p","assets":[1,"x",null,{"assetId":"a"}],"timeline":{"videoClips":[2,{"clipId":"v"},[]]}})"},
        {"lists of another kind read empty", R"({"projectId":"p","assets":{},"timeline":{"videoClips":5,"audioClips":"x"}})"},
        {"a key written twice counts with its last value",
         R"({"projectId":"p","timeline":{"videoClips":[{"clipId":"a"}],"videoClips":[{"clipId":"b"}]}})"},
        {"a list replaced by a later value of another kind",
         R"({"projectId":"p","timeline":{"videoClips":[{"clipId":"a"}],"videoClips":3}})"},
        {"escaped keys", R"({"projectId":"p","timeline":{"video\u0043lips":[{"clipId":"a"}]}})"},
        {"timeline and history of other kinds", R"({"projectId":"p","assets":[],"timeline":7,"editHistory":[]})"},
        {"stacks of other kinds", R"({"projectId":"p","assets":[],"editHistory":{"undoStack":{},"redoStack":[3]}})"},
        {"white space everywhere",
         " \n\t{ \"projectId\" : \"p\" ,\r\n \"timeline\" : { \"videoClips\" : [ { \"clipId\" : \"a b\" } ] } }\n"},
    };
    for (const auto& [name, text] : documents) {
        EXPECT_EQ(dumpJson(readByText(text)->toJson()), asTree(text)) << name;
    }
}

// The text walk only replaces the parse: a document the tree reader refuses is refused as well.
TEST(ProjectDocumentRead, MalformedDocumentsFailAsTheTreeReaderFails) {
    const std::vector<std::pair<const char*, std::string>> parseFailures = {
        {"cut short", R"({"projectId":"p","timeline":{"videoClips":[{"clipId":"a"})"},
        {"a damaged clip", R"({"projectId":"p","timeline":{"videoClips":[{"clipId":"a","trackIndex":1x}]}})"},
        {"a number beyond a double", R"({"projectId":"p","timeline":{"videoClips":[{"sourceOutMs":1e400}]}})"},
        {"a damaged entry that is not an object", R"({"projectId":"p","timeline":{"videoClips":[tru]}})"},
        {"a missing comma", R"({"projectId":"p" "name":"x"})"},
        {"not JSON", "project"},
    };
    for (const auto& [name, text] : parseFailures) {
        EXPECT_THROW(readByText(text), Json::parse_error) << name;
    }
    const std::vector<std::pair<const char*, std::string>> recordFailures = {
        {"a text of another type", R"({"projectId":"p","name":5})"},
        {"a strict flag inside an asset", R"({"projectId":"p","assets":[{"assetId":"a","hasAudioStream":"yes"}]})"},
        {"a strict text inside a clip", R"({"projectId":"p","timeline":{"overlayClips":[{"clipId":5}]}})"},
    };
    for (const auto& [name, text] : recordFailures) {
        EXPECT_THROW(asTree(text), ProjectFormatError) << name;
        EXPECT_THROW(readByText(text), ProjectFormatError) << name;
    }
}

// Thirty steps of one clip changed each repeat every other clip: each of those is read once and
// is the same record in the project and in every step, and an unchanged list is one list.
TEST(ProjectDocumentRead, HistoryStepsShareTheRecordsTheyRepeat) {
    const Project::Ptr project = readByText(dumpJson(projectWithHistory(), 2));
    const auto& undo = *project->editHistory->undoStack;
    ASSERT_EQ(undo.size(), 3u);
    const auto& current = *project->timeline->videoClips;
    for (const auto& stored : undo) {
        EXPECT_EQ(stored->timeline->videoClips->at(0), current.at(0));
        EXPECT_EQ(stored->assets, project->assets);
    }
    EXPECT_NE(undo[1]->timeline->videoClips->at(1), current.at(1));
    EXPECT_NE(undo[1]->timeline->videoClips->at(1), undo[2]->timeline->videoClips->at(1));
    // The redo step holds the clips of the project as they are: the project's own list.
    EXPECT_EQ(project->editHistory->redoStack->at(0)->timeline->videoClips, project->timeline->videoClips);
}

// A step of the history that cannot be read is left out; the project and its other steps are
// read as written. The same damage outside the history still fails the read.
TEST(ProjectDocumentRead, ADamagedHistoryStepIsLeftOut) {
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> damages = {
        {"a selection of another type", [](Json& s) { s["selectedClipId"] = 5; }},
        {"a strict flag in an asset", [](Json& s) { s["assets"][0]["hasAudioStream"] = "yes"; }},
        {"a strict text in a clip", [](Json& s) { s["timeline"]["videoClips"][0]["assetId"] = false; }},
    };
    for (const auto& [name, damage] : damages) {
        Json document = projectWithHistory();
        damage(document["editHistory"]["undoStack"][1]);
        const Project::Ptr project = readByText(dumpJson(document, 2));
        EXPECT_EQ(project->timeline->videoClips->size(), 2u) << name;
        const auto& undo = *project->editHistory->undoStack;
        ASSERT_EQ(undo.size(), 2u) << name;
        EXPECT_EQ(undo[0]->playheadMs, 1.0) << name;
        EXPECT_EQ(undo[1]->playheadMs, 3.0) << name;
        EXPECT_EQ(project->editHistory->redoStack->size(), 1u) << name;

        // The project's own asset or clip damaged alike (a selection is no key of the project).
        if (std::string(name) != "a selection of another type") {
            Json outside = projectWithHistory();
            damage(outside);
            EXPECT_THROW(readByText(dumpJson(outside)), ProjectFormatError) << name;
        }
    }
    // Damaged text inside a step: the walk still finds the step's end, and only that step goes.
    std::string text = dumpJson(projectWithHistory());
    const std::string secondStepClip = R"("timelineStartMs":2000.0)";
    const std::size_t at = text.find(secondStepClip);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, secondStepClip.size(), R"("timelineStartMs":20x0)");
    const Project::Ptr project = readByText(text);
    ASSERT_EQ(project->editHistory->undoStack->size(), 2u);
    EXPECT_EQ(project->editHistory->undoStack->at(1)->playheadMs, 3.0);
}

// On disk: a file whose history holds a damaged step opens from the file itself, with its latest
// edits, rather than from the backup (which holds the same step) or not at all.
TEST(ProjectDocumentRead, AFileWithADamagedStepOpensFromItself) {
    orvelle::testing::TempFolder folder;
    const QString main = folder.file("p.json");
    Json document = projectWithHistory();
    document["editHistory"]["undoStack"][0]["selectedOverlayClipId"] = Json::array();
    Json older = document;
    older["name"] = "Ride, before";
    writeTextFileSync(main + ".bak", dumpJson(older, 2));
    writeTextFileSync(main, dumpJson(document, 2));
    const ProjectReadResult read = readStoredProject(main);
    EXPECT_FALSE(read.readFromBackup);
    EXPECT_EQ(read.project->name, "Ride");
    EXPECT_EQ(read.project->editHistory->undoStack->size(), 2u);
    // The listing and the writer never need the history, and skip it.
    EXPECT_EQ(readStoredProjectWithBackup(main).path, main);
    EXPECT_TRUE(readStoredProjectWithBackup(main).project->editHistory->isEmpty());
}
