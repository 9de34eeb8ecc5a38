#pragma once

#include <QWidget>

#include <functional>

namespace orvelle {

class FlatReframeControls;
class Insta360ReframeControls;
class PanelHeader;
class PanelMessage;
class ProjectState;
class SnackbarHost;
class StudioState;

// The right panel "Clip Reframe": the framing controls of the video clip at the (preview)
// playhead: the 360 controls for a 360 clip, the flat controls for a flat clip, else a message.
// It follows the studio and the project. The controls of a clip stay while that clip stays at the
// playhead and are only updated, so a slider drag survives the rebuild each of its steps causes;
// another clip gets new controls.
class Insta360ReframePanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;

    Insta360ReframePanel(StudioState& studio, ProjectState& project, std::function<SnackbarHost*()> snackbar,
                         QWidget* parent = nullptr);
    ~Insta360ReframePanel() override;

    PanelHeader* header() const { return header_; }
    // One of these three shows; the others are null.
    PanelMessage* message() const { return message_; }
    Insta360ReframeControls* insta360Controls() const { return insta360_; }
    FlatReframeControls* flatControls() const { return flat_; }

    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Closed, the panel skips the rebuilds every playhead move asks for and catches up here.
    void showEvent(QShowEvent* event) override;
    // Closed in mid-drag, the controls go, as with the panel gone: the drag never sees its release.
    void hideEvent(QHideEvent* event) override;

private:
    void dropBody();

    StudioState& studio_;
    ProjectState& project_;
    std::function<SnackbarHost*()> snackbar_;
    PanelHeader* header_;
    QWidget* body_;
    PanelMessage* message_ = nullptr;
    Insta360ReframeControls* insta360_ = nullptr;
    FlatReframeControls* flat_ = nullptr;
};

}  // namespace orvelle
