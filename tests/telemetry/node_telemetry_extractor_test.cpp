/*
 * Runs the telemetry extractor against a fake Node program and checks how each ending of the tool
 * is reported and which files remain. The tests steer the fake through FAKE_NODE variables, which
 * set its output, exit code, sleep and the files it logs to. The fixture supplies the script, the
 * video and a clean environment; extractInto and expectOutcome turn a run into a comparable
 * failure. Other tests cover cancelling, start errors, reading through a temporary folder and the
 * raw export.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <optional>
#include <string>

#include "diagnostics/model/failure_errors.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "telemetry/model/node_telemetry_extractor.h"
#include "telemetry/model/telemetry_failures.h"
#include "telemetry/model/telemetry_tool_locations.h"
#include "telemetry_test_data.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::processAlive;
using orvelle::testing::readPidFile;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;
using orvelle::testing::writeTextFile;

namespace {

QString readText(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, so tests check existence separately where that
    // difference matters.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The fake runtime with a placeholder script, in a program folder of its own (nothing beside it).
class ExtractorTest : public ::testing::Test {
protected:
    // Runs before each test, after the members are built. The extractor therefore exists before
    // the overrides are set, so the tests rely on it reading them when a run starts.
    void SetUp() override {
        script = folder.file(QStringLiteral("tool/extract_telemetry.cjs"));
        QDir().mkpath(QFileInfo(script).absolutePath());
        writeTextFile(script, "// the fake runtime never reads this\n");
        video = folder.file(QStringLiteral("GX010001.MP4"));
        writeTextFile(video, "not really a video");
        QDir().mkpath(programFolder());
        environment.set(kNodeBinaryVariable, orvelle::testing::builtProgram(QStringLiteral("fake_node")));
        environment.set(kTelemetryCliVariable, script);
        environment.unset("FFMPEG_BINARY_PATH");
        // Clears values inherited from the shell, so a test that sets none of these gets the
        // fake's default behaviour.
        for (const char* name :
             {"FAKE_NODE_STDOUT", "FAKE_NODE_STDERR", "FAKE_NODE_STDERR_PADDING", "FAKE_NODE_EXIT_CODE",
              "FAKE_NODE_SLEEP_MS", "FAKE_NODE_PID_FILE", "FAKE_NODE_GRANDCHILD_PID_FILE", "FAKE_NODE_LOG"}) {
            environment.unset(name);
        }
    }

    QString programFolder() const { return folder.file(QStringLiteral("bin")); }

    // Runs extractToFile into `output` and answers its failure (null on success).
    std::exception_ptr extractInto(const QString& output, const WorkCancellation& cancellation = WorkCancellation()) {
        try {
            // awaitFuture throws the run's failure here; keeping it as an exception_ptr lets a
            // table row compare it with what it expects.
            awaitFuture(extractor.extractToFile(video, output, cancellation));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Order matters: the extractor's initialiser needs folder and registry, and registry needs
    // reporting. Destruction runs backwards, so the extractor goes first and the folder is removed
    // last, after the variables are restored.
    TempFolder folder;
    ScopedEnvironment environment;
    QString script;
    QString video;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry{reporting};
    NodeTelemetryExtractor extractor{registry, folder.file(QStringLiteral("bin"))};
};

// Describes one of three endings: success when left as it is, missing telemetry when the flag is
// set, or a process failure when a reason is given.
struct Expected {
    bool noTelemetry = false;
    std::optional<FailureReason> reason;  // none with noTelemetry false: success
    std::optional<FailureStage> stage;
    std::optional<int64_t> osErrorCode;
    std::optional<int64_t> exitCode;
};

void expectOutcome(std::exception_ptr error, const Expected& expected) {
    if (!expected.noTelemetry && !expected.reason) {
        EXPECT_EQ(error, nullptr);
        return;
    }
    // A missing failure stops here, since rethrowing a null exception_ptr is undefined. The
    // assertion leaves this function but not the caller's loop, so later rows still run.
    ASSERT_NE(error, nullptr);
    try {
        std::rethrow_exception(error);
    } catch (const NoEmbeddedTelemetry&) {
        EXPECT_TRUE(expected.noTelemetry);
    } catch (const TelemetryProcessFailure& failure) {
        EXPECT_FALSE(expected.noTelemetry);
        // The fields are compared as optionals, so one a row leaves out must be absent from the
        // failure too; an unexpected osErrorCode fails the row.
        EXPECT_EQ(failure.reason(), expected.reason);
        EXPECT_EQ(failure.stage(), expected.stage);
        EXPECT_EQ(failure.osErrorCode(), expected.osErrorCode);
        EXPECT_EQ(failure.exitCode(), expected.exitCode);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected failure: " << other.what();
    }
}

}  // namespace

TEST_F(ExtractorTest, EveryRowOfTheOutcomeTableAndNoPartialOutputLeftBehind) {
    struct Row {
        const char* name;
        std::string standardOutput;
        std::string errorOutput;
        int errorPadding;
        int exitCode;
        Expected expected;
    };
    const std::string dataset = R"({"video":{"duration":1,"frameRate":30},"streams":{"gps":[]}})";
    // The rows cover three sources of a verdict: a JSON failure line among other error text, known
    // phrases in Node's own messages, and the exit code with the output. In the last row 70000
    // bytes of padding exceed 65536, so its no_telemetry line must not count and the result is a
    // plain processFailed.
    const Row rows[] = {
        {"success", dataset, "", 0, 0, {}},
        {"no telemetry", "", "reading...\n{\"error\":true,\"code\":\"no_telemetry\"}\n", 0, 1, {.noTelemetry = true}},
        {"reason, stage and OS error",
         "",
         "{\"error\":true,\"reason\":\"permissionDenied\",\"stage\":\"input\",\"osErrorCode\":13}\nbye\n",
         0,
         2,
         {.reason = FailureReason::permissionDenied, .stage = FailureStage::input, .osErrorCode = 13, .exitCode = 2}},
        {"missing metadata",
         "",
         "{\"error\":true,\"reason\":\"missingMediaMetadata\",\"stage\":\"probe\"}",
         0,
         1,
         {.reason = FailureReason::missingMediaMetadata, .stage = FailureStage::probe, .exitCode = 1}},
        {"module not found",
         "",
         "node:internal/modules/cjs/loader:1080\nError: Cannot find module 'gpmf-extract'\n  code: "
         "'MODULE_NOT_FOUND'\n",
         0,
         1,
         {.reason = FailureReason::missingDependency, .stage = FailureStage::runtime, .exitCode = 1}},
        {"out of memory",
         "{\"video\":",
         "FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory\n",
         0,
         134,
         {.reason = FailureReason::outOfMemory, .stage = FailureStage::runtime, .exitCode = 134}},
        {"exit 0 without output",
         "",
         "",
         0,
         0,
         {.reason = FailureReason::invalidOutput, .stage = FailureStage::serialize, .exitCode = 0}},
        {"failure line past 64 Ki of error output",
         "{\"video\":{}",
         "{\"error\":true,\"code\":\"no_telemetry\"}\n",
         70000,
         1,
         {.reason = FailureReason::processFailed, .stage = FailureStage::runtime, .exitCode = 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All four variables are set for every row, so nothing carries over from the row before.
        environment.set("FAKE_NODE_STDOUT", QString::fromStdString(row.standardOutput));
        environment.set("FAKE_NODE_STDERR", QString::fromStdString(row.errorOutput));
        environment.set("FAKE_NODE_STDERR_PADDING", QString::number(row.errorPadding));
        environment.set("FAKE_NODE_EXIT_CODE", QString::number(row.exitCode));
        // Each row has its own file, such as cache/no_telemetry.json, so one row's output cannot
        // pass for another's. The test does not create the cache folder, so the success row also
        // shows that the extractor makes it.
        const QString output =
            folder.file(QStringLiteral("cache/%1.json").arg(QString::fromLatin1(row.name).replace(' ', '_')));

        expectOutcome(extractInto(output), row.expected);
        const bool success = !row.expected.noTelemetry && !row.expected.reason;
        // Checks both directions: the file must exist after success and must be absent after any
        // failure, even when the tool had already written part of a document.
        EXPECT_EQ(QFileInfo::exists(output), success);
        EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral(".tmp")));
        if (success) {
            EXPECT_EQ(readText(output).toStdString(), row.standardOutput);
        }
    }
    // The runs were classified here, not reported by the registry as unexpected exits.
    EXPECT_TRUE(reporting.reports.empty());
}

TEST_F(ExtractorTest, ToolRunsInTheScriptsFolderWithFfmpegInItsEnvironment) {
    const QString ffmpeg = folder.file(QStringLiteral("ffmpeg-copy"));
    // An empty file is enough, because the test checks that the path is passed on, not that it
    // runs.
    writeTextFile(ffmpeg, "");
    environment.set("FFMPEG_BINARY_PATH", ffmpeg);
    environment.set("FAKE_NODE_STDOUT", QStringLiteral("{}"));
    const QString log = folder.file(QStringLiteral("run.log"));
    environment.set("FAKE_NODE_LOG", log);

    EXPECT_EQ(extractInto(folder.file(QStringLiteral("out.json"))), nullptr);
    const QStringList lines = readText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An assertion, because the indexing below needs all five lines.
    ASSERT_EQ(lines.size(), 5);
    // The tool's working folder must be the script's own, not that of the test process.
    EXPECT_EQ(lines[1], QFileInfo(script).absolutePath());
    EXPECT_EQ(lines[2], QStringLiteral("FFMPEG_BINARY_PATH=") + ffmpeg);
    EXPECT_EQ(lines[3], script);
    EXPECT_EQ(lines[4], video);
}

TEST_F(ExtractorTest, CancellingKillsTheToolWithItsChildAndDeletesTheOutput) {
    const QString pidFile = folder.file(QStringLiteral("node.pid"));
    const QString grandchildPidFile = folder.file(QStringLiteral("grandchild.pid"));
    environment.set("FAKE_NODE_STDOUT", QStringLiteral("{\"video\":"));
    // A minute of sleep after partial output keeps the tool running until the test cancels it.
    environment.set("FAKE_NODE_SLEEP_MS", QStringLiteral("60000"));
    environment.set("FAKE_NODE_PID_FILE", pidFile);
    environment.set("FAKE_NODE_GRANDCHILD_PID_FILE", grandchildPidFile);
    const QString output = folder.file(QStringLiteral("cache/key.json"));
    QDir().mkpath(folder.file(QStringLiteral("cache")));
    // Cancelling must leave this older result as it was, so the new output may not be written
    // straight over it.
    writeTextFile(output, "an earlier, complete output");

    const WorkCancellation cancellation;
    QFuture<void> run = extractor.extractToFile(video, output, cancellation);
    // Both process ids are read before cancelling, which proves that the tool and its child had
    // started; otherwise the check that they are gone would prove nothing.
    const pid_t node = readPidFile(pidFile);
    const pid_t grandchild = readPidFile(grandchildPidFile);
    ASSERT_GT(node, 0);
    ASSERT_GT(grandchild, 0);
    cancellation.cancel();

    EXPECT_THROW(awaitFuture(run), WorkCancelled);
    // Polls because the processes may vanish a little after the future ends. The 10-second limit
    // is far below the 60-second sleep, so the tool finishing by itself cannot satisfy it.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(node) && !processAlive(grandchild); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral(".tmp")));
    EXPECT_EQ(readText(output), QStringLiteral("an earlier, complete output"));
}

TEST_F(ExtractorTest, ACancelledTokenStartsNothing) {
    const QString log = folder.file(QStringLiteral("run.log"));
    environment.set("FAKE_NODE_LOG", log);
    const WorkCancellation cancellation;
    cancellation.cancel();
    EXPECT_THROW(awaitFuture(extractor.extractToFile(video, folder.file(QStringLiteral("out.json")), cancellation)),
                 WorkCancelled);
    // The fake writes this log when it runs, so a missing log shows that no process was started.
    EXPECT_FALSE(QFileInfo::exists(log));
}

TEST_F(ExtractorTest, RuntimeThatCannotStartFailsWithItsStartError) {
    const QString notAProgram = folder.file(QStringLiteral("node-text"));
    // The file exists but is no program, so the failure must come from starting it, not from a
    // path check.
    writeTextFile(notAProgram, "plain text, not executable");
    environment.set(kNodeBinaryVariable, notAProgram);
    EXPECT_THROW(
        awaitFuture(extractor.extractToFile(video, folder.file(QStringLiteral("out.json")), WorkCancellation())),
        ProcessStartError);

    // No override and no runtime beside the program: "node" from a PATH that has none.
    environment.unset(kNodeBinaryVariable);
    // This folder is never created, and the program folder is empty, so the search for a runtime
    // finds nothing.
    environment.set("PATH", folder.file(QStringLiteral("empty-path")));
    EXPECT_THROW(
        awaitFuture(extractor.extractToFile(video, folder.file(QStringLiteral("out.json")), WorkCancellation())),
        ProcessStartError);
}

TEST_F(ExtractorTest, ExtractReadsTheOutputThroughATemporaryFolder) {
    const QString temporary = folder.file(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    // Moves the system's temporary folder into this test's own, where anything the extractor
    // leaves behind shows up in the isEmpty checks. The fixture's folder already exists and is not
    // affected.
    environment.set("TMPDIR", temporary);
    // The spaces before the document and the newline after it must not disturb parsing.
    environment.set(
        "FAKE_NODE_STDOUT",
        QStringLiteral("  {\"video\":{\"duration\":2},\"streams\":{\"gps\":[{\"cts\":5,\"value\":[1,2,3,4]}]}}\n"));
    const auto dataset = awaitFuture(extractor.extract(video));
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(dataset->gps()->size(), 1u);
    EXPECT_EQ(dataset->durationSeconds(), 2.0);
    EXPECT_TRUE(QDir(temporary).isEmpty());

    // A failure object on standard output with exit code 0, and a document that is no object.
    environment.set("FAKE_NODE_STDOUT", QStringLiteral("{\"error\":true,\"code\":\"no_telemetry\"}"));
    EXPECT_THROW(awaitFuture(extractor.extractJson(video)), NoEmbeddedTelemetry);
    environment.set("FAKE_NODE_STDOUT", QStringLiteral("[1,2]"));
    try {
        awaitFuture(extractor.extractJson(video));
        // Reached when nothing was thrown; without it a list accepted as a dataset would pass
        // unnoticed.
        ADD_FAILURE() << "a list is no dataset";
    } catch (const TelemetryProcessFailure& failure) {
        EXPECT_EQ(failure.reason(), FailureReason::invalidOutput);
        EXPECT_EQ(failure.stage(), FailureStage::decode);
        // The process itself ended well and the fault lies in its text, so the failure carries no
        // exit code.
        EXPECT_EQ(failure.exitCode(), std::nullopt);
    }
    // A number beyond a double fails as malformed text, as every other reader of the output does.
    environment.set("FAKE_NODE_STDOUT", QStringLiteral("{\"video\":{\"duration\":1e999}}"));
    EXPECT_THROW(awaitFuture(extractor.extractJson(video)), Json::parse_error);
    // A failed run leaves no folder either.
    environment.set("FAKE_NODE_EXIT_CODE", QStringLiteral("1"));
    EXPECT_THROW(awaitFuture(extractor.extractJsonText(video)), TelemetryProcessFailure);
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

TEST_F(ExtractorTest, RawExportFailuresCarryTheirMessagesAndKeepTheTarget) {
    struct Row {
        const char* name;
        std::optional<std::string> output;  // written by the tool when set
        std::string errorOutput;
        int exitCode;
        std::string message;  // empty: success
    };
    // An unset output means the tool writes no file, while an empty string means it writes an
    // empty one; each has its own message. With exit code 3, the tool's sentence is trimmed of its
    // blank line and spaces and replaces the general text.
    const Row rows[] = {
        {"exported", std::string("GPMF bytes"), "", 0, ""},
        {"exit 1, silent", std::nullopt, "", 1, "FFmpeg telemetry export failed with exit code 1"},
        {"exit 3 with a sentence", std::nullopt, "\n  No embedded telemetry found in this video.\n", 3,
         "No embedded telemetry found in this video."},
        {"no file", std::nullopt, "", 0, "Raw telemetry export did not produce an output file."},
        {"empty file", std::string(), "", 0, "Raw telemetry export produced an empty file."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = folder.file(QStringLiteral("export.gpmf"));
        // Written again for each row, because the exporting row replaces it.
        writeTextFile(target, "previous export");
        if (row.output) {
            environment.set("FAKE_NODE_STDOUT", QString::fromStdString(*row.output));
        } else {
            environment.unset("FAKE_NODE_STDOUT");
        }
        environment.set("FAKE_NODE_STDERR", QString::fromStdString(row.errorOutput));
        environment.set("FAKE_NODE_EXIT_CODE", QString::number(row.exitCode));
        // Stays empty when nothing is thrown, which matches the empty message of the successful
        // row.
        std::string failure;
        try {
            awaitFuture(extractor.exportRawTelemetry(target, video));
        } catch (const std::exception& error) {
            failure = error.what();
        }
        EXPECT_EQ(failure, row.message);
        // A failed export must leave the old content, and a successful one replaces it entirely.
        // The success row needs output set, since it is dereferenced here.
        EXPECT_EQ(readText(target).toStdString(), row.message.empty() ? *row.output : "previous export");
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
    }
}

TEST_F(ExtractorTest, RawExportIsCancellableAndStopsAtItsTimeLimit) {
    environment.set("FAKE_NODE_STDOUT", QStringLiteral("partial"));
    environment.set("FAKE_NODE_SLEEP_MS", QStringLiteral("60000"));
    const QString pidFile = folder.file(QStringLiteral("node.pid"));
    environment.set("FAKE_NODE_PID_FILE", pidFile);
    // Unlike in the table above, no earlier export exists, so any file at this path after a
    // stopped run would be partial output.
    const QString target = folder.file(QStringLiteral("export.gpmf"));

    const WorkCancellation cancellation;
    QFuture<void> run = extractor.exportRawTelemetry(target, video, cancellation);
    const pid_t node = readPidFile(pidFile);
    ASSERT_GT(node, 0);
    cancellation.cancel();
    EXPECT_THROW(awaitFuture(run), WorkCancelled);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(node); }, 10000));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));

    QFile::remove(pidFile);
    // The 60-second sleep is still set, so the 300 ms limit always ends this run first. It must
    // surface as TimeoutError, distinct from the WorkCancelled of a cancelled run, and leave no
    // files either.
    extractor.setRawExportTimeLimitMs(300);
    EXPECT_THROW(awaitFuture(extractor.exportRawTelemetry(target, video)), TimeoutError);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
}
