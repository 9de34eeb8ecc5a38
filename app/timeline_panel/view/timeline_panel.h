#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "workspace/model/video_workspace_state.h"

class QLabel;

namespace orvelle::channels {
class ChannelMessenger;
class TextureRegistrar;
}  // namespace orvelle::channels

namespace orvelle {

class MediaStreamProbe;
class MethodChannelNativePreviewBackend;
class WaveformPeaksSource;

// What the hover preview of the timeline is made with: the native preview channel (none: native
// hovers fail and flat clips use the player), the player factory with the workspace's decoder, and
// the registrar the players and the native side draw into.
struct TimelineHoverPreviewSetup {
    channels::ChannelMessenger* messenger = nullptr;
    VideoWorkspaceServices::PlayerFactory makePlayer;
    QString hwdec = QStringLiteral("no");
    channels::TextureRegistrar* textures = nullptr;
};

class ProjectState;
class SnackbarHost;
class StudioState;
class TimelineFilmstripCache;
class TimelinePanelState;
class TimelineToolbar;
class TimelineTrackView;

// The timeline panel: the toolbar row over the timeline body, or over a hint while the timeline
// is empty. Ripple notices go to the studio's snack bar when there is one. A press anywhere on the
// panel gives it the keyboard focus; its controls never take it themselves.
class TimelinePanel : public QWidget {
    Q_OBJECT

public:
    // The `snackbar` is asked for at each notice: the shell may make it after the panel.
    using SnackbarLookup = std::function<SnackbarHost*()>;

    // A panel with a state of its own, as the studio places it. "Record audio" opens the studio's
    // record panel when a `studio` is given.
    TimelinePanel(ProjectState& project, StudioState* studio, SnackbarLookup snackbar, QWidget* parent = nullptr);
    // A panel over a state that outlives it.
    TimelinePanel(ProjectState& project, TimelinePanelState& panel, StudioState* studio = nullptr,
                  SnackbarLookup snackbar = {}, QWidget* parent = nullptr);
    ~TimelinePanel() override;

    TimelinePanelState& state() const { return panel_; }
    TimelineToolbar* toolbar() const { return toolbar_; }
    TimelineTrackView* trackView() const { return trackView_; }
    QLabel* emptyHint() const { return emptyHint_; }
    // The clip bodies show the tiles of `cache`, which outlives the panel.
    void setFilmstripCache(TimelineFilmstripCache* cache);
    // Hovering a clip's filmstrip shows live video in the hovered tile from now on.
    void setHoverPreview(TimelineHoverPreviewSetup setup);
    // Files dropped on the audio rows are sorted by what they hold, through `probe`; without one
    // by their endings.
    void setMediaStreamProbe(std::shared_ptr<MediaStreamProbe> probe);
    // The audio boxes' waveforms come from `source` (which outlives the panel).
    void setWaveformPeaksSource(WaveformPeaksSource* source);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QMetaObject::Connection focusWatch_;
    TimelinePanel(ProjectState& project, std::unique_ptr<TimelinePanelState> owned, StudioState* studio,
                  SnackbarLookup snackbar, QWidget* parent);
    void showBodyOrHint();
    void showRippleNotice(const QString& text);
    void showTransitionTooShort();
    void showNotice(const QString& text, int durationMs);
    // The right-click menus of the rows, opened from the body's requests.
    void connectRowMenus();
    void setUpImports();

    ProjectState& project_;
    TimelinePanelState& panel_;
    StudioState* studio_ = nullptr;
    std::unique_ptr<MethodChannelNativePreviewBackend> hoverBackend_;
    std::unique_ptr<TimelinePanelState> ownedState_;
    SnackbarLookup snackbar_;
    TimelineToolbar* toolbar_ = nullptr;
    TimelineTrackView* trackView_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    std::shared_ptr<MediaStreamProbe> streamProbe_;
};

}  // namespace orvelle
