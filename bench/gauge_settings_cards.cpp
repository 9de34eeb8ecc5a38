// The four-by-four settings card on the offscreen platform, one core: one StudioState
// notification (one step of its roll range slider) with the card shown over a one-hour 10 Hz
// dataset, the card reading the telemetry at the playhead on every refresh, and the repaint it
// asks for (goal: at most 2 ms). The same for the endurance dash card, which works out the GPS
// start time of day and the clock text on every refresh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_user_session.h"
#include "diagnostics/model/crash_reporting.h"
#include "editors/view/dirtbike_settings_card.h"
#include "editors/view/four_by_four_settings_card.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/overlay_settings_right_panel.h"
#include "editors/view/selected_overlay_settings.h"
#include "main/model/http_client_factory.h"
#include "painter_bench_main.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"

namespace orvelle {
namespace {

std::shared_ptr<const TelemetryDataset> hourAtTenHertz() {
    std::vector<TelemetryRawSample> gps;
    std::vector<TelemetryRawSample> gravity;
    for (int index = 0; index <= 36000; ++index) {
        const double t = index / 10.0;
        gps.push_back(
            TelemetryRawSample{t * 1000.0,
                               {45.5 + 0.01 * std::sin(t / 120.0), 7.25 + 0.01 * std::cos(t / 120.0), 850.0, 9.3},
                               1.7e12 + t * 1000.0});
        gravity.push_back(TelemetryRawSample{t * 1000.0, {0.1 * std::sin(t), 0.1 * std::cos(t), 0.98}, std::nullopt});
    }
    return TelemetryDataset::create(3600, 59.94,
                                    TelemetryStreams{makeSharedList(std::move(gps)), nullptr, nullptr,
                                                     makeSharedList(std::move(gravity)), nullptr});
}

template <typename T>
void waitFor(const QFuture<T>& future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The studio, the telemetry holding the hour for the project's one video, and a selected clip of
// the overlay, in a private user folder.
class GaugeCardWorld {
public:
    explicit GaugeCardWorld(const std::string& overlayId) {
        useBenchUserFolders(folder_);
        analytics_ = holdingBenchAnalytics(clients_);
        studio_ = std::make_unique<StudioState>(*analytics_);
        telemetry_ = std::make_unique<TelemetryState>(*analytics_, reporting_, registry_, maintenance_);
        JsonMap documents;
        documents["asset-1"] = hourAtTenHertz()->toJson();
        waitFor(telemetry_->restoreProjectTelemetry(documents));
        telemetry_->activateCachedDataset(QStringLiteral("asset-1"), false);
        studio_->setLoadedVideoPath(QStringLiteral("/videos/ride.mp4"));
        studio_->setSourcePositionMs(1800.0e3);
        auto clip = std::make_shared<OverlayClip>();
        clip->clipId = "gauge-1";
        clip->overlayId = overlayId;
        clip->timelineEndMs = 5000;
        Project project;
        project.timeline = Timeline::empty()->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>({clip})});
        project_.loadProject(project);
        project_.selectOverlayClip("gauge-1");
    }
    ~GaugeCardWorld() { telemetry_->dispose(); }

    StudioState& studio() { return *studio_; }
    TelemetryState& telemetry() { return *telemetry_; }
    ProjectState& project() { return project_; }

private:
    QTemporaryDir folder_;
    HttpClientFactory clients_{QString()};
    std::unique_ptr<DesktopAnalytics> analytics_;
    CrashReporting reporting_;
    SubprocessRegistry registry_{reporting_};
    CacheMaintenance maintenance_;
    std::unique_ptr<StudioState> studio_;
    std::unique_ptr<TelemetryState> telemetry_;
    ProjectState project_{nullptr};
};

// One notification per iteration, alternating between two values of one setting, with the card
// of `overlayId` shown; skipped unless `ready` finds the card working over the telemetry.
template <typename Card>
void notifyWithCardShown(benchmark::State& state, const std::string& overlayId, bool (*ready)(const Card&),
                         void (*step)(StudioState&, bool)) {
    GaugeCardWorld world(overlayId);
    OverlaySettingsRightPanel panel({&world.studio(), &world.telemetry(), &world.project()});
    auto* card = qobject_cast<Card*>(panel.cardList()->card()->body());
    if (!card || !ready(*card)) {
        state.SkipWithError("the card is not shown over the telemetry");
        return;
    }
    panel.resize(340, 900);
    panel.show();
    QApplication::processEvents();
    bool second = false;
    for (auto _ : state) {
        second = !second;
        step(world.studio(), second);
        QApplication::processEvents();
    }
    state.SetLabel("goal <= 2 ms");
}

void notifyWithFourByFourCardShown(benchmark::State& state) {
    notifyWithCardShown<FourByFourSettingsCard>(
        state, "fourByFourPitch", [](const FourByFourSettingsCard& card) { return card.captureButton()->isEnabled(); },
        [](StudioState& studio, bool second) { studio.setFourByFourRollDialRange(second ? 40 : 35); });
}
BENCHMARK(notifyWithFourByFourCardShown)->Unit(benchmark::kMicrosecond);

void notifyWithEnduranceCardShown(benchmark::State& state) {
    // The button is enabled only with a GPS time of day in the dataset.
    notifyWithCardShown<DirtbikeSettingsCard>(
        state, "dirtbikeEndurance",
        [](const DirtbikeSettingsCard& card) { return card.clockSourceButton()->isEnabled(); },
        [](StudioState& studio, bool second) { studio.setEnduranceSurfaceOpacity(second ? 0.5 : 0.55); });
}
BENCHMARK(notifyWithEnduranceCardShown)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvelle

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
