// The studio as a user meets it, on the large edit (1,000 video clips, 2,000 overlay clips, 200
// audio clips) saved in the library: the program started as `main` starts it, until the first
// frame of the studio with the project open (goal 1.5 s), and each step's interaction through the
// same widgets the end-to-end test drives, until the frame that follows it is painted (goal 50 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "canvas/paint/font_registry.h"
#include "compositor/composition_preview.h"
#include "diagnostics/model/crash_reporting.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "editors/view/panel_header.h"
#include "export/view/export_right_panel.h"
#include "large_edit_timeline.h"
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
#include "timeline/model/overlay_timeline_drag_payload.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_toolbar.h"
#include "timeline_panel/view/timeline_track_view.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/view/preview_area.h"
#include "workspace/view/video_workspace.h"
#include "workspace/view/workspace_header_card.h"

using namespace orvelle;

namespace {

constexpr double kStartGoalMs = 1500.0;
constexpr double kInteractionGoalMs = 50.0;
constexpr int kStudioAssets = 50;

void requireStudio(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "studio_session: set-up failed: %s\n", what);
        std::exit(1);
    }
}

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool studioWaitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The events already queued, the paint of the dirty regions among them: the next frame.
void paintNextFrame() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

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

void reportAgainstGoal(benchmark::State& state, double totalMs, double goalMs) {
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["mean_ms"] = meanMs;
    state.counters["goal_ms"] = goalMs;
    state.counters["within_goal"] = meanMs <= goalMs ? 1.0 : 0.0;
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
    reportAgainstGoal(state, totalMs, kStartGoalMs);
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
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        interaction(*studio, round++);
        paintNextFrame();
        const double elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(elapsedMs / 1000.0);
        totalMs += elapsedMs;
        afterwards(*studio);
    }
    reportAgainstGoal(state, totalMs, kInteractionGoalMs);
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

// The Gauges pane opened and closed from the icon rail.
void studioGaugesPaneToggle(benchmark::State& state) {
    timeStudioInteraction(state, [](StudioBenchWindow& studio, int) {
        for (RailEntry* entry : studio.app->shell()->iconRail()->entries()) {
            if (entry->text() == QLatin1String("Gauges")) QTest::mouseClick(entry, Qt::LeftButton);
        }
    });
}
BENCHMARK(studioGaugesPaneToggle)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    loadBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/data/assets/fonts"));
    StudioBenchFolders folders;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedStudio.reset();
    return 0;
}
