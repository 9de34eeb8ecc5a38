#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "editors/model/gauges_telemetry_notice.h"
#include "editors/view/editor_controls.h"
#include "editors/view/overlay_card_models.h"
#include "overlays/model/overlay_catalog.h"

class QScrollArea;

namespace orvelle {

class OverlayCardList;
class OverlayPreviewDropHover;
class PanelHeader;
class TelemetryHelpActionsSlot;

// A pill chip of the gauges filter: cyan when selected, outlined otherwise.
class FilterChip : public ChoiceChip {
    Q_OBJECT

public:
    explicit FilterChip(const QString& label, QWidget* parent = nullptr);
};

// "All" and the six overlay categories without text; tapping one sets the studio's filter.
class GaugesFilterChips : public QWidget {
    Q_OBJECT

public:
    explicit GaugesFilterChips(StudioState& studio, QWidget* parent = nullptr);

    void refresh();
    // "All" first, then Maps … Snowboarding.
    const std::vector<FilterChip*>& chips() const { return chips_; }

private:
    StudioState& studio_;
    std::vector<FilterChip*> chips_;
    std::vector<std::optional<OverlayCategoryId>> categories_;
};

// The amber warning that the loaded clip's telemetry will not drive the gauges, with the
// workspace's help actions ("Telemetry tips", and "Repair telemetry" for loaded telemetry without
// repaired data) while the workspace publishes them.
class GaugesTelemetryNotice : public QFrame {
    Q_OBJECT

public:
    GaugesTelemetryNotice(TelemetryHelpActionsSlot* helpActions, QWidget* parent = nullptr);

    void showFacts(const GaugesTelemetryFacts& facts);
    QLabel* text() const { return text_; }
    QWidget* actionsRow() const { return actionsRow_; }
    QPushButton* tipsButton() const { return tips_; }
    QPushButton* repairButton() const { return repair_; }

private:
    TelemetryHelpActionsSlot* helpActions_;
    QLabel* text_;
    QWidget* actionsRow_;
    QPushButton* tips_;
    QPushButton* repair_;
};

// The "Gauges" side pane: the filter chips, the telemetry notice when it applies, and the overlay
// library, whose tiles are dragged onto the picture or the timeline. The header carries the
// telemetry sensors button while a video is loaded and the workspace publishes its actions. It
// edits only the category filter. Follows the studio, telemetry and project models in place.
class OverlayPanel : public QWidget {
    Q_OBJECT

public:
    OverlayPanel(OverlayCardModels models, TelemetryHelpActionsSlot* helpActions, OverlayPreviewDropHover* dropHover,
                 QWidget* parent = nullptr);

    void refresh();
    // The facts the notice is decided on; the dataset's health is computed once per dataset.
    GaugesTelemetryFacts telemetryFacts();

    PanelHeader* header() const { return header_; }
    QToolButton* sensorsButton() const { return sensors_; }
    GaugesFilterChips* filterChips() const { return chips_; }
    GaugesTelemetryNotice* notice() const { return notice_; }
    OverlayCardList* cardList() const { return cards_; }

private:
    OverlayCardModels models_;
    TelemetryHelpActionsSlot* helpActions_;
    PanelHeader* header_ = nullptr;
    QToolButton* sensors_ = nullptr;
    GaugesFilterChips* chips_ = nullptr;
    GaugesTelemetryNotice* notice_ = nullptr;
    QWidget* noticeGap_ = nullptr;
    OverlayCardList* cards_ = nullptr;
    std::weak_ptr<const TelemetryDataset> healthOf_;
    std::optional<TelemetryDatasetHealthStatus> health_;
};

}  // namespace orvelle
