// A preview sync of a 1,000-clip timeline whose plan has not changed: what the preview controller
// does on every rebuild of the workspace's preview area (build the plan, write its signature,
// compare it with the last plan sent). Goal: under 12 ms a sync.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clip_row_project.h"
#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"
#include "diagnostics/model/crash_reporting.h"
#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "qt_core_bench_main.h"

using namespace orvelle;

namespace {

// Measures a repeated preview sync after a first one has opened a session. A stub compositor on
// the native side of the channel answers the controller's calls, and Qt events are run by hand
// until the first sync is done. The plan revision is noted then and compared after the loop, which
// shows whether the repeated syncs sent the plan again.
constexpr int kSyncClips = 1000;
constexpr int kSyncAssets = 40;
constexpr double kSyncGoalMs = 12.0;

// Every third cut of the long clip row is a half-second dissolve.
Project syncBenchProject() {
    Project project = bench::clipRowProject(kSyncClips, kSyncAssets,
                                            [](int i) { return "/footage/ride-" + std::to_string(i) + ".mp4"; });
    std::vector<TimelineTransition::Ptr> transitions;
    // Transitions start at clips 0, 3, 6 and so on up to 996, which makes 333. The bound i + 1
    // leaves out the last clip, as it has no successor. The clip ids written here must match those
    // in the row.
    for (int i = 0; i + 1 < kSyncClips; i += 3) {
        auto cut = std::make_shared<TimelineTransition>();
        cut->transitionId = "cut-" + std::to_string(i);
        cut->kind = TimelineTransitionKind::crossDissolve;
        cut->outgoingClipId = "shot-" + std::to_string(i);
        cut->incomingClipId = "shot-" + std::to_string(i + 1);
        cut->durationMs = 500;
        transitions.push_back(cut);
    }
    project.timeline = project.timeline->copyWith({.transitions = makeSharedList(std::move(transitions))});
    return project;
}

// Ends the whole process with status 1, so a broken set-up gives no figures.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "preview_sync bench set-up failed: %s\n", what);
        std::exit(1);
    }
}

void unchangedSync(benchmark::State& state) {
    QObject uiContext;
    channels::UiThreadPoster poster(&uiContext);
    channels::ChannelMessenger messenger(poster);
    // The compositor's side, answering only what the first sync needs.
    channels::MethodChannel compositor(messenger, channels::ChannelSide::native, "orvelle/composition_preview");
    // The handler is in place before the first sync, which needs the flat capability and a session
    // id. Other methods get an empty success, so no call waits for a reply.
    compositor.setMethodCallHandler(
        [](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            if (call.method == "capabilities") {
                result->success(channels::EncodableMap{{"supportsFlat", true}});
            } else if (call.method == "open") {
                result->success(channels::EncodableMap{{"sessionId", 1}, {"textureId", 1}});
            } else {
                result->success();
            }
        });
    CrashReporting reporting;
    ProjectState project(nullptr);
    project.loadProject(syncBenchProject());
    PreviewCompositionController controller(messenger, reporting);

    QFuture<void> first = controller.runSync(project);
    // No event loop is running here, so events are processed in rounds of up to 10 ms until the
    // future finishes. A sync that never finished would keep this loop going forever.
    while (!first.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    check(controller.session().has_value(), "the first sync opened no session");
    check(project.resolver().videoSegments().size() >= kSyncClips, "the timeline lost clips");
    const int64_t revision = controller.planRevision();

    for (auto _ : state) {
        // No events are processed between syncs. The isSyncing check below confirms that none is
        // left pending, in which case the loop would have timed only its start.
        QFuture<void> synced = controller.runSync(project);
        benchmark::DoNotOptimize(synced);
    }
    check(controller.planRevision() == revision, "an unchanged plan was sent again");
    check(!controller.isSyncing(), "a sync is still running");
    state.counters["goal_ms"] = kSyncGoalMs;
    state.counters["clips"] = kSyncClips;
}
BENCHMARK(unchangedSync)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
