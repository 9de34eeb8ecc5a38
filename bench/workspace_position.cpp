// One position event of the workspace player on a 1,000-clip timeline while playing: the item
// lookup, the end-of-clip check, the throttled publish of the playback view and the studio's
// source position. The player reports every frame, so this runs 30 to 60 times a second.
// Goal: under 50 µs an event.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_user_session.h"
#include "clip_row_project.h"
#include "channels/method_channel.h"
#include "channels/ui_thread_poster.h"
#include "diagnostics/model/crash_reporting.h"
#include "main/model/http_client_factory.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "workspace/model/video_workspace_state.h"
#include "qt_core_bench_main.h"

using namespace orvelle;

namespace {

// The clip count feeds both the built project and the playlist check after opening, so the two
// cannot drift apart.
constexpr int kPositionClips = 1000;
constexpr double kPositionGoalUs = 50.0;

// A player that does nothing: the bench measures the workspace's side of an event.
class SilentPlayer final : public MediaPlayer {
public:
    // Property writes report success and reads give no value. The play state and the positions do
    // not come from this player: the bench hands them to the workspace itself.
    bool setPlayerProperty(const QString&, const QString&) override { return true; }
    std::optional<QString> playerProperty(const QString&) override { return std::nullopt; }
    void open(const QStringList&, bool) override {}
    void stop() override {}
    std::optional<int64_t> textureId() const override { return std::nullopt; }
    QSize outputSize() const override { return QSize(960, 540); }
    void setOutputSize(std::optional<QSize>) override {}
};

// Ends the process with status 1 on a failed condition, so a run in the wrong state prints no
// figure. It also guards the state after the timed loop.
void positionCheck(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "workspace_position bench set-up failed: %s\n", what);
        std::exit(1);
    }
}

// Every clip gets the same media path, so one file on disk serves the whole timeline.
Project positionBenchProject(const QString& mediaPath) {
    const std::string path = mediaPath.toStdString();
    return bench::clipRowProject(kPositionClips, 40, [&](int) { return path; });
}

// Opens the playlist at a playhead in the middle of the timeline, marks it as playing, then times
// only handlePlayerPosition calls. The checks before and after the loop prove that the events
// stayed within one clip.
void positionEvent(benchmark::State& state) {
    QTemporaryDir folder;
    useBenchUserFolders(folder);
    const QString media = folder.filePath(QStringLiteral("ride.mp4"));
    QFile file(media);
    positionCheck(file.open(QIODevice::WriteOnly), "no media file");
    file.close();

    HttpClientFactory clients{QString()};
    const auto analytics = holdingBenchAnalytics(clients);
    StudioState studio(*analytics);
    ProjectState project(nullptr);
    project.loadProject(positionBenchProject(media));
    // 500 * 3000 + 500 = 1,500,500 ms, half a second into shot-500, which covers 1,500,000 up to
    // 1,503,000 ms.
    project.setPlayheadMs(500 * 3000.0 + 500.0);

    CrashReporting reporting;
    // A channel without a native side, as on a machine without the native previews: the
    // workspace still asks for a native refresh on every event.
    QObject uiContext;
    // The messenger keeps a reference to the poster, so the poster is declared first and destroyed
    // last.
    channels::UiThreadPoster poster(&uiContext);
    channels::ChannelMessenger messenger(poster);
    int64_t clockMs = 0;
    VideoWorkspaceServices services;
    services.crashReporting = &reporting;
    services.messenger = &messenger;
    services.makePlayer = [](const MpvMediaPlayer::ReadyHook&, const PlayerVideoOutputOptions&) {
        return std::unique_ptr<MediaPlayer>(std::make_unique<SilentPlayer>());
    };
    services.resolveDecodeDecision = [] { return PreviewDecodeDecision{false, PreviewDecodeMode::off, false}; };
    // Delays finish at once and after-frame callbacks are dropped, so neither adds waiting or
    // later work to the run.
    services.delay = [](int) { return QtFuture::makeReadyFuture(); };
    services.afterThisFrame = [](QObject*, std::function<void()>) {};
    // The clock is captured by reference and moves only when the loop advances it, which makes
    // time-based throttling independent of how fast the bench runs.
    services.nowMs = [&clockMs] { return clockMs; };
    services.debugLog = [](const QString&) {};
    VideoWorkspaceState workspace(std::move(services));
    workspace.setDependencies({&studio, nullptr, &project, nullptr, nullptr, nullptr, nullptr});
    QFuture<void> opened = workspace.openTimelinePlaylistAtPlayhead();
    // Opening may need the event loop to finish, so events are pumped until the future is done,
    // then once more for work still queued.
    while (!opened.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    positionCheck(workspace.timelinePlaylist().items.size() == kPositionClips, "the playlist lost clips");
    positionCheck(workspace.loadedClipId() == std::optional<std::string>("shot-500"), "the wrong clip is loaded");
    workspace.handlePlayerPlaying(true);
    positionCheck(workspace.isPlaying(), "not playing");

    double position = 1500.0;
    for (auto _ : state) {
        clockMs += 16;
        // Positions climb in 16 ms steps from 1500 to exactly 3500 (125 steps), then jump back to
        // 1500, so the loop can run for any number of iterations without leaving the clip.
        position = position >= 3500.0 ? 1500.0 : position + 16.0;
        workspace.handlePlayerPosition(position);
    }
    positionCheck(workspace.loadedClipId() == std::optional<std::string>("shot-500"), "an event left the clip");
    // The upper bound is exclusive because 1,503,000 ms is already the start of the next clip.
    positionCheck(project.playheadMs() >= 500 * 3000.0 && project.playheadMs() < 501 * 3000.0,
                  "the playhead left the clip");
    state.counters["goal_us"] = kPositionGoalUs;
    state.counters["clips"] = kPositionClips;
    workspace.dispose();
}
BENCHMARK(positionEvent)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
