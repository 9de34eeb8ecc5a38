/*
 * Runs the session record code against real temporary folders and real process ids. Opening a
 * DiagnosticsSession makes its folder and clears out old records, judging by the process id in a
 * file's name whether its writer is still running. Writing a stage then creates or replaces the
 * session's own record. The tests compare whole folder listings, so a file wrongly deleted, kept
 * or left over shows up. The process checks that the cleaning depends on are tested first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "core/json.h"
#include "main/diagnostics_session.h"
#include "main/process_counters.h"
#include "support/test_folders.h"

using namespace orvelle::runner;
using orvelle::testing::TempFolder;

namespace {

// The id of a child process that has exited and been reaped: no process has it now.
pid_t reapedProcessId() {
    // The child leaves through _exit, which skips the exit handlers and the flushing of buffered
    // output it inherited from the test program. Until waitpid collects it, the ended child would
    // still occupy its id.
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// Creates an empty file. A failed assertion returns only from this helper, so the calling test is
// marked as failed but carries on.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Lists folders as well as files, since one test plants a folder with a record's name. A set makes
// the comparison independent of listing order.
std::set<QString> entriesOf(const QString& folder) {
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    return {names.begin(), names.end()};
}

// For example, time 134000000000000005, process 42 and suffix .tmp give
// session-134000000000000005-42.json.tmp.
QString recordName(const char* fileTime, qint64 processId, const char* suffix = "") {
    return QStringLiteral("session-%1-%2.json%3")
        .arg(QLatin1String(fileTime))
        .arg(processId)
        .arg(QLatin1String(suffix));
}

}  // namespace

TEST(ProcessCounters, EndedProcessesAreToldFromRunningOnes) {
    const pid_t reaped = reapedProcessId();
    EXPECT_FALSE(processHasEnded(static_cast<uint64_t>(getpid())));
    EXPECT_FALSE(processHasEnded(1));  // running, even when it belongs to another user
    EXPECT_TRUE(processHasEnded(static_cast<uint64_t>(reaped)));
    EXPECT_TRUE(processHasEnded(0));
    EXPECT_TRUE(processHasEnded(3000000000ULL));  // no pid_t can hold it

    const ProcessCounters counters = readOwnProcessCounters();
    // The counters are optional values, so the test must stop here if one is missing, before they
    // are dereferenced below.
    ASSERT_TRUE(counters.privateBytes && counters.workingSetBytes && counters.handleCount);
    EXPECT_GT(*counters.workingSetBytes, 0u);
    EXPECT_GE(*counters.handleCount, 3u);  // at least the standard streams
}

TEST(DiagnosticsSession, OpeningKeepsTheNineNewestRecordsOfEndedProcessesAndEveryLiveOne) {
    TempFolder root;
    const QString folder = root.file(QStringLiteral("Orvelle/diagnostics"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const qint64 ended = reapedProcessId();

    // Listed from oldest to newest; the loop that builds the expected set relies on this order.
    const char* endedTimes[] = {"134000000000000001", "134000000000000002", "134000000000000003", "134000000000000004",
                                "134000000000000005", "134000000000000006", "134000000000000007", "134000000000000008",
                                "134000000000000009", "134000000000000010", "134000000000000011", "134000000000000012"};
    for (const char* fileTime : endedTimes) {
        touch(folder + "/" + recordName(fileTime, ended));
    }
    // The temporary sibling of an ended process's record is a stale record of its own, and so is
    // a record whose number no process can have.
    touch(folder + "/" + recordName("134000000000000005", ended, ".tmp"));
    touch(folder + "/" + recordName("134000000000000013", 3000000000LL));
    // Live processes: this one (an earlier run that had our id) and our parent.
    touch(folder + "/" + recordName("100000000000000000", getpid()));
    // The live records carry the oldest times here, so they would be the first to go if age alone
    // decided.
    touch(folder + "/" + recordName("100000000000000001", getppid()));
    // Not records: left alone, and they must not stop the session from opening.
    const QStringList foreign = {QStringLiteral("session-12ab-%1.json").arg(ended),
                                 QStringLiteral("session-134000000000000000-99999999999.json"),
                                 QStringLiteral("session-1-2.json.bak"), QStringLiteral("notes.txt")};
    for (const QString& name : foreign) {
        touch(folder + "/" + name);
    }
    // A folder with a valid record name of an ended process: it must survive and must not take one
    // of the nine places.
    ASSERT_TRUE(QDir(folder).mkdir(recordName("134000000000000000", ended)));

    const DiagnosticsSession session(folder.toStdString());
    ASSERT_TRUE(session.isOpen());

    // Fourteen stale files compete for nine places: twelve plain records, the .tmp one and the one
    // ending in 13. Newest first, 13 and then 12 down to 6 take eight places. The ninth goes to
    // the .tmp file with time 5, which ranks above the plain record of the same time. Plain
    // records 1 to 5 are deleted.
    std::set<QString> expected = {recordName("134000000000000005", ended, ".tmp"),
                                  recordName("134000000000000013", 3000000000LL),
                                  recordName("100000000000000000", getpid()),
                                  recordName("100000000000000001", getppid()), recordName("134000000000000000", ended)};
    // Indexes 5 to 11 hold the times ending in 06 to 12.
    for (int index = 5; index < 12; ++index) {
        expected.insert(recordName(endedTimes[index], ended));
    }
    expected.insert(foreign.begin(), foreign.end());
    // The session's own record is not expected yet: opening only cleans, and the first writeStage
    // creates the file.
    EXPECT_EQ(entriesOf(folder), expected);

    session.writeStage(SessionStage::startup);
    const QString ownRecord = QFileInfo(QString::fromStdString(session.recordPath())).fileName();
    // The time in the name has 18 digits, like the planted ones, so that names from different runs
    // can be compared by age.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^session-1[0-9]{17}-%1\\.json$").arg(getpid())).match(ownRecord).hasMatch())
        << ownRecord.toStdString();
    expected.insert(ownRecord);
    EXPECT_EQ(entriesOf(folder), expected);
}

TEST(DiagnosticsSession, EachStageReplacesTheRecordWithOneLine) {
    TempFolder root;
    // None of the three nested folders exists beforehand, so opening has to create the parents
    // too.
    const DiagnosticsSession session(root.stdPath(QStringLiteral("missing/parents/diagnostics")));
    ASSERT_TRUE(session.isOpen());
    const QString recordPath = QString::fromStdString(session.recordPath());

    session.writeStage(SessionStage::startup);
    session.writeStage(SessionStage::stoppingEngine);
    session.writeStage(SessionStage::cleanExit);

    QFile record(recordPath);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray content = record.readAll();
    ASSERT_TRUE(content.endsWith('\n'));
    EXPECT_EQ(content.count('\n'), 1);
    EXPECT_FALSE(content.contains(' '));
    // A leftover temporary sibling would count as a stale record of its own in a later run's
    // cleaning.
    EXPECT_FALSE(QFile::exists(recordPath + ".tmp"));

    const orvelle::Json line = orvelle::Json::parse(content.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : line.items()) {
        keys.push_back(item.key());
    }
    // The keys are compared in the order the parsed object yields them, so a changed order fails
    // as well as a missing or extra key.
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "appVersion", "stage", "utc", "uptimeMs", "privateBytes",
                                              "workingSetBytes", "handleCount"}));
    EXPECT_EQ(line["schemaVersion"], 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\+[0-9]+$"))
                    .match(QString::fromStdString(line["appVersion"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(line["stage"], "clean_exit");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"))
                    .match(QString::fromStdString(line["utc"].get<std::string>()))
                    .hasMatch());
    // These checks also turn down null, negative and fractional values.
    EXPECT_TRUE(line["uptimeMs"].is_number_unsigned());
    EXPECT_TRUE(line["privateBytes"].is_number_unsigned());
    EXPECT_TRUE(line["workingSetBytes"].is_number_unsigned());
    EXPECT_TRUE(line["handleCount"].is_number_unsigned());
}

TEST(DiagnosticsSession, AFolderThatCannotBeMadeLeavesTheSessionClosed) {
    TempFolder root;
    // A plain file stands where the second path needs a parent folder, so creating that path must
    // fail.
    touch(root.file(QStringLiteral("file")));
    for (const std::string& folder : {std::string(), root.stdPath(QStringLiteral("file/diagnostics"))}) {
        const DiagnosticsSession session(folder);
        EXPECT_FALSE(session.isOpen());
        session.writeStage(SessionStage::startup);  // nothing happens, nothing is thrown
    }
    // Neither attempt may leave anything behind, and the file in the way must still be there.
    EXPECT_EQ(entriesOf(root.path()), std::set<QString>{QStringLiteral("file")});
}

TEST(SessionStage, NamesAreFixedAndUnknownNumbersHaveOne) {
    // The position in this list is the stage's number, so reordering the stages would change the
    // name stored for each. The numbers -1 and 8 below lie just outside the valid range of 0 to 7.
    const char* names[] = {"startup",          "running",        "stopping_bridges",    "stopping_engine",
                           "window_destroyed", "startup_failed", "message_loop_failed", "clean_exit"};
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(sessionStageName(stage), names[stage]);
    }
    EXPECT_EQ(sessionStageName(-1), "unknown");
    EXPECT_EQ(sessionStageName(8), "unknown");
}
