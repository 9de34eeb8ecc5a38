#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "overlays/model/stopwatch_overlay_data.h"
#include "timeline/model/overlay_clip.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace orvelle {

class ProjectState;
class StopwatchAccentSwatch;
class StopwatchDesignTile;
class StopwatchPlayheadSection;

// The right-panel editor of one stopwatch overlay clip: the reading at the playhead with buttons
// that start, stop and reset the stopwatch there, the design, precision, accent colour and
// background opacity, and the clip's timing markers (seek to one, remove one, clear them all).
//
// It keeps no copy of the data: every control builds a full copy of the clip's current data with
// its one change and writes it through ProjectState::updateStopwatchOverlay (one undo step, one
// save, one usage event named after the control). It re-reads the project when the project
// changes; only the playhead section follows the playhead. A clip id that names no clip shows
// nothing, at zero size. A host that keeps the editor for another clip points it there with
// showClip, which leaves it as a fresh editor for that clip would be. Hidden, it follows nothing;
// it catches up when shown.
class StopwatchSettingsEditor : public QWidget {
    Q_OBJECT
public:
    StopwatchSettingsEditor(ProjectState& project, std::string clipId, QWidget* parent = nullptr);

    const std::string& clipId() const { return clipId_; }
    // Edits `clipId` from now on: what the editor held of the previous clip (a slider's value
    // mid-drag, the marker rows) goes.
    void showClip(std::string clipId);
    // The slider's value while it is dragged, else none.
    std::optional<double> pendingOpacity() const { return pendingOpacity_; }

    StopwatchPlayheadSection* playheadSection() const { return playheadSection_; }
    const std::array<StopwatchDesignTile*, 3>& designTiles() const { return designTiles_; }
    QComboBox* precisionBox() const { return precision_; }
    const std::vector<StopwatchAccentSwatch*>& accentSwatches() const { return accents_; }
    QLabel* opacityLabel() const { return opacityLabel_; }
    QSlider* opacitySlider() const { return opacitySlider_; }
    QPushButton* clearTimingButton() const { return clearTiming_; }
    // One per marker, in list order: the seek button and the remove button.
    struct MarkerRow {
        QPushButton* seek;
        QPushButton* remove;
    };
    const std::vector<MarkerRow>& markerRows() const { return markerRows_; }

    // Slider steps over 0 … 1.
    static constexpr int kOpacitySteps = 1000;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshPlayheadSection();
    void rebuildMarkers(const OverlayClip& clip, const StopwatchOverlayData& data);
    void showOpacity(double opacity);
    // The clip, when it still exists.
    OverlayClip::Ptr clip() const;
    void write(const StopwatchOverlayData::Ptr& data, const std::string& setting);
    void writeChange(const StopwatchOverlayData::Changes& changes, const std::string& setting);

    ProjectState& project_;
    std::string clipId_;
    std::optional<double> pendingOpacity_;

    QWidget* content_;
    StopwatchPlayheadSection* playheadSection_;
    std::array<StopwatchDesignTile*, 3> designTiles_{};
    QComboBox* precision_;
    std::vector<StopwatchAccentSwatch*> accents_;
    QLabel* opacityLabel_;
    QSlider* opacitySlider_;
    QWidget* markersBox_;
    QVBoxLayout* markerList_;
    QPushButton* clearTiming_;
    std::vector<MarkerRow> markerRows_;
    // What the marker rows show now, so other edits leave them alone.
    std::optional<std::vector<StopwatchMarker>> shownMarkers_;
    double shownClipStartMs_ = 0.0;
};

}  // namespace orvelle
