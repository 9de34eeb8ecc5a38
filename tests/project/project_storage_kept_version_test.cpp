/*
 * Saves one project several times and checks when a write may rely on the version remembered from
 * the write before it instead of reading the disk. The writes are linked by a shared
 * LastWrittenProjects, whose count of documents handed out tells the two ways apart, because a
 * successful write should leave equally valid files either way. The first test changes the files
 * between two writes and derives its expectations from the disk after that change. The second
 * leaves the files alone and expects each later write to use the remembered version.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "project/model/last_written_projects.h"
#include "project/model/project_storage.h"
#include "project_storage_test_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::readJson;
using orvelle::testing::storageTestProject;
using orvelle::testing::TempFolder;
using orvelle::testing::writeRequest;

namespace {

// A write takes the previous version from what the last write left only while the main file is
// still that very file; whatever else happened to it in between, the write does what a write
// that reads the disk does: it names the sidecars the file on disk named, keeps them, and backs
// that file up (or fails as that read fails).
class KeptPreviousVersion : public ::testing::Test {
protected:
    QString main() const { return folder.file("p1.json"); }
    QString backup() const { return main() + ".bak"; }
    QString data() const { return folder.file("p1.data"); }

    // The telemetry sidecar the main file names now; none without a main file or a reference.
    std::optional<std::string> namedSidecar() const {
        if (!QFileInfo::exists(main())) return std::nullopt;
        const Json reference = readJson(main()).at("storage").at("telemetry");
        return reference.is_string() ? std::optional(reference.get<std::string>()) : std::nullopt;
    }

    // Passes the shared record along with the request, which is what lets one write know about the
    // previous one. GPS telemetry stays off throughout, so the telemetry sidecar is the one to
    // follow.
    void write(Project::Ptr project, bool telemetry) {
        ProjectWriteRequest request = writeRequest(main(), std::move(project), telemetry, false);
        request.lastWritten = lastWritten;
        writeStoredProject(request);
    }

    TempFolder folder;
    std::shared_ptr<LastWrittenProjects> lastWritten = std::make_shared<LastWrittenProjects>();
};

TEST_F(KeptPreviousVersion, IsUsedOnlyWhileTheMainFileIsTheOneTheLastWriteLeft) {
    struct Case {
        const char* name;
        // Runs after the first write and before the second. `kept` says whether the second write
        // may use the remembered version, `fails` whether it must throw.
        std::function<void()> between;
        bool kept;
        bool fails;
    };
    const Case cases[] = {
        {"nothing happened", [] {}, true, false},
        {"replaced from outside by a version naming another sidecar",
         [this] {
             Json outside = readJson(main());
             const std::string ours = outside.at("storage").at("telemetry");
             // The sidecar is copied before the main file names it, so the outside version is
             // complete. A write that wrongly trusted its memory would name the old sidecar again
             // and give itself away.
             copyFileWithFlush(data() + "/" + QString::fromStdString(ours),
                               data() + "/outside.telemetry.json");
             outside["storage"]["telemetry"] = "outside.telemetry.json";
             outside["name"] = "Edited elsewhere";
             replaceFileAtomically(main(), QByteArray::fromStdString(outside.dump(2)));
         },
         false, false},
        {"rewritten in place with the same bytes",
         [this] {
             const std::string bytes = readFileBytes(main());
             QFile file(main());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(bytes.data(), static_cast<qint64>(bytes.size()));
             file.close();
             // The bytes are the same, so a comparison of contents would see no change. Moving the
             // time back five seconds makes the rewrite visible even with coarse file times, and
             // it is done after the first handle is closed so that its pending write cannot set
             // the time again.
             QFile touched(main());
             ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
             ASSERT_TRUE(touched.setFileTime(QFileInfo(main()).lastModified().addSecs(-5),
                                             QFileDevice::FileModificationTime));
         },
         false, false},
        {"its sidecar removed", [this] { QDir(data()).removeRecursively(); }, false, true},
        {"removed", [this] { QFile::remove(main()); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and a new record, so files from an earlier case
        // cannot interfere and the count of documents handed out begins at zero.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        lastWritten = std::make_shared<LastWrittenProjects>();
        write(storageTestProject("p1", "Trip", {"a"}, {"a"}, {}, "first"), true);
        c.between();
        // Read after the change, so it describes what the second write finds:
        // "outside.telemetry.json" in the outside edit, and no name at all once the main file is
        // gone.
        const std::optional<std::string> namedBefore = namedSidecar();
        const bool mainBefore = QFileInfo::exists(main());
        const std::string bytesBefore = mainBefore ? readFileBytes(main()) : std::string();

        bool failed = false;
        try {
            // Without telemetry of its own, the write names the sidecar of the previous version.
            write(storageTestProject("p1", "Trip", {"a"}, {}, {}, "second"), false);
        } catch (const std::exception&) {
            failed = true;
        }

        // The first write has nothing to be handed, so a count of 1 means the second write used
        // the remembered version and 0 means it did not.
        EXPECT_EQ(lastWritten->documentsHandedOut(), c.kept ? 1 : 0);
        EXPECT_EQ(failed, c.fails);
        if (failed) {
            EXPECT_EQ(readFileBytes(main()), bytesBefore) << "a failed write leaves the main file";
            continue;
        }
        // Also holds after the outside edit, which had set the name "Edited elsewhere": the
        // document comes from the project being saved, and just the sidecar reference is carried
        // over from the file on disk.
        EXPECT_EQ(readJson(main()).at("name"), "Trip");
        EXPECT_EQ(namedSidecar(), namedBefore);
        if (namedBefore) {
            EXPECT_TRUE(QFileInfo(data() + "/" + QString::fromStdString(*namedBefore)).isFile())
                << "the sidecar the file on disk named is kept";
        }
        if (mainBefore) {
            EXPECT_EQ(readFileBytes(backup()), bytesBefore) << "the backup holds the version on disk";
        } else {
            // With the main file removed there was no previous version to back up, and the
            // remembered one must not be written out in its place.
            EXPECT_FALSE(QFileInfo::exists(backup()));
        }
    }
}

TEST_F(KeptPreviousVersion, WritesInARowReadNothingBackAndEachKeepsTheLastVersion) {
    write(storageTestProject("p1", "Trip", {"a"}, {"a"}, {}, "first"), true);
    const std::optional<std::string> sidecar = namedSidecar();
    ASSERT_TRUE(sidecar);
    for (int round = 0; round < 3; ++round) {
        const std::string bytesBefore = readFileBytes(main());
        // No round brings telemetry, so each must carry the first write's sidecar forward. Round 0
        // writes "Trip 0" and backs up "Trip", round 1 backs up "Trip 0", and so on.
        write(storageTestProject("p1", "Trip " + std::to_string(round), {"a"}, {}, {}, "later"), false);
        EXPECT_EQ(readFileBytes(backup()), bytesBefore);
        EXPECT_EQ(namedSidecar(), sidecar);
    }
    // Four writes were made, and the three after the first each got their previous version from
    // the record.
    EXPECT_EQ(lastWritten->documentsHandedOut(), 3);
    EXPECT_TRUE(QFileInfo(data() + "/" + QString::fromStdString(*sidecar)).isFile());
}

}  // namespace
