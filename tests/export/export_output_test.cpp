/*
 * Runs the export's publishing, naming and temp-sweeping code against real folders and files, with
 * only single file operations swapped out to force a failure. Each publishing test builds a
 * Publication, which creates the work folder, writes a finished video into it and names a
 * destination elsewhere; the test then publishes and looks at both folders afterwards. The naming
 * tests fill a folder step by step, so each expected name depends on what was written before it.
 * The sweep tests set modification times by hand and pass in the same clock value, which keeps
 * ages exact however slowly the test runs.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_system_error.h"
#include "export/model/export_failures.h"
#include "export/model/export_output.h"
#include "support/process_support.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::TempFolder;

namespace {

// Replaces whatever the file held, and needs its folder to exist. A failed open ends only this
// helper, not the calling test, which records the failure and runs on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so an empty result does not tell a missing file
// from an empty one.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets a file's or folder's modification time to `ageMs` before `nowMs`, without following links.
void age(const QString& path, int64_t nowMs, int64_t ageMs) {
    const int64_t when = nowMs - ageMs;
    // The two entries are access time and modification time. Milliseconds are split into whole
    // seconds and nanoseconds: 1'234 ms becomes 1 s and 234'000'000 ns.
    const timespec times[2] = {{when / 1000, (when % 1000) * 1'000'000}, {when / 1000, (when % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// The leading dot makes these names hidden, so without QDir::Hidden the list would be empty even
// when a staging folder was left behind.
QStringList stagingFoldersIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".orvelle-export-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

// One export's work folder holding a finished video, and a destination folder to publish into.
struct Publication {
    using Operations = std::function<ExportOutput::FileOperations(const QString& destination)>;

    // An empty `operations` means the plain ones, and an empty root means the system's temporary
    // folder. The operations are built only after `destination` is set, so that a replacement can
    // capture the final path.
    explicit Publication(const Operations& operations = {}, const QString& destinationRoot = QString())
        : destinationFolder((destinationRoot.isEmpty() ? QDir::tempPath() : destinationRoot) +
                            QStringLiteral("/orvelle-test-XXXXXX")) {
        destination = destinationFolder.path() + QStringLiteral("/ride_composite_1080p.mp4");
        output = awaitFuture(
            ExportOutput::createIn(recovery.file(QStringLiteral("export_recovery")),
                                   operations ? operations(destination) : ExportOutput::plainFileOperations()));
        finished = output->workFilePath(QStringLiteral("completed.mp4"));
        // Large enough that a copy cut to 1000 bytes differs clearly in size, and compared byte
        // for byte after publishing.
        content = QByteArray(300'000, 'v');
        writeBytes(finished, content);
    }

    // Members are destroyed in reverse order, so this object's share of `output` is given up
    // before either temporary folder is removed. Keep both folders declared above it.
    TempFolder recovery;
    QTemporaryDir destinationFolder;
    QString destination;
    std::shared_ptr<ExportOutput> output;
    QString finished;
    QByteArray content;
};

}  // namespace

TEST(ExportPublication, PublishesTheWholeVideoAndLeavesNothingBehind) {
    std::vector<QString> roots{QString()};
    // Where this folder is missing or read-only, just the default root is tested. It matters
    // because a rename cannot cross file systems: a video moved straight from the work folder
    // would fail here.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        roots.push_back(QStringLiteral("/dev/shm"));  // another file system than the work folder's
    }
    for (const QString& root : roots) {
        Publication publication({}, root);
        ASSERT_TRUE(publication.destinationFolder.isValid());
        EXPECT_TRUE(publication.output->workFolder().contains(QStringLiteral("/export_recovery/export_")));
        // The empty first argument stands for no cancel check.
        awaitFuture(publication.output->publish({}, publication.finished, publication.destination));
        EXPECT_EQ(readBytes(publication.destination), publication.content) << root.toStdString();
        EXPECT_TRUE(stagingFoldersIn(publication.destinationFolder.path()).isEmpty());
        EXPECT_FALSE(publication.output->preservedPath());

        // With no preserved path the cleanup takes the whole work folder, the finished video
        // included; the failure cases below show the opposite outcome.
        awaitFuture(publication.output->cleanup());
        EXPECT_FALSE(QFileInfo::exists(publication.output->workFolder())) << "no preserved video: the folder goes";
    }
}

TEST(ExportPublication, AFailedStepKeepsTheFinishedVideoAndNoPartialFile) {
    struct Case {
        // Shown by SCOPED_TRACE with each failed expectation, to tell which row of the table it
        // belongs to.
        const char* what;
        // Builds the operations; `destination` is where the video should go.
        std::function<ExportOutput::FileOperations(const QString& destination)> operations;
        // Runs once the Publication exists but before it publishes; left empty where the
        // operations themselves cause the failure.
        std::function<void(const QString& destination)> before;
        FailureReason reason;
        PublicationStep step;
        // A fragment of the user's message, not all of it: the message must also name the kept
        // video, whose path differs on each run.
        const char* textPart;
    };
    // Each case copies this set and replaces one operation, so everything up to the forced failure
    // runs as in a real publication.
    const auto plain = ExportOutput::plainFileOperations();
    const auto taken = [](const QString& destination) { writeBytes(destination, "someone else's"); };
    const std::vector<Case> cases{
        {"destination taken before the copy",
         [plain](const QString&) {
             auto operations = plain;
             // FAIL records the failure and returns from the lambda without throwing. It proves
             // that a taken name is noticed before any bytes are copied.
             operations.copyFile = [](const QString&, const QString&) { FAIL() << "nothing may be copied"; };
             return operations;
         },
         taken, FailureReason::destinationExists, PublicationStep::checkDestination,
         "That output name is already in use. "},
        {"destination taken during the copy",
         [plain](const QString& destination) {
             auto operations = plain;
             operations.copyFile = [plain, destination](const QString& file, const QString& target) {
                 // The name is taken only after the real copy has finished. The first check has
                 // therefore passed, and the second one has to notice.
                 plain.copyFile(file, target);
                 writeBytes(destination, "someone else's");
             };
             return operations;
         },
         {},
         FailureReason::destinationExists,
         PublicationStep::recheckDestination,
         "That output name is already in use. "},
        {"destination taken after the second check: the rename never replaces it",
         [plain](const QString& destination) {
             auto operations = plain;
             operations.renameFile = [plain, destination](const QString& file, const QString& target) {
                 // Writing just before the real rename leaves no check in between, so the rename
                 // itself must refuse an existing target. A rename that replaces would destroy the
                 // other file and the test would see no exception.
                 writeBytes(destination, "someone else's");
                 plain.renameFile(file, target);
             };
             return operations;
         },
         {},
         FailureReason::destinationExists,
         PublicationStep::rename,
         "That output name is already in use. "},
        {"short copy",
         [plain](const QString&) {
             auto operations = plain;
             operations.copyFile = [](const QString& file, const QString& target) {
                 // Returns normally with 1000 of the 300'000 bytes written. As no error is raised,
                 // only a check of the copy's result can catch it.
                 writeBytes(target, readBytes(file).left(1000));
             };
             return operations;
         },
         {},
         FailureReason::incompleteCopy,
         PublicationStep::verifyCopy,
         "The video could not be copied in full. "},
        {"copy fails like a full disk",
         [plain](const QString&) {
             auto operations = plain;
             operations.copyFile = [](const QString&, const QString& target) {
                 // Leaves a file in place before throwing, so the staging folder is not empty when
                 // it has to be removed.
                 writeBytes(target, "partial");
                 throw FileSystemError::fromErrno("Could not copy the export", target.toStdString(), ENOSPC);
             };
             return operations;
         },
         {},
         FailureReason::diskFull,
         PublicationStep::copy,
         "System error 28. "},
        {"the copy is refused: the folder became unwritable",
         [plain](const QString&) {
             auto operations = plain;
             operations.copyFile = [](const QString&, const QString& target) {
                 // Throws before anything is written, so here the staging folder has to go without
                 // a file in it.
                 throw FileSystemError::fromErrno("Could not copy the export", target.toStdString(), EACCES);
             };
             return operations;
         },
         {},
         FailureReason::permissionDenied,
         PublicationStep::copy,
         "System error 13. "},
        {"failing flush",
         [plain](const QString&) {
             // Stands in for the handle on the staged copy, which is complete by then: the plain
             // copy ran. Only the flush fails, and the close does nothing, so the reported error
             // can come from the flush alone.
             struct FailingFlush : ExportAppendHandle {
                 void flush() override { throw FileSystemError::fromErrno("Could not flush", "staged", EIO); }
                 void close() override {}
             };
             auto operations = plain;
             operations.openForAppend = [](const QString&) -> std::unique_ptr<ExportAppendHandle> {
                 return std::make_unique<FailingFlush>();
             };
             return operations;
         },
         {},
         FailureReason::fileSystemFailed,
         PublicationStep::flush,
         "System error 5. "},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        Publication publication(item.operations);
        const QString destination = publication.destination;
        // A second file in the work folder, there so that the cleanup has something to delete
        // beside the finished video.
        writeBytes(publication.output->workFilePath(QStringLiteral("video.mp4")), "encoded");
        if (item.before) {
            item.before(destination);
        }

        try {
            // The direct call throws on this thread, without a future in between. Reaching the
            // next line means that nothing was thrown.
            publication.output->publishNow({}, publication.finished, destination);
            ADD_FAILURE() << "the publication must fail";
        } catch (const ExportSaveException& error) {
            EXPECT_EQ(error.reason(), item.reason);
            EXPECT_EQ(error.step(), item.step);
            // The path is that of the finished video in the work folder, even when the step that
            // failed was working on the destination or the staged copy.
            EXPECT_EQ(error.path(), publication.finished.toStdString());
            const QString text = error.userText();
            EXPECT_TRUE(text.contains(QString::fromLatin1(item.textPart))) << text.toStdString();
            EXPECT_TRUE(text.contains(publication.finished)) << "the message names the kept video";
        }
        EXPECT_EQ(publication.output->preservedPath(), publication.finished);
        EXPECT_TRUE(stagingFoldersIn(publication.destinationFolder.path()).isEmpty());
        // Empty covers the cases where nobody took the name. Where someone did, their bytes must
        // be unchanged; \"partial\" or the first 1000 bytes of the video would fail here.
        const QByteArray atDestination = readBytes(destination);
        EXPECT_TRUE(atDestination.isEmpty() || atDestination == "someone else's")
            << "never a partial video at the destination";

        publication.output->cleanupNow();
        EXPECT_EQ(QDir(publication.output->workFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("completed.mp4")})
            << "the work folder keeps only the finished video";
        // Compared after the cleanup, which shows that publishing copies the video and never moves
        // or shortens the original.
        EXPECT_EQ(readBytes(publication.finished), publication.content);
    }
}

TEST(ExportPublication, CancelDuringTheCopyEndsAfterTheCloseWithoutPreserving) {
    // Declared before the publication, whose operations hold a reference to it, so it outlives
    // them. It is atomic because publishing is awaited through a future and may run on another
    // thread.
    std::atomic<bool> cancel{false};
    auto operations = ExportOutput::plainFileOperations();
    // Taken before copyFile is replaced; calling operations.copyFile from inside the replacement
    // would call itself without end.
    const auto plainCopy = operations.copyFile;
    operations.copyFile = [&cancel, plainCopy](const QString& file, const QString& target) {
        // Set before the copy starts, yet the copy still runs to its end: the cancel takes effect
        // at the next call of throwIfCanceled, when a full staged file already exists and has to
        // be removed.
        cancel = true;  // the user presses Cancel while the copy runs
        plainCopy(file, target);
    };
    Publication publication([&operations](const QString&) { return operations; });
    const auto throwIfCanceled = [&cancel] {
        if (cancel) {
            throw ExportCanceled();
        }
    };
    EXPECT_THROW(
        awaitFuture(publication.output->publish(throwIfCanceled, publication.finished, publication.destination)),
        ExportCanceled);
    EXPECT_FALSE(QFileInfo::exists(publication.destination));
    EXPECT_TRUE(stagingFoldersIn(publication.destinationFolder.path()).isEmpty());
    // Unlike a failed save, a cancel marks no video as kept.
    EXPECT_FALSE(publication.output->preservedPath());
}

// Trouble with the video itself comes out as a plain FileSystemError and preserves nothing.
// Trouble with the destination is wrapped in ExportSaveException, which carries the step. One
// publication serves all three parts, so the video is emptied, removed and written again in turn.
TEST(ExportPublication, EmptyMissingOrUnplaceableVideos) {
    Publication publication;
    writeBytes(publication.finished, QByteArray());
    try {
        publication.output->publishNow({}, publication.finished, publication.destination);
        ADD_FAILURE() << "an empty video is refused";
    } catch (const ExportSaveException&) {
        ADD_FAILURE() << "an empty video is not a folder problem";
    } catch (const FileSystemError& error) {
        EXPECT_STREQ(error.what(), "Completed export is empty");
        EXPECT_EQ(error.path(), publication.finished.toStdString());
    }
    EXPECT_FALSE(QFileInfo::exists(publication.destination));
    EXPECT_FALSE(publication.output->preservedPath());

    QFile::remove(publication.finished);
    try {
        publication.output->publishNow({}, publication.finished, publication.destination);
        ADD_FAILURE() << "a missing video is refused";
    } catch (const ExportSaveException&) {
        ADD_FAILURE() << "a missing video is passed on unwrapped";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.osError(), ENOENT);
    }

    writeBytes(publication.finished, "video");
    // The subfolder \"gone\" is never created. Nothing exists at the destination, so the name
    // counts as free, and the first step to fail is making the staging folder beside it.
    const QString nowhere = publication.destinationFolder.path() + QStringLiteral("/gone/ride.mp4");
    try {
        publication.output->publishNow({}, publication.finished, nowhere);
        ADD_FAILURE() << "a folder that does not exist takes no staging folder";
    } catch (const ExportSaveException& error) {
        EXPECT_EQ(error.step(), PublicationStep::createStaging);
        EXPECT_EQ(error.osErrorCode(), ENOENT);
        EXPECT_EQ(error.reason(), FailureReason::fileNotFound);
        EXPECT_TRUE(error.userText().contains(QStringLiteral("System error 2. ")));
    }
}

TEST(ExportOutputNames, BaseNamesAndFreeNames) {
    // Only the last extension is cut, so \"ride.final.mp4\" keeps \".final\". A dot at the start
    // of the name begins no extension, and a backslash separates folders as a slash does, even on
    // Linux.
    const std::vector<std::pair<QString, QString>> bases{
        {QStringLiteral("/v/ride.final.mp4"), QStringLiteral("ride.final")},
        {QStringLiteral("/v/.mp4"), QStringLiteral(".mp4")},
        {QStringLiteral("/v/noext"), QStringLiteral("noext")},
        {QStringLiteral("C:\\videos\\gopro.MP4"), QStringLiteral("gopro")},
        {QStringLiteral("clip.mov"), QStringLiteral("clip")},
    };
    for (const auto& [path, expected] : bases) {
        EXPECT_EQ(sourceBaseName(path), expected) << path.toStdString();
    }

    TempFolder folder;
    // The name comes back without \".mp4\", but it is the name with \".mp4\" that must be free.
    // The counter starts at 2: with base.mp4 and base_2.mp4 taken, the answer is base_3.
    EXPECT_EQ(uniqueOutputName(QStringLiteral("base"), folder.path()), QStringLiteral("base"));
    writeBytes(folder.file(QStringLiteral("base.mp4")), "x");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("base_2.mp4")));  // a folder counts as taken
    EXPECT_EQ(uniqueOutputName(QStringLiteral("base"), folder.path()), QStringLiteral("base_3"));
    // A dangling link counts as taken as well: links are not followed.
    ASSERT_EQ(
        ::symlink("/nonexistent/target", QFile::encodeName(folder.file(QStringLiteral("base_3.mp4"))).constData()), 0);
    EXPECT_EQ(uniqueOutputName(QStringLiteral("base"), folder.path()), QStringLiteral("base_4"));
    // Separators cannot lead the name out of the folder.
    EXPECT_EQ(uniqueOutputName(QStringLiteral("../../etc/x"), folder.path()), QStringLiteral(".._.._etc_x"));
}

// A long source name gives way to the export's suffix and counter, so every name the folder is
// asked about is one it can hold; each is written there to show it.
TEST(ExportOutputNames, LongSourceNamesShortenToFitWithTheirSuffixAndCounter) {
    const QString suffix = QStringLiteral("_timeline_composite_720p");  // with ".mp4": 28 bytes
    struct Case {
        const char* what;
        QString source;
        QString first;  // expected free name, then the one after it is taken
        QString second;
    };
    // A file name may hold 255 bytes, not characters. For x, 255 - 28 leaves 227, and \"_2\" takes
    // two more. An accented letter is 2 bytes: 113 make 226 + 28 = 254, but with \"_2\" that is
    // 256, so one letter goes. A Japanese character is 3 bytes: 75 make 225 + 28 = 253, and 255
    // with \"_2\", so none goes.
    const std::vector<Case> cases{
        {"236 x", QStringLiteral("/v/") + QString(236, u'x') + QStringLiteral(".mp4"), QString(227, u'x') + suffix,
         QString(225, u'x') + suffix + QStringLiteral("_2")},
        {"accented", QStringLiteral("/v/") + QStringLiteral("\u00E9").repeated(118) + QStringLiteral(".mov"),
         QStringLiteral("\u00E9").repeated(113) + suffix,
         QStringLiteral("\u00E9").repeated(112) + suffix + QStringLiteral("_2")},
        {"Japanese", QStringLiteral("/v/") + QStringLiteral("\u65E5\u672C").repeated(40) + QStringLiteral(".mp4"),
         QStringLiteral("\u65E5\u672C").repeated(37) + QStringLiteral("\u65E5") + suffix,
         QStringLiteral("\u65E5\u672C").repeated(37) + QStringLiteral("\u65E5") + suffix + QStringLiteral("_2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const QString first = exportDestinationFor(c.source, suffix, folder.path());
        EXPECT_EQ(first, folder.file(c.first + QStringLiteral(".mp4")));
        // Makes the first name taken for the next call, and fails if the file system refuses the
        // name as too long.
        writeBytes(first, "first");
        const QString second = exportDestinationFor(c.source, suffix, folder.path());
        EXPECT_EQ(second, folder.file(c.second + QStringLiteral(".mp4")));
        writeBytes(second, "second");
        EXPECT_EQ(readBytes(second), "second");
    }
}

TEST(ExportTempSweep, DeletesOnlyOldEntriesOfTheExport) {
    TempFolder temp;
    TempFolder outside;
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    const auto file = [&](const QString& name, int64_t ageMs) {
        writeBytes(temp.file(name), "x");
        age(temp.file(name), nowMs, ageMs);
    };
    // These two lie one second either side of 300 seconds: the first must stay and the second must
    // go.
    file(QStringLiteral("orvelle_reframe_1.cmd"), 299'000);
    file(QStringLiteral("orvelle_reframe_2.cmd"), 301'000);
    file(QStringLiteral("orvelle_insta360_native_3.mp4"), 3'600'000);
    file(QStringLiteral("orvelle_audio_mix_4.m4a"), 3'600'000);
    // The next two are old enough but must stay: the prefix has to stand at the start of the name,
    // and its case has to match.
    file(QStringLiteral("someone_else_orvelle_composite_5"), 3'600'000);
    file(QStringLiteral("Orvelle_composite_6"), 3'600'000);

    // A running export's segment folder: old itself, but FFmpeg is writing a file inside it.
    const QString running = temp.file(QStringLiteral("orvelle_composite_running"));
    ASSERT_TRUE(QDir().mkpath(running + QStringLiteral("/nested")));
    writeBytes(running + QStringLiteral("/segment_000.mp4"), "x");
    writeBytes(running + QStringLiteral("/nested/old.txt"), "x");
    // Times are set from the inside out and after all writing, because adding an entry to a folder
    // renews the folder's own time. segment_000.mp4 keeps its fresh time, and that alone keeps the
    // whole folder.
    age(running + QStringLiteral("/nested/old.txt"), nowMs, 3'600'000);
    age(running + QStringLiteral("/nested"), nowMs, 3'600'000);
    age(running, nowMs, 3'600'000);

    // A crashed export's folder, all of it old.
    const QString crashed = temp.file(QStringLiteral("orvelle_composite_crashed"));
    ASSERT_TRUE(QDir().mkpath(crashed));
    writeBytes(crashed + QStringLiteral("/segment_000.mp4"), "x");
    age(crashed + QStringLiteral("/segment_000.mp4"), nowMs, 3'600'000);
    age(crashed, nowMs, 3'600'000);

    // A link to a folder outside: the link goes, its target and the target's files stay.
    writeBytes(outside.file(QStringLiteral("precious.txt")), "keep");
    const QString link = temp.file(QStringLiteral("orvelle_composite_link"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(link).constData()), 0);
    // The time goes on the link itself while the folder it points to stays new, so the sweep must
    // judge the link by its own age.
    age(link, nowMs, 3'600'000);

    // The five are orvelle_reframe_2.cmd, the native video, the audio mix, the crashed folder and
    // the link. A folder counts once, whatever it holds.
    EXPECT_EQ(sweepStaleExportTemp(temp.path(), nowMs), 5);
    const QStringList left =
        QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("Orvelle_composite_6"), QStringLiteral("orvelle_composite_running"),
                                 QStringLiteral("orvelle_reframe_1.cmd"),
                                 QStringLiteral("someone_else_orvelle_composite_5")}));
    EXPECT_TRUE(QFileInfo::exists(running + QStringLiteral("/nested/old.txt"))) << "a young folder is left whole";
    EXPECT_EQ(readBytes(outside.file(QStringLiteral("precious.txt"))), "keep");

    EXPECT_EQ(sweepStaleExportTemp(temp.file(QStringLiteral("missing")), nowMs), 0) << "no folder, no sweep";
}

// A running export's audio mix is written at its start and muxed after the video's render, which
// can take longer than the sweep's age: another export's sweep must leave it while it is held.
TEST(ExportTempSweep, LeavesAnOldFileARunningExportHolds) {
    TempFolder temp;
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    const QString mix = temp.file(QStringLiteral("orvelle_audio_mix_7.m4a"));
    writeBytes(mix, "mixed");
    age(mix, nowMs, 3'600'000);
    {
        // The file is an hour old in both sweeps and the clock value is the same, so the hold is
        // the only difference between them. It ends with this block.
        const TempFileHold hold(mix);
        EXPECT_EQ(sweepStaleExportTemp(temp.path(), nowMs), 0);
        EXPECT_EQ(readBytes(mix), "mixed");
    }
    EXPECT_EQ(sweepStaleExportTemp(temp.path(), nowMs), 1) << "once the export lets go, the sweep takes it";
    EXPECT_FALSE(QFileInfo::exists(mix));
}

TEST(ExportTempSweep, TheAsynchronousSweepReadsTheSystemTemporaryFolder) {
    TempFolder temp;
    orvelle::testing::ScopedEnvironment environment;
    // Qt takes its temporary folder from TMPDIR on Unix, which points the sweep at the test's
    // folder and away from the machine's real one.
    environment.set("TMPDIR", temp.path());
    const QString stale = temp.file(QStringLiteral("orvelle_composite_old.mp4"));
    writeBytes(stale, "x");
    // The sweep below takes no clock value and reads the time itself, so the age is set well past
    // the limit at 600 seconds.
    age(stale, QDateTime::currentMSecsSinceEpoch(), 600'000);
    awaitFuture(cleanupStaleExportTemp());
    EXPECT_FALSE(QFileInfo::exists(stale));
}
