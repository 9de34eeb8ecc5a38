#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "workspace/model/playback_controls_values.h"

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;
class QSlider;
class QToolButton;

namespace orvelle {

class CanvasShapeBar;
class VideoWorkspaceState;

// One reset marker chip on the seek strip: a tap jumps to it, a press held 500 ms (on the given
// clock) removes it, as soon as the time is reached or at the release.
class ResetMarkerChip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLongPressMs = 500;

    ResetMarkerChip(const ResetMarker& marker, bool selected, std::function<int64_t()> nowMs, QWidget* parent);

    const ResetMarker& marker() const { return marker_; }

signals:
    void tapped(const ResetMarker& marker);
    void longPressed(const ResetMarker& marker);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ResetMarker marker_;
    bool selected_ = false;
    std::function<int64_t()> nowMs_;
    std::optional<int64_t> pressedAt_;
};

// The strip under the picture: play and pause, position and duration, the seek slider with the
// reset markers, mute and volume, the canvas shape bar, rotate and fullscreen. Holds no state of
// its own: rebuilt from the workspace on each model change and published position. `fullscreen`
// says which of the two places it sits in (the fullscreen preview shows the playhead).
class PlaybackControlsBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMarkerStripHeight = 20;
    static constexpr int kVolumeSliderWidth = 120;
    // Below this the seek slider is no longer usable: controls give way before it gets narrower.
    static constexpr int kMinSeekWidth = 80;

    PlaybackControlsBar(VideoWorkspaceState& state, std::function<int64_t()> nowMs, QWidget* parent = nullptr);

    void setFullscreen(bool fullscreen);
    void rebuild();

    QToolButton* playButton() const { return play_; }
    QSlider* seekSlider() const { return seek_; }
    QSlider* volumeSlider() const { return volume_; }
    QLabel* positionLabel() const { return position_; }
    QLabel* durationLabel() const { return duration_; }
    QToolButton* muteButton() const { return mute_; }
    QToolButton* rotateButton() const { return rotate_; }
    QToolButton* fullscreenButton() const { return fullscreenButton_; }
    QToolButton* removeMarkerButton() const { return removeMarker_; }
    QWidget* markerStrip() const { return markerStrip_; }
    CanvasShapeBar* canvasShapeBar() const { return shapeBar_; }
    // True while the bar is too narrow for the seek slider beside the buttons, and the slider
    // runs on its own line above them.
    bool seekOnOwnLine() const { return seekOnOwnLine_; }

    // The height the bar needs at `width`: `rowHeight` for one row, more when the seek slider
    // has to take its own line there.
    int heightAtWidth(int width, int rowHeight) const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The dynamic property that holds the standard icon a button of the bar shows.
    static constexpr const char* kShownIconProperty = "orvelleShownIcon";

    void setGlyphIcon(QToolButton* button, char16_t glyph);
    void rebuildMarkers(const std::vector<ResetMarker>& markers, double durationMs);
    void placeMarkers();
    void fitToWidth();
    std::vector<QWidget*> keptControls() const;
    int rowWidth(const std::vector<QWidget*>& shown, bool withSeek) const;
    void setSeekOnOwnLine(bool ownLine);

    VideoWorkspaceState& state_;
    std::function<int64_t()> nowMs_;
    bool fullscreen_ = false;
    QToolButton* play_ = nullptr;
    QLabel* position_ = nullptr;
    QWidget* markerStrip_ = nullptr;
    QSlider* seek_ = nullptr;
    QLabel* hint_ = nullptr;
    QToolButton* removeMarker_ = nullptr;
    QLabel* duration_ = nullptr;
    QToolButton* mute_ = nullptr;
    QSlider* volume_ = nullptr;
    CanvasShapeBar* shapeBar_ = nullptr;
    QToolButton* rotate_ = nullptr;
    QToolButton* fullscreenButton_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QVBoxLayout* seekColumn_ = nullptr;
    QSpacerItem* rowGap_ = nullptr;
    bool seekOnOwnLine_ = false;
    bool removeMarkerWanted_ = false;
    bool fitting_ = false;
    std::vector<ResetMarkerChip*> chips_;
    std::vector<ResetMarker> shownMarkers_;
    std::optional<ResetMarker> shownSelection_;
    double markerDurationMs_ = 0.0;
};

}  // namespace orvelle
