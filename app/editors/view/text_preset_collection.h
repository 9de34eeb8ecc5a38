#pragma once

#include <QFuture>
#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

#include "editors/model/text_creation_presets.h"

class QLabel;
class QMimeData;

namespace orvelle {

class AnimatedAiTextPreview;
class ElidedTextLabel;
class TileDragSource;

// A preset's settled look: the text fitted to the tile and drawn at 2400 ms of a 4000 ms clip
// (every preset has finished entering and not begun leaving) on the dark rounded ground. Drawn
// once per size, on a worker when a paint asks for it; a repaint only copies the picture.
class StaticAiTextPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr double kStillLocalMs = 2400;
    static constexpr double kStillClipMs = 4000;

    StaticAiTextPreview(const std::string& presetId, TextOverlayData::Ptr data, QWidget* parent = nullptr);

    // The picture at the widget's size, drawn here when it is not there yet; `drawRuns` counts
    // how often it was drawn (here or, for a paint, on a worker).
    const QImage& picture(double devicePixelRatio = 1.0);
    int drawRuns() const { return drawRuns_; }
    // Whether the picture at the widget's size is there (a paint shows it rather than the ground).
    bool pictureFits(double devicePixelRatio) const;

protected:
    // The picture when it is there; else the ground, with the picture asked of a worker.
    void paintEvent(QPaintEvent* event) override;

private:
    TextOverlayData::Ptr data_;
    QImage picture_;
    int drawRuns_ = 0;
    QFuture<void> drawing_;
    // The size of the picture asked of a worker (queued or under way), while `drawAsked_`.
    QSize drawingPixels_;
    bool drawAsked_ = false;
};

// One preset of the library: its preview over its label on a pink-edged card. Under the pointer
// or the keyboard focus the preview loops the text's animation; otherwise it shows the still.
// Dragged, it carries the preset's text and placement.
class TextCreationPresetTile : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kDragImageSize{140, 152};

    explicit TextCreationPresetTile(const TextCreationPreset& preset, QWidget* parent = nullptr);

    const TextCreationPreset& preset() const { return preset_; }
    bool hovered() const { return hovered_; }
    StaticAiTextPreview* still() const { return still_; }
    // While hovered, the looping preview; null otherwise.
    AnimatedAiTextPreview* animated() const { return animated_; }
    TileDragSource& dragSource() const { return *drag_; }
    QMimeData* makeMimeData() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    const TextCreationPreset& preset_;
    QWidget* previewSlot_;
    StaticAiTextPreview* still_;
    AnimatedAiTextPreview* animated_ = nullptr;
    ElidedTextLabel* label_;
    TileDragSource* drag_;
    bool hovered_ = false;
};

// The preset library: "Drag an overlay into the timeline" over a two-column grid of the fifteen
// text creation presets.
class TextPresetCollection : public QWidget {
    Q_OBJECT

public:
    static constexpr double kCellWidthToHeight = 0.92;

    explicit TextPresetCollection(QWidget* parent = nullptr);

    const std::vector<TextCreationPresetTile*>& tiles() const { return tiles_; }

private:
    std::vector<TextCreationPresetTile*> tiles_;
};

}  // namespace orvelle
