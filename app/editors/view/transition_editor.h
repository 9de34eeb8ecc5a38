#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QSlider;

namespace orvelle {

class PanelHeader;
class ProjectState;
class SegmentedControl;
class StudioState;
class TransitionPreview;

// The settings of one transition or clip fade: its duration (100 ms steps between 0.1 and 5 s),
// the direction of a wipe or push, and its removal. A duration drag only previews (through the
// project's duration preview) until the slider is let go, which stores the value as one edit.
// Made for one transition id; it re-reads that transition from the project on refresh().
class TransitionInspector : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinDurationMs = 100;
    static constexpr int kMaxDurationMs = 5000;
    static constexpr int kStepMs = 100;

    TransitionInspector(ProjectState& project, std::string transitionId, QWidget* parent = nullptr);
    // A duration preview this inspector set is cleared: a drag cut short by the transition's
    // removal, another selection or the panel closing must not leave the timeline drawing it.
    ~TransitionInspector() override;

    const std::string& transitionId() const { return transitionId_; }
    // Shows the transition as the project holds it now (nothing when it is gone).
    void refresh();

    const std::optional<double>& dragDurationMs() const { return dragDurationMs_; }
    QLabel* title() const { return title_; }
    QLabel* durationText() const { return durationText_; }
    QSlider* durationSlider() const { return slider_; }
    // Null for kinds without a direction.
    SegmentedControl* directionControl() const { return directions_; }
    // Null for the fades.
    TransitionPreview* preview() const { return preview_; }
    QPushButton* removeButton() const { return remove_; }

private:
    void changeDuration(int sliderPosition);
    void endDurationChange();

    QPointer<ProjectState> project_;
    std::string transitionId_;
    std::optional<double> dragDurationMs_;
    TransitionPreview* preview_ = nullptr;
    QLabel* title_;
    QLabel* durationText_;
    QSlider* slider_;
    SegmentedControl* directions_ = nullptr;
    QPushButton* remove_;
};

// The right panel "Transition": the inspector of the transition selected on the timeline, or a
// note asking to select one. It follows the studio and the project; a new selection gets a new
// inspector.
class TransitionSettingsRightPanel : public QWidget {
    Q_OBJECT

public:
    TransitionSettingsRightPanel(StudioState& studio, ProjectState& project, QWidget* parent = nullptr);
    ~TransitionSettingsRightPanel() override;

    PanelHeader* header() const { return header_; }
    // The inspector shown, null while the note shows.
    TransitionInspector* inspector() const { return inspector_; }
    QLabel* noSelection() const { return noSelection_; }

protected:
    // Closed, the panel skips its rebuilds and catches up here.
    void showEvent(QShowEvent* event) override;
    // Closed in mid-drag, the inspector goes, as with the panel gone, and its preview with it.
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void dropInspector();

    StudioState& studio_;
    ProjectState& project_;
    PanelHeader* header_;
    QWidget* body_;
    QLabel* noSelection_;
    TransitionInspector* inspector_ = nullptr;
};

}  // namespace orvelle
