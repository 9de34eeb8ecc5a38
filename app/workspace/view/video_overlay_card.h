#pragma once

#include <QFuture>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "overlays/model/aviation_overlay_settings.h"
#include "workspace/model/overlay_card_geometry.h"
#include "workspace/model/overlay_layer_inputs.h"
#include "workspace/view/hover_after_frame.h"

class QTextEdit;

namespace orvelle {

class OverlayVisual;
class ResizeAnchorHandle;

// One overlay on the picture: its live visual (clipped where it hangs outside the picture), and
// the gestures that select, move, resize, remove and, for a text clip, edit it in place. It
// writes nothing itself: it reports through its callbacks. A move only translates the widget; a
// resize changes only its preview geometry; each reaches the callbacks 180 ms after the gesture
// ends (at once when a new gesture starts). The widget reaches 8 px beyond the card's top and
// right edges so that the remove button can sit on the corner. UI thread only.
class VideoOverlayCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCommitDelayMs = 180;
    static constexpr int kChromeOverhang = 8;
    static constexpr int kHandleSize = 20;
    static constexpr int kHandleInset = 2;
    // A pointer that travels farther than this from its press is a move, not a click.
    static constexpr double kClickSlop = 18.0;

    struct Inputs {
        OverlayCardInputs card;
        double pictureWidth = 0.0;
        double pictureHeight = 0.0;
        // The preview box's top-left in the parent's coordinates.
        QPointF boxOrigin;
        AviationOverlaySettings::Ptr settings;
        // False in the fullscreen picture: the overlay is shown and takes no pointer.
        bool interactive = true;
        // The open project's id, for the map overlay's tile records (empty function: none).
        std::function<QString()> projectId;
    };

    struct Callbacks {
        std::function<void()> onSelect;
        std::function<void()> onRemove;
        // Given the pointer's global position: true when the overlay went to the tray.
        std::function<bool(QPointF)> onDropToTray;
        std::function<void(QPointF)> onMove;
        std::function<void()> onMoveEnd;
        std::function<void(const OverlayPlacementGeometry&)> onResize;
        std::function<void()> onResizeEnd;
        std::function<void()> onBeginTextEdit;
        std::function<void(const QString&)> onPreviewTextEdit;
        std::function<void(const QString&)> onCommitTextEdit;
    };

    // `delay` is the pause the commits wait on (empty: a real timer).
    explicit VideoOverlayCard(std::function<QFuture<void>(int)> delay, QWidget* parent = nullptr);
    // A pending move or resize reaches its overlay, and an edit in progress is committed, so that
    // neither the user's change nor the open edit transaction is lost with the card.
    ~VideoOverlayCard() override;

    void setInputs(Inputs inputs, Callbacks callbacks);
    const Inputs& inputs() const { return inputs_; }

    // The geometry shown: the preview while one is set, else the inputs'.
    OverlayPlacementGeometry shownGeometry() const;
    const std::optional<OverlayPlacementGeometry>& previewGeometry() const { return previewGeometry_; }
    // The card's rectangle inside this widget.
    QRect cardRect() const;
    bool hovered() const { return hovered_; }
    bool chromeShown() const;
    // The corner zone under a hovering pointer (its cursor shows even while the handles hide).
    std::optional<OverlayResizeHandle> resizeZone() const { return resizeZone_; }
    bool editing() const { return editing_; }
    QTextEdit* editor() const { return editor_; }
    QWidget* removeButton() const { return removeButton_; }
    ResizeAnchorHandle* handle(OverlayResizeHandle which) const;
    OverlayVisual* visual() const { return visual_; }

    // Inline text editing.
    void beginInlineTextEditAt(QPointF localPoint, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void selectWordAt(QPointF localPoint);
    void commitInlineTextEdit();

    // A resize gesture from a handle (the handles call these).
    void startResize();
    void updateResize(OverlayResizeHandle handle, QPointF pixelDelta);
    void endResize();
    // The gesture lost its pointer before the release: the card goes back to what it showed.
    void cancelResize();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void refreshVisual();
    void refreshChrome();
    void setHovered(bool hovered);
    void setResizeZone(std::optional<OverlayResizeHandle> zone);
    std::optional<OverlayResizeHandle> resizeZoneAt(QPointF widgetPoint) const;
    QPointF cardPoint(QPointF widgetPoint) const;
    void startMove();
    void endMove();
    void resetDrag();
    void scheduleMoveCommit(QPointF offset);
    void scheduleResizeCommit(const OverlayPlacementGeometry& geometry);
    void flushCommits();
    void handleInlineFocusChange(bool focused);
    void applyEditorStyle();
    int offsetAt(QPointF cardLocalPoint) const;
    QFuture<void> wait(int delayMs);

    std::function<QFuture<void>(int)> delay_;
    Inputs inputs_;
    Callbacks callbacks_;
    bool hasInputs_ = false;
    // Counts the inputs handed in, so that a handler can tell whether a report rebuilt the card.
    int inputsGeneration_ = 0;

    bool hovered_ = false;
    HoverAfterFrame hoverAfterFrame_{this, [this](bool hovered) {
                                         if (inputs_.interactive) {
                                             setHovered(hovered);
                                         }
                                     }};
    std::optional<OverlayResizeHandle> resizeZone_;
    bool interacting_ = false;
    // Whether the card's own paint shows the chrome's frame now.
    bool framePainted_ = false;
    bool grabbing_ = false;
    QPointF dragOffset_;
    std::optional<QPointF> moveOrigin_;  // global press point of a possible move
    std::optional<OverlayPlacementGeometry> previewGeometry_;
    // What was shown when the resize began: a cancelled resize goes back to it.
    std::optional<OverlayPlacementGeometry> resizeStartGeometry_;
    std::optional<QPointF> pendingMove_;
    int moveGeneration_ = 0;
    std::optional<OverlayPlacementGeometry> pendingResize_;
    int resizeGeneration_ = 0;
    bool editing_ = false;
    bool focusSeen_ = false;
    bool loadingEditor_ = false;
    std::optional<QPointF> pointerDown_;

    QWidget* clipper_ = nullptr;
    OverlayVisual* visual_ = nullptr;
    QWidget* removeButton_ = nullptr;
    ResizeAnchorHandle* handles_[3] = {nullptr, nullptr, nullptr};
    QTextEdit* editor_ = nullptr;
    // The inline editor as it was last centred: the card's size, the margin and the height.
    struct CentredEditor {
        QSize card;
        double topMargin = 0.0;
        double height = 0.0;
    };
    std::optional<CentredEditor> centredEditor_;
};

// A 20 × 20 px corner handle of a card: draws the corner's resize hint (two white strokes along
// its outer edges) and turns a drag on it into the card's resize.
class ResizeAnchorHandle : public QWidget {
    Q_OBJECT

public:
    ResizeAnchorHandle(OverlayResizeHandle corner, VideoOverlayCard& card);
    OverlayResizeHandle corner() const { return corner_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void cancel();

    OverlayResizeHandle corner_;
    VideoOverlayCard& card_;
    std::optional<QPointF> last_;
};

}  // namespace orvelle
