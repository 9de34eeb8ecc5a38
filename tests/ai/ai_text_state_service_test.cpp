// The AI text state over the real service and a real server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "main/model/ai_text_http_service.h"
#include "ai/model/ai_text_state.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "main/model/http_client_factory.h"
#include "support/event_loop.h"
#include "support/scripted_ai_text_service.h"
#include "support/test_http_server.h"

namespace orvelle {
namespace {

using namespace std::chrono_literals;
using testing::TestHttpServer;
using testing::TestSignIn;
using testing::waitUntil;

TestHttpServer::Reply json(int status, const Json& body) {
    TestHttpServer::Reply answer;
    answer.status = status;
    answer.body = dumpJson(body);
    return answer;
}

// Everything but the kind and draft key derives from the id: "m1" gives the title "Neon m1" and
// the session "s-m1", so designs in one list stay distinguishable.
Json savedDesign(const std::string& id) {
    return Json{{"kind", "layer"}, {"id", id}, {"title", "Neon " + id}, {"sessionId", "s-" + id}, {"draftKey", "b"}};
}

// An exception stored in the future is rethrown by result() and fails the test, so callers here
// see only plain values.
template <typename T>
T awaitValue(QFuture<T> future) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

class AiTextStateServiceTest : public ::testing::Test {
protected:
    // Replies are chosen by path, not from a queue, so tests need not know in which order a
    // refresh sends its requests.
    AiTextStateServiceTest() {
        server_.setHandler([this](const TestHttpServer::Request& request) {
            if (request.path == "/api/ai/credits") {
                return json(200, Json{{"balance", 40}});
            }
            // The match is exact, so a deletion at /api/ai/media/m1 falls through to the method
            // check below.
            if (request.path == "/api/ai/media") {
                TestHttpServer::Reply list = json(200, Json{{"media", Json::array({savedDesign("m1"), savedDesign("m2")})}});
                if (holdList_) {
                    // The lambda holds its own shared pointer to the flag, so the flag stays valid
                    // for as long as a held reply is still waiting on it.
                    list.beforeAnswer = [released = released_] {
                        while (!released->load()) {
                            std::this_thread::sleep_for(5ms);
                        }
                    };
                }
                return list;
            }
            if (request.method == "DELETE") {
                return TestHttpServer::Reply{};
            }
            if (request.path == "/api/ai/layers/start") {
                return json(200, Json{{"sessionId", "s1"},
                                      {"balance", 25},
                                      {"drafts", Json::array({Json{{"key", "a"}}, Json{{"key", "b"}}})}});
            }
            // This reply is held in every test, so a test must set released_ before it waits for a
            // refinement to finish.
            if (request.path == "/api/ai/layers/refine") {
                TestHttpServer::Reply refined = json(200, Json{{"turnIndex", 1}, {"reply", "Brighter"}});
                refined.beforeAnswer = [released = released_] {
                    while (!released->load()) {
                        std::this_thread::sleep_for(5ms);
                    }
                };
                return refined;
            }
            return json(404, Json::object());
        });
    }
    // Runs before any member is destroyed, so a reply still held is let go before the server is
    // torn down, even when a test ends early.
    ~AiTextStateServiceTest() override { released_->store(true); }

    void refreshed() {
        state_.refresh();
        ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    }

    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
    bool holdList_ = false;
    TestHttpServer server_;
    HttpClientFactory clients_{QString()};
    TestSignIn signIn_;
    // Declared last and so destroyed first: its service uses clients_, and its callbacks read
    // server_ and signIn_.
    AiTextState state_{std::make_unique<AiTextHttpService>(
                           clients_,
                           AiTextServiceAccess{[this] { return server_.baseUrl(); },
                                               [this] {
                                                   // Asked anew each time, so signing out takes the
                                                   // token away from later calls.
                                                   return signIn_.isSignedIn()
                                                              ? std::optional<QString>(QStringLiteral("token"))
                                                              : std::nullopt;
                                               },
                                               [] { return QtFuture::makeReadyFuture(); }}),
                       &signIn_, nullptr};
};

// The balance comes from two places: 40 from the credits request of the refresh, then 25 from the
// answer that starts the session.
TEST_F(AiTextStateServiceTest, RefreshStartAndDeleteReachTheServer) {
    refreshed();
    ASSERT_EQ(state_.savedDesigns().size(), 2u);
    EXPECT_EQ(state_.creditBalance(), 40);

    EXPECT_TRUE(awaitValue(state_.startSession("Fiery letters")));
    EXPECT_EQ(state_.sessionId(), "s1");
    EXPECT_EQ(state_.creditBalance(), 25);
    EXPECT_EQ(state_.drafts().size(), 2u);

    ASSERT_TRUE(state_.resumeSavedDesign(state_.savedDesigns()[0]));
    EXPECT_EQ(state_.editingMediaId(), "m1");
    EXPECT_TRUE(awaitValue(state_.deleteSavedMedia("m1")));
    ASSERT_EQ(state_.savedDesigns().size(), 1u);
    EXPECT_EQ(state_.savedDesigns()[0].id, "m2");
    EXPECT_FALSE(state_.editingMediaId()) << "the deleted design is no longer continued";
    // The deletion is still the latest request, so the list shrank from two to one without being
    // fetched again.
    EXPECT_EQ(server_.requests().back().target, "/api/ai/media/m1");

    state_.refresh();
    ASSERT_TRUE(state_.loading());
    // Counted after the deletion of m1, so the loop below looks only at later requests and would
    // catch a DELETE for m2.
    const std::size_t before = server_.requestCount();
    EXPECT_FALSE(awaitValue(state_.deleteSavedMedia("m2"))) << "no deletion during a refresh";
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    for (std::size_t index = before; index < server_.requests().size(); ++index) {
        EXPECT_NE(server_.requests()[index].method, "DELETE");
    }
}

TEST_F(AiTextStateServiceTest, ASignOutDuringARefreshLeavesTheListEmpty) {
    // Set before the refresh, because the handler reads it when the list request arrives.
    holdList_ = true;
    state_.refresh();
    // A refresh asks for the credits and the list. Once both requests are in, the sign-out is
    // certain to fall while the list reply is held.
    ASSERT_TRUE(waitUntil([&] { return server_.requestCount() >= 2; }));
    signIn_.setSignedIn(false);
    EXPECT_TRUE(state_.savedDesigns().empty());
    released_->store(true);
    ASSERT_TRUE(waitUntil([&] { return !state_.loading(); }));
    // The held list arrives only after the sign-out. Its two designs must be discarded, the
    // balance must be 0 and not the server's 40, and no error may be shown.
    EXPECT_TRUE(state_.savedDesigns().empty());
    EXPECT_EQ(state_.creditBalance(), 0);
    EXPECT_FALSE(state_.errorMessage());
}

TEST_F(AiTextStateServiceTest, ARefinementFinishingAfterAResetChangesNothing) {
    refreshed();
    ASSERT_TRUE(awaitValue(state_.startSession("Fiery letters")));
    state_.selectDraft("b");
    QFuture<bool> refined = state_.refineDraft("Brighter please");
    ASSERT_TRUE(state_.refining());
    // The reset has to come after the request has reached the server; otherwise the test would
    // cover a refinement dropped before sending.
    ASSERT_TRUE(waitUntil([&] { return server_.requests().back().path == "/api/ai/layers/refine"; }));
    state_.resetSession();
    released_->store(true);
    // The server answers with success and turn 1, yet the result is false, and the turn count and
    // history stay as the reset left them.
    EXPECT_FALSE(awaitValue(refined));
    EXPECT_FALSE(state_.refining());
    EXPECT_FALSE(state_.sessionId());
    EXPECT_TRUE(state_.history().empty());
    EXPECT_EQ(state_.turnsUsed(), 0);
}

TEST_F(AiTextStateServiceTest, SignedOutEveryOperationStaysLocal) {
    signIn_.setSignedIn(false);
    state_.refresh();
    // Checked without waiting: a signed-out refresh must not even begin loading.
    EXPECT_FALSE(state_.loading());
    AiTextSavedMedia design;
    design.id = "m1";
    EXPECT_FALSE(awaitValue(state_.deleteSavedMedia("m1")));
    EXPECT_EQ(state_.errorCode(), "not_authenticated");
    EXPECT_EQ(server_.requestCount(), 0u);
}

}  // namespace
}  // namespace orvelle
