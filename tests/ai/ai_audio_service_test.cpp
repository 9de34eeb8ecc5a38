/*
 * Drives AiAudioService through a real HTTP client against a local test server, then
 * AiBriefStreamReader on its own with raw bytes. A service test queues the replies first, makes
 * one call, waits on the returned future and then compares the result with the requests the server
 * recorded. The sign-in is a pair of optional tokens in the fixture: the service reads the current
 * one through a callback, and a renewal swaps in the other. The reader tests need no server,
 * because feed and finish return the parsed events directly.
 */
#include "ai/model/ai_audio_service.h"

#include <gtest/gtest.h>

#include <QPromise>

#include <string>

#include "ai/model/ai_brief_stream_reader.h"
#include "main/model/http_client_factory.h"
#include "main/model/web_service_ai_audio_http.h"
#include "support/event_loop.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;
using namespace std::chrono_literals;

namespace {

// What a finished future failed with: its text, and whether it was the service's own failure.
struct AiAudioOutcome {
    // Stays false for a future that ended without an exception, which includes one that was merely
    // cancelled.
    bool failed = false;
    std::string text;
    bool serviceFailure = false;
    bool contentRejected = false;
};

// Waits for the future to finish, then calls waitForFinished, which rethrows a stored exception so
// that it can be sorted by type. The future is taken by value, but copies share one state, so the
// caller can still read result() from its own copy afterwards.
template <typename T>
AiAudioOutcome awaitAiAudio(QFuture<T> future) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    AiAudioOutcome outcome;
    try {
        future.waitForFinished();
    } catch (const AiAudioException& error) {
        // This type has its own handler because it alone carries contentRejected; any other
        // exception is reported with both flags false.
        outcome = {true, error.what(), true, error.contentRejected()};
    } catch (const std::exception& error) {
        outcome = {true, error.what(), false, false};
    }
    return outcome;
}

// Returns a future that is already complete, so a renewal takes no time. Both start and finish are
// needed: a QPromise destroyed before it is finished cancels its future.
QFuture<void> finishedAiAudioRenewal() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

class AiAudioServiceTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its fields when they are called, so a test can
    // change token_ between two calls and the same service_ sees the new value. The renewal
    // callback counts itself and replaces the token before it returns.
    AiAudioService::Access access() {
        return AiAudioService::Access{
            [this] { return server_.baseUrl() + QStringLiteral("/"); },
            [this] { return token_; },
            [this] {
                ++renewals_;
                token_ = renewedToken_;
                return finishedAiAudioRenewal();
            },
        };
    }

    TestHttpServer server_;
    HttpClientFactory clients_{sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    // Both limits are two seconds, and the silent stream test depends on this by delaying its
    // reply for three.
    WebServiceAiAudioHttp http_{clients_, AiAudioHttpTimeouts{2s, 2s}};
    std::optional<QString> token_ = QStringLiteral("t1");
    // What the next renewal puts into token_; nullopt stands for a renewal that ends with the user
    // signed out.
    std::optional<QString> renewedToken_ = QStringLiteral("t2");
    int renewals_ = 0;
    // Declared last because it is built from http_ and from callbacks that use the fields above,
    // and so it is also destroyed before them.
    AiAudioService service_{http_, access()};
};

TEST_F(AiAudioServiceTest, AnswersStatusesAndRenewals) {
    using Reply = TestHttpServer::Reply;
    // Each row gives the replies to queue and what one deleteMedia call should make of them. For
    // "renewed once" the first reply is an empty 401, so the token is renewed and the request sent
    // again: two requests, one renewal, no error. The 401 with an HTML body stops after one
    // request and no renewal, since the text that is not JSON is reported first.
    const struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::optional<QString> renewedToken;
        std::string error;  // empty: succeeds
        // True when the service answered with an error status of its own. Text that is not JSON
        // and a missing sign-in are failures too, but leave this false.
        bool serviceFailure;
        bool rejected;
        std::size_t requests;
        int renewals;
    } table[] = {
        {"ok", {Reply{200, R"({"ok":true})"}}, QStringLiteral("t2"), "", false, false, 1, 0},
        {"no content", {Reply{204, ""}}, QStringLiteral("t2"), "", false, false, 1, 0},
        {"error and other code", {Reply{400, R"({"error":"Too long","code":"brief_too_long"})"}},
         QStringLiteral("t2"), "Too long", true, false, 1, 0},
        {"rejected content", {Reply{400, R"({"error":"Not allowed","code":"content_rejected"})"}},
         QStringLiteral("t2"), "Not allowed", true, true, 1, 0},
        {"empty 500", {Reply{500, ""}}, QStringLiteral("t2"), "Request failed (500)", true, false, 1, 0},
        {"html 502", {Reply{502, "<html>Bad gateway</html>", "text/html"}}, QStringLiteral("t2"),
         "The web service answered with text that is not JSON", false, false, 1, 0},
        {"html 401 is not repeated", {Reply{401, "<html></html>", "text/html"}}, QStringLiteral("t2"),
         "The web service answered with text that is not JSON", false, false, 1, 0},
        {"renewed once", {Reply{401, ""}, Reply{200, "{}"}}, QStringLiteral("t2"), "", false, false, 2, 1},
        {"refused twice", {Reply{401, ""}, Reply{401, ""}}, QStringLiteral("t2"), "Request failed (401)", true,
         false, 2, 1},
        {"renewal signs out", {Reply{401, ""}}, std::nullopt, "Not signed in.", false, false, 1, 1},
    };
    for (const Case& entry : table) {
        SCOPED_TRACE(entry.name);
        // The server counts requests over the whole test, so each row compares the difference from
        // this starting value.
        const std::size_t before = server_.requestCount();
        renewals_ = 0;
        // An earlier row may have left the renewed token, or none at all, so each row starts again
        // from t1.
        token_ = QStringLiteral("t1");
        renewedToken_ = entry.renewedToken;
        for (const Reply& reply : entry.replies) {
            server_.enqueue(reply);
        }
        const AiAudioOutcome outcome = awaitAiAudio(service_.deleteMedia("track-1"));
        EXPECT_EQ(outcome.failed, !entry.error.empty());
        EXPECT_EQ(outcome.text, entry.error);
        EXPECT_EQ(outcome.serviceFailure, entry.serviceFailure);
        EXPECT_EQ(outcome.contentRejected, entry.rejected);
        EXPECT_EQ(server_.requestCount() - before, entry.requests);
        EXPECT_EQ(renewals_, entry.renewals);
    }
    // The first seven rows send one request each, at indexes 0 to 6. "renewed once" then sends its
    // first try at 7 and the repeat at 8, which is why index 8 is read below; adding a row before
    // it shifts that index.
    const auto requests = server_.requests();
    EXPECT_EQ(requests.front().method, "DELETE");
    EXPECT_EQ(requests.front().path, "/api/ai/media/track-1");
    EXPECT_EQ(requests.front().header("authorization"), "Bearer t1");
    EXPECT_EQ(requests.front().header("accept"), "application/json");
    // The repeated request carries the renewed token.
    EXPECT_EQ(requests[8].header("authorization"), "Bearer t2");
}

TEST_F(AiAudioServiceTest, SignedOutSendsNothing) {
    // With no token, both an ordinary call and a stream must fail before anything reaches the
    // server.
    token_ = std::nullopt;
    EXPECT_EQ(awaitAiAudio(service_.listMedia()).text, "Not signed in.");
    EXPECT_EQ(awaitAiAudio(service_.streamBrief({{"user", "hi"}}, [](const std::string&) { return true; })).text,
              "Not signed in.");
    EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(AiAudioServiceTest, ReadsMediaBriefsAndGenerations) {
    // The first entry has no title or format, so the defaults checked below apply, and its
    // fractional duration is cut to 12345 rather than rounded to 12346.
    server_.enqueue({200, R"({"media":[{"id":"a","durationMs":12345.9,"hasVocals":true},{"id":"b","title":"Sea"}]})"});
    auto listed = service_.listMedia();
    ASSERT_FALSE(awaitAiAudio(listed).failed);
    ASSERT_EQ(listed.result().size(), 2u);
    EXPECT_EQ(listed.result()[0].durationMs, 12345);
    EXPECT_EQ(listed.result()[0].title, "Untitled track");
    EXPECT_EQ(listed.result()[0].format, "mp3");
    EXPECT_EQ(listed.result()[1].title, "Sea");

    // One entry that is not an object fails the whole list instead of being skipped.
    server_.enqueue({200, R"({"media":[{"id":"a"},"b"]})"});
    EXPECT_TRUE(awaitAiAudio(service_.listMedia()).failed);
    // An empty body counts as an empty list here, whereas finalizeBrief further down treats the
    // same reply as a failure.
    server_.enqueue({200, ""});
    auto empty = service_.listMedia();
    ASSERT_FALSE(awaitAiAudio(empty).failed);
    EXPECT_TRUE(empty.result().empty());

    // Only the first 200 of a long list are kept.
    std::string many = R"({"media":[)";
    for (int index = 0; index < 250; ++index) {
        many += (index ? "," : "") + std::string(R"({"id":"m)") + std::to_string(index) + "\"}";
    }
    server_.enqueue({200, many + "]}"});
    auto capped = service_.listMedia();
    ASSERT_FALSE(awaitAiAudio(capped).failed);
    EXPECT_EQ(capped.result().size(), 200u);

    server_.enqueue({200, R"({"result":{"title":"Launch","model":"lyria-3-pro-preview","brief":{"mood":"Bright"}}})"});
    auto brief = service_.finalizeBrief({{"user", "launch"}, {"assistant", "ok"}});
    ASSERT_FALSE(awaitAiAudio(brief).failed);
    EXPECT_EQ(brief.result().model, "lyria-3-pro-preview");
    EXPECT_EQ(brief.result().mood(), "Bright");
    // Request bodies are compared as text, so the order of the keys is part of the check as well
    // as their values.
    EXPECT_EQ(server_.requests().back().body,
              R"({"messages":[{"role":"user","content":"launch"},{"role":"assistant","content":"ok"}],"finalize":true})");
    server_.enqueue({200, ""});
    EXPECT_TRUE(awaitAiAudio(service_.finalizeBrief({{"user", "x"}})).failed);

    server_.enqueue({200, R"({"jobId":"j1","media":{"id":"g1","title":"Launch"}})"});
    auto generated = service_.generate(Json{{"mood", "Bright"}}, true, "lyria-3-clip-preview", "upbeat", "Launch");
    ASSERT_FALSE(awaitAiAudio(generated).failed);
    EXPECT_EQ(generated.result().jobId, "j1");
    EXPECT_EQ(generated.result().media.id, "g1");
    EXPECT_EQ(server_.requests().back().body,
              R"({"model":"lyria-3-clip-preview","prompt":"upbeat","title":"Launch","hasVocals":true,"brief":{"mood":"Bright"}})");

    // The id holds a space and slashes, which must be percent-encoded to stay inside one path
    // segment: "a b/../c" becomes "a%20b%2F..%2Fc". The title passed as nullopt is left out of the
    // body, while the false flag is sent.
    server_.enqueue({200, R"({"media":{"id":"a b/../c","title":"New"}})"});
    ASSERT_FALSE(awaitAiAudio(service_.updateMedia("a b/../c", std::nullopt, false)).failed);
    EXPECT_EQ(server_.requests().back().method, "PATCH");
    EXPECT_EQ(server_.requests().back().target, "/api/ai/media/a%20b%2F..%2Fc");
    EXPECT_EQ(server_.requests().back().body, R"({"isPublic":false})");
}

TEST_F(AiAudioServiceTest, StreamsTheReplyInPieces) {
    // Cut mid-line and inside "é"; "\r\n" and "\r" endings; a comment, an upper-case DATA:, a
    // blanks-only data line, an unknown type; nothing after "done" is read.
    const std::string body = "data: {\"type\":\"delta\",\"text\":\"He\"}\r\n"
                             "data:{\"type\":\"delta\",\"text\":\"llo \xC3\xA9\"}\r"
                             ": a comment\n"
                             "DATA: {\"type\":\"delta\",\"text\":\"no\"}\n"
                             "data:   \n"
                             "event: ping\n"
                             "data: {\"type\":\"ping\"}\n"
                             "\n"
                             "data: {\"type\":\"delta\"}\n"
                             "data: {\"type\":\"done\"}\n"
                             "data: {\"type\":\"delta\",\"text\":\"late\"}\n";
    TestHttpServer::Reply reply{200, body, "text/event-stream"};
    reply.chunked = true;
    server_.enqueue(reply);
    std::vector<std::string> pieces;
    auto streamed = service_.streamBrief({{"user", "hi"}}, [&](const std::string& piece) {
        pieces.push_back(piece);
        return true;
    });
    EXPECT_FALSE(awaitAiAudio(streamed).failed);
    // Three pieces arrive: the two texts, and an empty one from the delta that has no text field.
    // The upper-case DATA: line adds nothing, because the field name is matched by case.
    EXPECT_EQ(pieces, (std::vector<std::string>{"He", "llo \xC3\xA9", ""}));
    EXPECT_EQ(server_.requests().back().header("accept"), "text/event-stream");
    EXPECT_EQ(server_.requests().back().body, R"({"messages":[{"role":"user","content":"hi"}]})");

    // For a bad status the message is built from the number, and the "busy" in the body is not
    // used. The "error without text" body has no final newline, so it also shows that the last
    // line is read when the stream ends.
    const struct {
        const char* name;
        TestHttpServer::Reply reply;
        std::string error;
    } failures[] = {
        {"status", {503, "{\"error\":\"busy\"}"}, "Brief stream failed (503)"},
        {"error event", {200, "data: {\"type\":\"error\",\"error\":\"No credits\"}\n", "text/event-stream"}, "No credits"},
        {"error without text", {200, "data: {\"type\":\"error\"}", "text/event-stream"}, "stream error"},
        {"malformed", {200, "data: {nope\n", "text/event-stream"},
         "The brief stream sent a data line that is not JSON"},
        {"not an object", {200, "data: [1]\n", "text/event-stream"},
         "The brief stream sent a data line that is not a JSON object"},
    };
    for (const auto& entry : failures) {
        SCOPED_TRACE(entry.name);
        server_.enqueue(entry.reply);
        EXPECT_EQ(awaitAiAudio(service_.streamBrief({{"user", "hi"}}, [](const std::string&) { return true; })).text,
                  entry.error);
    }
}

TEST_F(AiAudioServiceTest, AListenerThatStopsCancelsTheRequestAndASilentStreamTimesOut) {
    TestHttpServer::Reply endless{200, "", "text/event-stream"};
    std::string many;
    // Each line is 34 bytes, so the body is 680,000 bytes long and far from used up when the
    // listener stops at its third piece.
    for (int index = 0; index < 20000; ++index) {
        many += "data: {\"type\":\"delta\",\"text\":\"x\"}\n";
    }
    endless.body = many;
    endless.chunked = true;
    server_.enqueue(endless);
    int pieces = 0;
    // Returns true for pieces 1 and 2 and false for piece 3. Stopping is the listener's choice, so
    // the future must end without a failure and no fourth piece may be delivered.
    auto stopped = service_.streamBrief({{"user", "hi"}}, [&](const std::string&) { return ++pieces < 3; });
    const AiAudioOutcome outcome = awaitAiAudio(stopped);
    EXPECT_EQ(pieces, 3);
    EXPECT_FALSE(outcome.failed) << outcome.text;

    TestHttpServer::Reply silent{200, "data: {\"type\":\"delta\",\"text\":\"a\"}\n", "text/event-stream"};
    // Longer than the two-second limits of http_, so the client gives up before the server's delay
    // is over.
    silent.delay = 3s;
    server_.enqueue(silent);
    const AiAudioOutcome timedOut =
        awaitAiAudio(service_.streamBrief({{"user", "hi"}}, [](const std::string&) { return true; }));
    EXPECT_TRUE(timedOut.failed);
    EXPECT_NE(timedOut.text.find("Timed out"), std::string::npos) << timedOut.text;
}

TEST(AiBriefStreamReader, CutsLinesAnywhereAndCapsThem) {
    const std::string body = "data: {\"type\":\"delta\",\"text\":\"\xE2\x82\xAC\"}\r\ndata: {\"type\":\"delta\",\"text\":\"b\"}";
    // Splits the same bytes at each possible place, including before the first and after the last.
    // Some cuts fall inside the three-byte euro sign and one falls between "\r" and "\n", which
    // must not change the two events.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        AiBriefStreamReader reader;
        std::vector<AiBriefStreamEvent> events = reader.feed(QByteArrayView(body.data(), static_cast<qsizetype>(cut)));
        for (auto& event : reader.feed(QByteArrayView(body.data() + cut, static_cast<qsizetype>(body.size() - cut)))) {
            events.push_back(event);
        }
        // The second line has no line ending, so feed cannot know it is complete; finish delivers
        // it.
        for (auto& event : reader.finish()) {
            events.push_back(event);
        }
        ASSERT_EQ(events.size(), 2u) << cut;
        EXPECT_EQ(events[0].text, "\xE2\x82\xAC");
        EXPECT_EQ(events[1].text, "b");
    }

    AiBriefStreamReader reader;
    // The text alone is already kMaxLineBytes long, so the whole line is over the limit. It is
    // dropped without an event, and the reader must pick up again at the next line.
    const std::string longLine = "data: {\"type\":\"delta\",\"text\":\"" +
                                 std::string(AiBriefStreamReader::kMaxLineBytes, 'x') + "\"}\n";
    EXPECT_TRUE(reader.feed(QByteArray::fromStdString(longLine)).empty());
    const auto after = reader.feed("data: {\"type\":\"delta\",\"text\":\"ok\"}\n");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text, "ok");

    AiBriefStreamReader capped;
    const QByteArray line = "data: {\"type\":\"delta\",\"text\":\"y\"}\n";
    std::size_t delivered = 0;
    // Sends at least ten lines more than the stream limit allows, to show that input after the end
    // yields nothing.
    for (std::size_t sent = 0; sent < AiBriefStreamReader::kMaxStreamBytes + 10 * line.size(); sent += line.size()) {
        delivered += capped.feed(line).size();
    }
    EXPECT_TRUE(capped.ended());
    // Integer division counts only the lines that fit whole. With 34-byte lines, a limit of 100
    // bytes would let 2 through, and the line that crosses the limit is not delivered.
    EXPECT_EQ(delivered, AiBriefStreamReader::kMaxStreamBytes / line.size());
}

}  // namespace
