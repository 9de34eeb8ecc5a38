// The frame step on real sessions (surfaceless llvmpipe, host clock, timer pacing) with clips made
// by ffmpeg: what is drawn at segment edges, in gaps, for placeholders and three-layer segments,
// what a decoder that is not ready holds, what a file that cannot be read shows, the pause at the
// plan's end, and a relink while paused.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "compositor/compose_frame.h"
#include "compositor/composition_output_texture.h"
#include "compositor/decoding_frame_providers.h"
#include "compositor/frame_dump.h"
#include "compositor/gpu_composition_session.h"
#include "compositor/main_thread_work_queue.h"
#include "compositor/session_clock.h"
#include "media/audio_device.h"
#include "support/event_loop.h"
#include "support/test_paths.h"
#include "video_clips.h"

namespace orvelle::runner {
namespace {

using orvelle::testing::VideoClips;
using orvelle::testing::waitUntil;

struct ComposeLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<PresentedFrame> presented;

    int count(const std::string& prefix) {
        const std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    std::size_t presentedCount() {
        const std::lock_guard lock(mutex);
        return presented.size();
    }
    std::optional<PresentedFrame> lastPresented() {
        const std::lock_guard lock(mutex);
        return presented.empty() ? std::nullopt : std::optional(presented.back());
    }
};

PlanSource sourceOf(const std::string& id, const std::string& path, double frameRate = 30.0,
                    const std::string& kind = "flat") {
    PlanSource source;
    source.sourceId = id;
    source.filePath = path;
    source.sourceKind = kind;
    source.frameRate = frameRate;
    return source;
}

PlanVideoLayer layerOf(const std::string& id, const std::string& sourceId, int64_t startUs, int64_t endUs,
                       int64_t sourceStartUs = 0) {
    PlanVideoLayer layer;
    layer.layerId = id;
    layer.sourceId = sourceId;
    layer.timelineStartUs = startUs;
    layer.timelineEndUs = endUs;
    layer.sourceStartUs = sourceStartUs;
    layer.sourceEndUs = sourceStartUs + (endUs - startUs);
    return layer;
}

PlanSegment segmentOf(int64_t startUs, int64_t endUs, std::vector<PlanVideoLayer> layers) {
    PlanSegment segment;
    segment.startUs = startUs;
    segment.endUs = endUs;
    segment.videoLayers = std::move(layers);
    return segment;
}

// One flat source "a" shown by one layer "la" from 0 to `endUs`.
CompositionPlanPtr singleClipPlan(const std::string& path, int64_t endUs) {
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = 1;
    plan->timelineEndUs = endUs;
    plan->sources["a"] = sourceOf("a", path);
    plan->segments.push_back(segmentOf(0, endUs, {layerOf("la", "a", 0, endUs)}));
    return plan;
}

// Sources "a" (counter30) and "w" (clip25, the one a test withholds) on a 2 s timeline, no segments.
std::shared_ptr<CompositionPlanModel> clipAndWithheldSources() {
    const VideoClips& clips = VideoClips::get();
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = 1;
    plan->timelineEndUs = 2'000'000;
    plan->sources["a"] = sourceOf("a", clips.counter30);
    plan->sources["w"] = sourceOf("w", clips.clip25, 25.0);
    return plan;
}

// The real provider of a source whose frames are kept back while `withheld` is set: a decoder that
// has not delivered yet, for as long as the test needs.
struct WithheldFrames final : FrameProvider {
    WithheldFrames(FrameProviderPtr inner, std::shared_ptr<std::atomic<bool>> withheld)
        : inner(std::move(inner)), withheld(std::move(withheld)) {}
    const std::string& sourceId() const override { return inner->sourceId(); }
    bool hasFrameFor(int64_t timeUs) override { return !*withheld && inner->hasFrameFor(timeUs); }
    void prime(int64_t targetUs, int64_t windowUs, bool force) override { inner->prime(targetUs, windowUs, force); }
    void pump() override { inner->pump(); }
    std::optional<ProviderFrame> frameFor(int64_t timeUs) override {
        return *withheld ? std::nullopt : inner->frameFor(timeUs);
    }
    std::string debugString() override { return inner->debugString(); }
    void shutdown() override { inner->shutdown(); }
    void releaseTextures() override { inner->releaseTextures(); }

    FrameProviderPtr inner;
    std::shared_ptr<std::atomic<bool>> withheld;
};

struct WithholdingProviders final : FrameProviderFactory {
    WithholdingProviders(std::shared_ptr<FrameProviderFactory> inner, std::string withheldSourceId)
        : inner(std::move(inner)), withheldSourceId(std::move(withheldSourceId)) {}
    FrameProviderPtr Create(int32_t sessionId, const PlanSource& source) override {
        FrameProviderPtr made = inner->Create(sessionId, source);
        if (made && source.sourceId == withheldSourceId) {
            return std::make_shared<WithheldFrames>(std::move(made), withheld);
        }
        return made;
    }
    std::shared_ptr<FrameProviderFactory> inner;
    std::string withheldSourceId;
    std::shared_ptr<std::atomic<bool>> withheld = std::make_shared<std::atomic<bool>>(true);
};

struct ComposeFrameTest : ::testing::Test {
    QObject uiContext;
    channels::UiThreadPoster poster{&uiContext};
    channels::TextureRegistrar registrar{poster};
    std::shared_ptr<MainThreadWorkQueue> queue = std::make_shared<MainThreadWorkQueue>();
    std::shared_ptr<ComposeLog> log = std::make_shared<ComposeLog>();
    // Positions published: the render loop publishes on its ticks whatever it draws.
    std::shared_ptr<std::atomic<int>> published = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<CompositionSession> session;

    std::shared_ptr<FrameProviderFactory> decodingProviders() {
        return std::make_shared<DecodingFrameProviders>([lines = log](std::string_view line) {
            const std::lock_guard lock(lines->mutex);
            lines->lines.emplace_back(line);
        });
    }

    void TearDown() override {
        if (session) {
            session->Dispose();
            session.reset();
        }
        queue->Shutdown();
    }

    GpuCompositionSession& open(CompositionPlanPtr plan, GpuCompositionSessionOptions made = {}) {
        made.providers = made.providers ? made.providers : decodingProviders();
        made.openAudioDevice = [] { return std::unique_ptr<AudioDevice>(); };
        made.selectVBlank = [](const std::string&) { return std::unique_ptr<VBlankSource>(); };
        made.log = [lines = log](std::string_view line) {
            const std::lock_guard lock(lines->mutex);
            lines->lines.emplace_back(line);
        };
        ComposeFrameHooks hooks;
        hooks.serviceFrameDump = ServiceFrameDump;
        hooks.observePresented = [lines = log](const PresentedFrame& frame) {
            const std::lock_guard lock(lines->mutex);
            lines->presented.push_back(frame);
        };
        made.frameStep = MakeComposeFrameStep(hooks);
        CompositionSessionRequest request;
        request.sessionId = 5;
        request.plan = std::move(plan);
        request.outputWidth = 320;
        request.outputHeight = 180;
        request.queue = queue;
        request.publishPosition = [published = published](int64_t, bool) { ++*published; };
        PreviewFailure failure;
        session = GpuCompositionSessionFactory(registrar, made).Create(request, failure);
        EXPECT_NE(session, nullptr) << failure.stage;
        return static_cast<GpuCompositionSession&>(*session);
    }

    // The newest picture the engine would show.
    std::shared_ptr<const channels::TexturePixelBuffer> shown() { return registrar.newestFrame(session->TextureId()); }

    int32_t statistic(const char* key) {
        const channels::EncodableMap stats = session->DebugStats();
        return std::get<int32_t>(stats.at(key));
    }

    std::vector<std::string> activeLayerIds() {
        const channels::EncodableMap stats = session->DebugStats();
        std::vector<std::string> ids;
        for (const channels::EncodableValue& id : std::get<channels::EncodableList>(stats.at("activeLayerIds"))) {
            ids.push_back(std::get<std::string>(id));
        }
        return ids;
    }

    // Waits for a present whose first layer shows the frame at `sourceUs` within half a frame.
    bool waitForPresentAt(int64_t timelineUs, int64_t sourceUs) {
        return waitUntil([&] {
            const std::optional<PresentedFrame> last = log->lastPresented();
            return last && last->timelineUs == timelineUs && !last->layers.empty() &&
                   std::llabs(last->layers.front().ptsUs - sourceUs) <= 17'000;
        });
    }
};

bool isBlack(const channels::TexturePixelBuffer& picture) {
    for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
        if (picture.rgba[at] > 2 || picture.rgba[at + 1] > 2 || picture.rgba[at + 2] > 2) {
            return false;
        }
    }
    return !picture.rgba.empty();
}

TEST_F(ComposeFrameTest, SegmentsGapsPlaceholdersAndThreeLayers) {
    const VideoClips& clips = VideoClips::get();
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = 1;
    plan->timelineEndUs = 4'000'000;
    plan->sources["a"] = sourceOf("a", clips.counter30);
    plan->sources["b"] = sourceOf("b", clips.clip25, 25.0);
    plan->sources["c"] = sourceOf("c", clips.fullRange);
    plan->sources["p"] = sourceOf("p", "", 30.0, "placeholder");
    plan->segments.push_back(segmentOf(0, 1'000'000, {layerOf("la", "a", 0, 1'000'000)}));
    plan->segments.push_back(segmentOf(1'000'000, 1'800'000, {layerOf("lb", "b", 1'000'000, 1'800'000)}));
    // 1.8 .. 2.0 s: a gap.
    plan->segments.push_back(segmentOf(2'000'000, 2'500'000, {layerOf("lp", "p", 2'000'000, 2'500'000)}));
    plan->segments.push_back(
        segmentOf(2'500'000, 3'000'000,
                  {layerOf("l1", "a", 2'500'000, 3'000'000, 2'000'000), layerOf("l2", "b", 2'500'000, 3'000'000),
                   layerOf("l3", "c", 2'500'000, 3'000'000)}));
    GpuCompositionSession& gpu = open(plan);

    // Paused at 0.5 s: the frame of 0.5 s.
    session->Seek(500'000);
    ASSERT_TRUE(waitForPresentAt(500'000, 500'000));
    {
        const auto picture = shown();
        ASSERT_TRUE(picture);
        const QImage image(picture->rgba.data(), picture->width, picture->height, QImage::Format_RGBA8888);
        // Kept for a look at what the preview showed.
        image.save(::orvelle::testing::testOutputFolder(QStringLiteral("compositor")) +
                   QStringLiteral("/compose-frame.png"));
        EXPECT_FALSE(isBlack(*picture));
    }

    // At the first segment's end the next segment is on screen.
    session->Seek(1'000'000);
    ASSERT_TRUE(waitForPresentAt(1'000'000, 0));
    EXPECT_EQ(activeLayerIds(), std::vector<std::string>{"lb"});

    // A gap is black, drawn once and not counted as a presented frame.
    const int32_t beforeGap = statistic("renderedFrames");
    session->Seek(1'900'000);
    ASSERT_TRUE(waitUntil([&] {
        const auto picture = shown();
        return picture && isBlack(*picture);
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(statistic("renderedFrames"), beforeGap);

    // A placeholder alone: black, composited and counted once, and never held.
    const std::size_t presentsBefore = log->presentedCount();
    const int32_t heldBefore = statistic("heldFrameTicks");
    session->Seek(2'200'000);
    ASSERT_TRUE(waitUntil([&] { return log->presentedCount() == presentsBefore + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log->presentedCount(), presentsBefore + 1);
    EXPECT_EQ(statistic("renderedFrames"), beforeGap + 1);
    EXPECT_TRUE(isBlack(*shown()));
    EXPECT_EQ(statistic("heldFrameTicks"), heldBefore);

    // Three layers: all fetched and listed, two drawn.
    session->Seek(2'600'000);
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<PresentedFrame> last = log->lastPresented();
        return last && last->timelineUs == 2'600'000 && last->layers.size() == 3;
    }));
    EXPECT_EQ(activeLayerIds(), (std::vector<std::string>{"l1", "l2", "l3"}));
    static_cast<void>(gpu);
}

TEST_F(ComposeFrameTest, HoldsForADecoderThatIsNotReadyAndPausesAtThePlanEnd) {
    auto plan = clipAndWithheldSources();
    plan->segments.push_back(segmentOf(0, 1'000'000, {layerOf("lw", "w", 0, 1'000'000)}));
    plan->segments.push_back(segmentOf(
        1'000'000, 2'000'000, {layerOf("la", "a", 1'000'000, 2'000'000), layerOf("lm", "w", 1'000'000, 2'000'000)}));
    PlanTransition transition;
    transition.kind = "crossDissolve";
    transition.outgoingLayerId = "la";
    transition.incomingLayerId = "lm";
    transition.startUs = 1'000'000;
    transition.endUs = 2'000'000;
    plan->transitions.push_back(transition);
    GpuCompositionSessionOptions made;
    made.providers = std::make_shared<WithholdingProviders>(decodingProviders(), "w");
    open(plan, made);

    // A decoder that has delivered nothing yet: every tick holds, with a HOLD line at most every
    // 0.4 s.
    const auto holdingSince = std::chrono::steady_clock::now();
    session->Seek(500'000);
    ASSERT_TRUE(waitUntil([&] { return statistic("heldFrameTicks") >= 30; }));
    EXPECT_EQ(statistic("renderedFrames"), 0);
    EXPECT_GE(log->count("session 5: HOLD layer=lw requested=500000us provider[id=w "), 1);
    // However slowly a busy machine ticks, the lines keep 0.4 s apart.
    const int holdLines = log->count("session 5: HOLD layer=lw");
    const auto heldFor = std::chrono::steady_clock::now() - holdingSince;
    EXPECT_LE(holdLines, 1 + static_cast<int>(heldFor / std::chrono::milliseconds(400)));

    // The outgoing layer draws alone while the incoming one has nothing: no held ticks.
    session->Seek(1'500'000);
    ASSERT_TRUE(waitForPresentAt(1'500'000, 500'000));
    const int32_t held = statistic("heldFrameTicks");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(statistic("heldFrameTicks"), held);
    EXPECT_EQ(activeLayerIds(), std::vector<std::string>{"la"});
    EXPECT_TRUE(waitUntil([&] { return log->count("session 5: HOLD layer=lm ") >= 1; }));

    // Playing past the end pauses one microsecond before it, once.
    session->Play(1'900'000, 1.0);
    ASSERT_TRUE(waitUntil([&] { return log->count("session 5: reached plan end, pausing") == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        const channels::EncodableMap stats = session->DebugStats();
        return !std::get<bool>(stats.at("playing"));
    }));
    const channels::EncodableMap stats = session->DebugStats();
    EXPECT_EQ(std::get<int64_t>(stats.at("timelineUs")), 1'999'999);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log->count("session 5: reached plan end, pausing"), 1);
}

TEST_F(ComposeFrameTest, AFileThatCannotBeReadShowsAsMissingNotAsThePreviousPicture) {
    const VideoClips& clips = VideoClips::get();
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = 1;
    plan->timelineEndUs = 7'000'000;
    plan->sources["a"] = sourceOf("a", clips.counter30);
    plan->sources["mute"] = sourceOf("mute", clips.soundOnly);
    plan->sources["wide"] = sourceOf("wide", clips.tooWide);
    plan->sources["zeroed"] = sourceOf("zeroed", clips.zeroedHalf);
    plan->segments.push_back(segmentOf(0, 1'000'000, {layerOf("la", "a", 0, 1'000'000)}));
    plan->segments.push_back(segmentOf(1'000'000, 2'000'000, {layerOf("lmute", "mute", 1'000'000, 2'000'000)}));
    plan->segments.push_back(segmentOf(2'000'000, 3'000'000, {layerOf("lwide", "wide", 2'000'000, 3'000'000)}));
    plan->segments.push_back(segmentOf(3'000'000, 7'000'000, {layerOf("lzeroed", "zeroed", 3'000'000, 7'000'000)}));
    open(plan);

    struct Case {
        const char* sourceId;
        // The picture on screen before, and the source time it shows.
        int64_t beforeUs;
        int64_t beforeSourceUs;
        int64_t timelineUs;
        const char* failure;
    };
    for (const Case c : {Case{"mute", 500'000, 500'000, 1'500'000, "provider mute: no video track 0"},
                         Case{"wide", 500'000, 500'000, 2'500'000, "provider wide: NV12 output rejected"},
                         // The same file's picture of 1.1 s, then a time in its zeroed half.
                         Case{"zeroed", 4'100'000, 1'100'000, 6'270'000,
                              "provider zeroed: reprime reason=forward-jump requested=3270000us"}}) {
        SCOPED_TRACE(c.sourceId);
        // A picture is on screen first.
        session->Seek(c.beforeUs);
        ASSERT_TRUE(waitForPresentAt(c.beforeUs, c.beforeSourceUs));
        ASSERT_FALSE(isBlack(*shown()));

        session->Seek(c.timelineUs);
        ASSERT_TRUE(waitUntil([&] { return log->count(c.failure) >= 1; }));
        ASSERT_TRUE(waitUntil([&] { return isBlack(*shown()); }));
        // Ticks go on and none of them holds the clip before.
        const int32_t held = statistic("heldFrameTicks");
        const int ticked = *published;
        ASSERT_TRUE(waitUntil([&] { return *published >= ticked + 10; }));
        EXPECT_EQ(statistic("heldFrameTicks"), held);
        EXPECT_TRUE(isBlack(*shown()));
    }
}

TEST_F(ComposeFrameTest, AHeldPictureServesAFrameDumpAtOnce) {
    auto plan = clipAndWithheldSources();
    plan->segments.push_back(segmentOf(0, 1'000'000, {layerOf("la", "a", 0, 1'000'000)}));
    plan->segments.push_back(segmentOf(1'000'000, 2'000'000, {layerOf("lw", "w", 1'000'000, 2'000'000)}));
    GpuCompositionSessionOptions made;
    made.providers = std::make_shared<WithholdingProviders>(decodingProviders(), "w");
    GpuCompositionSession& gpu = open(plan, made);
    session->Seek(500'000);
    ASSERT_TRUE(waitForPresentAt(500'000, 500'000));
    const auto onScreen = shown();
    ASSERT_TRUE(onScreen);

    session->Seek(1'500'000);
    ASSERT_TRUE(waitUntil([&] { return statistic("heldFrameTicks") >= 3; }));
    // Asked with the longest wait a busy machine could need: a held tick answers it on its own.
    const std::optional<FrameDumpPicture> dumped = gpu.RequestFrameDump();
    ASSERT_TRUE(dumped);
    ASSERT_EQ(dumped->rgba.size(), onScreen->rgba.size());
    EXPECT_EQ(dumped->rgba, onScreen->rgba);
}

TEST_F(ComposeFrameTest, APauseIsNotCountedAsTheIntervalOfTheFirstFrameAfterIt) {
    // The host clock of the session runs as the machine's, plus the pauses the test adds at once.
    auto pausedFor = std::make_shared<std::atomic<double>>(0.0);
    GpuCompositionSessionOptions options;
    options.hostSeconds = [pausedFor] { return HostSeconds() + pausedFor->load(); };
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = 1;
    plan->timelineEndUs = 4'000'000;
    plan->sources["a"] = sourceOf("a", VideoClips::get().counter30);
    plan->segments.push_back(segmentOf(0, 2'000'000, {layerOf("l1", "a", 0, 2'000'000)}));
    plan->segments.push_back(segmentOf(2'000'000, 4'000'000, {layerOf("l2", "a", 2'000'000, 4'000'000, 2'000'000)}));
    open(plan, options);
    const auto playFor = [&](std::size_t frames) {
        const std::size_t before = log->presentedCount();
        ASSERT_TRUE(waitUntil([&] { return log->presentedCount() >= before + frames; }));
    };
    const auto pauseAndWait = [&] {
        session->Pause();
        ASSERT_TRUE(waitUntil([&] { return !std::get<bool>(session->DebugStats().at("playing")); }));
    };
    const auto steadyAndBoundaryMs = [&] {
        const channels::EncodableMap stats = session->DebugStats();
        return std::max(std::get<double>(stats.at("maxSteadyIntervalMs")),
                        std::get<double>(stats.at("maxBoundaryIntervalMs")));
    };

    session->Play(0, 1.0);
    playFor(5);
    pauseAndWait();
    // A pause of 6.4 s, then play on.
    *pausedFor = *pausedFor + 6.4;
    session->Play(std::nullopt, 1.0);
    playFor(5);
    EXPECT_LT(steadyAndBoundaryMs(), 6000.0);

    // A seek while paused into the next segment, a pause, then play: neither a steady interval nor
    // a boundary crossing counts the pause.
    pauseAndWait();
    session->Seek(2'500'000);
    *pausedFor = *pausedFor + 6.4;
    session->Play(std::nullopt, 1.0);
    playFor(5);
    EXPECT_LT(steadyAndBoundaryMs(), 6000.0);
}

TEST_F(ComposeFrameTest, APictureThatNeverReachedTheEngineIsNotCountedAsShown) {
    open(singleClipPlan(VideoClips::get().counter30, 4'000'000));
    session->Seek(500'000);
    ASSERT_TRUE(waitForPresentAt(500'000, 500'000));
    const int32_t rendered = statistic("renderedFrames");
    const std::size_t presented = log->presentedCount();

    // The engine's texture is gone: every present fails from now on.
    ASSERT_TRUE(registrar.unregisterTexture(session->TextureId()));
    session->Seek(1'000'000);
    ASSERT_TRUE(waitUntil([&] { return log->count("session 5: present failed; retrying next tick") == 1; }));
    const int ticked = *published;
    ASSERT_TRUE(waitUntil([&] { return *published >= ticked + 10; }));
    EXPECT_EQ(statistic("renderedFrames"), rendered);
    EXPECT_EQ(log->presentedCount(), presented);
    EXPECT_EQ(log->count("session 5: present failed"), 1);  // once for the whole run of failures
}

TEST_F(ComposeFrameTest, ALostGpuStopsTheCompositionForGood) {
    CompositionPlanPtr plan = singleClipPlan(VideoClips::get().counter30, 4'000'000);
    // The software rasteriser never loses its context: the reset status is stood in for, on top
    // of the session's own robust context.
    constexpr uint32_t kNoReset = 0;
    constexpr uint32_t kGuiltyContextReset = 0x8253;
    auto resetStatus = std::make_shared<std::atomic<uint32_t>>(kNoReset);
    GpuCompositionSessionOptions options;
    options.graphicsResetStatus = [resetStatus] { return resetStatus->load(); };
    GpuCompositionSession& gpuSession = open(plan, options);
    EXPECT_TRUE(gpuSession.resetsReported());

    session->Play(0, 1.0);
    ASSERT_TRUE(waitUntil([&] { return log->presentedCount() >= 3; }));
    resetStatus->store(kGuiltyContextReset);
    ASSERT_TRUE(waitUntil([&] { return log->count("session 5: OpenGL ES context lost/reset ") == 1; }));
    EXPECT_EQ(log->count("session 5: OpenGL ES context lost/reset HRESULT 0x"), 1);
    const std::size_t presented = log->presentedCount();
    // The GPU coming back changes nothing: only a new session draws again.
    resetStatus->store(kNoReset);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(log->presentedCount(), presented);
    EXPECT_EQ(log->count("session 5: OpenGL ES context lost/reset "), 1);
    EXPECT_TRUE(std::get<bool>(session->DebugStats().at("deviceRemoved")));
}

// Counts texture releases and whether each ran where the session's context is current.
struct ReleaseWatchingProviders final : FrameProviderFactory {
    struct Provider final : PlaceholderProvider {
        Provider(ReleaseWatchingProviders& owner, const std::string& id) : PlaceholderProvider(id), owner(owner) {}
        void releaseTextures() override {
            if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
                ++owner.releasedWithContext;
            }
        }
        ReleaseWatchingProviders& owner;
    };
    FrameProviderPtr Create(int32_t, const PlanSource& source) override {
        return std::make_shared<Provider>(*this, source.sourceId);
    }
    std::atomic<int> releasedWithContext{0};
};

// The real providers, watched for where their decoding stands.
struct WatchedProviders final : FrameProviderFactory {
    explicit WatchedProviders(std::shared_ptr<FrameProviderFactory> inner) : inner(std::move(inner)) {}
    FrameProviderPtr Create(int32_t sessionId, const PlanSource& source) override {
        FrameProviderPtr made = inner->Create(sessionId, source);
        const std::lock_guard lock(mutex);
        providers.push_back(made);
        return made;
    }
    // The newest queued frame of the first provider, -1 without one.
    int64_t newestReadyUs() {
        const std::lock_guard lock(mutex);
        const FrameProviderPtr provider = providers.empty() ? nullptr : providers.front().lock();
        if (!provider) {
            return -1;
        }
        const std::string text = provider->debugString();
        const std::size_t at = text.find(" newest=");
        return at == std::string::npos ? -1 : std::stoll(text.substr(at + 8));
    }
    std::shared_ptr<FrameProviderFactory> inner;
    std::mutex mutex;
    std::vector<std::weak_ptr<FrameProvider>> providers;
};

// Paused at 2 s with the read-ahead filled, the clock is moved 740 ms ahead: the preview presents
// one picture, the asked time's own, not the decoder's way there.
TEST_F(ComposeFrameTest, APausedSeekJustAheadPresentsOnlyTheAskedTimesPicture) {
    const VideoClips& clips = VideoClips::get();
    auto watched = std::make_shared<WatchedProviders>(decodingProviders());
    GpuCompositionSessionOptions made;
    made.providers = watched;
    open(singleClipPlan(clips.counter30, 4'000'000), made);
    session->Seek(2'000'000);
    ASSERT_TRUE(waitForPresentAt(2'000'000, 2'000'000));
    ASSERT_TRUE(waitUntil([&] { return watched->newestReadyUs() >= 2'233'333; }));
    const std::size_t before = log->presentedCount();

    constexpr int64_t click = 2'740'000;
    session->Seek(click);
    ASSERT_TRUE(waitForPresentAt(click, 2'733'333));
    const std::lock_guard lock(log->mutex);
    std::vector<int64_t> shown;
    for (std::size_t at = before; at < log->presented.size(); ++at) {
        shown.push_back(log->presented[at].layers.empty() ? -1 : log->presented[at].layers.front().ptsUs);
    }
    EXPECT_EQ(shown, std::vector<int64_t>{2'733'333});
}

TEST_F(ComposeFrameTest, ARelinkWhilePausedShowsTheNewFileAndReleasesTheOldTextures) {
    const VideoClips& clips = VideoClips::get();
    CompositionPlanPtr plan = singleClipPlan(clips.counter30, 1'000'000);
    open(plan);
    session->Seek(0);
    ASSERT_TRUE(waitForPresentAt(0, 0));
    const std::size_t before = log->presentedCount();

    // The same source now on another file: the paused preview draws the new file's first frame,
    // whatever GL names its textures got.
    auto relinked = std::make_shared<CompositionPlanModel>(*plan);
    relinked->revision = 2;
    relinked->sources["a"] = sourceOf("a", clips.fullRange);
    session->UpdatePlan(relinked);
    ASSERT_TRUE(waitUntil([&] { return log->presentedCount() > before; }));
    const auto picture = shown();
    ASSERT_TRUE(picture);
    EXPECT_FALSE(isBlack(*picture));
    session->Dispose();
    session.reset();

    // Shut-down providers give their textures back on the render thread, context current.
    auto watching = std::make_shared<ReleaseWatchingProviders>();
    GpuCompositionSessionOptions made;
    made.providers = watching;
    open(plan, made);
    session->UpdatePlan(relinked);
    ASSERT_TRUE(waitUntil([&] { return watching->releasedWithContext == 1; }));
    session->Dispose();
    session.reset();
    EXPECT_EQ(watching->releasedWithContext, 2);
}

}  // namespace
}  // namespace orvelle::runner
