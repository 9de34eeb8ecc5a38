/*
 * Drives upload passes over queued reports and checks what a server's answer does to the report,
 * the failure count and the wait before the next send. Typically a test writes reports into the
 * queue, starts a pass, waits for its future and then compares the server's request count with the
 * files left in the folder. The manual clock decides when a wait is over, whereas the time allowed
 * for a send runs in real time. Tests that need a moment in the middle of a send block the
 * server's handler on a shared future until they release it.
 */
#include "diagnostics/model/durable_diagnostic_transport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <atomic>
#include <future>
#include <string>

#include "diagnostics/diagnostic_queue_fixtures.h"
#include "diagnostics/model/diagnostic_http_sender.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"

namespace orvelle {
namespace {

using testing::ManualClock;
using testing::queueReport;
using testing::TestHttpServer;

constexpr int64_t secondMs = 1000;

// A queue on a real folder, the real sender and a real server on 127.0.0.1, with a clock that
// moves only when a test moves it. Reports go into the queue directly, so that each test starts
// its passes itself.
struct UploadRig {
    // Order matters here: the sender's address needs the server's port, the queue needs the folder
    // and the clock, and the transport needs the queue and the sender. Being last, the transport
    // is also destroyed first, while everything its send function uses still exists.
    TestHttpServer server;
    testing::TempFolder folder;
    ManualClock clock;
    DiagnosticQueue queue{folder.file(QStringLiteral("diagnostic-queue")), clock.function()};
    DiagnosticHttpSender sender{
        {.address = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/4508123456789012")
                        .arg(server.port()),
         .now = clock.function()}};
    std::unique_ptr<DurableDiagnosticTransport> transport = newTransport();

    // The send function captures this, so a rig must stay where it was built. A further call gives
    // a transport with fresh memory over the same folder, which is how a test plays a later
    // process.
    std::unique_ptr<DurableDiagnosticTransport> newTransport() {
        return std::make_unique<DurableDiagnosticTransport>(queue, [this](const Json& report) {
            return sender.send(report);
        });
    }

    QString reportFile(char digit) const { return queue.filePath(QString(32, QChar(digit)) + ".json"); }

    // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
    // goes on.
    void pass() {
        QFuture<void> ended = transport->uploadPending();
        ASSERT_TRUE(testing::waitUntil([&] { return ended.isFinished(); }));
    }

    // Measured on the manual clock; zero or negative once no wait is running.
    int64_t waitMs() const { return transport->retryUntilMs() - *clock.nowMs; }

    // A missing file and an empty one both read as an empty string, so a test for absence has to
    // ask whether the file exists.
    std::string retryFileText() const {
        QFile file(queue.filePath(QStringLiteral("retry-until")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    void writeRetryFile(const std::string& text) const {
        ASSERT_TRUE(QDir().mkpath(queue.directory()));
        // The file closes at the end of the function, which flushes the text, so the next pass
        // finds it complete.
        QFile file(queue.filePath(QStringLiteral("retry-until")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
};

TEST(DurableDiagnosticTransport, EachAnswerDeletesOrKeepsTheReportAndMayBackOff) {
    // Deleting a report and starting a wait are separate outcomes: a 200 with a Retry-After of 120
    // deletes the report, yet starts a wait of 120 s and counts as a failure. Without such a
    // header a 500 or a redirect waits 30 s and a 429 waits 60 s. A rate limit for session does
    // not concern these reports, while one for error does.
    const struct {
        const char* name;
        TestHttpServer::Reply reply;
        bool deleted;
        int64_t waitSeconds;  // 0: no back-off
        int failures;
    } cases[] = {
        {"accepted", {.status = 200}, true, 0, 0},
        {"accepted without content", {.status = 204}, true, 0, 0},
        {"too large", {.status = 413}, true, 0, 0},
        {"malformed", {.status = 400}, true, 0, 0},
        {"unprocessable", {.status = 422}, true, 0, 0},
        {"server error", {.status = 500}, false, 30, 1},
        {"rate limited", {.status = 429}, false, 60, 1},
        {"redirect", {.status = 307, .headers = {{"Location", "http://127.0.0.1:1/api/1/envelope/"}}}, false, 30, 1},
        {"accepted with a wait", {.status = 200, .headers = {{"Retry-After", "120"}}}, true, 120, 1},
        {"rate limit of errors", {.status = 202, .headers = {{"X-Sentry-Rate-Limits", "600:error:org"}}}, true, 600, 1},
        {"rate limit of others", {.status = 202, .headers = {{"X-Sentry-Rate-Limits", "600:session"}}}, true, 0, 0},
    };
    for (const auto& testCase : cases) {
        // A new rig for each case keeps a wait or a failure count from reaching the next one.
        UploadRig rig;
        ASSERT_TRUE(rig.queue.write(queueReport('a')));
        ASSERT_TRUE(rig.queue.write(queueReport('b')));
        // The reply is queued twice because a pass without a back-off sends both reports.
        rig.server.enqueue(testCase.reply);
        rig.server.enqueue(testCase.reply);
        rig.pass();
        // A back-off stops the pass at the first report; otherwise both are sent.
        EXPECT_EQ(rig.server.requestCount(), testCase.waitSeconds > 0 ? 1u : 2u) << testCase.name;
        // Two reports went in: deleted without a wait leaves 0, deleted with a wait leaves 1
        // because the second was not sent, and kept leaves 2.
        EXPECT_EQ(rig.queue.pendingFiles().size(), testCase.deleted ? (testCase.waitSeconds > 0 ? 1 : 0) : 2)
            << testCase.name;
        EXPECT_EQ(rig.transport->consecutiveFailures(), testCase.failures) << testCase.name;
        if (testCase.waitSeconds > 0) {
            EXPECT_EQ(rig.waitMs(), testCase.waitSeconds * secondMs) << testCase.name;
            // The file holds the end of the wait as UTC text with milliseconds: 120 s from
            // 09:00:00 gives 2026-12-19T09:02:00.000Z.
            EXPECT_EQ(rig.retryFileText(),
                      QDateTime::fromMSecsSinceEpoch(rig.transport->retryUntilMs(), Qt::UTC)
                          .toString(Qt::ISODateWithMs)
                          .toStdString())
                << testCase.name;
        } else {
            // Without a wait the retry time is not ahead of the clock, and no file is left for a
            // later process to obey.
            EXPECT_LE(rig.transport->retryUntilMs(), *rig.clock.nowMs) << testCase.name;
            EXPECT_FALSE(QFileInfo::exists(rig.queue.filePath(QStringLiteral("retry-until")))) << testCase.name;
        }
        EXPECT_FALSE(rig.transport->isUploading());
    }
}

TEST(DurableDiagnosticTransport, FailuresBackOffUpTheLadderUntilOneSuccess) {
    UploadRig rig;
    ASSERT_TRUE(rig.queue.write(queueReport('a')));
    ASSERT_TRUE(rig.queue.write(queueReport('b')));
    // A 500 ends its pass at the first report, so a pass adds one request although two reports are
    // pending.
    rig.server.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{.status = 500}; });
    std::size_t sent = 0;
    // The wait doubles from 30 s up to 3840 s, which is 30 * 2^7, and stays there.
    for (const int64_t seconds : {30, 60, 120, 240, 480, 960, 1920, 3840, 3840, 3840}) {
        rig.pass();
        EXPECT_EQ(rig.server.requestCount(), ++sent);
        EXPECT_EQ(rig.waitMs(), seconds * secondMs);
        // Before the wait is over no pass sends.
        rig.clock.advanceMs(seconds * secondMs - 1);
        rig.pass();
        EXPECT_EQ(rig.server.requestCount(), sent);
        // This last millisecond brings the clock exactly to the retry time, which is enough for
        // the next pass to send.
        rig.clock.advanceMs(1);
    }
    // Ten sends failed, but the count stops at 8, the step at which the wait reaches 3840 s.
    EXPECT_EQ(rig.transport->consecutiveFailures(), 8);
    // The last wait began at 12:11:30, after 11490 s of waiting.
    EXPECT_EQ(rig.retryFileText(), "2026-12-19T13:15:30.000Z");

    rig.server.setHandler([](const TestHttpServer::Request&) { return TestHttpServer::Reply{.status = 200}; });
    rig.pass();
    EXPECT_EQ(rig.transport->consecutiveFailures(), 0);
    EXPECT_TRUE(rig.queue.pendingFiles().isEmpty());
    // sent is 10 by now, and the successful pass goes on to the second report, so the total is 12.
    EXPECT_EQ(rig.server.requestCount(), sent + 2);
}

TEST(DurableDiagnosticTransport, AWaitLeftInTheFolderHoldsBackTheNextProcess) {
    // Now is 09:00:00. The time text has 24 characters, so 75 spaces bring the file to 99 bytes,
    // which is accepted, and 76 bring it to 100, which is ignored. Two hours ahead is believed and
    // thirty hours is not, so a far-off time in the file does not hold uploads back.
    const struct {
        const char* name;
        std::string text;
        bool honoured;
    } cases[] = {
        {"two hours ahead", "2026-12-19T11:00:00.000Z", true},
        {"two hours ahead in 99 bytes", "2026-12-19T11:00:00.000Z" + std::string(75, ' '), true},
        {"two hours ahead in 100 bytes", "2026-12-19T11:00:00.000Z" + std::string(76, ' '), false},
        {"thirty hours ahead", "2026-12-20T15:00:00.000Z", false},
        {"in the past", "2026-12-19T08:00:00.000Z", false},
        {"not a time", "later", false},
    };
    for (const auto& testCase : cases) {
        UploadRig rig;
        ASSERT_TRUE(rig.queue.write(queueReport('a')));
        // The transport already exists at this point, so an honoured wait also shows that the file
        // is read when a pass runs and not in the constructor.
        rig.writeRetryFile(testCase.text);
        rig.pass();
        EXPECT_EQ(rig.server.requestCount(), testCase.honoured ? 0u : 1u) << testCase.name;
        if (testCase.honoured) {
            EXPECT_EQ(rig.waitMs(), 2 * 3600 * secondMs) << testCase.name;
            // Half of the two hours is over, and the wait still holds.
            rig.clock.advanceMs(3600 * secondMs);
            rig.pass();
            EXPECT_EQ(rig.server.requestCount(), 0u) << testCase.name;
            // The file is read once per process: its wait is over when it is over.
            rig.clock.advanceMs(3600 * secondMs);
            rig.pass();
            EXPECT_EQ(rig.server.requestCount(), 1u) << testCase.name;
        }
        EXPECT_TRUE(rig.queue.pendingFiles().isEmpty()) << testCase.name;
    }
}

TEST(DurableDiagnosticTransport, AnotherProcessUploadingMakesAPassSendNothing) {
    UploadRig rig;
    ASSERT_TRUE(rig.queue.write(queueReport('a')));
    {
        // The write above has created the folder that the child needs for its lock file.
        const testing::LockHoldingChild child(rig.queue.filePath(QStringLiteral("upload.lock")));
        ASSERT_TRUE(child.holding());
        // The pass ends normally instead of waiting for the lock, and it leaves the report where
        // it was.
        rig.pass();
        EXPECT_EQ(rig.server.requestCount(), 0u);
        EXPECT_EQ(rig.queue.pendingFiles().size(), 1);
    }
    // The clock has not moved, so this send also shows that the skipped pass started no back-off.
    rig.pass();
    EXPECT_EQ(rig.server.requestCount(), 1u);
    EXPECT_TRUE(rig.queue.pendingFiles().isEmpty());
}

TEST(DurableDiagnosticTransport, OldAndUnreadableReportsAreDeletedUnsent) {
    UploadRig rig;
    ASSERT_TRUE(rig.queue.write(queueReport('a', "2026-12-04T09:00:00.000Z")));  // 15 days old
    ASSERT_TRUE(rig.queue.write(queueReport('b')));
    // A cut-off object under a valid report name, put there by hand because write takes only whole
    // JSON values.
    QFile broken(rig.reportFile('c'));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"event_id\": ");
    broken.close();
    rig.pass();
    // This is an ASSERT because front() below needs at least one request. The only request has to
    // be b's, as the old report and the broken one go without being sent.
    ASSERT_EQ(rig.server.requestCount(), 1u);
    EXPECT_NE(rig.server.requests().front().body.find(std::string(32, 'b')), std::string::npos);
    EXPECT_TRUE(rig.queue.pendingFiles().isEmpty());
}

TEST(DurableDiagnosticTransport, AReportThatCannotBeDeletedDoesNotHoldBackTheOthers) {
    UploadRig rig;
    ASSERT_TRUE(rig.queue.write(queueReport('a')));
    ASSERT_TRUE(rig.queue.write(queueReport('b')));
    ASSERT_TRUE(rig.queue.write(queueReport('c')));
    const QStringList listed = rig.queue.pendingFiles();
    ASSERT_EQ(listed.size(), 3);
    {
        // Where the file cannot be made immutable the whole folder becomes read-only, and then
        // none of the three can be deleted. Both ways all three are sent, because a failed
        // deletion does not end the pass.
        const testing::UndeletableFile stuck(listed.front(), rig.queue.directory());
        rig.pass();
        EXPECT_EQ(rig.server.requestCount(), 3u);
        EXPECT_EQ(rig.queue.pendingFiles(), stuck.onlyThisFile() ? QStringList{listed.front()} : listed);
        // Within this process the stuck report is not sent again.
        rig.pass();
        EXPECT_EQ(rig.server.requestCount(), 3u);
    }
    // A later process, once it can, sends it again and deletes it.
    const auto remaining = static_cast<std::size_t>(rig.queue.pendingFiles().size());
    // A new transport does not know what the old one sent. One stuck file makes 3 + 1 = 4 requests
    // in total, a read-only folder 3 + 3 = 6.
    rig.transport = rig.newTransport();
    rig.pass();
    EXPECT_EQ(rig.server.requestCount(), 3u + remaining);
    EXPECT_TRUE(rig.queue.pendingFiles().isEmpty());
}

TEST(DurableDiagnosticTransport, ClosingDuringASlowSendWaitsForItAndLeavesItsAnswerUnjudged) {
    for (const DiagnosticQueuePurge purge : {DiagnosticQueuePurge::purge, DiagnosticQueuePurge::keep}) {
        UploadRig rig;
        ASSERT_TRUE(rig.queue.write(queueReport('a')));
        ASSERT_TRUE(rig.queue.write(queueReport('b')));
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> arrived{false};
        // The handler blocks while the test's own thread goes on, hence the atomic flag. It holds
        // its own copy of the shared future.
        rig.server.setHandler([&arrived, released](const TestHttpServer::Request&) {
            arrived = true;
            released.wait();
            return TestHttpServer::Reply{.status = 200};
        });
        QFuture<void> ended = rig.transport->uploadPending();
        // Closing has to fall in the middle of a send, so the test waits until the request has
        // reached the server.
        ASSERT_TRUE(testing::waitUntil([&] { return arrived.load(); }));
        QFuture<void> closed = rig.transport->close(purge);
        // Gives a close that did not wait for the send the chance to finish, so that the next
        // check means something.
        testing::drainEvents();
        EXPECT_FALSE(closed.isFinished());
        // Even with purge the folder stays until the running send is over.
        EXPECT_TRUE(QFileInfo::exists(rig.queue.directory()));
        // New reports are refused from the call of close onwards, although the close itself has
        // not ended.
        EXPECT_FALSE(rig.transport->enqueue(queueReport('c')).result());
        release.set_value();
        ASSERT_TRUE(testing::waitUntil([&] { return closed.isFinished() && ended.isFinished(); }));
        // The close also ends the pass, so the second report is not sent.
        EXPECT_EQ(rig.server.requestCount(), 1u);
        if (purge == DiagnosticQueuePurge::purge) {
            EXPECT_FALSE(QFileInfo::exists(rig.queue.directory()));
        } else {
            // Accepted, but the answer came after the close: both stay for a later transport.
            EXPECT_EQ(rig.queue.pendingFiles().size(), 2);
        }
        // After a close a pass is over at once and an envelope gets the all-zero id, so late
        // callers neither hang nor meet an exception.
        EXPECT_TRUE(rig.transport->uploadPending().isFinished());
        EXPECT_EQ(rig.transport->sendEnvelope({std::string(32, 'd'), {{"event", queueReport('d').dump()}}}).result(),
                  DurableDiagnosticTransport::allZeroEventId);
    }
}

TEST(DurableDiagnosticTransport, EnvelopesQueueTheirSanitisedEventOnly) {
    UploadRig rig;
    const std::string id(32, 'e');
    Json event = queueReport('e');
    event["user"] = {{"email", "someone@example.com"}};
    // The first event item that holds a JSON object is taken: the attachment and the array are
    // passed over, and the fourth item is dropped because the third has already served.
    const DiagnosticEnvelope envelope{id,
                                      {{"attachment", "{\"event_id\": \"ffffffffffffffffffffffffffffffff\"}"},
                                       {"event", "[1, 2]"},
                                       {"event", event.dump()},
                                       {"event", queueReport('f').dump()}}};
    QFuture<std::string> queued = rig.transport->sendEnvelope(envelope);
    EXPECT_EQ(queued.result(), id);
    // Queueing starts a pass at once.
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.transport->isUploading(); }));
    ASSERT_EQ(rig.server.requestCount(), 1u);
    const std::string body = rig.server.requests().front().body;
    // The event went in without this field, so it is added on the way to the server.
    EXPECT_NE(body.find("\"diagnostics_schema\":\"2\""), std::string::npos);
    EXPECT_EQ(body.find("someone"), std::string::npos);
    // This id stands both in the attachment and in the second usable event, so one search rules
    // out both.
    EXPECT_EQ(body.find(std::string(32, 'f')), std::string::npos);

    // An envelope without an event has nothing to queue, which the all-zero id reports instead of
    // an exception.
    EXPECT_EQ(rig.transport->sendEnvelope({id, {{"attachment", "x"}}}).result(),
              DurableDiagnosticTransport::allZeroEventId);
    // 262145 is 256 * 1024 + 1. Blank text is not valid JSON either, yet the answer is the
    // all-zero id and not a parse error, so the size decides first.
    EXPECT_EQ(rig.transport->sendEnvelope({id, {{"event", std::string(262145, ' ')}}}).result(),
              DurableDiagnosticTransport::allZeroEventId);
    // 0xc3 opens a two-byte UTF-8 sequence that 0x28 cannot complete. The call itself returns
    // normally, and the exception travels in the future until result() throws it.
    QFuture<std::string> undecodable = rig.transport->sendEnvelope({id, {{"event", "{\"a\": \"\xc3\x28\"}"}}});
    EXPECT_THROW(undecodable.result(), Json::parse_error);
}

TEST(DurableDiagnosticTransport, AReportQueuedDuringAPassWaitsForTheNextOne) {
    UploadRig rig;
    ASSERT_TRUE(rig.queue.write(queueReport('a')));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> arrived{false};
    rig.server.setHandler([&arrived, released](const TestHttpServer::Request&) {
        arrived = true;
        released.wait();
        return TestHttpServer::Reply{.status = 200};
    });
    QFuture<void> ended = rig.transport->uploadPending();
    ASSERT_TRUE(testing::waitUntil([&] { return arrived.load(); }));
    // A running pass does not shut out writers: the report is stored at once, but no second pass
    // starts beside the first.
    EXPECT_TRUE(rig.transport->enqueue(queueReport('b')).result());
    release.set_value();
    ASSERT_TRUE(testing::waitUntil([&] { return ended.isFinished(); }));
    EXPECT_EQ(rig.server.requestCount(), 1u);
    EXPECT_EQ(rig.queue.pendingFiles(), QStringList{rig.reportFile('b')});
    rig.pass();
    EXPECT_EQ(rig.server.requestCount(), 2u);
    EXPECT_TRUE(rig.queue.pendingFiles().isEmpty());
}

TEST(DurableDiagnosticTransport, ASendWithoutAnswerCountsAsAFailureOnceItsTimeIsUp) {
    testing::TempFolder folder;
    const ManualClock clock;
    const DiagnosticQueue queue(folder.file(QStringLiteral("diagnostic-queue")), clock.function());
    ASSERT_TRUE(queue.write(queueReport('a')));
    // A sender whose answer never comes; a short time-out so the test does not sit out the real one.
    QPromise<DiagnosticResponse> never;
    // A promise that is started but not finished leaves its future pending, so only the time-out
    // can end the send. It is declared before the transport because the send function refers to
    // it.
    never.start();
    DurableDiagnosticTransport transport(
        queue, [&never](const Json&) { return never.future(); },
        {.sendTimeout = std::chrono::milliseconds(200)});
    // The manual clock stands still throughout this test, so the 200 ms have to pass in real time.
    QFuture<void> ended = transport.uploadPending();
    ASSERT_TRUE(testing::waitUntil([&] { return ended.isFinished(); }));
    EXPECT_EQ(transport.consecutiveFailures(), 1);
    // The same first step as after a 500: one failure and a wait of 30 s, with the report kept.
    EXPECT_EQ(transport.retryUntilMs() - *clock.nowMs, 30 * secondMs);
    EXPECT_EQ(queue.pendingFiles().size(), 1);
    // A late answer changes nothing.
    never.addResult(DiagnosticResponse{.statusCode = 200});
    never.finish();
    testing::drainEvents();
    // Had the 200 come in time, the report would have been deleted.
    EXPECT_EQ(queue.pendingFiles().size(), 1);
    EXPECT_EQ(transport.consecutiveFailures(), 1);
}

TEST(DurableDiagnosticTransport, StartingUploadsSendsWhatEarlierRunsLeft) {
    UploadRig rig;
    ASSERT_TRUE(rig.queue.write(queueReport('a')));
    ASSERT_TRUE(rig.queue.write(queueReport('b')));
    rig.transport->startUploads();
    // No future is taken from startUploads, so the folder running empty is the sign that both
    // reports went out.
    ASSERT_TRUE(testing::waitUntil([&] { return rig.queue.pendingFiles().isEmpty(); }));
    EXPECT_EQ(rig.server.requestCount(), 2u);
    rig.transport->startUploads();  // a second start adds no second timer and finds nothing to send
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.transport->isUploading(); }));
    EXPECT_EQ(rig.server.requestCount(), 2u);
    // With nothing being sent, the future is already finished when close returns.
    EXPECT_TRUE(rig.transport->close().isFinished());
}

}  // namespace
}  // namespace orvelle
