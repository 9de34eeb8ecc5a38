/*
 * Checks the timeline's hover picture from both ends: the controller, which turns frame requests
 * into native channel calls, and the panel state, which turns pointer positions into those
 * requests. Nothing here waits on real time: a test moves a clock, fires a pause by its length in
 * milliseconds, and then turns the event loop so that scripted replies arrive. One fixture drives
 * the controller alone, one the panel alone, and a third joins them, so that an edit to the
 * project can be followed through layout and request to the frame shown. In the panel tests the
 * order counts: load the project, take a layout pass, attach the scroll, then hover.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "channels/encodable_value.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "state/model/project_state.h"
#include <QCoreApplication>

#include "support/event_loop.h"
#include "support/manual_delays.h"
#include "support/scripted_native_channel.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/timeline_hover_preview_controller.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"

namespace orvelle {
namespace {

using namespace testing;
using channels::EncodableMap;
using channels::EncodableValue;

// Every reply of the scripted side comes back through the event loop, one turn per call: enough
// turns for a whole chain of calls.
void turnEventLoop() {
    // A reply handled in one turn can send the next call, whose own reply needs a later turn. The
    // longest chain spelled out here is the seven calls of a first 360 hover, so 40 turns leave
    // room to spare.
    for (int turn = 0; turn < 40; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Meant for seekHover calls alone: the argument has to be there and be encoded as a double, since
// the result of the lookup is dereferenced as it comes.
double hoverSeekTime(const channels::MethodCall& call) {
    return *call.arguments.find("sourceTimeMs")->getIf<double>();
}

// The controller over a scripted native side, with a clock and pauses the test moves by hand.
class HoverPreviewTest : public ::testing::Test {
protected:
    // The two paths answer with different texture ids, so a test can tell from the shown frame
    // whether the flat path (5) or the 360 path (9) made it. A test that needs a failure or a late
    // reply replaces these with replyError or hold.
    HoverPreviewTest() {
        native.reply("openFlatHoverVideo", EncodableMap{{"textureId", int32_t{5}}});
        native.reply("openHover", EncodableMap{{"textureId", int32_t{9}}});
        native.reply("seekHover", EncodableValue(true));
    }
    // The services point into this fixture, so a controller must not outlive it. No player factory
    // is given: a test that needs the player path builds its own services.
    std::unique_ptr<TimelineHoverRealtimePreviewController> makeController() {
        TimelineHoverRealtimePreviewController::Services services;
        services.backend = &backend;
        // The clock is read through the fixture on each call, so adding to nowUs takes effect on a
        // controller that already exists.
        services.nowUs = [this] { return nowUs; };
        services.delay = delays.delay();
        // The future is already finished, so waiting for a tile never holds a request back in
        // these tests.
        services.waitForTile = [] { return QtFuture::makeReadyFuture(); };
        return std::make_unique<TimelineHoverRealtimePreviewController>(services);
    }
    // The rectangles are the same whatever the source time, so two of these requests stand over
    // one tile and differ by time alone. A test about leaving a tile needs flatInTile instead.
    static TimelineHoverFrameRequest flat(double sourceMs, int width = 1920, int height = 1080, int turns = 0) {
        TimelineHoverFrameRequest request;
        request.clipId = "v";
        request.assetId = "asset-1";
        request.sourcePath = "/media/clip.mp4";
        request.sourceTimeMs = sourceMs;
        request.width = width;
        request.height = height;
        request.quarterTurns = turns;
        request.previewRect = QRectF(120, 10, 60, 68);
        request.previewTileRect = QRectF(120, 10, 60, 68);
        return request;
    }
    // A flat request over the filmstrip tile of that index (60 px tiles of 1000 ms).
    static TimelineHoverFrameRequest flatInTile(double sourceMs) {
        // The tile index is the whole seconds of the source time: 2500 and 2400 both give tile 2
        // at x = 240, while 1500 gives tile 1 at x = 180. Both rectangles move together.
        TimelineHoverFrameRequest request = flat(sourceMs);
        const double tile = std::floor(sourceMs / 1000.0);
        request.previewRect = request.previewTileRect = QRectF(120 + 60 * tile, 10, 60, 68);
        request.flatSeekToleranceMs = 100;
        return request;
    }
    // The tile's rectangle follows its start at 10 ms per pixel, so a start of 0 gives x = 120 and
    // a start of 1000 gives x = 220. Requests with the same start therefore belong to the same
    // tile, whatever their source time.
    static TimelineHoverFrameRequest spherical(double sourceMs, double tileStartMs) {
        TimelineHoverFrameRequest request = flat(sourceMs);
        request.spherical = true;
        request.sourcePath = "/media/VID_1.insv";
        request.sphericalTileStartSourceMs = tileStartMs;
        request.sphericalSeekToleranceMs = 100;
        request.viewport = SphericalViewport();
        request.tileViewport = SphericalViewport();
        request.previewTileRect = QRectF(120 + tileStartMs / 10, 10, 60, 68);
        return request;
    }
    std::vector<std::string> nativeMethods() const { return native.methods(); }

    // Declared ahead of the scripted side and the backend because both are built on it, and so it
    // is also destroyed after them.
    TestMessenger messenger;
    ScriptedNativeChannel native{messenger.messenger, MethodChannelNativePreviewBackend::kChannelName};
    MethodChannelNativePreviewBackend backend{messenger.messenger};
    ManualDelays delays;
    // In microseconds. Tests step it by 20'000 when a request should be taken up at once, which is
    // past the controller's 16 ms interval.
    int64_t nowUs = 1'000'000;
};

// The first request is taken up at once and starts the interval. Those that follow inside it share
// one pause, and only the newest is left to send when that pause ends.
TEST_F(HoverPreviewTest, TenRequestsWithinOneIntervalMakeOnePumpThatShowsTheTenth) {
    auto controller = makeController();
    controller->request(flat(100));
    turnEventLoop();
    ASSERT_TRUE(controller->frame().has_value());
    EXPECT_EQ(controller->frame()->textureId, 5);
    EXPECT_EQ(native.calls("seekHover").size(), 1u);

    nowUs += 5'000;
    // The first of the ten comes 5 ms after the request taken up and the tenth at 14.9 ms, so all
    // fall inside the 16 ms. The loop leaves the clock at exactly 16 ms, when the pause is due.
    for (int i = 1; i <= 10; ++i) {
        controller->request(flat(100 + i * 40));
        nowUs += 1'100;
    }
    turnEventLoop();
    EXPECT_EQ(native.calls("seekHover").size(), 1u) << "nothing before 16 ms since the last was taken up";
    // The pause is what remained of the interval at the first of the ten: 16 - 5 = 11 ms. A count
    // of one shows that the other nine did not start pauses of their own.
    ASSERT_EQ(delays.count(11), 1);
    delays.fire(11);
    turnEventLoop();
    const auto seeks = native.calls("seekHover");
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(hoverSeekTime(seeks.back()), 500.0);
    EXPECT_EQ(native.calls("openFlatHoverVideo").size(), 1u) << "the open texture is reused";
    // A move within 0.5 ms of what shows sends nothing.
    nowUs += 50'000;
    // The clock is 50 ms further on, so the interval cannot be what holds this back: only the 0.3
    // ms distance from the shown 500 can.
    controller->request(flat(500.3));
    turnEventLoop();
    EXPECT_EQ(native.calls("seekHover").size(), 2u);
}

// The open is still unanswered when the hover is cleared. Its late reply must neither publish a
// frame nor go on to the seek that would normally follow.
TEST_F(HoverPreviewTest, AHideDuringTheOpenPublishesNothing) {
    native.hold("openFlatHoverVideo");
    auto controller = makeController();
    controller->request(flat(100));
    turnEventLoop();
    controller->clear();
    // The assertion also proves that the open had been sent and was waiting; otherwise the checks
    // below would pass without testing anything.
    ASSERT_TRUE(native.answerHeld(EncodableMap{{"textureId", int32_t{5}}}));
    turnEventLoop();
    EXPECT_FALSE(controller->frame().has_value());
    EXPECT_TRUE(native.calls("seekHover").empty());
}

// A quick backward sweep over the strip: each request is for another tile, and each reply comes
// after the pointer has moved on. A picture only ever shows over the tile of the newest request.
TEST_F(HoverPreviewTest, AReplyThatComesAfterThePointerLeftItsTileNeverShowsThere) {
    struct Case {
        const char* sweep;
        // Requested in turn; the first is shown, then the seeks are held and answered in order,
        // one for each request, and the last is what shows.
        std::vector<double> sourceMs;
    };
    // The second case ends on the time shown first, yet it still needs a third seek, because the
    // texture was sent to 2500 in between. In the third, the reply for 2500 may be shown, as 2400
    // lies in the same tile. In the fourth, the picture may stay through 2400 and has to go at
    // 1500.
    for (const Case& c : {
             Case{"back over two tiles while the first is decoded", {3500, 2500, 1500}},
             Case{"back to the tile shown, while the next one is decoded", {1500, 2500, 1500}},
             Case{"back within the tile being decoded", {3500, 2500, 2400}},
             Case{"within the tile shown, then on while that seek is out", {2500, 2400, 1500}},
         }) {
        SCOPED_TRACE(c.sweep);
        native.clearCalls();
        // The scripted side is shared by the cases: this ends the hold the previous case left on
        // seekHover, without which the first picture would never appear.
        native.reply("seekHover", EncodableValue(true));
        auto controller = makeController();
        controller->request(flatInTile(c.sourceMs[0]));
        turnEventLoop();
        ASSERT_TRUE(controller->frame().has_value());
        EXPECT_EQ(controller->frame()->previewTileRect, flatInTile(c.sourceMs[0]).previewTileRect);
        EXPECT_EQ(*native.calls("seekHover").back().arguments.find("toleranceMs")->getIf<double>(), 100.0)
            << "a flat hover's seek takes the request's tolerance";

        native.hold("seekHover");
        // A picture drawn now stands over the tile of the newest request so far, or over none.
        size_t newest = 0;
        // Captures the index by reference, so the same check follows the loop below as it moves
        // on. No frame at all also passes, since a blank tile is better than a wrong picture.
        const auto standsForNewest = [&] {
            return !controller->frame() || hoverFrameStandsFor(*controller->frame(), flatInTile(c.sourceMs[newest]));
        };
        for (newest = 1; newest < c.sourceMs.size(); ++newest) {
            // Past the 16 ms interval, so a request that is not sent now is waiting for the seek
            // still out and not for the clock.
            nowUs += 20'000;
            controller->request(flatInTile(c.sourceMs[newest]));
            turnEventLoop();
            EXPECT_TRUE(standsForNewest())
                << "the shown picture stayed after the pointer left its tile for " << c.sourceMs[newest];
        }
        newest = c.sourceMs.size() - 1;
        // The count is read afresh each round because an answer can release the waiting request,
        // whose seek is then held in turn. The event loop has to run before the next count, or
        // that seek would be missed.
        while (native.heldCount() > 0) {
            ASSERT_TRUE(native.answerHeld(EncodableValue(true)));
            turnEventLoop();
            EXPECT_TRUE(standsForNewest()) << "a reply for a tile the pointer left was shown";
        }
        const double shownMs = c.sourceMs.back();
        ASSERT_TRUE(controller->frame().has_value());
        EXPECT_EQ(controller->frame()->previewTileRect, flatInTile(shownMs).previewTileRect);
        const auto seeks = native.calls("seekHover");
        // One seek for each request: none was dropped and none was sent twice.
        ASSERT_EQ(seeks.size(), c.sourceMs.size());
        EXPECT_EQ(hoverSeekTime(seeks.back()), shownMs);
        // The newest is what shows: asking for it again sends nothing.
        nowUs += 20'000;
        controller->request(flatInTile(shownMs));
        turnEventLoop();
        EXPECT_EQ(native.calls("seekHover").size(), c.sourceMs.size());
    }
}

TEST_F(HoverPreviewTest, FlatTexturesKeepTheShownAspectWithinOneHundredNinetyTwoPixels) {
    struct Case {
        int width, height, turns;
        int32_t textureWidth, textureHeight;
    };
    for (const Case& c : {Case{3840, 2160, 1, 108, 192}, Case{1920, 1080, 0, 192, 108}, Case{100, 50, 0, 100, 50}}) {
        native.clearCalls();
        // A new controller for each case, since one that already has a texture open would reuse it
        // and send no open to measure.
        auto controller = makeController();
        controller->request(flat(100, c.width, c.height, c.turns));
        turnEventLoop();
        const auto opens = native.calls("openFlatHoverVideo");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(*opens[0].arguments.find("width")->getIf<int32_t>(), c.textureWidth) << c.width;
        EXPECT_EQ(*opens[0].arguments.find("height")->getIf<int32_t>(), c.textureHeight) << c.width;
        EXPECT_EQ(flatHoverTextureSize(c.width, c.height, c.turns),
                  (HoverTextureSize{c.textureWidth, c.textureHeight}));
    }
}

// Priming shows the tile's own frame first, then a second seek refines it to the time under the
// pointer. It happens once on entering a tile, so moves inside the tile cost one seek each.
TEST_F(HoverPreviewTest, A360HoverPrimesOncePerTileThenOnlyRefines) {
    auto controller = makeController();
    controller->request(spherical(500, 0));
    turnEventLoop();
    // The open comes once, then calibration and viewport go ahead of each seek: the first round is
    // the priming at 0, the second the refinement to 500.
    EXPECT_EQ(nativeMethods(),
              (std::vector<std::string>{"openHover", "setHoverCalibration", "setHoverViewport", "seekHover",
                                        "setHoverCalibration", "setHoverViewport", "seekHover"}));
    auto seeks = native.calls("seekHover");
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(hoverSeekTime(seeks[0]), 0.0);
    EXPECT_EQ(hoverSeekTime(seeks[1]), 500.0);
    EXPECT_EQ(*seeks[1].arguments.find("toleranceMs")->getIf<double>(), 100.0);
    EXPECT_EQ(controller->frame()->textureId, 9);

    // Within the same tile: no priming.
    native.clearCalls();
    nowUs += 20'000;
    controller->request(spherical(700, 0));
    turnEventLoop();
    EXPECT_EQ(nativeMethods(), (std::vector<std::string>{"setHoverCalibration", "setHoverViewport", "seekHover"}));

    // The next tile primes again; a time at the tile's start is the tile frame alone.
    native.clearCalls();
    nowUs += 20'000;
    controller->request(spherical(1000, 1000));
    turnEventLoop();
    seeks = native.calls("seekHover");
    // Source time and tile start are both 1000, so a refinement would ask for the frame that
    // priming has just fetched, and one seek is enough.
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(hoverSeekTime(seeks[0]), 1000.0);
    EXPECT_EQ(native.calls("openHover").size(), 0u);
}

// The failure is remembered for the flat path alone. A later flat hover goes straight to the
// player, while a 360 hover still opens its native texture.
TEST_F(HoverPreviewTest, AfterTheNativeFlatPathFailsFlatHoversGoToThePlayerAnd360HoversStayNative) {
    native.replyError("openFlatHoverVideo", "no_decoder", "unsupported");
    TimelineHoverRealtimePreviewController::Services services;
    services.backend = &backend;
    services.nowUs = [this] { return nowUs; };
    services.delay = delays.delay();
    services.waitForTile = [] { return QtFuture::makeReadyFuture(); };
    // Declared before the controller because the factory below holds a reference to it.
    int playersMade = 0;
    // The player factory fails here: what counts is that the player is asked for.
    services.makePlayer = [&](const MpvMediaPlayer::ReadyHook&, const PlayerVideoOutputOptions& output) {
        ++playersMade;
        // The player's output has the same bounded size as the native flat texture: 1920x1080
        // scaled to 192x108.
        EXPECT_EQ(output.size, QSize(192, 108));
        return std::unique_ptr<MediaPlayer>();
    };
    TimelineHoverRealtimePreviewController controller(services);
    controller.request(flat(100));
    turnEventLoop();
    EXPECT_EQ(playersMade, 1);
    nowUs += 20'000;
    controller.request(flat(900));
    turnEventLoop();
    EXPECT_EQ(native.calls("openFlatHoverVideo").size(), 1u) << "the native flat path is not tried again";
    // The factory returned nothing the first time, so the second flat hover has to ask for a
    // player again.
    EXPECT_EQ(playersMade, 2);
    nowUs += 20'000;
    controller.request(spherical(500, 0));
    turnEventLoop();
    EXPECT_EQ(native.calls("openHover").size(), 1u);
}

// The native hover is let go even though no request was ever made. The count is taken after the
// panel's scope has closed, so it also shows that the destructor sends no second disposeHover
// after dispose.
TEST_F(HoverPreviewTest, DisposingAPanelThatNeverHoveredLetsTheNativeHoverGo) {
    ProjectState project(nullptr);
    {
        TimelinePanelState panel(project);
        panel.setHoverPreviewFactory([this] { return makeController(); }, {});
        panel.dispose();
    }
    turnEventLoop();
    EXPECT_EQ(native.calls("disposeHover").size(), 1u);
}

// The panel's side: a 10 s flat clip and a 360 clip, a frame the test ends and pauses it fires.
class HoverRequestTest : public ::testing::Test {
protected:
    // Three 10 s clips stand end to end: flat from 0, dual fisheye from 10000 and GoPro Max from
    // 20000, so the timeline ends at 30000. The 360 assets are copied first so that their
    // spherical details can be set before they join the list.
    HoverRequestTest() {
        Project loaded;
        auto insv = std::make_shared<MediaAsset>(
            *mediaAsset("asset-360", 5760, 2880, 0, "/media/VID_20240101_120000_00_001.insv"));
        insv->spherical = SphericalAssetInfo{.kind = SphericalSourceKind::insta360DualFisheye};
        auto max = std::make_shared<MediaAsset>(*mediaAsset("asset-max", 4096, 1344, 0, "/media/GS010001.360"));
        max->spherical = SphericalAssetInfo{.kind = SphericalSourceKind::goproMaxRaw};
        loaded.assets = makeSharedList<MediaAsset::Ptr>(
            {mediaAsset("asset-1", 3840, 2160, 90), MediaAsset::Ptr(insv), MediaAsset::Ptr(max)});
        loaded.timeline = timelineOf({videoClip("flat", 0, 10000), videoClip("insv", 10000, 10000, 0, 0, "asset-360"),
                                      videoClip("max", 20000, 10000, 0, 0, "asset-max")});
        project.loadProject(loaded);
        // There is no view here to lay the timeline out, so the test gives the panel its layout
        // and scroll range itself before any hover.
        panel.takeLayoutPass(TimelineLayout(project.timeline(), {.projectPxPerMs = 0.04, .maxWidthPx = 1600}), 0.0);
        panel.attachHorizontalScroll(100000, 1600);
    }
    // Turns a timeline time into the pointer's x past the header, so 2000 ms at 0.04 px per ms is
    // 80 px into the strip. Work the panel put off until after the frame is then run at once.
    void hoverAt(double ms, double pxPerMs) {
        panel.handleHover(kTimelineHeaderWidthPx + ms * pxPerMs, pxPerMs, false);
        // The list is swapped out before it is run, so a task that queues another adds to the new
        // list and does not disturb the loop. Such a task waits for the next hover.
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }

    // The panel comes last of these members because its initialiser uses the project and the
    // delays, and its callback appends to the task list.
    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    ManualDelays delays;
    TimelinePanelState panel{project,
                             {.delay = delays.delay(), .afterThisFrame = [this](QObject*, std::function<void()> task) {
                                  afterFrame.push_back(std::move(task));
                              }}};
};

// A cold hover waits 100 ms, so that a pointer merely passing over asks for nothing; once a
// request has been handed over the hover is warm and waits 8 ms. Clearing it drops both the warmth
// and any waiting request.
TEST_F(HoverRequestTest, TheFirstRequestWaitsOneHundredMillisecondsAndLaterOnesEight) {
    hoverAt(2000, 0.04);
    ASSERT_TRUE(panel.pendingHoverRequest().has_value());
    EXPECT_EQ(panel.pendingHoverRequest()->quarterTurns, 1);
    EXPECT_EQ(panel.pendingHoverRequest()->width, 2160);
    ASSERT_TRUE(panel.pendingHoverRequest()->previewRect.has_value());
    EXPECT_EQ(delays.count(100), 1);
    hoverAt(2500, 0.04);
    EXPECT_EQ(delays.count(100), 1) << "a running timer carries the newest request";
    delays.fire(100);
    turnEventLoop();
    EXPECT_TRUE(panel.hoverWarm());
    EXPECT_FALSE(panel.pendingHoverRequest().has_value());
    hoverAt(3000, 0.04);
    EXPECT_EQ(delays.count(8), 1);
    panel.clearHover();
    EXPECT_FALSE(panel.hoverWarm());
    EXPECT_FALSE(panel.pendingHoverRequest().has_value());
}

// The tolerance is half the tile step, at most 100 ms: a 150 ms step gives 75, a 120 ms step 60
// and a 40 ms step 20, while steps of 1000 and 4000 stop at 100. GoPro Max gets 0 at the same
// scale where the other 360 clip gets 100.
TEST_F(HoverRequestTest, TheSeekToleranceFollowsTheTileStepAndIsZeroForGoProMax) {
    struct Case {
        double ms;
        double pxPerMs;
        bool spherical;
        double tolerance;
    };
    // A 2:1 tile of the 68 px strip is 136 px wide: a 4000 ms step at 0.04 px per ms (half of it
    // capped at 100), a 120 ms step at 1.2. The flat clip stands on its side: a 38.25 px tile, a
    // 1000 ms step at 0.04, 150 ms at 0.3 and 40 ms at 1.2.
    for (const Case& c : {Case{12000, 0.04, true, 100.0}, Case{12000, 1.2, true, 60.0}, Case{22000, 0.04, true, 0.0},
                          Case{2000, 0.04, false, 100.0}, Case{2000, 0.3, false, 75.0}, Case{2000, 1.2, false, 20.0}}) {
        // Drops the request of the case before, so that the one read below can only belong to this
        // case.
        panel.clearHover();
        panel.attachHorizontalScroll(1e7, 1e6);
        // Keeps the scroll 200 px short of the hovered spot, and never below 0: 12000 ms at 1.2
        // gives 14200, while 2000 ms at 0.04 would give -120 and becomes 0.
        panel.setHorizontalScrollOffset(std::max(0.0, c.ms * c.pxPerMs - 200));
        hoverAt(c.ms, c.pxPerMs);
        ASSERT_TRUE(panel.pendingHoverRequest().has_value()) << c.ms;
        const TimelineHoverFrameRequest& request = *panel.pendingHoverRequest();
        EXPECT_EQ(request.spherical, c.spherical) << c.ms;
        // Each kind of clip fills its own tolerance field and leaves the other at 0.
        EXPECT_EQ(request.sphericalSeekToleranceMs, c.spherical ? c.tolerance : 0.0) << c.ms << " " << c.pxPerMs;
        EXPECT_EQ(request.flatSeekToleranceMs, c.spherical ? 0.0 : c.tolerance) << c.ms << " " << c.pxPerMs;
    }
    // Without a tile (the split tool's requests) a flat hover asks for the exact picture.
    panel.requestHoverFrame(2000);
    // The last case left a request with a 20 ms tolerance waiting, so the 0 read below shows that
    // the new request took its place.
    ASSERT_TRUE(panel.pendingHoverRequest().has_value());
    EXPECT_EQ(panel.pendingHoverRequest()->flatSeekToleranceMs, 0.0);
}

// The second position is beyond the timeline, so the hover time is held to its end at 30000. The
// request for 2000 must go at that moment, or the pause still running would hand it over.
TEST_F(HoverRequestTest, ARequestWaitingWhenThePointerLeavesTheClipsIsNeverHandedOver) {
    hoverAt(2000, 0.04);
    ASSERT_TRUE(panel.pendingHoverRequest().has_value());
    // Past the last clip, before the first wait is over.
    hoverAt(40000, 0.04);
    EXPECT_EQ(panel.hoverMs(), std::optional<double>(30000.0));
    EXPECT_FALSE(panel.pendingHoverRequest().has_value()) << "the first clip's frame would show past the end";
}

// The panel with the controller over the scripted native side: three flat 4 s clips end to end,
// the pointer resting over the middle one with its picture shown, then the clips are edited and
// the view lays the timeline out again.
class HoverReaimTest : public HoverPreviewTest {
protected:
    // A 4 s clip is 400 px wide at this scale, so the three clips fit into the 1600 px width
    // without scrolling.
    static constexpr double kPxPerMs = 0.1;

    // Brings back the three clips for each case. Clearing the hover removes the picture and warmth
    // left by the case before, and the layout comes last so that it describes the clips just
    // loaded.
    void load() {
        Project loaded;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        loaded.timeline = timelineOf({videoClip("a", 0, 4000), videoClip("b", 4000, 4000), videoClip("c", 8000, 4000)});
        project.loadProject(loaded);
        panel.clearHover();
        layOut();
    }
    // The layout is built from the project's timeline as it stands now, so this has to run after
    // each load or edit and before reaimHover.
    void layOut() {
        panel.takeLayoutPass(TimelineLayout(project.timeline(), {.projectPxPerMs = kPxPerMs, .maxWidthPx = 1600}), 0.0);
        panel.attachHorizontalScroll(2000, 1600);
    }
    void hoverAt(double ms) {
        panel.handleHover(kTimelineHeaderWidthPx + ms * kPxPerMs, kPxPerMs, false);
        auto tasks = std::exchange(afterFrame, {});
        for (auto& task : tasks) task();
    }
    // Hands the waiting request over and lets the controller show it.
    void showPending() {
        // The 20 ms carry the controller past its 16 ms interval. Both pauses are fired because
        // the one running depends on whether the hover is already warm.
        nowUs += 20'000;
        delays.fire(100);
        delays.fire(8);
        turnEventLoop();
    }
    // Needs the preview factory to be set first. It returns a reference to the controller's own
    // frame, so a test that compares before and after has to take a copy.
    const std::optional<TimelineHoverRealtimeFrame>& shown() const { return panel.hoverRealtimePreview()->frame(); }

    ProjectState project{nullptr};
    std::vector<std::function<void()>> afterFrame;
    // The delays are those of the base fixture and are shared with the controller, so firing a
    // length reaches whichever of the two is waiting for it. Base members are built first and
    // destroyed last, so they outlive the panel.
    TimelinePanelState panel{project,
                             {.delay = delays.delay(), .afterThisFrame = [this](QObject*, std::function<void()> task) {
                                  afterFrame.push_back(std::move(task));
                              }}};
};

TEST_F(HoverReaimTest, AnEditUnderTheRestingPointerDropsAStalePictureAtOnceAndAimsAtWhatLiesThereNow) {
    panel.setHoverPreviewFactory([this] { return makeController(); }, {});
    struct Case {
        const char* edit;
        std::vector<std::string> deleted;
        // The clip under the pointer afterwards; none: the pointer is past the end.
        std::optional<std::string> under;
        bool pictureStays;
        double hoverMs;
    };
    // The pointer stays at 6000, the middle of clip b. Without b, clip c moves from 8000 to 4000
    // and lies there. Without c, b is untouched. Without both, the timeline ends at 4000. Without
    // a, b slides to 0 and c to 4000, so b still exists but its picture is stale.
    for (const Case& c : {
             Case{"the hovered clip deleted: the next closes up under the pointer", {"b"}, "c", false, 6000},
             Case{"a clip after the hovered one deleted", {"c"}, "b", true, 6000},
             Case{"the hovered clip deleted as the last one", {"c", "b"}, std::nullopt, false, 4000},
             Case{"a clip before the hovered one deleted: it slides away", {"a"}, "c", false, 6000},
         }) {
        SCOPED_TRACE(c.edit);
        load();
        hoverAt(6000);
        showPending();
        ASSERT_TRUE(shown().has_value());
        ASSERT_EQ(shown()->clipId, "b");
        const TimelineHoverRealtimeFrame before = *shown();
        // Calls are not cleared between cases, so the check at the end compares against this count
        // and not against a fixed number.
        const std::size_t seeks = native.calls("seekHover").size();

        for (const std::string& id : c.deleted) project.deleteVideoClip(id);
        layOut();
        // The pointer sends no event of its own when clips move beneath it; this call makes the
        // panel look again at the spot where it rests.
        panel.reaimHover();

        EXPECT_EQ(panel.hoverMs(), std::optional<double>(c.hoverMs));
        if (c.pictureStays) {
            ASSERT_TRUE(shown().has_value());
            EXPECT_TRUE(sameHoverFrame(*shown(), before));
            EXPECT_FALSE(panel.pendingHoverRequest().has_value()) << "nothing new to show";
        } else {
            // Checked before any pause is fired or the event loop runs: the old picture has to go
            // within reaimHover itself, not when the next one arrives.
            EXPECT_FALSE(shown().has_value()) << "the picture of clip b is still drawn";
        }
        if (!c.under) {
            EXPECT_FALSE(panel.pendingHoverRequest().has_value());
            // Firing the pauses with nothing waiting proves that no leftover timer can bring the
            // picture back.
            showPending();
            EXPECT_FALSE(shown().has_value());
            continue;
        }
        if (c.pictureStays) continue;
        ASSERT_TRUE(panel.pendingHoverRequest().has_value());
        EXPECT_EQ(panel.pendingHoverRequest()->clipId, *c.under);
        ASSERT_TRUE(panel.pendingHoverRequest()->previewRect.has_value());
        // The height is taken from the rectangle's own centre, so only the horizontal place is
        // tested: 600 px past the header has to fall inside the new tile.
        EXPECT_TRUE(panel.pendingHoverRequest()->previewRect->contains(
            QPointF(kTimelineHeaderWidthPx + 6000 * kPxPerMs, panel.pendingHoverRequest()->previewRect->center().y())));
        showPending();
        ASSERT_TRUE(shown().has_value());
        EXPECT_EQ(shown()->clipId, *c.under);
        // The count must have grown, so clip c's picture came from a seek of its own and not from
        // the frame last shown for b.
        EXPECT_GT(native.calls("seekHover").size(), seeks);
    }
}

}  // namespace
}  // namespace orvelle
