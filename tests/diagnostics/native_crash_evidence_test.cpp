/*
 * Checks how journal entries about crashed runs become crash rows and then reports. The first test
 * feeds text straight to the parser; the others put a small shell script in place of journalctl
 * and run it as a real child process. The script records its arguments, so a test can see both
 * whether the journal was asked and what was asked. In the checkpoint test the rows travel on
 * through a ReportingRig to its server, where the finished events are read back.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "diagnostics/crash_reporting_fixtures.h"
#include "diagnostics/model/crash_reporting_files.h"
#include "diagnostics/model/native_crash_evidence.h"
#include "support/process_support.h"

using orvelle::Json;
using orvelle::NativeCrashEvidence;
using orvelle::testing::ReportingRig;
using orvelle::testing::writeTextFile;

namespace {

// In a raw string the backslash-n pairs stay as JSON escapes, so the whole entry is a single line,
// as the line-by-line parser needs. The expected module and offset come from frame #0, not from
// the program's own frame below it.
const char* segvEntry =
    R"({"COREDUMP_SIGNAL":"11","COREDUMP_PACKAGE_VERSION":"1.2.3","MESSAGE":"Process 4242 (orvelle) of user 1000 dumped core.\n\nStack trace of thread 4242:\n#0  0x00007f3a1c2b3c4d raise (libc.so.6 + 0x3c5c9)\n#1  0x000055d0c0ffee00 n/a (orvelle + 0x1234)\nELF object binary architecture: AMD x86-64"})";

// A journalctl that writes its arguments to `argumentsFile` and prints `output`.
QString scriptedJournal(const orvelle::testing::TempFolder& folder, const QString& argumentsFile,
                        const std::string& output) {
    const QString script = folder.file(QStringLiteral("journalctl"));
    writeTextFile(folder.file(QStringLiteral("journal-output")), output);
    // The redirection creates the arguments file whenever the script runs, with one argument per
    // line. The doubled backslash leaves the escape for the shell's printf to expand.
    writeTextFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argumentsFile.toStdString() + "'\ncat '" +
                              folder.file(QStringLiteral("journal-output")).toStdString() + "'\n");
    // Without the execute permission the script could not be started as a program.
    QFile(script).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return script;
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file reads as no lines, so the checks on its contents fail in the ordinary
        // way.
        return {};
    }
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(NativeCrashEvidence, journalRowsKeepOnlyWhatHasItsShape) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<Json> rows;
    };
    // The signal number becomes eight hex digits: 11 gives 0000000b, and in a later case 6 gives
    // 00000006.
    const Json segvRow{{"code", "0000000b"}, {"module", "libc.so.6"}, {"offset", "0x3c5c9"}, {"version", "1.2.3"}};
    // Seven entries are two more than the five rows that may come back.
    std::string seven;
    for (int index = 0; index < 7; ++index) {
        seven += std::string(segvEntry) + "\n";
    }
    // A field that cannot be read is left out while its row stays: the entry with the signal SEGV
    // still gives an empty object. Lines that are not JSON objects give no row at all.
    const std::vector<Case> cases{
        {"one entry", std::string(segvEntry) + "\n", {segvRow}},
        {"nothing", "", {}},
        {"seven entries give five rows", seven, std::vector<Json>(5, segvRow)},
        {"a message the journal wrote as bytes, and no version",
         R"({"COREDUMP_SIGNAL":"6","MESSAGE":[35,48,32]})", {Json{{"code", "00000006"}}}},
        {"lines that are not entries are skipped", "not json\n[1,2]\n\n" + std::string(segvEntry), {segvRow}},
        {"a signal that is not a number", R"({"COREDUMP_SIGNAL":"SEGV"})", {Json::object()}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(NativeCrashEvidence::journalRows(testCase.output), testCase.rows);
    }
    // One byte over 32 KiB gives empty text: the output is discarded whole, not cut to length.
    EXPECT_EQ(NativeCrashEvidence::readProcessOutput(QByteArray(32769, 'x')), "");
    // The byte ff is not valid UTF-8 and turns into the replacement character, which is the three
    // bytes ef bf bd.
    EXPECT_EQ(NativeCrashEvidence::readProcessOutput(QByteArray("a\xff", 2)), "a\xef\xbf\xbd");
}

// The checkpoint decides what is imported: nothing on a first run or when it lies in the future,
// the last 14 days when it is 30 days old. Each case rewrites it with the present.
TEST(NativeCrashEvidence, checkpointDecidesWhatIsImported) {
    struct Case {
        const char* name;
        std::optional<int64_t> checkpointAgeMs;  // none: no checkpoint
        bool queried;
    };
    const int64_t dayMs = 86400000;
    const std::vector<Case> cases{
        {"first run", std::nullopt, false},
        {"30 days old", 30 * dayMs, true},
        {"in the future", -dayMs, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        orvelle::testing::TempFolder scripts;
        const QString arguments = scripts.file(QStringLiteral("arguments"));
        orvelle::CrashReportingOptions options;
        // Two entries are printed, which is why two requests are awaited further down.
        options.osCrashes.journalProgram = scriptedJournal(scripts, arguments, std::string(segvEntry) + "\n" + segvEntry);
        options.osCrashes.programPath = QStringLiteral("/opt/orvelle/orvelle");
        ReportingRig rig(options);
        // Taken before reporting starts, so a checkpoint rewritten with the present cannot be
        // earlier than this.
        const int64_t startMs = QDateTime::currentMSecsSinceEpoch();
        if (testCase.checkpointAgeMs) {
            // A negative age puts the checkpoint ahead of the clock: minus one day gives startMs
            // plus one day. It must be on disk before initialize() is called.
            orvelle::writeNativeCrashCheckpoint(rig.path(QStringLiteral("native-crash-checkpoint.json")),
                                                startMs - *testCase.checkpointAgeMs);
        }
        orvelle::testing::awaitFuture(rig.reporting->initialize());
        rig.reporting->onFirstFrame();
        ASSERT_TRUE(orvelle::testing::waitUntil([&] {
            const auto since = orvelle::readNativeCrashCheckpoint(rig.path(QStringLiteral("native-crash-checkpoint.json")));
            return since && *since >= startMs;
        }));
        if (!testCase.queried) {
            // The script creates this file, so its absence means that the journal was not queried.
            EXPECT_FALSE(QFileInfo::exists(arguments));
            continue;
        }
        ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.server.requestCount() == 2 && rig.settled(); }));
        const QStringList sent = readLines(arguments);
        EXPECT_TRUE(sent.contains(QStringLiteral("COREDUMP_EXE=/opt/orvelle/orvelle")));
        EXPECT_TRUE(sent.contains(QStringLiteral("MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1")));
        const auto since = std::find_if(sent.begin(), sent.end(), [](const QString& a) { return a.startsWith("--since=@"); });
        // Guards the dereference below, which would be invalid at the end of the list.
        ASSERT_NE(since, sent.end());
        // The prefix --since=@ is nine characters long, and what follows is in seconds, hence the
        // factor of 1000.
        const int64_t sinceMs = since->mid(9).toLongLong() * 1000;
        // The checkpoint is 30 days old but the query reaches back only 14. The minute of
        // tolerance covers rounding to seconds and the time since startMs was taken.
        EXPECT_NEAR(static_cast<double>(sinceMs), static_cast<double>(startMs - 14 * dayMs), 60000.0);
        const Json event = rig.receivedEvents().at(0);
        EXPECT_EQ(event["tags"]["capture_layer"], "os_crash_record");
        EXPECT_EQ(event["tags"]["failure_operation"], "nativeCrash");
        EXPECT_EQ(event["tags"]["native_source"], "linux_coredump");
        EXPECT_EQ(event["tags"]["native_module"], "libc.so.6");
        EXPECT_EQ(event["tags"]["native_code"], "0000000b");
        EXPECT_EQ(event["tags"]["native_offset"], "0x3c5c9");
        // The version is the one in the journal entry, so the report is filed under the release
        // that crashed.
        EXPECT_EQ(event["release"], "orvelle-native@1.2.3");
        EXPECT_EQ(event["fingerprint"].size(), 6u);
    }
}

// No journal program, or one that fails: no rows.
TEST(NativeCrashEvidence, aMissingOrFailingJournalGivesNoRows) {
    orvelle::testing::TempFolder folder;
    const QString failing = folder.file(QStringLiteral("failing"));
    // The script prints a valid entry before it exits with 1, so the empty result must come from
    // the exit status and not from missing output.
    writeTextFile(failing, std::string("#!/bin/sh\necho '") + segvEntry + "'\nexit 1\n");
    QFile(failing).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The first program is never created, so starting it fails.
    for (const QString& program : {folder.file(QStringLiteral("absent")), failing}) {
        NativeCrashEvidence evidence({.journalProgram = program, .programPath = QStringLiteral("/x")});
        EXPECT_TRUE(orvelle::testing::awaitFuture(evidence.collect(0)).empty());
    }
}
