// The studio as a user meets it, on the large edit (1,000 video clips, 2,000 overlay clips, 200
// audio clips) saved in the library: the program started as `main` starts it, until the first
// frame of the studio with the project open, and each gesture through the same widgets the
// end-to-end test drives, until the frame that follows it is painted. Every step runs twice: the
// whole process on two cores, then on one, with the load printed before each pass. Goals: start
// 1 s and each gesture 16 ms on two cores (50 ms when the machine's load is 8 or more); 1.5 s and
// 50 ms on one core. Beside each gesture's figure, `after_max_ms` is the longest the event loop
// stood still in the quarter second after its frame: work the gesture queued for later (saves,
// commits, plan rebuilds) that the next frames wait on; `rebuilds` is the most times one gesture
// had the timeline body rebuilt before its frame. `ui_cpu_ms` and `cpu_ms` are the processor
// time the UI thread and the whole process spent from the gesture's first event to its frame: on a
// shared machine the wall time moves with what else runs, these with the studio's own work;
// `ui_queued_ms` is how long the UI thread stood ready in that time waiting for a core. What the
// wall time holds beyond the two UI figures, the UI thread slept: waiting on another thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <dirent.h>
#include <sched.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without valgrind's headers the counts are not asked for.
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#define CALLGRIND_ZERO_STATS
#endif
#include <sys/resource.h>
#include <unistd.h>

#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "canvas/paint/font_registry.h"
#include "compositor/composition_preview.h"
#include "diagnostics/model/crash_reporting.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "export/view/export_right_panel.h"
#include "large_edit_timeline.h"
#include "machine_load.h"
#include "main/main_window.h"
#include "main/model/shared_model_rows.h"
#include "main/view/orvelle_desktop_app.h"
#include "map/model/map_cache_registry.h"
#include "native_preview/program_native_preview.h"
#include "project/model/project_library_state.h"
#include "shell/view/icon_rail.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "theme/view/panel_header.h"
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/cut_point_affordance.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/view/overlay_card_layer.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_overlay_card.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

using namespace orvelle;

namespace {

constexpr int kStudioAssets = 50;
constexpr int kAfterWindowMs = 250;

// The pass that runs now: how many cores the process has and the goals that go with them.
struct StudioPass {
    int cores = 2;
    double load = 0.0;
    double startGoalMs = 1000.0;
    double interactionGoalMs = 16.0;
};
StudioPass currentPass;

// Every thread of the process on the first `cores` of the cores it was started with; threads
// made later inherit the mask of the thread that makes them.
void keepProcessOnCores(const cpu_set_t& startedWith, int cores) {
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &startedWith)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            const int tid = std::atoi(entry->d_name);
            if (tid > 0) sched_setaffinity(tid, sizeof(chosen), &chosen);
        }
        closedir(tasks);
    }
}

void requireStudio(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "studio_session: set-up failed: %s\n", what);
        std::exit(1);
    }
}

// Runs the event loop until `done` holds or `timeoutMs` passes, asleep between events as the
// program's own loop is: a loop that polled without sleeping took half of a single core from the
// workers it waited for (the project's reading). A 1 ms timer wakes it to look again at what
// other threads change.
bool studioWaitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The events already queued, the paint of the dirty regions among them: the next frame.
void paintNextFrame() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The large edit as the library listed it when it was saved.
SavedProjectInfo savedLargeEdit;

// The user folders of the run, with the large edit saved as the newest project of the library;
// every recording is one small generated clip.
struct StudioBenchFolders {
    QTemporaryDir root;

    StudioBenchFolders() {
        for (const char* sub : {"roaming", "local", "home"}) QDir(root.path()).mkpath(QString::fromLatin1(sub));
        qputenv("APPDATA", (root.path() + QStringLiteral("/roaming")).toLocal8Bit());
        qputenv("LOCALAPPDATA", (root.path() + QStringLiteral("/local")).toLocal8Bit());
        qputenv("HOME", (root.path() + QStringLiteral("/home")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/roaming")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", (root.path() + QStringLiteral("/local")).toLocal8Bit());
        qputenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9");
        const QString clip = root.path() + QStringLiteral("/ride.mp4");
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30:duration=5 -f lavfi "
            "-i sine=frequency=440:duration=5 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
            "-c:a aac -shortest '" +
            clip.toStdString() + "'";
        requireStudio(std::system(command.c_str()) == 0, "ffmpeg could not make the clip");

        std::vector<MediaAsset::Ptr> assets;
        for (int i = 0; i < kStudioAssets; ++i) {
            auto asset = std::make_shared<MediaAsset>();
            asset->assetId = "asset-" + std::to_string(i);
            asset->filePath = clip.toStdString();
            asset->sourceWidth = 640;
            asset->sourceHeight = 360;
            asset->durationMs = 5000.0;
            asset->frameRate = 30.0;
            assets.push_back(asset);
        }
        auto project = std::make_shared<Project>();
        project->projectId = "large-edit";
        project->name = "Large edit";
        project->assets = makeSharedList(std::move(assets));
        project->timeline = largeEditTimeline();
        CrashReporting crash;
        MapCacheRegistry maps;
        ProjectLibraryState library(crash, maps);
        QFuture<std::optional<SavedProjectInfo>> saved = library.saveProject(project);
        requireStudio(studioWaitUntil([&] { return saved.isFinished(); }) && saved.result().has_value(),
                      "the large edit was not saved");
        savedLargeEdit = *saved.result();
        library.dispose();
    }
};

// The program's window as `main` builds it, with the real services.
struct StudioBenchWindow {
    std::unique_ptr<runner::MainWindow> window;
    OrvelleDesktopApp* app = nullptr;

    StudioBenchWindow() {
        runner::MainWindowServices services;
        services.writeStage = [](runner::SessionStage) {};
        services.startApplication = orvelleStartApplication;
        services.makeNativePreviewBridge = runner::makeNativePreviewBridge;
        services.makeCompositionPreview = runner::makeCompositionPreview;
        window = std::make_unique<runner::MainWindow>(
            std::move(services), QStringList(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data"));
        requireStudio(window->createWindow(QPoint(0, 0), QSize(1440, 920)), "the program did not start");
    }

    ~StudioBenchWindow() { window->destroyWindow(); }

    // The studio is up with the large edit open.
    bool projectOpen() {
        app = window->findChild<OrvelleDesktopApp*>();
        ProjectState* project = app && app->workspace() ? app->models().find<ProjectState>() : nullptr;
        return project && project->timeline()->videoClips->size() == static_cast<std::size_t>(kLargeEditVideoClips);
    }

    ProjectState& project() { return *app->models().find<ProjectState>(); }
    TimelinePanel& timeline() { return *qobject_cast<TimelinePanel*>(app->shell()->timeline()); }
    PreviewArea& preview() { return *app->workspace()->preview(); }
};

// The studio the interaction benchmarks share, closed before the application ends.
std::unique_ptr<StudioBenchWindow> sharedStudio;

// The processor time, user and system, of the calling thread (RUSAGE_THREAD) or of the whole
// process (RUSAGE_SELF) so far.
double cpuClockMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// How long the calling thread has waited, ready to run, for a core (the scheduler's own count,
// the second field of /proc/thread-self/schedstat); 0 when the kernel keeps none.
double queuedForCoreMs() {
    FILE* stats = std::fopen("/proc/thread-self/schedstat", "r");
    if (!stats) return 0.0;
    unsigned long long runningNs = 0;
    unsigned long long waitingNs = 0;
    const int read = std::fscanf(stats, "%llu %llu", &runningNs, &waitingNs);
    std::fclose(stats);
    return read == 2 ? static_cast<double>(waitingNs) / 1e6 : 0.0;
}

void reportAgainstGoal(benchmark::State& state, double totalMs, double goalMs) {
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["cores"] = currentPass.cores;
    state.counters["load"] = currentPass.load;
    state.counters["mean_ms"] = meanMs;
    state.counters["goal_ms"] = goalMs;
    state.counters["within_goal"] = meanMs <= goalMs ? 1.0 : 0.0;
}

// Runs the event loop for `windowMs` and returns the longest gap between the turns of a 2 ms
// timer beyond its interval: how long the loop stood still for work already queued.
double longestStillWithin(int windowMs) {
    QEventLoop loop;
    QElapsedTimer sinceTick;
    double longestMs = 0.0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(2);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestMs = std::max(longestMs, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - 2.0);
        sinceTick.restart();
    });
    QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticks.start();
    loop.exec();
    return std::max(0.0, longestMs);
}

// With ORVELLE_BENCH_PERF_CONTROL naming the control fifo of a `perf record -D -1
// --control=fifo:...` run, the recording covers the gestures and the quarter second after each,
// not the start of the studio; with ORVELLE_BENCH_PERF_FRAME_ONLY set as well, only each gesture
// to its frame.
// Under `valgrind --tool=callgrind --collect-atstart=no`, the same spans are collected and each
// gesture's is dumped on its own (`callgrind.out.<pid>.<n>`): instruction counts per gesture that
// the machine's load does not move.
void tellProfiler(const char* command) {
    static FILE* control = [] {
        const QByteArray path = qgetenv("ORVELLE_BENCH_PERF_CONTROL");
        return path.isEmpty() ? nullptr : std::fopen(path.constData(), "w");
    }();
    if (control) {
        std::fprintf(control, "%s\n", command);
        std::fflush(control);
    }
    static bool collecting = false;
    if (RUNNING_ON_VALGRIND && (std::strcmp(command, "enable") == 0) != collecting) {
        collecting = !collecting;
        CALLGRIND_TOGGLE_COLLECT;
        if (!collecting) CALLGRIND_DUMP_STATS_AT("gesture");
    }
}

// A gesture whose timed part starts later than its first event restarts this clock then.
QElapsedTimer* gestureClock = nullptr;

// The gesture's untimed set-up is over: its timed part starts now, for the clock and the profiler.
void restartGesture() {
    if (!gestureClock) return;
    gestureClock->restart();
    if (RUNNING_ON_VALGRIND) CALLGRIND_ZERO_STATS;
}

// Start to the first frame of the studio with the large edit open.
void studioStartToFirstFrame(benchmark::State& state) {
    double totalMs = 0;
    double playableMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto studio = std::make_unique<StudioBenchWindow>();
        requireStudio(studioWaitUntil([&] { return studio->projectOpen(); }), "the large edit never opened");
        paintNextFrame();
        const double elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsedMs / 1000.0);
        totalMs += elapsedMs;
        // Not the goal's, but what a user waits next: the 1,000-item playlist loaded and Play enabled.
        requireStudio(studioWaitUntil([&] { return studio->preview().controlsBar()->playButton()->isEnabled(); }),
                      "the large edit never became playable");
        playableMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
        studio.reset();
        paintNextFrame();
    }
    reportAgainstGoal(state, totalMs, currentPass.startGoalMs);
    state.counters["playable_ms"] = playableMs / static_cast<double>(state.iterations());
}
BENCHMARK(studioStartToFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One step's interaction, timed from its events to the frame painted after them.
template <typename Interaction, typename Untimed = void (*)(StudioBenchWindow&)>
void timeStudioInteraction(
    benchmark::State& state, Interaction interaction, Untimed afterwards = [](StudioBenchWindow&) {}) {
    if (!sharedStudio) {
        sharedStudio = std::make_unique<StudioBenchWindow>();
        requireStudio(studioWaitUntil([] { return sharedStudio->projectOpen(); }), "the large edit never opened");
        requireStudio(studioWaitUntil([] { return sharedStudio->preview().controlsBar()->playButton()->isEnabled(); }),
                      "the large edit never became playable");
        studioWaitUntil([] { return false; }, 1500);  // the start's own work settles
    }
    StudioBenchWindow* studio = sharedStudio.get();
    double totalMs = 0;
    double afterMaxMs = 0;
    double uiCpuMs = 0;
    double uiQueuedMs = 0;
    double processCpuMs = 0;
    int mostRebuilds = 0;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        tellProfiler("enable");
        const int rebuildsBefore = studio->timeline().trackView()->rebuildCount();
        const double uiCpuBefore = cpuClockMs(RUSAGE_THREAD);
        const double uiQueuedBefore = queuedForCoreMs();
        const double processCpuBefore = cpuClockMs(RUSAGE_SELF);
        clock.start();
        gestureClock = &clock;
        interaction(*studio, round++);
        paintNextFrame();
        const double elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        uiCpuMs += cpuClockMs(RUSAGE_THREAD) - uiCpuBefore;
        uiQueuedMs += queuedForCoreMs() - uiQueuedBefore;
        processCpuMs += cpuClockMs(RUSAGE_SELF) - processCpuBefore;
        gestureClock = nullptr;
        static const bool frameOnly = qEnvironmentVariableIsSet("ORVELLE_BENCH_PERF_FRAME_ONLY");
        if (frameOnly) tellProfiler("disable");
        mostRebuilds = std::max(mostRebuilds, studio->timeline().trackView()->rebuildCount() - rebuildsBefore);
        state.SetIterationTime(elapsedMs / 1000.0);
        totalMs += elapsedMs;
        afterMaxMs = std::max(afterMaxMs, longestStillWithin(kAfterWindowMs));
        tellProfiler("disable");
        afterwards(*studio);
    }
    reportAgainstGoal(state, totalMs, currentPass.interactionGoalMs);
    state.counters["after_max_ms"] = afterMaxMs;
    state.counters["ui_cpu_ms"] = uiCpuMs / static_cast<double>(state.iterations());
    state.counters["ui_queued_ms"] = uiQueuedMs / static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = processCpuMs / static_cast<double>(state.iterations());
    // The most times one gesture had the timeline body rebuilt before its frame.
    state.counters["rebuilds"] = mostRebuilds;
}

// Scrubbing: one pointer move along the ruler with the button held.
void studioScrubStep(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        TimelineTrackView* view = studio.timeline().trackView();
        QWidget* surface = view->viewport();
        const int y = view->hitRegion(QStringLiteral("timeline-ruler")).center().y();
        const int x = 200 + (round % 40) * 10;
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseMove(surface, QPoint(x + 5, y));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(x + 5, y));
    });
}
BENCHMARK(studioScrubStep)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// Play from the controls under the picture, to the next frame; the wait for playback and the
// pause that follow are not timed.
void studioPlay(benchmark::State& state) {
    timeStudioInteraction(
        state,
        [](StudioBenchWindow& studio, int) {
            QTest::mouseClick(studio.preview().controlsBar()->playButton(), Qt::LeftButton);
        },
        [](StudioBenchWindow& studio) {
            VideoWorkspaceState& workspace = studio.app->workspace()->state();
            requireStudio(studioWaitUntil([&] { return workspace.isPlaying(); }, 5000), "Play did not play");
            QTest::mouseClick(studio.preview().controlsBar()->playButton(), Qt::LeftButton);
            requireStudio(studioWaitUntil([&] { return !workspace.isPlaying(); }, 5000), "Pause did not pause");
        });
}
BENCHMARK(studioPlay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A gauge dropped on the picture: one new overlay clip on the large project.
void studioDropGauge(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int) {
        PreviewArea& preview = studio.preview();
        const QPoint at = preview.pictureRect().center().toPoint();
        QMimeData data;
        writeOverlayTimelineDragPayload(data, OverlayTimelineDragPayload{.overlayId = "airspeed"});
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&preview, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&preview, &drop);
    });
}
BENCHMARK(studioDropGauge)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Undo and redo from the timeline toolbar, one press a step.
void studioUndoRedo(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        QTest::mouseClick(
            studio.timeline().toolbar()->button(round % 2 == 0 ? QStringLiteral("Undo") : QStringLiteral("Redo")),
            Qt::LeftButton);
    });
}
BENCHMARK(studioUndoRedo)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The end of a clip dragged half a second in: one trim of the large project.
void studioTrimClipEnd(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        TimelineTrackView* view = studio.timeline().trackView();
        const VideoClip::Ptr clip = studio.project().timeline()->videoClips->at(static_cast<std::size_t>(round));
        const QRect box = view->hitRegion(QStringLiteral("video-clip-") + QString::fromStdString(clip->clipId));
        const int step = std::max(1, static_cast<int>(std::lround(view->layout().pxPerMs() * 500.0)));
        const QPoint grab(box.right() - 2, box.center().y());
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, grab);
        QTest::mouseMove(view->viewport(), grab - QPoint(step, 0));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, grab - QPoint(step, 0));
    });
}
BENCHMARK(studioTrimClipEnd)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The icon rail's entry named `label` clicked: its pane opens or, when open, closes.
void clickRailEntry(StudioBenchWindow& studio, const char* label) {
    for (RailEntry* entry : studio.app->shell()->iconRail()->entries()) {
        if (entry->text() == QLatin1String(label)) QTest::mouseClick(entry, Qt::LeftButton);
    }
}

// The Gauges pane opened and closed from the icon rail.
void studioGaugesPaneToggle(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int) { clickRailEntry(studio, "Gauges"); });
}
BENCHMARK(studioGaugesPaneToggle)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The Text pane opened and closed from the icon rail.
void studioTextPaneToggle(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int) { clickRailEntry(studio, "Text"); });
}
BENCHMARK(studioTextPaneToggle)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The export panel opened from the header's "Export"; closing it from its header is not timed.
void studioOpenExportPanel(benchmark::State& state) {
    timeStudioInteraction(
        state,
        [](StudioBenchWindow& studio, int) {
            QTest::mouseClick(studio.app->workspace()->headerCard()->exportButton(), Qt::LeftButton);
        },
        [](StudioBenchWindow& studio) {
            auto* panel = qobject_cast<ExportRightPanel*>(studio.app->shell()->rightPanel());
            requireStudio(panel != nullptr, "Export opened no export panel");
            QTest::mouseClick(panel->header()->closeButton(), Qt::LeftButton);
            requireStudio(studioWaitUntil([&] { return !studio.app->models().find<StudioState>()->rightPanelId(); }),
                          "the export panel did not close");
            paintNextFrame();
        });
}
BENCHMARK(studioOpenExportPanel)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The cards on the picture now, the newest last; a text card when `text`.
VideoOverlayCard* cardOnPicture(StudioBenchWindow& studio, bool text) {
    VideoOverlayCard* found = nullptr;
    for (VideoOverlayCard* card : studio.preview().overlayLayer()->cards()) {
        if (card->isVisible() && card->inputs().card.isTimelineClip && (card->inputs().card.textData != nullptr) == text)
            found = card;
    }
    return found;
}

// A gauge or a title dropped on the picture at the playhead, untimed, when none shows there yet.
VideoOverlayCard* ensureCardOnPicture(StudioBenchWindow& studio, bool text) {
    if (VideoOverlayCard* card = cardOnPicture(studio, text)) return card;
    PreviewArea& preview = studio.preview();
    const QPoint at = preview.pictureRect().center().toPoint();
    QMimeData data;
    writeOverlayTimelineDragPayload(
        data, OverlayTimelineDragPayload{.overlayId = text ? "textOverlay" : "airspeed"});
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&preview, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&preview, &drop);
    VideoOverlayCard* card = nullptr;
    requireStudio(studioWaitUntil([&] { return (card = cardOnPicture(studio, text)) != nullptr; }, 10000),
                  "the dropped overlay shows no card on the picture");
    return card;
}

// The plus at a cut in view tapped, and the dissolve chosen from its menu with the keys; timed
// from the key that chooses it. The menu's own opening is `menu_open_ms`.
void studioCutPlusDissolve(benchmark::State& state) {
    double menuOpenMs = 0;
    timeStudioInteraction(
        state,
        [&](StudioBenchWindow& studio, int) {
            TimelineTrackView* view = studio.timeline().trackView();
            const auto plusInView = [&] {
                CutPointAffordance* found = nullptr;
                for (CutPointAffordance* each : view->viewport()->findChildren<CutPointAffordance*>()) {
                    if (each->isVisible()) found = each;
                }
                return found;
            };
            CutPointAffordance* plus = plusInView();
            if (!plus) {
                // The overlay rows may hold the main track below the view: it is scrolled into it.
                const QRect main = view->hitRegion(QStringLiteral("video-clip-") +
                                                   QString::fromStdString(studio.project().timeline()->videoClips->at(0)->clipId));
                TimelinePanelState& panel = studio.timeline().state();
                panel.setVerticalScrollOffset(panel.verticalScroll().offset + main.top() - 40);
                paintNextFrame();
                plus = plusInView();
                restartGesture();
            }
            requireStudio(plus != nullptr, "no plus shows at a cut in view");
            const std::size_t before = studio.project().timeline()->transitions->size();
            QElapsedTimer* clock = gestureClock;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu || !menu->isVisible()) return;
                poll.stop();
                menuOpenMs = std::max(menuOpenMs, static_cast<double>(clock->nsecsElapsed()) / 1e6);
                QTest::keyClick(menu, Qt::Key_Down);
                clock->restart();
                QTest::keyClick(menu, Qt::Key_Return);
            });
            poll.start(1);
            QTest::mouseClick(plus, Qt::LeftButton);
            requireStudio(studioWaitUntil([&] { return studio.project().timeline()->transitions->size() > before; }, 10000),
                          "the plus at the cut added no dissolve");
        },
        [](StudioBenchWindow& studio) {
            studio.project().undo();
            paintNextFrame();
        });
    state.counters["menu_open_ms"] = menuOpenMs;
}
BENCHMARK(studioCutPlusDissolve)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A gauge's card dragged 30 px on the picture, there and back by turns: press, six moves, release.
void studioMoveCardOnPicture(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        VideoOverlayCard* card = ensureCardOnPicture(studio, false);
        restartGesture();
        const QPoint from = card->cardRect().center();
        const QPoint to = from + QPoint(round % 2 == 0 ? 30 : -30, 0);
        QTest::mousePress(card, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 6; ++step) {
            QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 6, card->mapToGlobal(from + (to - from) * step / 6),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(card, &move);
        }
        QTest::mouseRelease(card, Qt::LeftButton, {}, to);
    });
}
BENCHMARK(studioMoveCardOnPicture)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A selected gauge's card made larger and smaller by turns from its bottom-right handle.
void studioResizeCardOnPicture(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        VideoOverlayCard* card = ensureCardOnPicture(studio, false);
        ResizeAnchorHandle* handle = card->handle(OverlayResizeHandle::bottomRight);
        if (!handle || !handle->isVisible()) {
            QTest::mouseClick(card, Qt::LeftButton, {}, card->cardRect().center());
            paintNextFrame();
            card = cardOnPicture(studio, false);
            handle = card ? card->handle(OverlayResizeHandle::bottomRight) : nullptr;
            requireStudio(handle && handle->isVisible(), "the selected card shows no handle");
        }
        restartGesture();
        const QPoint from = handle->rect().center();
        const QPoint to = from + (round % 2 == 0 ? QPoint(20, 20) : QPoint(-20, -20));
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 6; ++step) {
            const QPoint at = from + (to - from) * step / 6;
            QMouseEvent move(QEvent::MouseMove, at, handle->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(handle, &move);
        }
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    });
}
BENCHMARK(studioResizeCardOnPicture)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// One key typed into a title being edited on the picture.
void studioTypeTitleKey(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        VideoOverlayCard* card = ensureCardOnPicture(studio, true);
        if (!card->editing()) {
            const QPoint middle = card->cardRect().center();
            QTest::mouseClick(card, Qt::LeftButton, {}, middle);
            paintNextFrame();
            card = cardOnPicture(studio, true);
            requireStudio(card != nullptr, "the title's card went");
            if (!card->editing()) QTest::mouseClick(card, Qt::LeftButton, {}, middle);
            requireStudio(studioWaitUntil([&] { return card->editing() && card->editor(); }, 5000),
                          "the title did not start editing");
            card->editor()->moveCursor(QTextCursor::End);
        }
        restartGesture();
        QTest::keyClick(card->editor(), static_cast<char>('a' + round % 26));
    });
}
BENCHMARK(studioTypeTitleKey)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The saved large edit opened again over itself, until its timeline is back and painted (goal:
// the start's); `after_max_ms` here is the longest the loop stood still while it opened.
void studioReopenProject(benchmark::State& state) {
    if (!sharedStudio) {
        sharedStudio = std::make_unique<StudioBenchWindow>();
        requireStudio(studioWaitUntil([] { return sharedStudio->projectOpen(); }), "the large edit never opened");
    }
    StudioBenchWindow& studio = *sharedStudio;
    // Whatever the earlier steps changed is saved first, so the reopen reads a settled file.
    studioWaitUntil([] { return false; }, 1500);
    double totalMs = 0;
    double stillMs = 0;
    for (auto _ : state) {
        const Timeline::Ptr before = studio.project().timeline();
        QElapsedTimer clock;
        clock.start();
        tellProfiler("enable");
        QFuture<void> opened = studio.app->workspace()->state().openSavedProject(savedLargeEdit, false, false, false);
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        requireStudio(studioWaitUntil([&] {
                          stillMs = std::max(stillMs, static_cast<double>(sinceTurn.nsecsElapsed()) / 1e6);
                          sinceTurn.restart();
                          return opened.isFinished() && studio.project().timeline() != before &&
                                 studio.project().timeline()->videoClips->size() ==
                                     static_cast<std::size_t>(kLargeEditVideoClips);
                      }),
                      "the large edit did not open again");
        paintNextFrame();
        const double elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsedMs / 1000.0);
        totalMs += elapsedMs;
        stillMs = std::max(stillMs, longestStillWithin(kAfterWindowMs));
        tellProfiler("disable");
    }
    reportAgainstGoal(state, totalMs, currentPass.startGoalMs);
    state.counters["after_max_ms"] = stillMs;
}
BENCHMARK(studioReopenProject)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The timeline zoomed out to the whole edit, as a pinch ends there; the zoom it had comes back
// untimed.
void studioZoomOutToWholeEdit(benchmark::State& state) {
    double zoomBefore = 0;
    timeStudioInteraction(
        state,
        [&](StudioBenchWindow& studio, int) {
            TimelinePanelState& panel = studio.timeline().state();
            zoomBefore = studio.timeline().trackView()->layout().pxPerMs();
            panel.zoomTo(panel.lastMinimumPxPerMs(), panel.lastMinimumPxPerMs());
        },
        [&](StudioBenchWindow& studio) {
            TimelinePanelState& panel = studio.timeline().state();
            panel.zoomTo(zoomBefore, panel.lastMinimumPxPerMs());
            paintNextFrame();
            longestStillWithin(kAfterWindowMs);
        });
}
BENCHMARK(studioZoomOutToWholeEdit)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One wheel notch over the timeline, forward and back by turns.
void studioScrollTimeline(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        QWidget* surface = studio.timeline().trackView()->viewport();
        const QPointF at(surface->width() / 2.0, surface->height() / 2.0);
        const int notch = (round / 5) % 2 == 0 ? -120 : 120;
        QWheelEvent wheel(at, surface->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &wheel);
    });
}
BENCHMARK(studioScrollTimeline)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The pointer moved along the clips' row without a button, the hover preview following it.
void studioHoverScrub(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int round) {
        TimelineTrackView* view = studio.timeline().trackView();
        const VideoClip::Ptr clip = studio.project().timeline()->videoClips->at(0);
        const QRect box = view->hitRegion(QStringLiteral("video-clip-") + QString::fromStdString(clip->clipId));
        const int y = box.isEmpty() ? view->viewport()->height() - 60 : box.center().y();
        const int x = 260 + (round % 40) * 12;
        QTest::mouseMove(view->viewport(), QPoint(x, y));
    });
}
BENCHMARK(studioHoverScrub)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    loadBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data/assets/fonts"));
    StudioBenchFolders folders;
    benchmark::Initialize(&argc, argv);
    cpu_set_t startedWith;
    CPU_ZERO(&startedWith);
    sched_getaffinity(0, sizeof(startedWith), &startedWith);
    for (const int cores : {2, 1}) {
        // Each pass starts its own studio, on the cores it has.
        sharedStudio.reset();
        paintNextFrame();
        keepProcessOnCores(startedWith, cores);
        currentPass.cores = cores;
        currentPass.load = bench::oneMinuteLoad();
        const bool loaded = currentPass.load >= 8.0;
        currentPass.startGoalMs = cores >= 2 ? 1000.0 : 1500.0;
        currentPass.interactionGoalMs = cores >= 2 && !loaded ? 16.0 : 50.0;
        std::printf("studio_session: %d core%s, load %.1f: goals start %.0f ms, each gesture %.0f ms\n", cores,
                    cores == 1 ? "" : "s", currentPass.load, currentPass.startGoalMs, currentPass.interactionGoalMs);
        std::fflush(stdout);
        // A reporter of each pass's own: the library's default one does not survive a second run.
        benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    sharedStudio.reset();
    return 0;
}
