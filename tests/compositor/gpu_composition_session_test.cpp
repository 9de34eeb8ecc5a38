// The GPU session on Mesa's surfaceless llvmpipe with a real work queue and texture registrar:
// what the engine is shown before and after the first present, how each failing step is reported,
// disposal and the late texture release, and which providers a plan update rebuilds.
#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <QObject>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "compositor/composition_output_texture.h"
#include "compositor/gpu_composition_session.h"
#include "compositor/main_thread_work_queue.h"
#include "compositor/session_clock.h"
#include "gpu/egl_device.h"
#include "media/audio_device.h"
#include "support/event_loop.h"

namespace orvelle::runner {
namespace {

using orvelle::testing::waitUntil;

// Every line the sessions log.
struct LogLines {
    // Guards lines, because sessions log from their own threads while the test thread counts.
    std::mutex mutex;
    std::vector<std::string> lines;

    void add(std::string_view line) {
        const std::lock_guard lock(mutex);
        lines.emplace_back(line);
    }
    // Matches whole lines, not parts of them, so an expected text has to carry the session prefix
    // and the exact wording to be counted.
    int count(const std::string& text) {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

// Records which sources got a provider and which providers were shut down, in order.
struct CountingProviders final : FrameProviderFactory {
    // Keeps a reference to its factory, not a share of it, so the factory has to outlive every
    // provider it made. The fixture ensures this by owning the factory as a member while the
    // sessions are locals of the test bodies.
    struct Provider final : PlaceholderProvider {
        Provider(CountingProviders& owner, const std::string& id) : PlaceholderProvider(id), owner(owner) {}
        void shutdown() override {
            // The same lock covers Create and the tests' reads, since a frame step on the render
            // thread may look at the list while the test thread is updating the plan.
            const std::lock_guard lock(owner.mutex);
            owner.shutDown.push_back(sourceId());
        }
        CountingProviders& owner;
    };

    // Adds one entry per call and keeps duplicates, so the tests can compare the exact sequence
    // and also count how many providers were ever made. The first argument plays no part.
    FrameProviderPtr Create(int32_t, const PlanSource& source) override {
        const std::lock_guard lock(mutex);
        created.push_back(source.sourceId);
        return std::make_shared<Provider>(*this, source.sourceId);
    }
    // Forgets the history only. Providers already made stay alive, and their later shutdown still
    // lands in the emptied list.
    void reset() {
        const std::lock_guard lock(mutex);
        created.clear();
        shutDown.clear();
    }

    std::mutex mutex;
    std::vector<std::string> created;
    std::vector<std::string> shutDown;
};

PlanSource flatSource(const std::string& id, const std::string& path) {
    PlanSource source;
    source.sourceId = id;
    source.filePath = path;
    source.sourceKind = "flat";
    return source;
}

// Sources are keyed by id, so a later source with the same id replaces an earlier one. Segments
// are never filled in, so frame steps find sources but nothing to show from them.
CompositionPlanPtr planOf(int32_t revision, const std::vector<PlanSource>& sources) {
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = revision;
    for (const PlanSource& source : sources) {
        plan->sources[source.sourceId] = source;
    }
    return plan;
}

// Member order matters: the poster points at uiContext and the registrar at the poster, so each is
// built after what it uses and destroyed before it. Tests keep their sessions as locals, which
// therefore end before any member does.
struct GpuCompositionSessionTest : ::testing::Test {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::TextureRegistrar registrar{poster};
    std::shared_ptr<MainThreadWorkQueue> queue = std::make_shared<MainThreadWorkQueue>();
    std::shared_ptr<LogLines> log = std::make_shared<LogLines>();
    std::shared_ptr<CountingProviders> providers = std::make_shared<CountingProviders>();
    std::atomic<int> positions{0};

    // Runs while the registrar still exists, because shutting the queue down carries out texture
    // releases that are still waiting. A test may already have shut the queue down itself, so this
    // can be the second call.
    void TearDown() override { queue->Shutdown(); }

    // Host clock, timer pacing, the log collected.
    GpuCompositionSessionOptions options() {
        GpuCompositionSessionOptions made;
        made.providers = providers;
        made.openAudioDevice = [] { return std::unique_ptr<AudioDevice>(); };
        made.selectVBlank = [](const std::string&) { return std::unique_ptr<VBlankSource>(); };
        // Captures the shared pointer by value, so the collected lines stay alive for as long as
        // any session keeps the callback.
        made.log = [lines = log](std::string_view line) { lines->add(line); };
        return made;
    }

    // Returns null when a step fails and leaves the reason in `failure`. The options are taken by
    // const reference and not consumed, so the same set can open several sessions. The factory is
    // a local, so the session lives on without it.
    std::unique_ptr<CompositionSession> open(int32_t id, int32_t width, int32_t height,
                                             const GpuCompositionSessionOptions& made, PreviewFailure& failure,
                                             CompositionPlanPtr plan = planOf(1, {})) {
        CompositionSessionRequest request;
        request.sessionId = id;
        request.plan = std::move(plan);
        request.outputWidth = width;
        request.outputHeight = height;
        request.queue = queue;
        // Captures the fixture itself, so no session opened here may outlive the test.
        request.publishPosition = [this](int64_t, bool) { ++positions; };
        GpuCompositionSessionFactory factory(registrar, made);
        return factory.Create(request, failure);
    }

    // Drains the work queue while the Qt loop runs, until `done`.
    bool drainUntil(const std::function<bool()>& done) {
        // Queued work runs only when Drain is called, so the queue is drained before each check.
        // Waiting on the condition alone would never see the effect of posted work.
        return waitUntil([&] {
            queue->Drain();
            return done();
        });
    }
};

bool allPixelsAre(const channels::TexturePixelBuffer& buffer, std::array<uint8_t, 4> rgba) {
    // Steps one RGBA pixel at a time, and the at + 3 bound keeps the comparison inside the buffer.
    for (std::size_t at = 0; at + 3 < buffer.rgba.size(); at += 4) {
        if (!std::equal(rgba.begin(), rgba.end(), buffer.rgba.begin() + static_cast<std::ptrdiff_t>(at))) {
            return false;
        }
    }
    // An empty buffer counts as a mismatch. Otherwise a missing picture would pass every colour
    // check, as the loop would have compared nothing.
    return !buffer.rgba.empty();
}

TEST_F(GpuCompositionSessionTest, TheEngineSeesBlackUntilTheFirstPresentThenTheComposite) {
    // No frame step draws: the 1 x 0 request is a 2 x 2 texture showing opaque black.
    GpuCompositionSessionOptions idle = options();
    // A step that does nothing means no present can happen, so what is read below is the picture
    // the session starts with.
    idle.frameStep = [](GpuCompositionSession&) {};
    PreviewFailure failure;
    std::unique_ptr<CompositionSession> session = open(1, 1, 0, idle, failure);
    ASSERT_NE(session, nullptr) << failure.stage << " " << HResultText(failure.hresult);
    auto& gpu = static_cast<GpuCompositionSession&>(*session);
    // The size asked for here has no effect on the answer: 640 x 480 is requested and the 2 x 2
    // texture is still described.
    const std::optional<SurfaceDescriptor> before = gpu.output().GpuSurfaceDescriptor(640, 480);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->width, 2);
    EXPECT_EQ(before->visibleHeight, 2);
    ASSERT_EQ(before->pixels->width, 2);
    EXPECT_TRUE(allPixelsAre(*before->pixels, {0, 0, 0, 255}));
    EXPECT_FALSE(gpu.output().framePublished());
    EXPECT_EQ(log->count("session 1: open texture=" + std::to_string(session->TextureId()) +
                         " revision=1 segments=0 sources=0"),
              1);
    session->Dispose();

    // A frame step that composites a red background: the engine gets it through the registrar.
    // The vblank source is the system's: one of the three choices is logged.
    GpuCompositionSessionOptions red = options();
    // Removes the selector that options() installed. That one returns null and would force the
    // timer.
    red.selectVBlank = {};
    red.frameStep = [](GpuCompositionSession& s) {
        TransitionState background;
        background.dipRed = 1.0f;
        // Composites no layers, so only the background colour reaches the texture. The present
        // depends on success: a failed composite leaves framePublished false and the wait below
        // fails, instead of an undrawn texture being shown.
        if (DispatchComposite(s.pipeline(), {}, s.output().outputTexture(), s.output().width(), s.output().height(),
                              background)) {
            s.output().PresentOutput();
        }
        // PublishPositionLocked needs the session mutex held. It is taken only after the present,
        // so UI calls are not held up by the drawing.
        const std::lock_guard lock(s.mutex());
        s.PublishPositionLocked(s.clock().positionUs());
    };
    // The new session is opened before the assignment destroys the old one, so for a moment both
    // exist, the first already disposed.
    session = open(2, 64, 36, red, failure);
    ASSERT_NE(session, nullptr) << failure.stage;
    auto& redSession = static_cast<GpuCompositionSession&>(*session);
    // Needs a published frame and at least two positions, which shows the loop keeps running after
    // its first step.
    ASSERT_TRUE(drainUntil([&] { return redSession.output().framePublished() && positions >= 2; }));
    const std::optional<SurfaceDescriptor> after = redSession.output().GpuSurfaceDescriptor(0, 0);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pixels->width, 64);
    EXPECT_TRUE(allPixelsAre(*after->pixels, {255, 0, 0, 255}));
    EXPECT_EQ(log->count("session: render loop vblank-locked (render adapter)") +
                  log->count("session: render loop vblank-locked (display adapter)") +
                  log->count("session: no vblank source; render loop on 60 Hz timer"),
              1);
    session.reset();
}

TEST_F(GpuCompositionSessionTest, EachFailingStepIsReportedAndTheFailedSessionStillSaysGoodbye) {
    struct Case {
        const char* name;
        int32_t width;
        std::function<int64_t(channels::TextureRegistrar&)> registerTexture;
        channels::EncodableMap details;
        // Whether the log line about failed output/present texture creation is expected. That line
        // does not appear when the registrar itself refuses.
        bool textureLine;
    };
    // Only the last case expects a native_hresult. 0x80070057 cast to int32_t is -2147024809, and
    // widening to int64_t keeps the sign, so the details hold the negative number and not
    // 2147942487.
    const Case cases[] = {
        {"registrar refuses", 64, [](channels::TextureRegistrar&) { return int64_t{-1}; },
         channels::EncodableMap{{"native_preview_stage", std::string("registerTexture")}}, false},
        // The id is gone before the first buffer: no handle to give the engine.
        {"no buffer for the id", 64,
         [](channels::TextureRegistrar& textures) {
             const int64_t id = textures.registerTexture();
             textures.unregisterTexture(id);
             return id;
         },
         channels::EncodableMap{{"native_preview_stage", std::string("getSharedHandle")}}, true},
        {"above 8192 a side",
         8193,
         {},
         channels::EncodableMap{{"native_preview_stage", std::string("createOutputTexture")},
                                {"native_hresult", int64_t{static_cast<int32_t>(0x80070057u)}}},
         true},
    };
    // Raised before each open, so the cases run as sessions 11, 12 and 13 and their log prefixes
    // never collide.
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuCompositionSessionOptions made = options();
        made.registerTexture = c.registerTexture;
        PreviewFailure failure;
        // Although null comes back, a session object was built and torn down inside open. The
        // goodbye lines checked below come from that teardown.
        EXPECT_EQ(open(++id, c.width, 36, made, failure), nullptr);
        EXPECT_EQ(failure.ToDetails("native"), c.details);
        const std::string prefix = "session " + std::to_string(id) + ": ";
        // The expected line ends right after the space: the histogram has no entries because no
        // frame was presented.
        EXPECT_EQ(log->count(prefix + "presented-duration histogram "), 1);
        EXPECT_EQ(log->count(prefix + "disposed (texture unregister deferred)"), 1);
        // This line carries no session id, so a leftover from the previous case would be counted
        // too. The third case would then see two, which is why the log is emptied after each case.
        EXPECT_EQ(log->count("session: output/present texture creation failed"), c.textureLine ? 1 : 0);
        log->lines.clear();
    }
}

// The prefix goes in front of the detail keys, so "native_gpu" gives native_gpu_preview_stage. An
// empty stage gives no details at all. A positive code such as 1 is left out of the details but
// still shows in the text as 0x1.
TEST(PreviewFailureText, DetailsCarryTheCodeOnlyWhenNegative) {
    struct Case {
        PreviewFailure failure;
        const char* prefix;
        channels::EncodableMap details;
        const char* text;
    };
    // The second case traces the sign: 0x80004005 is 2147500037 unsigned, and minus 2^32 that is
    // -2147467259. The text form prints the same bits as unsigned hex, without padding zeros.
    const Case cases[] = {
        {{"", 0}, "native", {}, "HRESULT 0x0"},
        {{"createDevice", static_cast<int32_t>(0x80004005u)},
         "native",
         {{"native_preview_stage", std::string("createDevice")}, {"native_hresult", int64_t{-2147467259}}},
         "HRESULT 0x80004005"},
        {{"registerTexture", 0}, "native", {{"native_preview_stage", std::string("registerTexture")}}, "HRESULT 0x0"},
        {{"compileShader", 1},
         "native_gpu",
         {{"native_gpu_preview_stage", std::string("compileShader")}},
         "HRESULT 0x1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.ToDetails(c.prefix), c.details) << c.failure.stage;
        EXPECT_EQ(HResultText(c.failure.hresult), c.text);
    }
}

TEST_F(GpuCompositionSessionTest, DisposeRunsOnceAndTheTextureGoesLateOrAtTeardown) {
    GpuCompositionSessionOptions quick = options();
    // Short enough to wait for, yet it still leaves the texture registered right after Dispose
    // returns.
    quick.textureReleaseDelay = std::chrono::milliseconds(20);
    PreviewFailure failure;
    std::unique_ptr<CompositionSession> session = open(20, 32, 32, quick, failure);
    ASSERT_NE(session, nullptr) << failure.stage;
    const int64_t texture = session->TextureId();
    session->Dispose();
    // The second call has to change nothing. The goodbye line is counted once here, and once again
    // after the destructor has run.
    session->Dispose();
    EXPECT_EQ(log->count("session 20: disposed (texture unregister deferred)"), 1);
    // The engine may still paint the last picture: the texture stays until the delay has passed.
    EXPECT_TRUE(registrar.isRegistered(texture));
    EXPECT_TRUE(drainUntil([&] { return !registrar.isRegistered(texture); }));
    session.reset();
    EXPECT_EQ(log->count("session 20: disposed (texture unregister deferred)"), 1);

    // The window closes within the 500 ms: the release runs during the queue's shutdown.
    session = open(21, 32, 32, options(), failure);
    ASSERT_NE(session, nullptr) << failure.stage;
    const int64_t second = session->TextureId();
    // Destroyed without a Dispose call first. The texture release is still deferred, as the next
    // checks show.
    session.reset();
    // Draining before the delay has passed must not run the release early.
    queue->Drain();
    EXPECT_TRUE(registrar.isRegistered(second));
    queue->Shutdown();
    EXPECT_FALSE(registrar.isRegistered(second));
}

TEST_F(GpuCompositionSessionTest, APlanUpdateRebuildsOnlyTheProvidersWhoseSourceChangedInKind) {
    // The only source here whose back lens matters. Relinking its pairedLensPath rebuilds b, while
    // setting the same field on the flat source a rebuilds nothing.
    PlanSource dualLens = flatSource("b", "/m/VID_00.insv");
    dualLens.sourceKind = "insta360DualFisheye";
    dualLens.pairedLensPath = "/m/VID_10.insv";
    const std::vector<PlanSource> base{flatSource("a", "/m/a.mp4"), dualLens, flatSource("c", "/m/c.mp4")};
    // `change` edits a copy of the base list, in which s[0] is a, s[1] is b and s[2] is c. The two
    // id lists are the exact providers expected to be made and shut down by that one update.
    struct Case {
        const char* name;
        std::function<void(std::vector<PlanSource>&)> change;
        std::vector<std::string> created;
        std::vector<std::string> shutDown;
    };
    const Case cases[] = {
        {"same sources", [](std::vector<PlanSource>&) {}, {}, {}},
        {"one path changed", [](std::vector<PlanSource>& s) { s[2].filePath = "/m/other.mp4"; }, {"c"}, {"c"}},
        {"one removed", [](std::vector<PlanSource>& s) { s.erase(s.begin()); }, {}, {"a"}},
        {"one added", [](std::vector<PlanSource>& s) { s.push_back(flatSource("d", "/m/d.mp4")); }, {"d"}, {}},
        // A drive plugged back in: the file is decoded now, not left black.
        {"availability flips", [](std::vector<PlanSource>& s) { s[0].available = false; }, {"a"}, {"a"}},
        {"back lens relinked",
         [](std::vector<PlanSource>& s) { s[1].pairedLensPath = "/m/VID_11.insv"; },
         {"b"},
         {"b"}},
        {"a flat source's unused back lens",
         [](std::vector<PlanSource>& s) { s[0].pairedLensPath = "/m/x.mp4"; },
         {},
         {}},
        {"frame rate and size",
         [](std::vector<PlanSource>& s) {
             // Frame rate and size do not decide which file is opened or how, so the running
             // provider is kept.
             s[2].frameRate = 25.0;
             s[2].sourceWidth = 1920;
         },
         {},
         {}},
    };
    int32_t id = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewFailure failure;
        std::unique_ptr<CompositionSession> session = open(++id, 16, 16, options(), failure, planOf(1, base));
        ASSERT_NE(session, nullptr) << failure.stage;
        // Opening the session makes one provider per source. The record is then cleared so that
        // only the update's own work is compared.
        EXPECT_EQ(providers->created, (std::vector<std::string>{"a", "b", "c"}));
        providers->reset();
        auto& gpuSession = static_cast<GpuCompositionSession&>(*session);
        // The map a tick saw before the update is not the one it sees after it.
        const auto before = gpuSession.providers();
        std::vector<PlanSource> changed = base;
        c.change(changed);
        // The revision stays at 1 on purpose: the update is applied and logged even though the
        // number did not move, so the sources alone decide what is rebuilt.
        session->UpdatePlan(planOf(1, changed));
        EXPECT_EQ(providers->created, c.created);
        // Checked with no wait or drain in between: replaced and removed providers are already
        // shut down when UpdatePlan returns.
        EXPECT_EQ(providers->shutDown, c.shutDown);
        EXPECT_EQ(log->count("session " + std::to_string(id) + ": plan updated to revision 1"), 1);
        const auto after = gpuSession.providers();
        ASSERT_EQ(after->size(), changed.size());
        for (const PlanSource& source : changed) {
            ASSERT_TRUE(after->contains(source.sourceId)) << source.sourceId;
            const bool replaced = std::find(c.created.begin(), c.created.end(), source.sourceId) != c.created.end();
            const auto old = before->find(source.sourceId);
            // `before` keeps the old map and its providers alive, so a new provider cannot reuse
            // an old one's address and pass for it. For the added d there is no old entry, so the
            // left side is true, matching its place in `created`. A kept source has the same
            // pointer on both sides, giving false.
            EXPECT_EQ(old == before->end() || old->second != after->at(source.sourceId), replaced) << source.sourceId;
        }
        providers->reset();
        session.reset();
        // Teardown shuts down just the providers in use at that point: two after a removal, four
        // after an addition. The `before` and `after` maps still hold references, so the calls
        // come from the session and not from the last reference going away.
        EXPECT_EQ(providers->shutDown.size(), changed.size());
        providers->reset();
    }
}

TEST_F(GpuCompositionSessionTest, UiCallsDuringRenderingNeitherBlockNorLeaveAProviderRunning) {
    // A frame step that uses the session the way compositing does: the plan, a copy of the
    // providers, the override, a presented frame and a position, with the locks it takes there.
    std::atomic<bool> disposing{false};
    std::atomic<std::size_t> shutDownBeforeDispose{0};
    // Raised at the very end of a step, so a counted step has been through every lock and call
    // above it.
    std::atomic<int> steps{0};
    std::atomic<int> stepsAfterDisposeShutdown{0};
    GpuCompositionSessionOptions busy = options();
    // Captures the test's locals by reference. They are declared before the session, so the
    // session and its render thread are gone before they are.
    busy.frameStep = [&](GpuCompositionSession& s) {
        const CompositionPlanPtr plan = s.plan();
        // A snapshot: an UpdatePlan during the loop swaps in another map and leaves this one
        // unchanged, so the iteration needs no lock.
        const auto shown = s.providers();
        for (const auto& [sourceId, provider] : *shown) {
            provider->prime(0, 0, true);
        }
        // Counts a step that sees a provider shut down while Dispose is running. With 57 shut down
        // beforehand, finding 58 here would mean a step ran after Dispose had begun on the
        // providers. The providers lock ends with this block, so it is never held together with
        // the session mutex.
        if (disposing) {
            const std::lock_guard lock(providers->mutex);
            stepsAfterDisposeShutdown += providers->shutDown.size() > shutDownBeforeDispose ? 1 : 0;
        }
        // Held to the end of the step, as the calls with Locked in their names need it.
        const std::lock_guard lock(s.mutex());
        static_cast<void>(s.viewportOverrideLocked());
        // Records one frame per step in the session's statistics, which the test reads back as
        // renderedFrames through DebugStats.
        RecordPresentedFrame(s.statisticsLocked(), s.hostSeconds()(), s.clock().isPlaying(), s.id(),
                             s.clock().positionUs(), PlanSegment{}, {"layer"}, [](std::string_view) {});
        s.PublishPositionLocked(s.clock().positionUs());
        ++steps;
    };
    PreviewFailure failure;
    std::unique_ptr<CompositionSession> session =
        open(40, 32, 32, busy, failure, planOf(1, {flatSource("a", "/m/a.mp4"), flatSource("b", "/m/b.mp4")}));
    ASSERT_NE(session, nullptr) << failure.stage;
    // Runs 38 updates without waiting for the render thread, so the calls land at arbitrary points
    // of its steps.
    for (int32_t revision = 2; revision < 40; ++revision) {
        // Source a changes file every time; b comes and goes.
        std::vector<PlanSource> sources{flatSource("a", "/m/a" + std::to_string(revision) + ".mp4")};
        // Revision 2 keeps the b from the opening plan, 3 drops it, 4 makes a new one, and so on.
        // The last revision, 39, is odd, so only a is left when the session is disposed.
        if (revision % 2 == 0) {
            sources.push_back(flatSource("b", "/m/b.mp4"));
        }
        session->UpdatePlan(planOf(revision, sources));
        session->SetViewportOverride(ViewportOverride{"a", PlanViewport{}});
        session->Play(revision * 1000, 1.0);
        static_cast<void>(session->DebugStats());
        session->Seek(0);
        session->Pause();
        session->SetViewportOverride(std::nullopt);
        queue->Drain();
    }
    // The update loop may finish before the render thread has completed three steps, so the count
    // is waited for before the statistics are read.
    ASSERT_TRUE(drainUntil([&] { return steps >= 3; }));
    const channels::EncodableMap stats = session->DebugStats();
    const int32_t* rendered = stats.at("renderedFrames").getIf<int32_t>();
    ASSERT_NE(rendered, nullptr);
    EXPECT_GE(*rendered, 3);
    {
        const std::lock_guard lock(providers->mutex);
        // Stored before `disposing` is set, so a step that sees the flag also sees the final
        // number to compare with.
        shutDownBeforeDispose = providers->shutDown.size();
    }
    disposing = true;
    session->Dispose();
    // The render thread had ended before the first provider was shut down, and every provider
    // the session made, replaced ones included, was shut down once.
    EXPECT_EQ(stepsAfterDisposeShutdown, 0);
    // Declared after the session, so it is released before the session's destructor runs. A
    // provider shutdown there would need this same mutex.
    const std::lock_guard lock(providers->mutex);
    EXPECT_EQ(providers->shutDown.size(), providers->created.size());
    // The count works out at 58: two at opening, one new a for each of the 38 updates, and a new b
    // at each even revision from 4 to 38, which is 18.
    EXPECT_GT(providers->created.size(), 40u);
}

TEST(CompositionOutputTexture, AFailedReadBackIsNeverPublished) {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::TextureRegistrar registrar{poster};
    int32_t result = 0;
    std::shared_ptr<gpu::EglDevice> device = gpu::EglDevice::Create(result);
    ASSERT_NE(device, nullptr) << HResultText(result);
    auto output = std::make_shared<CompositionOutputTexture>(4, 2);
    // Four by two pixels of four bytes make 32 bytes. The loop sets the first and last byte of
    // each pixel, giving opaque red.
    std::vector<uint8_t> red(4 * 2 * 4, 0);
    for (std::size_t at = 0; at < red.size(); at += 4) {
        red[at] = red[at + 3] = 255;
    }
    {
        // GL calls need a current context on this thread. The scope ends with the block, which the
        // check from another thread below relies on.
        const gpu::EglCurrentScope current(*device);
        PreviewFailure failure;
        ASSERT_TRUE(output->Initialize(device, failure)) << failure.stage;
        ASSERT_TRUE(output->AttachTexture(registrar, registrar.registerTexture(), failure));
        glBindTexture(GL_TEXTURE_2D, output->outputTexture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
        // Publishes red first, so there is a known good picture that the failed presents could
        // damage.
        ASSERT_TRUE(output->PresentOutput());

        // A pack buffer too small for the picture makes the read-back fail with a GL error.
        std::vector<uint8_t> blue = red;
        for (std::size_t at = 0; at < blue.size(); at += 4) {
            blue[at] = 0;
            blue[at + 2] = 255;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
        GLuint tooSmall = 0;
        glGenBuffers(1, &tooSmall);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, tooSmall);
        // Four bytes against the 32 the picture needs. With a pack buffer bound, glReadPixels
        // writes into that buffer and raises GL_INVALID_OPERATION when the data does not fit.
        glBufferData(GL_PIXEL_PACK_BUFFER, 4, nullptr, GL_STREAM_READ);
        EXPECT_FALSE(output->PresentOutput());
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glDeleteBuffers(1, &tooSmall);
    }
    // Without the context current nothing can be read at all.
    bool presentedElsewhere = true;
    // A new thread starts with no current context. The flag begins as true, so a false result can
    // only come from the call, and the join makes it ready to read.
    std::thread([&] { presentedElsewhere = output->PresentOutput(); }).join();
    EXPECT_FALSE(presentedElsewhere);
    const std::optional<SurfaceDescriptor> shown = output->GpuSurfaceDescriptor(4, 2);
    ASSERT_TRUE(shown);
    // Still the red of the one successful present, although the texture itself has been blue since
    // the second upload.
    EXPECT_TRUE(allPixelsAre(*shown->pixels, {255, 0, 0, 255}));
}

// A present begun on one tick shows nothing until it is collected, then the picture; a direct
// present in between shows a newer picture, which the older one never replaces.
TEST(CompositionOutputTexture, ABegunPresentShowsWhenCollectedAndNeverOverANewerPresent) {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::TextureRegistrar registrar{poster};
    int32_t result = 0;
    std::shared_ptr<gpu::EglDevice> device = gpu::EglDevice::Create(result);
    ASSERT_NE(device, nullptr) << HResultText(result);
    auto output = std::make_shared<CompositionOutputTexture>(4, 2);
    // Repeats one colour over the eight pixels of the 4 x 2 picture, giving the tightly packed 32
    // bytes that glTexSubImage2D reads.
    const auto filled = [](std::array<uint8_t, 4> rgba) {
        std::vector<uint8_t> pixels;
        for (int at = 0; at < 4 * 2; ++at) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        return pixels;
    };
    // Asks for the descriptor anew on each call, so every check sees the picture shown at that
    // moment.
    const auto shown = [&] { return output->GpuSurfaceDescriptor(4, 2)->pixels; };
    const gpu::EglCurrentScope current(*device);
    PreviewFailure failure;
    ASSERT_TRUE(output->Initialize(device, failure)) << failure.stage;
    ASSERT_TRUE(output->AttachTexture(registrar, registrar.registerTexture(), failure));
    glBindTexture(GL_TEXTURE_2D, output->outputTexture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, filled({255, 0, 0, 255}).data());
    ASSERT_TRUE(output->BeginPresent());
    EXPECT_TRUE(output->presentPending());
    // Black is the picture from before any present. Red here would mean BeginPresent had already
    // published.
    EXPECT_TRUE(allPixelsAre(*shown(), {0, 0, 0, 255})) << "a begun present showed before it was collected";
    EXPECT_FALSE(output->framePublished());
    ASSERT_TRUE(output->CollectPresent());
    EXPECT_FALSE(output->presentPending());
    EXPECT_TRUE(allPixelsAre(*shown(), {255, 0, 0, 255}));
    EXPECT_TRUE(output->framePublished());

    // Begins a present while the texture is still red. Blue is uploaded and presented directly
    // before that one is collected, so the pending red is now the older picture.
    ASSERT_TRUE(output->BeginPresent());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, filled({0, 0, 255, 255}).data());
    ASSERT_TRUE(output->PresentOutput());
    EXPECT_FALSE(output->presentPending()) << "the older present is still waiting after a newer one";
    EXPECT_TRUE(output->CollectPresent()) << "nothing pending is nothing to fail";
    // Comes after the extra CollectPresent, the point where a leftover red present would have
    // replaced the blue one.
    EXPECT_TRUE(allPixelsAre(*shown(), {0, 0, 255, 255})) << "an older present replaced a newer picture";
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace
}  // namespace orvelle::runner
