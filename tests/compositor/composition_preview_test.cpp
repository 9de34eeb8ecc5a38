/*
 * Puts CompositionPreview behind its method channel and checks both what the application is
 * answered and what the session behind it is asked to do. A call goes from ApplicationSide through
 * the messenger to the preview, which reads the arguments, has the session factory build a session
 * on "open" and forwards later calls to it. In the fixture the factory and sessions are fakes that
 * write short texts into one shared journal, which the tests empty before the step they check. The
 * host clock and the log are injected as well, so stalls and log lines can be compared exactly.
 * The last two tests build the service with makeCompositionPreview instead, so their opens and
 * replies come from the program's own wiring.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QObject>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compositor/composition_preview.h"
#include "media/native_log_writer.h"
#include "runner/application_side.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

using namespace orvelle::channels;
using namespace orvelle::runner;
using orvelle::testing::waitUntil;

namespace {

// A plan with empty lists is still valid. Its revision 3 is what the open test looks for in the
// factory's request, to see that the text was parsed and handed on.
const std::string kPlan = R"({"revision":3,"sources":[],"segments":[]})";

// What the test sessions were asked to do, in order, as short texts.
struct SessionJournal {
    // Each entry starts with the id of its session, so a call that reaches the wrong session shows
    // up as a different text.
    std::vector<std::string> entries;
    // Empty until the first Create, then the newest request, failed ones included. It stays after
    // its session is gone; the position test takes its publish callback from here.
    std::optional<CompositionSessionRequest> lastRequest;
};

// A session that does nothing but write down what it is told. DebugStats and TextureId leave no
// entry, so reading them does not disturb a journal comparison.
class JournalSession final : public CompositionSession {
public:
    JournalSession(int32_t id, std::shared_ptr<SessionJournal> journal) : id_(id), journal_(std::move(journal)) {}

    void Dispose() override { note("dispose"); }
    // The revision alone identifies the plan; the tests give each plan they must tell apart a
    // revision of its own.
    void UpdatePlan(CompositionPlanPtr plan) override { note("plan " + std::to_string(plan->revision)); }
    // std::to_string writes a double with six decimals, so 0.25 is expected as "0.250000".
    void SetVolume(double volume) override { note("volume " + std::to_string(volume)); }
    void SetViewportOverride(std::optional<ViewportOverride> override) override {
        note(override ? "view " + override->sourceId + " " + std::to_string(override->viewport.fovDeg) : "view none");
    }
    // A missing time is written "-", which keeps it apart from a play at time 0.
    void Play(std::optional<int64_t> timelineUs, double rate) override {
        note("play " + (timelineUs ? std::to_string(*timelineUs) : std::string("-")) + " " + std::to_string(rate));
    }
    void Pause() override { note("pause"); }
    void Seek(int64_t timelineUs) override { note("seek " + std::to_string(timelineUs)); }
    // Answers with its own id, so a debugStats reply tells which session was asked.
    EncodableMap DebugStats() override { return {{"sessionId", id_}}; }
    // Derived from the id but far from it: session 1 has texture 1001, so a reply with the two
    // values swapped cannot pass.
    int64_t TextureId() const override { return 1000 + id_; }

private:
    void note(const std::string& entry) { journal_->entries.push_back(std::to_string(id_) + ": " + entry); }

    int32_t id_;
    std::shared_ptr<SessionJournal> journal_;
};

// Builds journal sessions, or fails at the steps queued in `failures`.
class JournalSessionFactory final : public CompositionSessionFactory {
public:
    // The factory keeps a plain pointer to `failures`. The deque must outlive it, which the
    // fixture ensures by declaring the deque before the preview that owns the factory.
    explicit JournalSessionFactory(std::shared_ptr<SessionJournal> journal, std::deque<PreviewFailure>* failures)
        : journal_(std::move(journal)), failures_(failures) {}

    std::unique_ptr<CompositionSession> Create(const CompositionSessionRequest& request,
                                               PreviewFailure& failure) override {
        // Stored before the failure check, so a Create that fails leaves its request behind too.
        journal_->lastRequest = request;
        // One queued failure is used up by one Create, oldest first; with the queue empty,
        // building succeeds again.
        if (!failures_->empty()) {
            failure = failures_->front();
            failures_->pop_front();
            journal_->entries.push_back(std::to_string(request.sessionId) + ": failed");
            // A null session together with the filled `failure` reports the failed build; the
            // preview turns the two into its "compositor_unavailable" reply.
            return nullptr;
        }
        journal_->entries.push_back(std::to_string(request.sessionId) + ": open " +
                                    std::to_string(request.outputWidth) + "x" + std::to_string(request.outputHeight));
        return std::make_unique<JournalSession>(request.sessionId, journal_);
    }

private:
    std::shared_ptr<SessionJournal> journal_;
    std::deque<PreviewFailure>* failures_;
};

// The order of the members matters: the preview's options point at the clock, the log lines and
// the failures, so the preview is declared last and destroyed first.
struct CompositionPreviewTest : ::testing::Test {
    QObject uiContext;
    orvelle::testing::ApplicationSide application{&uiContext, CompositionPreview::channelName};
    std::shared_ptr<SessionJournal> journal = std::make_shared<SessionJournal>();
    std::deque<PreviewFailure> failures;
    std::vector<std::string> logLines;
    // The host clock in seconds, as the preview sees it. It stands still unless a test moves it,
    // so no stall is measured by accident.
    double hostSeconds = 100.0;
    std::unique_ptr<CompositionPreview> preview;

    CompositionPreviewTest() {
        CompositionPreviewOptions options;
        options.sessions = std::make_unique<JournalSessionFactory>(journal, &failures);
        // Read through `this` at each call rather than copied, so a test can change the time after
        // the preview is built.
        options.hostSeconds = [this] { return hostSeconds; };
        options.log = [this](std::string_view line) { logLines.emplace_back(line); };
        preview = std::make_unique<CompositionPreview>(WindowServiceContext{application.messenger, application.poster},
                                                       std::move(options));
    }

    MethodReply call(const std::string& method, EncodableValue arguments = {}) {
        return application.call(method, std::move(arguments));
    }

    // The session id of a successful open, or -1.
    int32_t open(EncodableMap arguments = {}) {
        arguments.emplace("planJson", kPlan);
        const MethodReply reply = call("open", arguments);
        // An error reply, a missing "sessionId" and an id that is not a 32-bit integer all end in
        // -1, which no expected id equals because numbering starts at 1.
        const EncodableValue* idValue = reply.isSuccess() ? reply.value.find("sessionId") : nullptr;
        const int32_t* id = idValue ? idValue->getIf<int32_t>() : nullptr;
        return id ? *id : -1;
    }

    // Hands the entries over and leaves the journal empty, so the next comparison sees just the
    // calls made since this one.
    std::vector<std::string> takeJournal() { return std::exchange(journal->entries, {}); }
};

bool isSuccess(const MethodReply& reply) {
    return reply.kind == MethodReply::Kind::success;
}

// Compares code and message but not the details, which the tests that care about them compare on
// their own.
bool isError(const MethodReply& reply, const char* code, const char* message) {
    return reply.kind == MethodReply::Kind::error && reply.errorCode == code && reply.errorMessage == message;
}

// The same answer is expected before an open, during a session and from the program's own factory,
// where opening fails: it does not depend on a session being there.
const EncodableMap kCapabilities{
    {"backend", "d3d11Compositor"}, {"supportsFlat", true}, {"supportsSpherical", true}, {"harness", true}};

}  // namespace

// One numbering runs through the whole test. Session 1 opens, ids 2 and 3 go to the two failed
// builds, and the next opens get 4 and 5; the three bad plans use up none.
TEST_F(CompositionPreviewTest, OpenNumbersSessionsAcrossFailuresAndBadPlans) {
    EXPECT_EQ(call("capabilities").value, EncodableValue(kCapabilities));

    const MethodReply opened = call("open", EncodableMap{{"planJson", kPlan}});
    ASSERT_TRUE(isSuccess(opened));
    // The session id is expected as a 32-bit integer and the texture id as a 64-bit one.
    EXPECT_EQ(opened.value, EncodableValue(EncodableMap{{"sessionId", int32_t{1}}, {"textureId", int64_t{1001}}}));
    EXPECT_EQ(journal->lastRequest->plan->revision, 3);
    EXPECT_EQ(call("capabilities").value, EncodableValue(kCapabilities));

    // A bad plan changes nothing: the session runs on, the numbering does not advance.
    for (const EncodableValue& arguments : {EncodableValue(), EncodableValue(EncodableMap{{"planJson", ""}}),
                                            EncodableValue(EncodableMap{{"planJson", "[]"}})}) {
        EXPECT_TRUE(isError(call("open", arguments), "bad_plan", "Invalid composition plan"));
    }
    // Neither a "dispose" nor a second open is in the journal, which shows that the bad plans were
    // turned away before the running session was touched. 1280x720 is the size used when the call
    // names none.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"1: open 1280x720"}));

    // A failed build: the old session is already gone, the id is used up.
    failures.push_back({"createOutputTexture", static_cast<int32_t>(0x8007000Eu)});
    const MethodReply failed = call("open", EncodableMap{{"planJson", kPlan}});
    ASSERT_TRUE(isError(failed, "compositor_unavailable", "OpenGL ES compositor unavailable on this system"));
    EXPECT_EQ(failed.errorDetails, EncodableValue(EncodableMap{{"native_preview_stage", "createOutputTexture"},
                                                               {"native_hresult", int64_t{-2147024882}}}));
    // The order is the point here: the old session is disposed before the new one is built, so the
    // two do not exist at the same time and a failed build leaves none.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"1: dispose", "2: failed"}));
    // With no session left, the stats are an empty map and not an error.
    EXPECT_EQ(call("debugStats").value, EncodableValue(EncodableMap{}));

    // A stage without a code carries the stage only.
    failures.push_back({"registerTexture", 0});
    EXPECT_EQ(call("open", EncodableMap{{"planJson", kPlan}}).errorDetails,
              EncodableValue(EncodableMap{{"native_preview_stage", "registerTexture"}}));

    // Output sizes: whole numbers, reals truncated (and saturated), anything else the default.
    EXPECT_EQ(open({{"outputWidth", 1920.7}, {"outputHeight", "1080"}}), 4);
    // Values outside the 32-bit range end at its limits: 2 to the power of 40 becomes 2147483647
    // and -1e300 becomes -2147483648.
    EXPECT_EQ(open({{"outputWidth", int64_t{1} << 40}, {"outputHeight", -1e300}}), 5);
    // The list opens with "3: failed" because the journal was not emptied after the failure at
    // registerTexture.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"3: failed", "4: open 1920x720", "4: dispose",
                                                       "5: open 2147483647x-2147483648"}));
    EXPECT_EQ(call("debugStats").value, EncodableValue(EncodableMap{{"sessionId", int32_t{5}}}));
}

TEST_F(CompositionPreviewTest, TransportAndPlanCallsReachTheSession) {
    // Without a session every transport call succeeds and does nothing.
    for (const char* method : {"play", "pause", "seek", "setVolume", "setViewportOverride", "dispose"}) {
        EXPECT_TRUE(isSuccess(call(method, EncodableMap{{"timelineUs", int32_t{5}}})));
    }
    // A plan update is the exception: without a session it is an error even though the plan itself
    // is valid.
    EXPECT_TRUE(
        isError(call("updatePlan", EncodableMap{{"planJson", kPlan}}), "bad_plan", "No session or invalid plan"));
    ASSERT_EQ(open(), 1);
    // Drops the entry of the open, so the first case is compared with its own call alone.
    takeJournal();

    struct Case {
        const char* method;
        EncodableValue arguments;
        const char* entry;  // nullptr: the session is not called
    };
    // How arguments are read differs by method. Play needs none: an unusable time is left out and
    // an unusable rate becomes 1. Seek needs a time, so NaN or no map at all does not reach the
    // session, while 1e300 is held at the 64-bit maximum. A map without "volume" means full
    // volume, but a value that is not a map is ignored. A viewport that is not a map still gives
    // the default 90 degrees; an empty source id or a missing viewport clears the override.
    const Case cases[] = {
        {"play", EncodableMap{{"timelineUs", 1500000.9}, {"rate", int32_t{2}}}, "1: play 1500000 2.000000"},
        {"play", EncodableValue("not a map"), "1: play - 1.000000"},
        {"play", EncodableMap{{"timelineUs", "5"}, {"rate", "fast"}}, "1: play - 1.000000"},
        {"pause", EncodableValue(), "1: pause"},
        {"seek", EncodableMap{{"timelineUs", int64_t{-7}}, {"exact", true}}, "1: seek -7"},
        {"seek", EncodableMap{{"timelineUs", 1e300}}, "1: seek 9223372036854775807"},
        {"seek", EncodableMap{{"timelineUs", std::nan("")}}, nullptr},
        {"seek", EncodableValue(), nullptr},
        {"setVolume", EncodableMap{{"volume", 0.25}}, "1: volume 0.250000"},
        {"setVolume", EncodableMap{}, "1: volume 1.000000"},
        {"setVolume", EncodableValue(int32_t{1}), nullptr},
        {"setViewportOverride", EncodableMap{{"sourceId", "c1"}, {"viewport", EncodableMap{{"fovDeg", int32_t{70}}}}},
         "1: view c1 70.000000"},
        {"setViewportOverride", EncodableMap{{"sourceId", "c1"}, {"viewport", int32_t{5}}}, "1: view c1 90.000000"},
        {"setViewportOverride", EncodableMap{{"sourceId", ""}, {"viewport", EncodableMap{}}}, "1: view none"},
        {"setViewportOverride", EncodableMap{{"sourceId", "c1"}}, "1: view none"},
        {"updatePlan", EncodableMap{{"planJson", R"({"revision":8,"sources":[],"segments":[]})"}}, "1: plan 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Success is expected for the ignored calls too, so the reply alone does not tell the
        // application whether the session was reached.
        EXPECT_TRUE(isSuccess(call(c.method, c.arguments)));
        EXPECT_EQ(takeJournal(), c.entry ? std::vector<std::string>{c.entry} : std::vector<std::string>{});
    }
    // A broken plan during a session gets the same answer as a valid plan without one. The empty
    // journal at the end of the test shows that the session did not hear of it.
    EXPECT_TRUE(isError(call("updatePlan", EncodableMap{{"planJson", "{"}}), "bad_plan", "No session or invalid plan"));

    EXPECT_TRUE(isError(call("probeMedia", EncodableMap{{"path", ""}}), "bad_args", "path required"));
    EXPECT_TRUE(isError(call("debugDumpFrame", EncodableMap{}), "bad_args", "path required"));
    EXPECT_EQ(call("render").kind, MethodReply::Kind::notImplemented);
    EXPECT_TRUE(takeJournal().empty());
}

// Plans are read off the UI thread. Sent one after another without waiting, every one is
// answered, none is handed over after a newer one, and the newest is the one the session ends
// with; a plan still being read when its session is replaced never reaches the new session.
TEST_F(CompositionPreviewTest, PlansReadOffTheUiThreadKeepTheirOrder) {
    ASSERT_EQ(open(), 1);
    takeJournal();
    const auto planOfRevision = [](int revision) {
        return EncodableMap{{"planJson", R"({"revision":)" + std::to_string(revision) + R"(,"sources":[],"segments":[]})"}};
    };
    std::vector<MethodReply> replies;
    for (int revision = 10; revision <= 19; ++revision) {
        // The calls are sent without waiting for replies, so several plans can be waiting at once.
        // The callbacks write to `replies` by reference, and the wait below collects all ten
        // before the test goes on.
        application.channel.invokeMethod("updatePlan", planOfRevision(revision),
                                         [&](const MethodReply& reply) { replies.push_back(reply); });
    }
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 10; }));
    for (const MethodReply& reply : replies) EXPECT_TRUE(isSuccess(reply));
    // May hold fewer than ten entries: a plan overtaken by a newer one can be skipped, yet its
    // call is still answered with success.
    const std::vector<std::string> handed = takeJournal();
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed.back(), "1: plan 19");
    int previous = 0;
    for (const std::string& entry : handed) {
        // The revision is what follows the last space: "1: plan 19" gives 19.
        const int revision = std::stoi(entry.substr(entry.rfind(' ') + 1));
        // Strictly greater, so a plan handed over twice fails as well as one that comes too late.
        EXPECT_GT(revision, previous) << entry;
        previous = revision;
    }

    std::optional<MethodReply> late;
    // Sent while session 1 is current, and its answer is not awaited before the next open replaces
    // that session.
    application.channel.invokeMethod("updatePlan", planOfRevision(30), [&](const MethodReply& reply) { late = reply; });
    ASSERT_EQ(open(), 2);
    ASSERT_TRUE(waitUntil([&] { return late.has_value(); }));
    EXPECT_TRUE(isError(*late, "bad_plan", "No session or invalid plan"));
    // No "plan 30" under either id: the late plan reached neither the session it was meant for nor
    // its successor.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"1: dispose", "2: open 1280x720"}));
}

TEST_F(CompositionPreviewTest, DisposeOfAnotherSessionIsIgnored) {
    ASSERT_EQ(open(), 1);
    // Opening again replaces session 1, whose id is now out of date for the dispose below.
    ASSERT_EQ(open(), 2);
    takeJournal();
    // Answered with success but only logged. Were the id not compared, a dispose that arrives late
    // for session 1 would end session 2.
    EXPECT_TRUE(isSuccess(call("dispose", EncodableMap{{"sessionId", int32_t{1}}})));
    EXPECT_EQ(logLines, (std::vector<std::string>{"dispose ignored: requested session 1, current 2"}));
    EXPECT_TRUE(takeJournal().empty());
    // A real id of the current session, and then no id at all, dispose it.
    EXPECT_TRUE(isSuccess(call("dispose", EncodableMap{{"sessionId", 2.0}})));
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"2: dispose"}));
    ASSERT_EQ(open(), 3);
    EXPECT_TRUE(isSuccess(call("dispose")));
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"3: open 1280x720", "3: dispose"}));
    // Still the one line from before: disposing the current session, by its id or without one,
    // logs nothing.
    EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(CompositionPreviewTest, PositionsFromTheRenderThreadArriveAsEvents) {
    std::vector<EncodableValue> events;
    // Installs the application's end of the channel. Every call is answered, but just the
    // "position" ones are collected.
    application.channel.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "position") {
            events.push_back(call.arguments);
        }
        result->success();
    });
    ASSERT_EQ(open(), 1);
    // A copy, not a reference: the second open overwrites `lastRequest`, and the test still needs
    // the callback of session 1 after that.
    const auto publish = journal->lastRequest->publishPosition;
    std::thread renderThread([&] {
        publish(2500000, true);
        publish(-1, false);
    });
    // After the join both positions have been published, so the wait below is for their delivery
    // alone. They must arrive in the order they were published.
    renderThread.join();
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0], EncodableValue(EncodableMap{
                             {"sessionId", int32_t{1}}, {"timelineUs", int64_t{2500000}}, {"playing", true}}));
    EXPECT_EQ(events[1],
              EncodableValue(EncodableMap{{"sessionId", int32_t{1}}, {"timelineUs", int64_t{-1}}, {"playing", false}}));

    // Queued positions of a session that has been replaced are still sent; after shutdown nothing is.
    ASSERT_EQ(open(), 2);
    publish(7, true);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    // The callback belongs to session 1 and keeps sending that id, by which the application can
    // tell an outdated position from one of session 2.
    EXPECT_EQ(*events[2].find("sessionId"), EncodableValue(int32_t{1}));

    preview->shutDown();
    publish(8, true);
    // Gives an event that was queued by mistake the chance to arrive; without this the unchanged
    // count would prove nothing.
    orvelle::testing::drainEvents();
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(call("capabilities").kind, MethodReply::Kind::missingHandler);
}

TEST_F(CompositionPreviewTest, StallLineOnlyWithASessionAndAbove150Ms) {
    std::atomic<int> ran{0};
    // Sets the clock, posts one task and waits until it has run, so the queue is emptied once at
    // exactly the given time. The gap between two such runs is what the preview measures.
    const auto drainOnce = [&](double nowSeconds) {
        hostSeconds = nowSeconds;
        const int before = ran.load();
        preview->queue()->Post([&] { ++ran; });
        ASSERT_TRUE(waitUntil([&] { return ran.load() == before + 1; }));
    };
    drainOnce(100.0);
    drainOnce(101.0);  // no session: no line however long the gap
    EXPECT_TRUE(logLines.empty());

    ASSERT_EQ(open(), 1);
    // 149.9 ms after the previous run at 101.0, just under the limit.
    drainOnce(101.1499);
    EXPECT_TRUE(logLines.empty()) << logLines.front();
    // 101.3628 less 101.1499 is 212.9 ms; the line says 212, so the milliseconds are cut off and
    // not rounded.
    drainOnce(101.3628);
    EXPECT_EQ(logLines, (std::vector<std::string>{"platform/UI thread stall 212ms"}));
}

TEST_F(CompositionPreviewTest, ShutdownDisposesTheSessionAndRunsShutdownHandlers) {
    ASSERT_EQ(open(), 1);
    takeJournal();
    bool released = false;
    preview->queue()->AddShutdownHandler([&] { released = true; });
    // Still waiting in the queue when the preview goes. If it ran, during the shutdown or later,
    // the test would fail here.
    preview->queue()->Post([&] { ADD_FAILURE() << "a task queued before shutdown ran"; });
    // Destroying the preview is enough: the session is disposed and the shutdown handler has run
    // by the time this returns.
    preview.reset();
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"1: dispose"}));
    EXPECT_TRUE(released);
    // Lets a task that outlived the queue show itself while the locals it could refer to still
    // exist.
    orvelle::testing::drainEvents();
}

// A window replaces its preview by making the new one first and then shutting the old one down:
// the channel stays with the new one.
TEST_F(CompositionPreviewTest, AReplacedPreviewLeavesTheChannelToItsSuccessor) {
    const orvelle::testing::ScopedUserFolders folders;
    const std::unique_ptr<WindowService> successor =
        makeCompositionPreview(WindowServiceContext{application.messenger, application.poster});
    // The old preview goes after the successor has taken over the channel. If it removed the
    // handler without checking whose it is, the next call would find none.
    preview.reset();
    EXPECT_EQ(call("capabilities").value, EncodableValue(kCapabilities));

    successor->shutDown();
    EXPECT_EQ(call("capabilities").kind, MethodReply::Kind::missingHandler);
}

// The program's own factory: no GPU compositor in this build, so every open reports its device step.
TEST(CompositionPreviewWithoutCompositor, OpenAnswersCompositorUnavailable) {
    const orvelle::testing::ScopedUserFolders folders;
    QObject uiContext;
    orvelle::testing::ApplicationSide application{&uiContext, CompositionPreview::channelName};
    const std::unique_ptr<WindowService> service =
        makeCompositionPreview(WindowServiceContext{application.messenger, application.poster});
    EXPECT_EQ(application.call("capabilities").value, EncodableValue(kCapabilities));
    // The text is valid JSON but lacks the plan's content. The answer is "bad_plan" and not the
    // missing compositor, so the plan is checked before a session is attempted.
    EXPECT_TRUE(
        isError(application.call("open", EncodableMap{{"planJson", "{}"}}), "bad_plan", "Invalid composition plan"));
    const MethodReply reply =
        application.call("open", EncodableMap{{"planJson", kPlan}, {"outputWidth", int32_t{640}}});
    ASSERT_TRUE(isError(reply, "compositor_unavailable", "OpenGL ES compositor unavailable on this system"));
    // -2147467263 is 0x80004001 read as a signed 32-bit number, the same code that the log line
    // below shows in hex.
    EXPECT_EQ(reply.errorDetails, EncodableValue(EncodableMap{{"native_preview_stage", "createDevice"},
                                                              {"native_hresult", int64_t{-2147467263}}}));
    // No session came of the failed open, and disposing it by id still succeeds.
    EXPECT_TRUE(isSuccess(application.call("dispose", EncodableMap{{"sessionId", int32_t{1}}})));
    service->shutDown();

    // The failure is in the native log, in the local folder (the process's writer is stopped to
    // have it written). The log file is fixed by the process's first log line: when another test
    // of this process logged first, the file is in that test's folder, gone by now, and this
    // line was dropped with it.
    const QString logPath = folders.local() + QStringLiteral("/Orvelle/logs/native_preview.log");
    if (QString::fromStdString(NativePreviewLogPath()) != logPath) {
        GTEST_SKIP() << "the native log file was fixed by an earlier test of this process";
    }
    NativeLogWriter::StopInstance();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Compares the end of the file only, so what precedes the closing bracket may vary. It also
    // demands that this is the last line: nothing may be logged after it, not even by the
    // shutdown.
    EXPECT_TRUE(log.readAll().endsWith(
        "] [composition] session: EGL display or OpenGL ES context unavailable HRESULT 0x80004001\n"));
}
