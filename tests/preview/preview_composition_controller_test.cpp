/*
 * Follows the preview controller from a project state to the messages that reach a scripted
 * compositor, and back through positions and active changes. A sync asks for capabilities once,
 * then opens, updates or closes a session, and the order of the recorded methods is the main
 * evidence. Coalescing and the wait before a dispose run on delays that a test fires by hand, so
 * it can stop between two steps and change the project, dispose the controller or destroy it. Held
 * replies do the same for an open that is still in flight.
 */
#include <gtest/gtest.h>

#include <QPromise>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_error.h"
#include "core/encodable_values.h"
#include "core/json.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/manual_delays.h"
#include "support/process_support.h"
#include "support/scripted_native_channel.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::channels;
using orvelle::testing::awaitFuture;
using orvelle::testing::ManualDelays;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::ScriptedNativeChannel;
using orvelle::testing::waitUntil;

namespace {

// The numbers are stored unchecked, which lets the tests build canvases with a zero or negative
// side.
std::shared_ptr<ProjectCanvas> canvasOf(int64_t aspectWidth, int64_t aspectHeight) {
    auto canvas = std::make_shared<ProjectCanvas>();
    canvas->aspectWidth = aspectWidth;
    canvas->aspectHeight = aspectHeight;
    return canvas;
}

// Two calls with the same clips give projects of equal content and the same id. The tests that
// open a document again rely on this, as nothing in the content can then tell the two apart.
Project projectOf(std::vector<VideoClip::Ptr> clips, ProjectCanvas::Ptr canvas = canvasOf(16, 9)) {
    Project project;
    project.projectId = "project-1";
    project.assets = makeSharedList<MediaAsset::Ptr>({orvelle::testing::mediaAsset("asset-1", 1920, 1080)});
    project.timeline = orvelle::testing::timelineOf(std::move(clips));
    project.canvas = std::move(canvas);
    return project;
}

// Use it just on calls that carry planJson, such as open and updatePlan: the text is dereferenced
// without a check.
Json planOf(const MethodCall& call) {
    return Json::parse(*encodableText(call.arguments.find("planJson")));
}

// A missing or unreadable argument becomes -999, a value no test expects, so the comparison fails
// with a readable number.
int64_t intArgument(const MethodCall& call, const std::string& key) {
    return encodableInt(call.arguments.find(key)).value_or(-999);
}

// The messenger, the crash reports and the delays are declared before the controller that is built
// on them, so they outlive it.
struct ControllerTest : ::testing::Test {
    orvelle::testing::TestMessenger channels;
    ScriptedNativeChannel native{channels.messenger, "orvelle/composition_preview"};
    RecordingCrashReporting reporting;
    ManualDelays delays;
    ProjectState project{nullptr};
    std::unique_ptr<PreviewCompositionController> controller;
    std::vector<bool> activeChanges;
    // Counts on when a test replaces its controller, so sessions opened through the default script
    // within one test never share an id.
    int64_t nextSessionId = 1;

    void SetUp() override {
        native.reply("capabilities", EncodableMap{{"supportsFlat", true}});
        // Session N gets texture 100 + N, so the first session, 1, comes with texture 101 and a
        // test can tell the two ids apart.
        native.script("open", [this](const MethodCall&, MethodResult& result) {
            const int64_t sessionId = nextSessionId++;
            result.success(EncodableMap{{"sessionId", sessionId}, {"textureId", 100 + sessionId}});
        });
        controller = makeController();
        project.loadProject(projectOf({orvelle::testing::videoClip("c1", 0, 4000)}));
    }

    std::unique_ptr<PreviewCompositionController> makeController() {
        // The hand-fired delays replace real waiting: no coalescing or dispose wait ends until a
        // test fires it. Controllers made in one test all add to the same activeChanges list.
        auto made = std::make_unique<PreviewCompositionController>(channels.messenger, reporting, delays.delay());
        made->setOnActiveChanged([this](bool active) { activeChanges.push_back(active); });
        return made;
    }

    // One sync, run to its end (delays of 100 ms fired as they come).
    void syncNow() {
        // Calls runSync directly, so the coalescing timer plays no part. The dispose delay is
        // fired on every turn of the wait because it is created partway through a sync that
        // replaces a session; firing it once beforehand would miss it.
        QFuture<void> done = controller->runSync(project);
        waitUntil([&] {
            delays.fire(PreviewCompositionController::kDisposeDelayMs);
            return done.isFinished();
        });
        // A failed ASSERT leaves just this helper, not the calling test, so the tests still check
        // the state they need afterwards.
        ASSERT_TRUE(done.isFinished());
    }

    // An index with no report throws through at(), while a report without the stage tag gives an
    // empty string.
    std::string reportedStage(std::size_t index = 0) const {
        const auto& tags = reporting.reports.at(index).contextTags;
        const auto found = tags.find("preview_stage");
        return found == tags.end() ? std::string() : found->second;
    }
};

}  // namespace

TEST_F(ControllerTest, RequestsWithinTheCoalescingTimeGiveOneSyncOfTheLatestProject) {
    ProjectState first{nullptr};
    first.loadProject(projectOf({orvelle::testing::videoClip("first", 0, 1000)}));
    controller->requestSync(first);
    controller->requestSync(first);
    controller->requestSync(project);
    // Three requests share one pending delay, and no message leaves before it fires.
    EXPECT_EQ(delays.count(PreviewCompositionController::kSyncCoalesceMs), 1);
    EXPECT_TRUE(native.calls().empty());

    delays.fire(PreviewCompositionController::kSyncCoalesceMs);
    ASSERT_TRUE(waitUntil([&] { return controller->session().has_value(); }));
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"capabilities", "open", "seek"}));
    const Json plan = planOf(native.calls("open").at(0));
    EXPECT_EQ(plan["revision"], 1);
    // The clip c1 belongs to the project of the last request. A plan made from an earlier request
    // would carry the clip named first.
    EXPECT_EQ(plan["sources"][0]["clipId"], "c1");
    EXPECT_EQ(activeChanges, (std::vector<bool>{true}));
    EXPECT_EQ(controller->session()->textureId, 101);
    EXPECT_FALSE(controller->isSyncTimerPending());
}

TEST_F(ControllerTest, OutputHeightFollowsTheCanvasAspect) {
    struct Case {
        int64_t aspectWidth;
        int64_t aspectHeight;
        int64_t outputHeight;
    };
    // The height is 1280 divided by the aspect, brought to an even number: 4:3 gives 960, 235:100
    // gives 544.68 and so 544, and 9:16 gives 2275.56 and so 2276. A zero or negative side falls
    // back to 720, and 1:100000 is capped at 8192.
    const std::vector<Case> cases{
        {4, 3, 960},  {235, 100, 544}, {16, 9, 720}, {9, 16, 2276},
        {16, 0, 720}, {0, 9, 720},     {-4, 3, 720}, {1, 100000, 8192},
    };
    for (const Case& c : cases) {
        native.clearCalls();
        // A new controller has no session yet, so each canvas leads to an open with its own size
        // and not to an update of the session before.
        controller = makeController();
        project.loadProject(
            projectOf({orvelle::testing::videoClip("c1", 0, 4000)}, canvasOf(c.aspectWidth, c.aspectHeight)));
        syncNow();
        ASSERT_EQ(native.calls("open").size(), 1u) << c.aspectWidth << ":" << c.aspectHeight;
        const MethodCall open = native.calls("open")[0];
        EXPECT_EQ(intArgument(open, "outputWidth"), 1280);
        EXPECT_EQ(intArgument(open, "outputHeight"), c.outputHeight) << c.aspectWidth << ":" << c.aspectHeight;
    }
    EXPECT_EQ(PreviewCompositionController::outputHeightForAspect(std::numeric_limits<double>::quiet_NaN()), 720);
    // An extremely wide aspect would round to a height of 0; the lower limit is 2.
    EXPECT_EQ(PreviewCompositionController::outputHeightForAspect(1e9), 2);
}

TEST_F(ControllerTest, OnlyChangedPlansAreSentAndEachSentPlanTakesTheNextRevision) {
    // The quarter millisecond shows that the fraction survives: 1500.25 ms goes out as 1'500'250
    // microseconds, and the controller still reports 1500.25.
    project.setPlayheadMs(1500.25);
    syncNow();
    ASSERT_TRUE(controller->session());
    EXPECT_EQ(intArgument(native.calls("seek").at(0), "timelineUs"), 1'500'250);
    EXPECT_EQ(controller->positionMs(), 1500.25);

    // An overlay-only edit leaves the plan as it was: nothing is sent, no number used.
    project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 0, 4000)},
                                                       {orvelle::testing::overlayClip("o1", 0, 0, 1000)}));
    syncNow();
    EXPECT_TRUE(native.calls("updatePlan").empty());
    EXPECT_EQ(controller->planRevision(), 1);

    project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 500, 4000)}));
    syncNow();
    ASSERT_EQ(native.calls("updatePlan").size(), 1u);
    EXPECT_EQ(planOf(native.calls("updatePlan")[0])["revision"], 2);
    EXPECT_EQ(native.calls("open").size(), 1u);

    // A failed update leaves the session open and resends the same plan next time.
    native.replyError("updatePlan", "bad_plan", "Invalid composition plan");
    project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 900, 4000)}));
    syncNow();
    ASSERT_TRUE(controller->session());
    ASSERT_EQ(reporting.reports.size(), 1u);
    EXPECT_EQ(reportedStage(), "updateComposition");
    // The fallback tag is absent because the open session goes on showing its picture, unlike
    // after a failed open.
    EXPECT_EQ(reporting.reports[0].contextTags.count("preview_fallback"), 0u);
    EXPECT_EQ(reporting.reports[0].operation, FailureOperation::preview);
    native.reply("updatePlan", EncodableValue());
    syncNow();
    EXPECT_EQ(native.calls("updatePlan").size(), 3u);
    // The first edit took revision 2 and the failed update took 3. The resend has the same content
    // but takes 4, so a number once sent is not used again.
    EXPECT_EQ(planOf(native.calls("updatePlan")[2])["revision"], 4);
}

TEST_F(ControllerTest, AspectChangeReopensInTheSameSyncAndATinyChangeOnlyUpdates) {
    syncNow();
    const Timeline::Ptr timeline = project.timeline();
    // 16000:9003 differs from 16:9 by less than 0.001 and still gives a height of 720 (720.24
    // before rounding), so the open session can be kept and updated.
    project.setCanvas(canvasOf(16000, 9003));
    syncNow();
    // A plan update while paused draws the playhead's frame again from the new plan.
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"capabilities", "open", "seek", "updatePlan", "seek"}));

    native.clearCalls();
    project.setCanvas(canvasOf(9, 16));
    QFuture<void> done = controller->runSync(project);
    // The pending dispose delay marks the point between letting go of the old session and closing
    // it natively, which is where the next checks look.
    ASSERT_TRUE(waitUntil([&] { return delays.count(PreviewCompositionController::kDisposeDelayMs) == 1; }));
    // The workspace lets go of the old texture first; the dispose follows after the wait.
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(native.calls().empty());
    delays.fire(PreviewCompositionController::kDisposeDelayMs);
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    // The old session is closed before the new one is opened, all within the one sync that was
    // started above.
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"dispose", "open", "seek"}));
    EXPECT_EQ(intArgument(native.calls("dispose")[0], "sessionId"), 1);
    EXPECT_EQ(intArgument(native.calls("open")[0], "outputHeight"), 2276);
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(controller->session()->sessionId, 2);
    EXPECT_NEAR(*controller->sessionAspect(), 9.0 / 16.0, 1e-12);
}

// A session's texture holds its last picture until the new plan's first frame is decoded, and an
// unchanged plan sends nothing at all: each document opened into the state, another project or
// the same one opened again, gets a session of its own seeked to the opened playhead, rather than
// the open one's plan replaced or its picture left at the time before.
TEST_F(ControllerTest, EachOpenedDocumentGetsASessionOfItsOwn) {
    struct Case {
        const char* what;
        std::string projectId;
        std::string clipId;
    };
    // The second row loads the same id and the same clip again. The plan's content is then
    // unchanged, so the new session can come just from the act of loading.
    for (const Case& c :
         {Case{"another project", "project-2", "d1"}, Case{"the same project again", "project-1", "c1"}}) {
        SCOPED_TRACE(c.what);
        controller = makeController();
        project.loadProject(projectOf({orvelle::testing::videoClip("c1", 0, 4000)}));
        // The playhead is moved away from zero first. Without that, the later check for a seek to
        // 0 could not tell the opened playhead from the old one.
        project.setPlayheadMs(2500.0);
        activeChanges.clear();
        syncNow();
        ASSERT_TRUE(controller->session());
        const int64_t before = controller->session()->sessionId;
        EXPECT_TRUE(controller->showsProject(project));
        native.clearCalls();
        Project opened = projectOf({orvelle::testing::videoClip(c.clipId, 0, 4000)});
        opened.projectId = c.projectId;
        project.loadProject(opened);
        // The answer changes as soon as the project is loaded, before any sync has run, although
        // the old session is still open.
        EXPECT_FALSE(controller->showsProject(project));
        syncNow();
        EXPECT_EQ(native.methods(), (std::vector<std::string>{"dispose", "open", "seek"}));
        EXPECT_EQ(intArgument(native.calls("dispose").at(0), "sessionId"), before);
        EXPECT_EQ(planOf(native.calls("open").at(0))["sources"][0]["clipId"], c.clipId);
        EXPECT_EQ(intArgument(native.calls("seek").at(0), "timelineUs"), 0) << "not at the opened playhead";
        EXPECT_EQ(activeChanges, (std::vector<bool>{true, false, true}));
        ASSERT_TRUE(controller->session());
        EXPECT_NE(controller->session()->sessionId, before);
        EXPECT_TRUE(controller->showsProject(project));

        // Edits of that document only update its session.
        native.clearCalls();
        // Shortening the clip from 4000 to 3000 is an edit within the loaded document, so the
        // session stays and receives a new plan.
        project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip(c.clipId, 0, 3000)}));
        syncNow();
        EXPECT_EQ(native.methods(), (std::vector<std::string>{"updatePlan", "seek"}));
        EXPECT_TRUE(controller->showsProject(project));
    }
}

// The session belongs to the document its plan was made from: one opened while that plan was on
// its way is not shown by it, and the next sync gives it its own.
TEST_F(ControllerTest, ASessionOpenedForTheDocumentBeforeDoesNotShowTheOneOpenedMeanwhile) {
    // Holding the reply keeps the sync waiting inside its open, which leaves room to load another
    // document in the middle.
    native.hold("open");
    QFuture<void> first = controller->runSync(project);
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    project.loadProject(projectOf({orvelle::testing::videoClip("c1", 0, 4000)}));
    native.answerHeld(EncodableMap{{"sessionId", 7}, {"textureId", 70}});
    ASSERT_TRUE(waitUntil([&] { return first.isFinished(); }));
    // The late session is accepted and not thrown away, but it counts as belonging to the document
    // its plan was made from, even though the new one has equal content.
    ASSERT_TRUE(controller->session());
    EXPECT_FALSE(controller->showsProject(project));

    native.clearCalls();
    native.reply("open", EncodableMap{{"sessionId", 8}, {"textureId", 80}});
    syncNow();
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"dispose", "open", "seek"}));
    EXPECT_EQ(intArgument(native.calls("dispose").at(0), "sessionId"), 7);
    ASSERT_TRUE(controller->session());
    EXPECT_EQ(controller->session()->sessionId, 8);
    EXPECT_TRUE(controller->showsProject(project));
}

TEST_F(ControllerTest, AnEmptyTimelineClosesTheSession) {
    syncNow();
    native.clearCalls();
    project.applyTimeline(Timeline::empty());
    QFuture<void> done = controller->runSync(project);
    ASSERT_TRUE(waitUntil([&] { return delays.count(PreviewCompositionController::kDisposeDelayMs) == 1; }));
    // The controller drops its session and reports itself inactive first; the native dispose waits
    // for the delay.
    EXPECT_FALSE(controller->session());
    EXPECT_EQ(activeChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(native.calls().empty());
    delays.fire(PreviewCompositionController::kDisposeDelayMs);
    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"dispose"}));
    EXPECT_EQ(controller->stage(), "disposeComposition");
}

TEST_F(ControllerTest, AFailedOpenIsNotRetriedUntilThePlanChanges) {
    native.replyError("open", "bad_plan", "Invalid composition plan");
    syncNow();
    EXPECT_FALSE(controller->session());
    ASSERT_EQ(reporting.reports.size(), 1u);
    const FailureTags& tags = reporting.reports[0].contextTags;
    EXPECT_EQ(tags.at("preview_stage"), "openComposition");
    // With no session to show, the report names the fallback that was chosen, along with the clip
    // count as text.
    EXPECT_EQ(tags.at("preview_fallback"), "legacy_selected");
    EXPECT_EQ(tags.at("video_clip_count"), "1");
    EXPECT_TRUE(activeChanges.empty());

    // The project is unchanged, so the plan that failed is not tried again and the count of opens
    // stays at one. The added clip below changes the plan and allows a second attempt.
    syncNow();
    EXPECT_EQ(native.calls("open").size(), 1u);

    project.applyTimeline(orvelle::testing::timelineOf(
        {orvelle::testing::videoClip("c1", 0, 4000), orvelle::testing::videoClip("c2", 4000, 1000)}));
    syncNow();
    EXPECT_EQ(native.calls("open").size(), 2u);
    EXPECT_TRUE(controller->compositorAvailable());
}

TEST_F(ControllerTest, ACompositorThatIsUnavailableMakesTheControllerInactiveForGood) {
    // This error code is treated differently from bad_plan: it rules out the compositor itself, so
    // even a changed plan sends nothing afterwards.
    native.replyError("open", "compositor_unavailable", "No GPU");
    syncNow();
    EXPECT_FALSE(controller->compositorAvailable());
    native.clearCalls();
    project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 300, 4000)}));
    syncNow();
    EXPECT_TRUE(native.calls().empty());
}

TEST_F(ControllerTest, AFailedSeekClosesTheNewSession) {
    native.replyError("seek", "seek_failed", "Seek failed");
    syncNow();
    EXPECT_FALSE(controller->session());
    // The close goes out with the failure, but reaches the native side as a message of its own,
    // which a loaded machine may deliver after the sync has ended.
    ASSERT_TRUE(waitUntil([&] { return !native.calls("dispose").empty(); }));
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"capabilities", "open", "seek", "dispose"}));
    EXPECT_EQ(intArgument(native.calls("dispose")[0], "sessionId"), 1);
    EXPECT_EQ(reportedStage(), "seekComposition");
    // Active is reported after the first seek has succeeded. A session that fails there is closed
    // without the listener having heard of it.
    EXPECT_TRUE(activeChanges.empty());
}

TEST_F(ControllerTest, ASessionThatArrivesAfterDisposalIsClosedAndNeverShown) {
    native.hold("open");
    controller->runSync(project);
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    // The open is already with the native side and cannot be taken back, so the session must be
    // closed when its reply comes.
    controller->dispose();
    native.answerHeld(EncodableMap{{"sessionId", 7}, {"textureId", 70}});
    ASSERT_TRUE(waitUntil([&] { return !native.calls("dispose").empty(); }));
    EXPECT_EQ(intArgument(native.calls("dispose")[0], "sessionId"), 7);
    EXPECT_FALSE(controller->session());
    EXPECT_TRUE(activeChanges.empty());
    // Disposal is a normal end: the late session gets no seek, and no failure is reported for it.
    EXPECT_TRUE(native.calls("seek").empty());
    EXPECT_TRUE(reporting.reports.empty());
}

TEST_F(ControllerTest, DestructionWhileWaitingLeavesNoSessionOpen) {
    // Destroyed while an open is in flight: the session is closed when it arrives.
    native.hold("open");
    controller->runSync(project);
    ASSERT_TRUE(waitUntil([&] { return native.heldCount() == 1; }));
    // Destroys the controller while its open is unanswered. The reply still has to be handled, or
    // session 7 would stay open with no owner.
    controller.reset();
    native.answerHeld(EncodableMap{{"sessionId", 7}, {"textureId", 70}});
    ASSERT_TRUE(waitUntil([&] { return native.calls("dispose").size() == 1; }));
    EXPECT_EQ(intArgument(native.calls("dispose")[0], "sessionId"), 7);

    // Destroyed during the wait before an old session is closed, with a sync timer pending.
    native.reply("open", EncodableMap{{"sessionId", 8}, {"textureId", 80}});
    controller = makeController();
    syncNow();
    // The empty timeline starts closing session 8, which then waits for the dispose delay. The
    // request two lines down adds a pending sync timer, so the destructor meets both at once.
    project.applyTimeline(Timeline::empty());
    controller->runSync(project);
    controller->requestSync(project);
    ASSERT_EQ(delays.count(PreviewCompositionController::kDisposeDelayMs), 1);
    controller.reset();
    // The dispose arrives although its delay was never fired: destruction sends it without
    // waiting.
    ASSERT_TRUE(waitUntil([&] { return native.calls("dispose").size() == 2; }));
    EXPECT_EQ(intArgument(native.calls("dispose")[1], "sessionId"), 8);
    // Both old delays fire after the controller is gone. They must do nothing, so the count stays
    // at two and session 8 is not closed twice.
    delays.fire(PreviewCompositionController::kDisposeDelayMs);
    delays.fire(PreviewCompositionController::kSyncCoalesceMs);
    orvelle::testing::drainEvents();
    EXPECT_EQ(native.calls("dispose").size(), 2u);
    EXPECT_TRUE(reporting.reports.empty());
}

TEST_F(ControllerTest, TransportPositionsAndViewportOverrides) {
    std::vector<std::pair<double, bool>> positions;
    controller->setOnPosition([&](double positionMs, bool playing) { positions.emplace_back(positionMs, playing); });
    awaitFuture(controller->play());
    EXPECT_TRUE(native.calls().empty());  // nothing without a session
    syncNow();
    native.clearCalls();

    // Session 9 is not the open one, so its position is ignored. The event for session 1 is taken,
    // and 2500 microseconds reach the listener as 2.5 ms.
    native.invoke("position", EncodableMap{{"sessionId", 9}, {"timelineUs", 5000}, {"playing", true}});
    native.invoke("position", EncodableMap{{"sessionId", 1}, {"timelineUs", 2500}, {"playing", true}});
    ASSERT_TRUE(waitUntil([&] { return !positions.empty(); }));
    EXPECT_EQ(positions, (std::vector<std::pair<double, bool>>{{2.5, true}}));
    EXPECT_TRUE(controller->playing());

    // Seek accepts any double: NaN goes to 0, infinity is held at the largest 64-bit value, and
    // 12.3456 ms is rounded to 12346 microseconds. The controller keeps the unrounded position.
    awaitFuture(controller->seek(std::numeric_limits<double>::quiet_NaN()));
    awaitFuture(controller->seek(std::numeric_limits<double>::infinity()));
    awaitFuture(controller->seek(12.3456));
    const auto seeks = native.calls("seek");
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(intArgument(seeks[0], "timelineUs"), 0);
    EXPECT_EQ(intArgument(seeks[1], "timelineUs"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(intArgument(seeks[2], "timelineUs"), 12346);
    EXPECT_EQ(controller->positionMs(), 12.3456);

    // A drag sends its view at once; its end waits for the plan that stores the view.
    SphericalViewport dragged;
    dragged.yawDeg = 40.0;
    awaitFuture(controller->setViewportOverride("c1", dragged));
    ASSERT_EQ(native.calls("setViewportOverride").size(), 1u);
    EXPECT_TRUE(native.calls("setViewportOverride")[0].arguments.find("viewport"));
    // Ending the drag sends nothing yet. Clearing the override before the new plan arrives would
    // show the old stored view for a moment.
    awaitFuture(controller->setViewportOverride("c1", std::nullopt));
    EXPECT_EQ(native.calls("setViewportOverride").size(), 1u);
    project.applyTimeline(orvelle::testing::timelineOf({orvelle::testing::videoClip("c1", 100, 4000)}));
    syncNow();
    EXPECT_EQ(native.methods().back(), "setViewportOverride");
    // The empty map clears the override, and it goes out as the last message of the sync, after
    // the changed plan.
    EXPECT_EQ(native.calls("setViewportOverride").back().arguments, EncodableValue(EncodableMap{}));
}

TEST_F(ControllerTest, APlayWhileTheSessionOpensIsSentOnceItIsOpen) {
    // Play pressed while the sync that opens the session is still waiting: sent after the seek.
    controller->requestSync(project);
    // True while just the coalescing timer is pending, so a play pressed this early is remembered
    // instead of dropped.
    EXPECT_TRUE(controller->sessionOnItsWay());
    awaitFuture(controller->play());
    EXPECT_TRUE(native.calls().empty());
    delays.fire(PreviewCompositionController::kSyncCoalesceMs);
    ASSERT_TRUE(waitUntil([&] { return native.calls("play").size() == 1; }));
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"capabilities", "open", "seek", "play"}));
    EXPECT_FALSE(controller->playWhenOpen());

    // A pause after it takes it back; a play with no session coming is not kept for a later one.
    native.clearCalls();
    controller = makeController();
    controller->requestSync(project);
    awaitFuture(controller->play());
    // Pause also finishes without a message here, as there is no session; it just withdraws the
    // remembered play.
    awaitFuture(controller->pause());
    delays.fire(PreviewCompositionController::kSyncCoalesceMs);
    ASSERT_TRUE(waitUntil([&] { return controller->session().has_value(); }));
    // Runs the remaining events before checking that no play was sent, as one still on its way
    // would otherwise be missed.
    orvelle::testing::drainEvents();
    EXPECT_TRUE(native.calls("play").empty());

    native.clearCalls();
    controller = makeController();
    project.loadProject(projectOf({}));
    controller->requestSync(project);
    awaitFuture(controller->play());
    delays.fire(PreviewCompositionController::kSyncCoalesceMs);
    // The second condition is needed because isSyncing can be false before the sync has begun.
    ASSERT_TRUE(waitUntil([&] { return !controller->isSyncing() && controller->capabilitiesChecked(); }));
    EXPECT_FALSE(controller->playWhenOpen());
    // A later project does open a session, and it must not start playing because of a play pressed
    // when the timeline was empty.
    project.loadProject(projectOf({orvelle::testing::videoClip("c1", 0, 4000)}));
    syncNow();
    ASSERT_TRUE(controller->session());
    orvelle::testing::drainEvents();
    EXPECT_TRUE(native.calls("play").empty());

    // Play pressed once the project is opened again, while the open session still draws the
    // document before: not sent to that session, which is about to go, but to the new one.
    controller = makeController();
    controller->requestSync(project);
    delays.fire(PreviewCompositionController::kSyncCoalesceMs);
    ASSERT_TRUE(waitUntil([&] { return controller->session().has_value(); }));
    native.clearCalls();
    project.loadProject(projectOf({orvelle::testing::videoClip("c1", 0, 4000)}));
    awaitFuture(controller->play());
    EXPECT_TRUE(controller->playWhenOpen());
    controller->requestSync(project);
    delays.fire(PreviewCompositionController::kSyncCoalesceMs);
    // The dispose wait begins partway through the sync, so its delay is fired again on each turn
    // until the play arrives.
    ASSERT_TRUE(waitUntil([&] {
        delays.fire(PreviewCompositionController::kDisposeDelayMs);
        return native.calls("play").size() == 1;
    }));
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"dispose", "open", "seek", "play"}));
}
