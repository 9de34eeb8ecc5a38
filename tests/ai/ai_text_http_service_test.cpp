/*
 * Drives the AI text HTTP service against a local test server and checks both what it sends and
 * what it makes of the answers. Tests queue replies on the server, call the service through the
 * fixture, and turn the finished future into a comparable Outcome row. The fixture's base URL and
 * token are read through callbacks, so a test can change them between calls, and a renewal swaps
 * the token and is counted. A reply must be queued before the call that uses it, and the server's
 * request log shows what was really sent.
 */
#include "main/model/ai_text_http_service.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <thread>

#include "ai/model/ai_text_wire.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "main/model/http_client_factory.h"
#include "support/event_loop.h"
#include "support/server_hold.h"
#include "support/test_http_server.h"

namespace orvelle {
namespace {

using namespace std::chrono_literals;
using testing::TestHttpServer;
using testing::ServerHold;
using testing::waitUntil;

TestHttpServer::Reply reply(int status, std::string body, std::string contentType = "application/json") {
    TestHttpServer::Reply answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.contentType = std::move(contentType);
    return answer;
}

// What a call ended with, as one comparable row: the service's error, success (code empty), or a
// plain failure (code "thrown", its text as the message).
struct Outcome {
    std::string code;
    QString message;
    bool retryable = false;
    std::optional<int> balance;
};

// A service error travels inside the reply variant, while other failures are exceptions that
// result() rethrows here. The second element holds a value only on success, so a test has to look
// at the outcome or the optional before using it.
template <typename T>
std::pair<Outcome, std::optional<T>> awaitOutcome(QFuture<AiTextReply<T>> future) {
    // result() blocks until the future finishes, so a call that never ends is reported as
    // "unfinished" here instead of hanging the test.
    if (!waitUntil([&] { return future.isFinished(); })) {
        return {{"unfinished", {}, false, std::nullopt}, std::nullopt};
    }
    try {
        const AiTextReply<T> answer = future.result();
        if (const auto* error = std::get_if<AiTextException>(&answer)) {
            return {{error->code, error->message, error->retryable, error->balance}, std::nullopt};
        }
        return {{}, std::get<T>(answer)};
    } catch (const std::exception& failure) {
        return {{"thrown", QString::fromUtf8(failure.what()), false, std::nullopt}, std::nullopt};
    }
}

class AiTextHttpServiceTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, not copies of its fields, so changing token_ or baseUrl_
    // affects services already made. Renewal installs "token-2" and returns a finished future,
    // which lets a repeated request be told apart by its authorization header.
    AiTextHttpService makeService(AiTextHttpTimeouts timeouts = {}) {
        AiTextServiceAccess access;
        access.baseUrl = [this] { return baseUrl_; };
        access.accessToken = [this] { return token_; };
        access.onUnauthorized = [this] {
            ++renewals_;
            token_ = QStringLiteral("token-2");
            return QtFuture::makeReadyFuture();
        };
        return AiTextHttpService(clients_, std::move(access), timeouts);
    }

    TestHttpServer server_;
    ServerHold hold_;  // destroyed before the server
    HttpClientFactory clients_{QString()};
    // Initialised from server_, so it has to stay declared after it.
    QString baseUrl_ = server_.baseUrl();
    std::optional<QString> token_ = QStringLiteral("token-1");
    int renewals_ = 0;
};

// Each row sends one call and compares the whole outcome, including whether a retry makes sense
// and any balance carried by the error. The request count is checked too, which catches a call
// that was sent when it should have stayed local, or one that was repeated.
TEST_F(AiTextHttpServiceTest, SendMapsEveryAnswerToOneOutcome) {
    const QString invalid =
        QStringLiteral("RE Zazeze Text received an invalid response from the backend. Try again later.");
    const QString offline = QStringLiteral("RE Zazeze is offline. Check your connection and try again.");
    const QString tooSlow =
        QStringLiteral("RE Zazeze took too long to respond. Check your connection and try again.");
    struct Case {
        const char* name;
        TestHttpServer::Reply answer;
        Outcome expected;
        // How many requests must reach the server; 0 for the rows where the call ends before the
        // server sees it.
        std::size_t requests = 1;
        bool signedOut = false;
        bool refused = false;
        // Only the stalling servers get short limits, so a slow machine never turns an answer
        // into a time-out.
        bool stalls = false;
    };
    // The two stalls cover different moments: one reply is held before it starts, the other after
    // part of its body has gone out. Both must end as the same retryable time-out, worded
    // differently from a refused connection.
    TestHttpServer::Reply silent = reply(200, "{}");
    silent.beforeAnswer = hold_.wait();
    TestHttpServer::Reply stalled = reply(200, R"({"balance": 12, "padding": "......................"})");
    stalled.midBody = hold_.wait();
    // An empty success body reads as an empty object. An error object without a message gets
    // "Request failed (402)" but keeps its own code, and its balance of 7.9 is cut to 7. An error
    // that is only a string gives no code, so the row expects internal_error. Unreadable content
    // is retryable with status 503 but not with 200. In the UTF-8 row, 0xC3 opens a two-byte
    // sequence that 0x28 cannot continue, and this surfaces as an exception, not a service error.
    const Case cases[] = {
        {"signed out", reply(200, "{}"),
         {"not_authenticated", QStringLiteral("Sign in to use RE Zazeze Text."), false, std::nullopt}, 0, true},
        {"204 empty", reply(204, ""), {}},
        {"200 empty", reply(200, "  \n"), {}},
        {"503 html", reply(503, "<html>down</html>", "text/html"), {"invalid_response", invalid, true, std::nullopt}},
        {"404 empty", reply(404, ""),
         {"backend_unavailable",
          QStringLiteral("RE Zazeze Text is not available on this backend yet. Update the backend or switch "
                         "environments."),
          false, std::nullopt}},
        {"404 error object", reply(404, R"({"error": {"message": "No such design", "code": "not_found"}})"),
         {"not_found", QStringLiteral("No such design"), false, std::nullopt}},
        {"400 error string", reply(400, R"({"error": "bad"})"),
         {"internal_error", QStringLiteral("Request failed (400)"), true, std::nullopt}},
        {"402 credits", reply(402, R"({"error": {"code": "insufficient_credits"}, "balance": 7.9})"),
         {"insufficient_credits", QStringLiteral("Request failed (402)"), false, 7}},
        {"500 retryable error", reply(500, R"({"error": {"message": "busy", "code": "x", "retryable": true}})"),
         {"x", QStringLiteral("busy"), true, std::nullopt}},
        {"200 array", reply(200, "[1, 2]"), {"invalid_response", invalid, false, std::nullopt}},
        {"200 malformed json", reply(200, "{\"a\":"), {"invalid_response", invalid, false, std::nullopt}},
        {"malformed utf-8", reply(200, "{\"a\": \"\xC3\x28\"}"),
         {"thrown", QStringLiteral("The AI text answer is not valid UTF-8."), false, std::nullopt}},
        {"silent server", silent, {"offline", tooSlow, true, std::nullopt}, 1, false, false, true},
        {"stall mid-body", stalled, {"offline", tooSlow, true, std::nullopt}, 1, false, false, true},
        {"refused connection", reply(200, "{}"), {"offline", offline, true, std::nullopt}, 0, false, true},
    };
    for (const Case& c : cases) {
        // Rows that never reach the server queue nothing; a leftover reply would be handed to the
        // next row's call.
        if (c.requests > 0) {
            server_.enqueue(c.answer);
        }
        // The server's count runs on across rows, so each row is judged by the difference.
        const std::size_t before = server_.requestCount();
        // Token and address are set afresh for every row, so a signed-out or refused row does not
        // leak into the next.
        token_ = c.signedOut ? std::nullopt : std::optional<QString>(QStringLiteral("token-1"));
        baseUrl_ = c.refused ? QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort())
                             : server_.baseUrl();
        AiTextHttpService service =
            c.stalls ? makeService({10'000ms, 300ms, 300ms}) : makeService();
        const auto [outcome, value] =
            awaitOutcome(service.send("POST", QStringLiteral("/api/ai/layers/start"), Json{{"brief", "x"}}));
        EXPECT_EQ(outcome.code, c.expected.code) << c.name;
        EXPECT_EQ(outcome.message, c.expected.message) << c.name;
        EXPECT_EQ(outcome.retryable, c.expected.retryable) << c.name;
        EXPECT_EQ(outcome.balance, c.expected.balance) << c.name;
        // Failures carry no value, so only success rows compare one.
        if (c.expected.code.empty()) {
            EXPECT_EQ(value, Json::object()) << c.name;
        }
        EXPECT_EQ(server_.requestCount() - before, c.requests) << c.name;
    }
}

// The first 401 must lead to one renewal and one repeat, invisible to the caller, who sees only
// the final success.
TEST_F(AiTextHttpServiceTest, A401RenewsOnceAndRepeatsTheSameBodyWithTheNewToken) {
    server_.enqueue(reply(401, R"({"error": {"code": "expired"}})"));
    // Of the three entries two survive: the string is skipped, and the object without a key is
    // kept and reads as key "a".
    server_.enqueue(reply(200, R"({"sessionId": "s1", "balance": 70,
        "drafts": [{"key": "b", "artDirection": "Neon"}, "not a draft", {"artDirection": "No key"}]})"));
    AiTextHttpService service = makeService();
    const auto [outcome, start] = awaitOutcome(service.start("  Fiery letters  "));
    ASSERT_EQ(outcome.code, "") << outcome.message.toStdString();
    EXPECT_EQ(renewals_, 1);
    ASSERT_EQ(server_.requestCount(), 2u);
    const auto requests = server_.requests();
    // The body includes clientRequestId, so equal bodies also prove that the repeat keeps the id
    // of the first attempt instead of making a new one.
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer token-1");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer token-2");
    EXPECT_EQ(requests[1].path, "/api/ai/layers/start");
    EXPECT_EQ(requests[1].header("accept"), "application/json");
    const Json body = parseJsonText(requests[1].body);
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body.begin().key(), "brief");
    // The brief was passed with blanks at both ends and goes out trimmed.
    EXPECT_EQ(body["brief"], "Fiery letters");
    EXPECT_EQ(body["capabilityVersion"], 2);
    // The pattern is a version 4 UUID in lower case: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(QString::fromStdString(body["clientRequestId"].get<std::string>()))
                    .hasMatch());
    ASSERT_TRUE(start);
    EXPECT_EQ(start->sessionId, "s1");
    EXPECT_EQ(start->balance, 70);
    ASSERT_EQ(start->drafts.size(), 2u);
    EXPECT_EQ(start->drafts[0].key, "b");
    EXPECT_EQ(start->drafts[1].key, "a");
}

// A draft's animation comes in and goes back out under the same field, so a refinement works on
// the animation the service drew, not on an empty one.
TEST_F(AiTextHttpServiceTest, ADraftsAnimationGoesBackWithItsRefinement) {
    server_.enqueue(reply(200, R"({"sessionId": "s1", "drafts": [{"key": "a",
        "animation": {"behaviors": [{"name": "wobble"}], "particles": [{"preset": "sparks"}]}}]})"));
    AiTextHttpService service = makeService();
    const auto [started, start] = awaitOutcome(service.start("Fiery letters"));
    ASSERT_EQ(started.code, "") << started.message.toStdString();
    ASSERT_TRUE(start && start->drafts.size() == 1u);
    const Json drawn = start->drafts[0].animation->toJson();
    // Without this check, an animation dropped on reading could still match what is sent back,
    // since both sides would be the same empty one.
    EXPECT_NE(drawn, TextAiAnim::fromJson(Json::object())->toJson()) << "the draft's animation was not read";

    server_.enqueue(reply(200, R"({"turnIndex": 1, "reply": "Brighter"})"));
    const auto [refined, refinement] = awaitOutcome(service.refine("s1", start->drafts[0], {}, "Brighter"));
    ASSERT_EQ(refined.code, "") << refined.message.toStdString();
    EXPECT_EQ(parseJsonText(server_.requests().back().body)["animation"], drawn);
}

// Renewal is tried once per call. The second 401 is passed on with its own code, so a token that
// stays rejected cannot cause an endless loop of renewals.
TEST_F(AiTextHttpServiceTest, ASecond401IsTheAnswer) {
    server_.enqueue(reply(401, R"({"error": {"message": "Signed out", "code": "unauthorized"}})"));
    server_.enqueue(reply(401, R"({"error": {"message": "Signed out", "code": "unauthorized"}})"));
    AiTextHttpService service = makeService();
    const auto [outcome, value] = awaitOutcome(service.balance());
    EXPECT_EQ(outcome.code, "unauthorized");
    EXPECT_EQ(renewals_, 1);
    EXPECT_EQ(server_.requestCount(), 2u);
}

// The id must stay a single path segment: a slash becomes %2F, and ? and # are encoded so that
// they cannot start a query or a fragment. "." and ".." have no characters that need encoding, yet
// URLs treat them as path steps, so they are refused, as is the empty id. "../x" is fine because
// "..%2Fx" is an ordinary segment.
TEST_F(AiTextHttpServiceTest, DeletionKeepsTheIdInOneSegment) {
    struct Case {
        std::string id;
        std::string target;
    };
    const Case cases[] = {
        {"m-1", "/api/ai/media/m-1"},
        {"../x", "/api/ai/media/..%2Fx"},
        {"a/b", "/api/ai/media/a%2Fb"},
        {"a b?c#d", "/api/ai/media/a%20b%3Fc%23d"},
        {"..", ""},
        {".", ""},
        {"", ""},
    };
    AiTextHttpService service = makeService();
    for (const Case& c : cases) {
        // A refused id must fail before anything is sent, so the count may not move.
        const std::size_t before = server_.requestCount();
        if (c.target.empty()) {
            const auto [outcome, deleted] = awaitOutcome(service.deleteMedia(c.id));
            EXPECT_EQ(outcome.code, "invalid_media_id") << c.id;
            EXPECT_EQ(server_.requestCount(), before) << c.id;
            continue;
        }
        server_.enqueue(reply(204, ""));
        const auto [outcome, deleted] = awaitOutcome(service.deleteMedia(c.id));
        EXPECT_EQ(outcome.code, "") << c.id;
        const auto requests = server_.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().method, "DELETE") << c.id;
        EXPECT_EQ(requests.back().target, c.target) << c.id;
    }
}

// Three kinds of leniency end where a field itself has the wrong type: unsuitable list entries are
// skipped, long lists are cut, and numbers are converted, but a wrongly typed field throws.
TEST_F(AiTextHttpServiceTest, ReadersSkipCapAndRefuseWrongTypes) {
    Json media = Json::array();
    media.push_back("not an object");
    media.push_back(Json{{"kind", "audio"}, {"id", "song"}});
    // 120 layers follow two entries that must be skipped, so the list is longer than the cap. The
    // first kept is m0, which shows that the skipped ones are gone and that the cut falls at the
    // end.
    for (int index = 0; index < 120; ++index) {
        media.push_back(Json{{"kind", "layer"}, {"id", "m" + std::to_string(index)}});
    }
    server_.enqueue(reply(200, dumpJson(Json{{"media", media}})));
    AiTextHttpService service = makeService();
    const auto [listed, designs] = awaitOutcome(service.listDesigns());
    ASSERT_TRUE(designs) << listed.message.toStdString();
    ASSERT_EQ(designs->size(), kMaxAiTextSavedDesigns);
    EXPECT_EQ(designs->front().id, "m0");
    EXPECT_EQ(designs->front().title, "AI Text");
    EXPECT_EQ(server_.requests().back().target, "/api/ai/media?kind=layer&limit=100");

    // 62 warnings exceed the cap as well. The number 3 is kept as the text "3" instead of being
    // dropped.
    Json warnings = Json::array({"short", 3});
    for (int index = 0; index < 60; ++index) {
        warnings.push_back("w");
    }
    server_.enqueue(reply(200, dumpJson(Json{{"turnIndex", 4.7}, {"reply", "Brighter"}, {"warnings", warnings}})));
    const auto [refined, refinement] = awaitOutcome(service.refine("s1", AiTextDraft{}, {{"user", "hi"}}, " more "));
    ASSERT_TRUE(refinement) << refined.message.toStdString();
    EXPECT_EQ(refinement->turnsUsed, 4);
    ASSERT_EQ(refinement->warnings.size(), kMaxAiTextWarnings);
    EXPECT_EQ(refinement->warnings[1], "3");
    const Json sent = parseJsonText(server_.requests().back().body);
    EXPECT_EQ(sent["message"], "more");
    EXPECT_EQ(sent["history"], Json::array({Json{{"role", "user"}, {"content", "hi"}}}));

    // The "drafts" row differs from a bad entry inside the list: a string in the array is skipped,
    // but a string in place of the array fails. The "style" row shows that the check reaches into
    // each draft.
    const std::pair<const char*, Json> wrongTypes[] = {
        {"sessionId", Json{{"sessionId", 5}}},
        {"drafts", Json{{"drafts", "abc"}}},
        {"style", Json{{"drafts", Json::array({Json{{"style", 1}}})}}},
        {"refinementBudget", Json{{"refinementBudget", Json::array()}}},
        {"creditsCharged", Json{{"creditsCharged", "5"}}},
    };
    for (const auto& [key, answer] : wrongTypes) {
        server_.enqueue(reply(200, dumpJson(answer)));
        const auto [outcome, start] = awaitOutcome(service.start("x"));
        EXPECT_EQ(outcome.code, "thrown") << key;
        // The exception has to name the field, so the cause can be found from the message alone.
        EXPECT_TRUE(outcome.message.contains(QString::fromUtf8(key))) << key << outcome.message.toStdString();
    }
}

TEST_F(AiTextHttpServiceTest, ClientRequestIdsAreVersion4AndDistinct) {
    const std::string first = newClientRequestId();
    EXPECT_NE(first, newClientRequestId());
    EXPECT_EQ(first.size(), 36u);
    // After eight digits, a hyphen, four digits and another hyphen, index 14 is the version digit.
    // The 36 characters are 32 hex digits and four hyphens.
    EXPECT_EQ(first[14], '4');
}

}  // namespace
}  // namespace orvelle
