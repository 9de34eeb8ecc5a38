#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/file_bytes.h"
#include "core/file_system_error.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "core/pretty_json_writer.h"
#include "core/shared_list.h"
#include "project/model/project_document_read.h"
#include "project/model/project_document_write.h"
#include "project/model/project_storage.h"
#include "project_storage_test_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;

namespace {

std::string writtenFixtureText(const char* name) {
    QFile file(orvelle::testing::sourceFile(QStringLiteral("tests/project/fixtures/") + QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

const std::vector<std::pair<std::string, Json>>& storageBlock() {
    static const std::vector<std::pair<std::string, Json>> block{
        {"storage", {{"telemetry", "0f.telemetry.json"}, {"gpsTelemetry", nullptr}}}};
    return block;
}

// The text the file held when the whole document was built as one tree and printed.
std::string printedAsTree(const Project& project) {
    Json document = project.toJson();
    for (const auto& [key, value] : storageBlock()) {
        document[key] = value;
    }
    return dumpJson(document, 2);
}

// The streamed text, with the number of pieces it came in.
std::string streamed(const Project& project, int* pieces = nullptr) {
    std::string text;
    writeProjectDocument(project, storageBlock(), [&](std::string_view piece) {
        text.append(piece);
        if (pieces) {
            ++*pieces;
        }
    });
    return text;
}

Json clipJson(const std::string& id, double startMs) {
    return {{"clipId", id}, {"assetId", "asset-1"}, {"timelineStartMs", startMs}, {"sourceInMs", 0.0},
            {"sourceOutMs", 1000.0}};
}

Project::Ptr projectOf(const Json& document) { return Project::fromJson(document); }

// Text and numbers whose printing goes beyond the plain: escapes, control characters, non-ASCII,
// bytes that are not UTF-8, and doubles whose shortest form is long, tiny, huge, negative zero or
// integral.
Project::Ptr oddProject() {
    const std::vector<double> numbers{0.1, 1.0 / 3.0, 1e300, 5e-324, -0.0, 1234567890123.0, 2.5e-7, -17.0};
    Json clips = Json::array();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        clips.push_back(clipJson("clip \"" + std::to_string(i) + "\"\\\n\t\x01", numbers[i]));
    }
    Json document = {{"projectId", "p/ü"},
                     {"name", "Fahrt über den Paß \xF0\x9F\x9A\xB4 \xE2\x80\xA8 bad \xFF\xFE end"},
                     {"assets", Json::array({{{"assetId", "asset-1"}, {"filePath", "/media/ä b/\"a\".mp4"}}})},
                     {"timeline", {{"videoClips", clips}}},
                     {"thumbnailPath", "/thumbs/\u00e9\u4e2d.png"},
                     {"timelinePxPerMs", 0.123456789012345678}};
    return projectOf(document);
}

// A long history as the editor keeps it: every step shares the clip objects it did not touch with
// the step before and with the open timeline, one clip moves per step, every fifth step removes a
// clip, and the redo stack holds the steps undone.
Project::Ptr longHistoryProject() {
    Json clips = Json::array();
    for (int i = 0; i < 60; ++i) {
        clips.push_back(clipJson("c" + std::to_string(i), i * 1000.0));
    }
    const Project::Ptr base = projectOf({{"projectId", "long"},
                                         {"name", "Long"},
                                         {"assets", Json::array({{{"assetId", "asset-1"}, {"filePath", "/m/a.mp4"}}})},
                                         {"timeline", {{"videoClips", clips}, {"overlayTrackCount", 3}}}});
    std::vector<ProjectEditSnapshotData::Ptr> steps;
    Timeline::Ptr timeline = base->timeline;
    for (int step = 0; step < 25; ++step) {
        auto data = std::make_shared<ProjectEditSnapshotData>();
        data->assets = base->assets;
        data->timeline = timeline;
        data->playheadMs = step * 33.3;
        data->hiddenOverlayTracks = {step % 3};
        if (step % 2 == 0) {
            data->selectedClipId = "c" + std::to_string(step);
        }
        steps.push_back(data);
        std::vector<VideoClip::Ptr> next = *timeline->videoClips;
        const std::size_t index = static_cast<std::size_t>(step * 7) % next.size();
        auto moved = std::make_shared<VideoClip>(*next[index]);
        moved->timelineStartMs += 0.5;
        next[index] = moved;
        if (step % 5 == 4) {
            next.erase(next.begin() + static_cast<std::ptrdiff_t>(index / 2));
        }
        auto nextTimeline = std::make_shared<Timeline>(*timeline);
        nextTimeline->videoClips = makeSharedList(std::move(next));
        timeline = nextTimeline;
    }
    auto history = std::make_shared<ProjectEditHistory>();
    history->redoStack = makeSharedList(std::vector<ProjectEditSnapshotData::Ptr>(steps.end() - 3, steps.end()));
    steps.resize(steps.size() - 3);
    history->undoStack = makeSharedList(std::move(steps));
    auto project = std::make_shared<Project>(*base);
    project->timeline = timeline;
    project->editHistory = history;
    return project;
}

struct DocumentCase {
    const char* name;
    Project::Ptr project;
};

std::vector<DocumentCase> documentCases() {
    return {
        {"full fixture", projectOf(Json::parse(writtenFixtureText("full_project.json")))},
        {"legacy fixture", projectOf(Json::parse(writtenFixtureText("legacy_project.json")))},
        {"full fixture as the reader shares its records", readProjectDocument(writtenFixtureText("full_project.json")).project},
        {"empty project", std::make_shared<Project>()},
        {"odd strings and numbers", oddProject()},
        {"long history with shared, changed and removed records", longHistoryProject()},
        {"long history read back, its records shared by text",
         readProjectDocument(dumpJson(longHistoryProject()->toJson(), 2)).project},
    };
}

}  // namespace

// The streamed file is the very text the whole-tree writer printed: older builds and the reader
// rely on its layout, and every record printed once and reused lands at its own depth.
TEST(ProjectDocumentWrite, StreamsTheBytesTheTreeWriterPrints) {
    for (const auto& entry : documentCases()) {
        SCOPED_TRACE(entry.name);
        const std::string expected = printedAsTree(*entry.project);
        EXPECT_EQ(streamed(*entry.project), expected);
        // What a read of the file keeps of it is what the outline holds (bytes that are not UTF-8
        // compared as the file holds them, replaced).
        Json reduced = parseJsonText(expected);
        reduceToOutline(reduced);
        Json outline = projectDocumentOutline(*entry.project);
        for (const auto& [key, value] : storageBlock()) {
            outline[key] = value;
        }
        EXPECT_EQ(dumpJson(outline), dumpJson(reduced));
    }
}

TEST(ProjectDocumentWrite, ReadsBackAsTheProjectItWrote) {
    for (const auto& entry : documentCases()) {
        SCOPED_TRACE(entry.name);
        const Project::Ptr read = readProjectDocument(streamed(*entry.project)).project;
        EXPECT_EQ(dumpJson(read->toJson()), dumpJson(entry.project->toJson()));
    }
}

// A document larger than one piece leaves in several, and the pieces put together are the text.
TEST(ProjectDocumentWrite, LeavesInPiecesOfBoundedSize) {
    std::string text;
    std::vector<std::size_t> sizes;
    PrettyJsonWriter writer(
        [&](std::string_view piece) {
            text.append(piece);
            sizes.push_back(piece.size());
        },
        256);
    const Project::Ptr project = longHistoryProject();
    PrettyJsonMembers members(writer);
    members.write(*project);
    writer.finish();
    EXPECT_EQ(text, dumpJson(project->toJson(), 2));
    ASSERT_GT(sizes.size(), 10u);
    for (const std::size_t size : sizes) {
        // A piece is cut once the buffer reaches the bound: one record's text at most beyond it.
        EXPECT_LT(size, 256u + 4096u);
    }
}

// The disk refuses the file part way through the text: the previous version stays whole, no
// temporary file is left, and the error is the disk's.
TEST(ProjectDocumentWrite, AWriteThatFailsPartWayLeavesThePreviousFileWhole) {
    orvelle::testing::TempFolder folder;
    const QString main = folder.file("p1.json");
    writeStoredProject(orvelle::testing::writeRequest(main, longHistoryProject(), false, false));
    const std::string before = readFileBytes(main);
    ASSERT_GT(before.size(), std::size_t{64} << 10);

    // Files of this process may grow to 16 KiB only: the write fails with EFBIG after its first
    // bytes instead of a signal.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 16 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto renamed = std::make_shared<Project>(*longHistoryProject());
    renamed->name = "renamed";
    std::string error;
    try {
        writeStoredProject(orvelle::testing::writeRequest(main, renamed, false, false));
    } catch (const FileSystemError& failure) {
        error = failure.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_NE(error, "");
    EXPECT_EQ(readFileBytes(main), before);
    EXPECT_FALSE(QFileInfo::exists(main + ".tmp"));
    EXPECT_EQ(readStoredProject(main).project->name, "Long");
}
