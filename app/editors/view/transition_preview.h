#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include "editors/paint/transition_scene_painters.h"
#include "timeline/model/timeline_enums.h"

namespace orvelle {

// A small picture of what a transition kind does: the hills scene turning into the beach scene,
// looped every 1600 ms while it animates (held still 288 ms at each end), else one still moment
// (0.78 for the dips, 0.5 for the rest). Exactly width × height with 4 px rounded corners. The
// scenes are drawn once per size; a tick only composes them.
class TransitionPreview : public QWidget {
    Q_OBJECT
public:
    TransitionPreview(TimelineTransitionKind kind, bool animate, int width, int height, QWidget* parent = nullptr);

    void setKind(TimelineTransitionKind kind);
    // On: the loop starts from where it stands. Off: it stops, goes back to 0, and the still shows.
    void setAnimate(bool animate);
    bool animate() const { return animate_; }
    TimelineTransitionKind kind() const { return kind_; }

    // The loop: 0 → 1 over 1600 ms, repeating while animating.
    QVariantAnimation* controller() { return &controller_; }
    // The progress shown now.
    double progress() const;
    const TransitionScenePictures& scenePictures() const { return pictures_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncLoop();

    TimelineTransitionKind kind_;
    bool animate_;
    QVariantAnimation controller_;
    TransitionScenePictures pictures_;
};

}  // namespace orvelle
