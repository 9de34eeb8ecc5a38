#pragma once

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace orvelle {

class ProjectState;
class SnackbarHost;

// The keyframe a reframe control edits, as the status row needs it.
struct HighlightedReframeKeyframe {
    double sourceTimeMs = 0.0;
    bool lockAfter = false;
};

// The lock button's tooltips, which the 360 and flat controls word differently.
struct ReframeLockTexts {
    QString lock;
    QString unlock;
};

// The status row shared by the 360 and flat reframe controls: the keyframe status text and the
// buttons previous, add, delete, next, lock (only with a highlighted keyframe) and clear all (only
// with keyframes). Every button acts on the clip id through the project; an operation on a clip
// that is gone, or that finds nothing to do, leaves the project as it is and shows no notice.
class ReframeKeyframeRow : public QWidget {
    Q_OBJECT

public:
    ReframeKeyframeRow(ProjectState& project, std::string clipId, std::function<SnackbarHost*()> snackbar,
                       ReframeLockTexts lockTexts, QWidget* parent = nullptr);

    void showKeyframes(std::size_t keyframeCount, std::optional<HighlightedReframeKeyframe> highlighted);

    QLabel* statusText() const { return status_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* lockButton() const { return lock_; }
    QToolButton* clearButton() const { return clear_; }

private:
    void deleteKeyframe();

    QPointer<ProjectState> project_;
    std::string clipId_;
    std::function<SnackbarHost*()> snackbar_;
    ReframeLockTexts lockTexts_;
    std::optional<HighlightedReframeKeyframe> highlighted_;
    QLabel* status_;
    QToolButton* previous_;
    QToolButton* add_;
    QToolButton* delete_;
    QToolButton* next_;
    QToolButton* lock_;
    QToolButton* clear_;
};

// The header of a reframe control section: a bold title and, at the right, a reset button
// (restart icon) whose tooltip the owner sets.
class ReframeSectionHeader : public QWidget {
    Q_OBJECT

public:
    ReframeSectionHeader(const QString& title, const QString& resetObjectName, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QToolButton* resetButton() const { return reset_; }

private:
    QLabel* title_;
    QToolButton* reset_;
};

// The "View" header of the 360 and flat controls: its reset button resets the view at the
// playhead (the highlighted keyframe's, else the static one) with the notice "View reset". The
// owner sets the button's tooltip.
ReframeSectionHeader* reframeViewHeader(ProjectState& project, const std::string& clipId,
                                        const std::function<SnackbarHost*()>& snackbar, QWidget* parent);

}  // namespace orvelle
