#pragma once

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "editors/view/editor_controls.h"
#include "editors/view/overlay_card_models.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

class MapTrailSwatch;
class SettingSlider;
class SpeedometerToggleRow;

// The column the gauge settings cards are made of: captioned chip rows, Left/Right segments,
// switch rows and percentage sliders over the project's one AviationOverlaySettings. Each control
// calls its StudioState setter and is brought up to date in place whenever the studio notifies,
// so a slider being dragged stays the same widget; a hidden card (kept for its overlay while
// another shows) catches up when it is shown again. Controls are named by their logged key (chips
// "<key>-<index>") so a caller or a test can find them.
class GaugeSettingsColumn : public QWidget {
    Q_OBJECT

public:
    using Settings = AviationOverlaySettings;

    GaugeSettingsColumn(OverlayCardModels models, QWidget* parent = nullptr);

    // Brings every control to the studio's current settings.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

    StudioState& studio() const { return *models_.studio; }
    const OverlayCardModels& models() const { return models_; }
    QVBoxLayout* column() const { return column_; }

    // A 12-point semi-bold caption.
    QLabel* addHeader(const QString& text);
    void addDivider();
    // Chips in the order of `labels`, chip i standing for the enumeration value i; tapping a chip
    // (also the chosen one) calls `choose` with its value.
    template <typename Enum>
    QWidget* addChips(const QString& caption, const QString& key, const QStringList& labels,
                      std::function<Enum(const Settings&)> shown, std::function<void(Enum)> choose) {
        return addChipRow(
            caption, key, labels, [shown](const Settings& settings) { return static_cast<int>(shown(settings)); },
            [choose](int index) { choose(static_cast<Enum>(index)); });
    }
    // A "Left"/"Right" segmented row under `caption`.
    SegmentedControl* addSides(const QString& caption, const QString& key,
                               std::function<GaugeMarkingsSide(const Settings&)> shown,
                               std::function<void(GaugeMarkingsSide)> choose);
    SpeedometerToggleRow* addToggle(const QString& label, const QString& key,
                                    std::function<bool(const Settings&)> shown, std::function<void(bool)> set);
    // A slider over min..max in `divisions` steps captioned "<caption>: N<unit>" and valued
    // "N<unit>", N being `scale` times the shown value to the nearest whole number.
    SettingSlider* addSlider(const QString& caption, const QString& unit, double min, double max, int divisions,
                             double scale, const QString& key, std::function<double(const Settings&)> shown,
                             std::function<void(double)> set);
    // A 0..1 slider in 20 steps captioned "<caption>: N%" and valued "N%".
    SettingSlider* addPercentSlider(const QString& caption, const QString& key,
                                    std::function<double(const Settings&)> shown, std::function<void(double)> set) {
        return addSlider(caption, QStringLiteral("%"), 0, 1, 20, 100, key, std::move(shown), std::move(set));
    }
    // A row of round colour swatches, the one equal to `shown` with a bright ring and a glow;
    // tapping one calls `choose` with its colour. `made` receives the swatches in order.
    QWidget* addSwatchRow(std::span<const uint32_t> colors, std::span<MapTrailSwatch*> made,
                          std::function<uint32_t(const Settings&)> shown, std::function<void(uint32_t)> choose);
    // A tonal (filled, muted) button of the column's look, not yet placed.
    QPushButton* tonalButton(const QString& text, QWidget* parent);
    // A button that hands `capture` the raw telemetry at the playhead; enabled only while
    // telemetry is loaded and a video is open.
    QPushButton* addCaptureButton(const QString& text, std::function<void(const TelemetrySnapshot&)> capture,
                                  QWidget* row = nullptr);
    // The camera mount and level calibration of a tilt gauge: "Camera position", "Camera upside
    // down", "Set Straight & Level" and "Reset". The offsets line is added by addOffsetsLine.
    struct MountHooks {
        std::function<AttitudeMount(const Settings&)> mount;
        std::function<void(std::optional<AttitudeCameraFacing>, std::optional<bool>)> setMount;
        std::function<void(const TelemetrySnapshot&)> capture;
        std::function<void()> reset;
    };
    struct MountControls {
        QComboBox* facing = nullptr;
        QPushButton* capture = nullptr;
        QPushButton* reset = nullptr;
    };
    MountControls addMountControls(MountHooks hooks);
    // "Offsets: pitch P°, roll R°" with two decimals.
    QLabel* addOffsetsLine(std::function<AttitudeCalibration(const Settings&)> calibration);
    // A wrapped 11-point line in white at `alpha`.
    QLabel* addNoteLine(const QString& text, int alpha);
    // The raw (uncalibrated) telemetry at the playhead, to the whole millisecond; none without a
    // loaded dataset.
    std::optional<TelemetrySnapshot> rawSnapshotAtPlayhead() const;

    // Runs on every refresh after the controls are brought up to date.
    void onRefresh(std::function<void(const Settings&)> refresher) { refreshers_.push_back(std::move(refresher)); }

private:
    QWidget* addChipRow(const QString& caption, const QString& key, const QStringList& labels,
                        std::function<int(const Settings&)> shown, std::function<void(int)> choose);

    OverlayCardModels models_;
    QVBoxLayout* column_;
    std::vector<std::function<void(const Settings&)>> refreshers_;
};

}  // namespace orvelle
