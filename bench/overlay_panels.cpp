// The overlay panels on the offscreen platform, one core: one StudioState notification (what every
// step of a settings slider's drag sends) and the repaint it asks for, with
// - the overlay settings panel showing the map card, the notification being one step of the
//   opacity slider (a new map record through StudioState::setMapSettings; analytics off)
//   (goal: at most 4 ms);
// - the gauges pane showing its 24 library tiles (goal: at most 4 ms);
// - the gauges pane answering a filter chip: "All" (24 tiles) to "Aviation" (7) and back, each
//   tap building the new tiles with their previews and painting the pane (no goal).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

#include "analytics/model/desktop_analytics.h"
#include "editors/model/overlay_preview_drop_hover.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/overlay_panel.h"
#include "editors/view/overlay_settings_right_panel.h"
#include "editors/view/selected_overlay_settings.h"
#include "main/model/http_client_factory.h"
#include "painter_bench_main.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_help_actions.h"

namespace orvelle {
namespace {

// The studio and a project with one selected map clip, in a private user folder.
class PanelWorld {
public:
    PanelWorld() {
        qputenv("HOME", folder_.filePath(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_HOME", folder_.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_STATE_HOME", folder_.filePath(QStringLiteral("state")).toUtf8());
        qputenv("ORVELLE_API_BASE_URL", "http://127.0.0.1:9");
        analytics_ = std::make_unique<DesktopAnalytics>(clients_, DesktopAnalyticsOptions{});
        studio_ = std::make_unique<StudioState>(*analytics_);
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "map-1";
        clip->overlayId = "map";
        clip->timelineEndMs = 5000;
        Project project;
        project.timeline = Timeline::empty()->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>({clip})});
        project_.loadProject(project);
        project_.selectOverlayClip("map-1");
    }

    StudioState& studio() { return *studio_; }
    ProjectState& project() { return project_; }

private:
    QTemporaryDir folder_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    std::unique_ptr<StudioState> studio_;
    ProjectState project_{nullptr};
};

void showPanel(QWidget& panel) {
    panel.resize(340, 900);
    panel.show();
    QApplication::processEvents();  // laid out and painted once
}
void notifyWithMapCardShown(benchmark::State& state) {
    PanelWorld world;
    OverlaySettingsRightPanel panel({&world.studio(), nullptr, &world.project()});
    if (!panel.cardList()->card()->body()) {
        state.SkipWithError("the map card is not shown");
        return;
    }
    showPanel(panel);
    StudioState& studio = world.studio();
    bool half = false;
    for (auto _ : state) {
        half = !half;
        studio.setMapSettings(studio.aviationSettings()->mapSettings()->copyWith({.layerOpacity = half ? 0.5 : 0.55}));
        QApplication::processEvents();
    }
    state.SetLabel("goal <= 4 ms");
}
BENCHMARK(notifyWithMapCardShown)->Unit(benchmark::kMillisecond);

void notifyWithGaugesPaneShown(benchmark::State& state) {
    PanelWorld world;
    TelemetryHelpActionsSlot helpActions;
    OverlayPreviewDropHover dropHover;
    OverlayPanel panel({&world.studio(), nullptr, &world.project()}, &helpActions, &dropHover);
    if (panel.cardList()->library()->tiles().size() != 24) {
        state.SkipWithError("the pane does not show 24 tiles");
        return;
    }
    showPanel(panel);
    for (auto _ : state) {
        emit world.studio().changed();
        QApplication::processEvents();
    }
    state.SetLabel("goal <= 4 ms");
}
BENCHMARK(notifyWithGaugesPaneShown)->Unit(benchmark::kMillisecond);

void filterTapRebuildsTheGrid(benchmark::State& state) {
    PanelWorld world;
    TelemetryHelpActionsSlot helpActions;
    OverlayPreviewDropHover dropHover;
    OverlayPanel panel({&world.studio(), nullptr, &world.project()}, &helpActions, &dropHover);
    showPanel(panel);
    bool aviation = false;
    for (auto _ : state) {
        aviation = !aviation;
        world.studio().selectOverlayCategory(aviation ? std::optional(OverlayCategoryId::aviation) : std::nullopt);
        panel.repaint();
        QApplication::processEvents();
    }
    state.SetLabel("one tap, to 7 and to 24 tiles in turn");
}
BENCHMARK(filterTapRebuildsTheGrid)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
