/*
 * Tests AiAudioState, which keeps a signed-in user's track list, credit balance, generation status
 * and downloaded files, against a small imitation of the web service. The fixture's handler picks
 * its answer by request path, from reply fields that a test can change under a mutex while the
 * server is running. Signing in through signIn_ makes the state load its list, so tests that need
 * tracks wait for the two default ones before they go on. Results are then checked in three
 * places: the state's own getters, the requests the server recorded, and the files on disk.
 */
#include "ai/model/ai_audio_state.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <mutex>
#include <string>

#include "main/model/http_client_factory.h"
#include "main/model/web_service_ai_audio_http.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/scripted_ai_text_service.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

using namespace orvelle;
using namespace orvelle::testing;
using namespace std::chrono_literals;

namespace {

QFuture<void> finishedAiAudioStateRenewal() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// The failure text of a finished future, or empty when it succeeded.
template <typename T>
std::string aiAudioStateFailure(QFuture<T> future) {
    // An EXPECT is used because gtest's ASSERT macros return without a value and so do not compile
    // in a function that returns a string.
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    try {
        future.waitForFinished();
    } catch (...) {
        // Turns the exception into text with the state's own errorTextOf, so the tests compare the
        // wording that function gives.
        return AiAudioState::errorTextOf(std::current_exception()).toStdString();
    }
    return {};
}

// A file that cannot be opened gives the same empty result as an empty file, so callers compare
// with content they know is not empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fields are destroyed in reverse order, so state_ goes first, then the client and the server, and
// the mutex and reply fields that the handler reads go last. Keep new reply fields above server_.
class AiAudioStateTest : public ::testing::Test {
protected:
    AiAudioStateTest() {
        server_.setHandler([this](const TestHttpServer::Request& request) { return answer(request); });
    }

    // The web service: a library, its credits, download links to this server, the files.
    TestHttpServer::Reply answer(const TestHttpServer::Request& request) {
        // Held for the whole answer, so a request never sees a reply field that a test has only
        // half replaced.
        std::lock_guard lock(mutex_);
        if (request.path == "/api/ai/media" && request.method == "GET") {
            return {200, listBody_};
        }
        if (request.path == "/api/ai/credits") {
            return {creditsStatus_, R"({"balance":42})"};
        }
        if (request.path == "/api/ai/generate") {
            TestHttpServer::Reply reply = generateReply_;
            return reply;
        }
        // Any track id gets the same link, which leads back to this server. A download therefore
        // takes two requests, one for the link and one for the file.
        if (request.path.ends_with("/download")) {
            return {200, "{\"url\":\"" + server_.baseUrl().toStdString() + "/files/track\"}"};
        }
        if (request.path == "/files/track") {
            return fileReply_;
        }
        return {204, ""};
    }

    // Counts exact matches of the path whatever the method, adding each comparison as 0 or 1.
    std::size_t countOf(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server_.requests()) {
            count += request.path == path;
        }
        return count;
    }

    AiAudioService::Access access() {
        // The base address ends in two slashes on purpose: the paths and share links checked in
        // the tests have a single one, so the extra slashes have to be removed.
        return {[this] { return server_.baseUrl() + QStringLiteral("//"); }, [] { return QStringLiteral("t"); },
                [] { return finishedAiAudioStateRenewal(); }};
    }

    std::mutex mutex_;
    std::string listBody_ = R"({"media":[{"id":"a","title":"First"},{"id":"b","title":"Second"}]})";
    int creditsStatus_ = 200;
    TestHttpServer::Reply generateReply_{200, R"({"jobId":"j","media":{"id":"g","title":"New"}})"};
    TestHttpServer::Reply fileReply_{200, "ID3audio", "audio/mpeg"};
    TestHttpServer server_;
    TempFolder folder_;
    HttpClientFactory clients_{sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    WebServiceAiAudioHttp http_{clients_, AiAudioHttpTimeouts{2s, 2s}};
    TestSignIn signIn_{false};
    AiAudioState state_{signIn_, http_, access(), folder_.file(QStringLiteral("ai_library/audio"))};
};

TEST_F(AiAudioStateTest, FollowsTheSignIn) {
    signIn_.setSignedIn(true);
    // The balance is read straight after this wait, which works because the list is not published
    // ahead of it.
    ASSERT_TRUE(waitUntil([&] { return state_.media().size() == 2; }));
    EXPECT_EQ(state_.creditBalance(), 42);
    emit signIn_.changed();  // a renewed token: still signed in
    // Lets a reaction to the signal run first; otherwise the count below could pass simply because
    // a second load had not started yet.
    drainEvents();
    EXPECT_EQ(countOf("/api/ai/media"), 1u);

    // A failed balance keeps the list as it was.
    {
        // The new list is empty, so if it were applied without the balance, the size would drop
        // from 2 to 0. The refresh itself does not fail; the problem shows only in errorMessage.
        std::lock_guard lock(mutex_);
        listBody_ = R"({"media":[]})";
        creditsStatus_ = 500;
    }
    EXPECT_EQ(aiAudioStateFailure(state_.refresh()), "");
    EXPECT_EQ(state_.media().size(), 2u);
    EXPECT_EQ(state_.errorMessage(), QStringLiteral("Request failed (500)"));

    // Signing out while a generation runs empties the list and it stays empty.
    {
        std::lock_guard lock(mutex_);
        // Keeps the generation running long enough for the second call and the sign-out to happen
        // before its reply.
        generateReply_.delay = 300ms;
    }
    auto generated = state_.generate(Json::object(), false, "lyria-3-clip-preview", "p", "t");
    EXPECT_TRUE(state_.isGenerating());
    // A second generation during the first finishes at once with no value and sends nothing, which
    // the request count at the end confirms.
    auto second = state_.generate(Json::object(), false, "lyria-3-clip-preview", "p", "t");
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result().has_value());
    signIn_.setSignedIn(false);
    EXPECT_TRUE(state_.media().empty());
    EXPECT_EQ(state_.creditBalance(), 0);
    EXPECT_FALSE(state_.errorMessage().has_value());
    // The late reply carries track "g", so the list would hold one entry here if the result were
    // still added after the sign-out.
    ASSERT_TRUE(waitUntil([&] { return generated.isFinished(); }));
    EXPECT_TRUE(state_.media().empty());
    EXPECT_EQ(state_.creditBalance(), 0);
    EXPECT_FALSE(state_.isGenerating());
    EXPECT_EQ(countOf("/api/ai/generate"), 1u);
}

TEST_F(AiAudioStateTest, GenerationsPutTheTrackFirstOrTellWhyNot) {
    signIn_.setSignedIn(true);
    ASSERT_TRUE(waitUntil([&] { return state_.media().size() == 2; }));
    auto generated = state_.generate(Json::object(), true, "lyria-3-pro-preview", "p", "New");
    ASSERT_TRUE(waitUntil([&] { return generated.isFinished(); }));
    ASSERT_TRUE(generated.result().has_value());
    EXPECT_EQ(state_.media().front().id, "g");
    EXPECT_EQ(state_.media().size(), 3u);

    // A failed generation does not fail the future: it gives no value and leaves the reason in the
    // state. The order of the rows matters, as the second also shows that the rejected flag goes
    // back to false after the first has set it.
    const struct {
        TestHttpServer::Reply reply;
        std::string error;
        bool rejected;
    } failures[] = {
        {{400, R"({"error":"Artist names are not allowed","code":"content_rejected"})"},
         "Artist names are not allowed", true},
        {{402, R"({"error":"Not enough credits"})"}, "Not enough credits", false},
    };
    for (const auto& entry : failures) {
        {
            std::lock_guard lock(mutex_);
            generateReply_ = entry.reply;
        }
        auto failed = state_.generate(Json::object(), false, "lyria-3-clip-preview", "p", "t");
        ASSERT_TRUE(waitUntil([&] { return failed.isFinished(); }));
        EXPECT_FALSE(failed.result().has_value());
        EXPECT_EQ(state_.errorMessage(), QString::fromStdString(entry.error));
        EXPECT_EQ(state_.lastGenerationRejected(), entry.rejected);
    }
}

TEST_F(AiAudioStateTest, DownloadsWholeTracksIntoTheLibraryFolderOnly) {
    signIn_.setSignedIn(true);
    TempFolder clips;
    // Makes one second of real MP3 sound, so the download is compared with a genuine audio file
    // rather than a few made-up bytes.
    const std::string mp3 =
        makeFfmpegClip(clips, "sine.mp3", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "libmp3lame", "-q:a", "9"});
    const QByteArray track = fileBytes(QString::fromStdString(mp3));
    ASSERT_GT(track.size(), 1000);
    {
        std::lock_guard lock(mutex_);
        fileReply_ = {200, track.toStdString(), "audio/mpeg"};
    }
    AiMedia media;
    media.id = "track_1";
    auto path = state_.downloadMedia(media);
    ASSERT_EQ(aiAudioStateFailure(path), "");
    EXPECT_EQ(path.result(), state_.libraryFolder() + QStringLiteral("/track_1.mp3"));
    EXPECT_EQ(fileBytes(path.result()), track);
    // A present copy is used as it is.
    ASSERT_EQ(aiAudioStateFailure(state_.downloadMedia(media)), "");
    EXPECT_EQ(countOf("/files/track"), 1u);

    // An empty file, and one beside a sibling a cut connection left, are fetched again.
    media.id = "empty";
    // Opening the temporary QFile for writing creates the empty file, and its destructor closes it
    // at the end of the statement.
    QFile(state_.libraryFolder() + QStringLiteral("/empty.mp3")).open(QIODevice::WriteOnly);
    QFile stale(state_.libraryFolder() + QStringLiteral("/empty.mp3.tmp"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("partial");
    stale.close();
    ASSERT_EQ(aiAudioStateFailure(state_.downloadMedia(media)), "");
    EXPECT_EQ(fileBytes(state_.libraryFolder() + QStringLiteral("/empty.mp3")), track);
    EXPECT_FALSE(QFileInfo::exists(state_.libraryFolder() + QStringLiteral("/empty.mp3.tmp")));

    // An empty error means that the wording is left open and only some failure text is required,
    // as for the cut connection.
    const struct {
        const char* name;
        TestHttpServer::Reply reply;
        std::string error;
    } failures[] = {
        {"refused", {403, "<Error/>", "application/xml"}, "Download failed (403)"},
        {"cut", {200, "", "audio/mpeg", {}, 0ms, true}, ""},
        {"a page", {200, "<html>sign in</html>", "text/html"}, "Download failed (invalid media)"},
        {"empty", {200, "", "audio/mpeg"}, "Download failed (invalid media)"},
    };
    int index = 0;
    for (const auto& entry : failures) {
        SCOPED_TRACE(entry.name);
        {
            std::lock_guard lock(mutex_);
            fileReply_ = entry.reply;
        }
        // A new id for each row, fail0 to fail3, so that no row can be answered from a copy
        // already on disk.
        media.id = "fail" + std::to_string(index++);
        const std::string error = aiAudioStateFailure(state_.downloadMedia(media));
        EXPECT_FALSE(error.empty());
        if (!entry.error.empty()) {
            EXPECT_EQ(error, entry.error);
        }
        EXPECT_FALSE(QFileInfo::exists(state_.libraryFolder() + QString::fromStdString("/" + media.id + ".mp3")));
        EXPECT_FALSE(QFileInfo::exists(state_.libraryFolder() + QString::fromStdString("/" + media.id + ".mp3.tmp")));
    }

    // Server values that would name a file elsewhere are refused before any request.
    const std::size_t before = server_.requestCount();
    // Each row breaks one rule for the id or the format: slashes, dots, an empty value, an
    // upper-case format or one of nine characters. An id such as "../../x", joined to
    // ai_library/audio, would end up as x.mp3 directly in the temporary folder.
    const struct {
        const char* id;
        const char* format;
    } hostile[] = {{"../../x", "mp3"}, {"a/b", "mp3"}, {"", "mp3"}, {"ok", "../mp3"}, {"ok", "MP3"},
                   {"ok", "mp3456789"}, {"ok", ""}, {"a.b", "mp3"}};
    for (const auto& entry : hostile) {
        AiMedia bad;
        bad.id = entry.id;
        bad.format = entry.format;
        EXPECT_EQ(aiAudioStateFailure(state_.downloadMedia(bad)), "Download failed (invalid media)") << entry.id;
    }
    AiMedia longId;
    // Made of allowed letters only, so the length of 129 is the sole reason for refusal.
    longId.id = std::string(129, 'a');
    EXPECT_EQ(aiAudioStateFailure(state_.downloadMedia(longId)), "Download failed (invalid media)");
    // The error text is the same as for a bad file body, so the unchanged count is what proves
    // that the values were refused before a request.
    EXPECT_EQ(server_.requestCount(), before);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files).size(), 0);
}

// A link needs both a public track and a slug made of accepted characters. The test breaks one
// condition at a time: first the slug, then the public flag with a good slug, then a public track
// with no slug at all.
TEST_F(AiAudioStateTest, ShareLinksOnlyFromSafeSlugs) {
    AiMedia media;
    media.isPublic = true;
    media.shareSlug = "Ab-9_z";
    EXPECT_EQ(state_.shareLink(media), server_.baseUrl() + QStringLiteral("/s/Ab-9_z"));
    for (const char* slug : {"../x", "a/b", "", "a b", "x?y"}) {
        media.shareSlug = slug;
        EXPECT_FALSE(state_.shareLink(media).has_value()) << slug;
    }
    media.shareSlug = "ok";
    media.isPublic = false;
    EXPECT_FALSE(state_.shareLink(media).has_value());
    media.isPublic = true;
    media.shareSlug.reset();
    EXPECT_FALSE(state_.shareLink(media).has_value());
}

TEST_F(AiAudioStateTest, EditsReplaceOrRemoveTheTrack) {
    signIn_.setSignedIn(true);
    ASSERT_TRUE(waitUntil([&] { return state_.media().size() == 2; }));
    // Replaced only after the first list has loaded, because this handler answers a GET with an
    // empty 204.
    server_.setHandler([](const TestHttpServer::Request& request) -> TestHttpServer::Reply {
        if (request.method == "PATCH") {
            return {200, R"({"media":{"id":"a","title":"Renamed","isPublic":true,"shareSlug":"s1"}})"};
        }
        return {204, ""};
    });
    ASSERT_EQ(aiAudioStateFailure(state_.rename("a", "Renamed")), "");
    EXPECT_EQ(state_.media()[0].title, "Renamed");
    EXPECT_EQ(server_.requests().back().body, R"({"title":"Renamed"})");
    // The server accepts this delete as well, but no track has the id, so the list must stay at
    // two.
    ASSERT_EQ(aiAudioStateFailure(state_.deleteMedia("zzz")), "");
    EXPECT_EQ(state_.media().size(), 2u);
    ASSERT_EQ(aiAudioStateFailure(state_.deleteMedia("a")), "");
    ASSERT_EQ(state_.media().size(), 1u);
    EXPECT_EQ(state_.media()[0].id, "b");
}

}  // namespace
