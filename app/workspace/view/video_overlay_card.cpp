/*
 * Places one overlay over the picture and turns pointer and key input into select, move, resize,
 * remove and text-edit reports. setInputs() stores what to show and runs place(), refreshVisual()
 * and refreshChrome(). A gesture changes just what is shown, through dragOffset_ or
 * previewGeometry_; its result is reported after kCommitDelayMs, or sooner by flushCommits(). The
 * preview then stays until inputs with another geometry arrive. Text is edited in a QTextEdit with
 * transparent text above the visual, which draws what is typed. The handles keep the pointer's
 * last position and pass steps to the card.
 */
#include "workspace/view/video_overlay_card.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "canvas/paint/canvas_text_style.h"
#include "core/timer_delay.h"
#include "overlays/view/overlay_visual.h"
#include "text/paint/overlay_font_text_style.h"
#include "text/paint/text_overlay_painter.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/raised_in_order.h"

namespace orvelle {

namespace {

// The remove button: a small close cross on a dark circle.
class OverlayCardRemoveButton : public QAbstractButton {
public:
    explicit OverlayCardRemoveButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("overlayCardRemove"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(15, 23, 42, 230));
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        painter.setPen(QPen(QColor(255, 255, 255), 1.8, Qt::SolidLine, Qt::RoundCap));
        // In the 24 px button the centre is (12, 12), so the strokes run between 8 and 16, inside
        // the 20 px circle.
        const QPointF c = QRectF(rect()).center();
        const double r = 4.0;
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    }
};

// The text of an edit shown at rest: no animated-text definition, no classic animations.
TextOverlayData::Ptr textAtRest(const TextOverlayData& data, const QString& content) {
    // The editor stands still above the drawing, so an animation would carry the letters away from
    // the caret.
    TextOverlayAnimations::Changes none;
    none.inAnim = TextAnimSpec().copyWith({.kind = TextAnimKind::none});
    none.outAnim = TextAnimSpec().copyWith({.kind = TextAnimKind::none});
    none.loopAnim = TextLoopSpec();
    TextOverlayData::Changes changes;
    changes.content = content.toStdString();
    changes.animations = data.animations()->copyWith(none);
    changes.aiAnim = TextAiAnim::Ptr();
    return data.copyWith(changes);
}

// True when every character of `document` is drawn in the transparent colour.
bool showsOnlyTransparentText(const QTextDocument& document) {
    const QBrush transparent(Qt::transparent);
    // An empty document has no fragments and answers true. Text with no foreground set has an
    // empty brush, which differs from the transparent one, so freshly loaded text answers false.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().foreground() != transparent) {
                return false;
            }
        }
    }
    return true;
}

// Calls a copy of a callback: what it reports may rebuild the layer, which hands this card new
// callbacks while the old one still runs. An empty callback answers a default value.
template <typename Signature, typename... Args>
auto reportTo(const std::function<Signature>& callback, Args&&... args) {
    const std::function<Signature> running = callback;
    using Result = typename std::function<Signature>::result_type;
    if (!running) {
        return Result();
    }
    return running(std::forward<Args>(args)...);
}

// The slot in handles_, in the order the constructor fills it. The top right corner has no handle,
// as the remove button stands there; -1 marks that.
int cardHandleIndex(OverlayResizeHandle handle) {
    switch (handle) {
        case OverlayResizeHandle::topLeft:
            return 0;
        case OverlayResizeHandle::bottomLeft:
            return 1;
        case OverlayResizeHandle::bottomRight:
            return 2;
        case OverlayResizeHandle::topRight:
            break;
    }
    return -1;
}

}  // namespace

// ---- the card ----------------------------------------------------------------------------------

VideoOverlayCard::VideoOverlayCard(std::function<QFuture<void>(int)> delay, QWidget* parent)
    : QWidget(parent), delay_(std::move(delay)) {
    setObjectName(QStringLiteral("videoOverlayCard"));
    // Moves without a button must arrive too: they set the resize cursor and show that a release
    // was lost.
    setMouseTracking(true);
    setCursor(Qt::SizeAllCursor);
    // The clipper cuts the visual to the picture. Both let the pointer through, so presses reach
    // the card itself.
    clipper_ = new QWidget(this);
    clipper_->setAttribute(Qt::WA_TransparentForMouseEvents);
    visual_ = new OverlayVisual(clipper_);
    visual_->setAttribute(Qt::WA_TransparentForMouseEvents);
    removeButton_ = new OverlayCardRemoveButton(this);
    connect(static_cast<QAbstractButton*>(removeButton_), &QAbstractButton::clicked, this,
            [this] { reportTo(callbacks_.onRemove); });
    handles_[0] = new ResizeAnchorHandle(OverlayResizeHandle::topLeft, *this);
    handles_[1] = new ResizeAnchorHandle(OverlayResizeHandle::bottomLeft, *this);
    handles_[2] = new ResizeAnchorHandle(OverlayResizeHandle::bottomRight, *this);
    refreshChrome();
}

VideoOverlayCard::~VideoOverlayCard() {
    // The editor is a child and is deleted after this body, once the card's own members are gone;
    // its last focus or text events must not reach them.
    if (editor_) {
        editor_->removeEventFilter(this);
        disconnect(editor_, nullptr, this, nullptr);
    }
    // A card leaves the layer when its overlay leaves the playhead or the picture closes; what
    // the user did just before must still reach the overlay (the models ignore one that is gone).
    flushCommits();
    if (editing_) {
        editing_ = false;
        const QString text = editor_->toPlainText();
        reportTo(callbacks_.onCommitTextEdit, text);
    }
}

QFuture<void> VideoOverlayCard::wait(int delayMs) {
    return delay_ ? delay_(delayMs) : timerDelay(this, delayMs);
}

// Replaces what the card shows and calls. It can run inside one of the card's own reports, as the
// layer may rebuild in answer, so code after a report must expect changed inputs.
void VideoOverlayCard::setInputs(Inputs inputs, Callbacks callbacks) {
    const bool wasSelected = hasInputs_ && inputs_.card.selected;
    // A preview outlives a rebuild that brings the same geometry, such as one for a new selection
    // before the delayed commit; otherwise the card would jump back for a moment. During a resize
    // it stays even against a changed geometry.
    if (hasInputs_ && !interacting_ && inputs.card.geometry != inputs_.card.geometry) {
        previewGeometry_.reset();
    }
    inputs_ = std::move(inputs);
    callbacks_ = std::move(callbacks);
    hasInputs_ = true;
    // Lets the text handler tell whether its report led back here.
    ++inputsGeneration_;
    setAttribute(Qt::WA_TransparentForMouseEvents, !inputs_.interactive);
    // A card that lets the pointer through may get no leave event, so hover and cursor are reset
    // by hand.
    if (!inputs_.interactive) {
        hovered_ = false;
        hoverAfterFrame_.appliedNow(false);
        setResizeZone(std::nullopt);
    }
    // Losing the selection ends the edit, but being unselected from the start does not, as an edit
    // may open before new inputs bring the selection. The commit waits for the event loop, so its
    // report does not run inside this call; by then the edit may be over, hence the second check.
    if (editing_ && ((wasSelected && !inputs_.card.selected) || !inputs_.interactive)) {
        QTimer::singleShot(0, this, [this] {
            if (editing_) {
                commitInlineTextEdit();
            }
        });
    }
    place();
    refreshVisual();
    refreshChrome();
}

OverlayPlacementGeometry VideoOverlayCard::shownGeometry() const {
    return previewGeometry_.value_or(inputs_.card.geometry);
}

// The widget is larger than the card by kChromeOverhang at the top and on the right, room for the
// remove button to stick out. With an overhang of 10, a 200 by 100 card is a 210 by 110 widget
// with the card at (0, 10).
QRect VideoOverlayCard::cardRect() const {
    return QRect(0, kChromeOverhang, width() - kChromeOverhang, height() - kChromeOverhang);
}

QPointF VideoOverlayCard::cardPoint(QPointF widgetPoint) const {
    return widgetPoint - QPointF(0, kChromeOverhang);
}

// Hovering counts just while no card is selected; with another one selected, this card's frame and
// handles stay hidden. A resize keeps them up wherever the pointer goes.
bool VideoOverlayCard::chromeShown() const {
    return inputs_.interactive && (inputs_.card.selected || interacting_ || (hovered_ && !inputs_.card.anySelected));
}

ResizeAnchorHandle* VideoOverlayCard::handle(OverlayResizeHandle which) const {
    const int index = cardHandleIndex(which);
    return index < 0 ? nullptr : handles_[index];
}

// Lays the card out from shownGeometry() plus dragOffset_, so it must run after either changes.
void VideoOverlayCard::place() {
    const OverlayCardLayout layout =
        overlayCardLayout(inputs_.card.overlay.id, shownGeometry(), inputs_.pictureWidth, inputs_.pictureHeight);
    const int w = std::max(0, static_cast<int>(std::lround(layout.width)));
    const int h = std::max(0, static_cast<int>(std::lround(layout.height)));
    setGeometry(static_cast<int>(std::lround(inputs_.boxOrigin.x() + layout.left + dragOffset_.x())),
                static_cast<int>(std::lround(inputs_.boxOrigin.y() + layout.top + dragOffset_.y())) - kChromeOverhang,
                w + kChromeOverhang, h + kChromeOverhang);
    // The part hanging outside the picture is not drawn; the card still takes the pointer there.
    const QRect clip = QRectF(layout.insets.left, kChromeOverhang + layout.insets.top,
                              std::max(0.0, layout.width - layout.insets.left - layout.insets.right),
                              std::max(0.0, layout.height - layout.insets.top - layout.insets.bottom))
                           .toRect();
    if (clipper_->geometry() != clip) {
        clipper_->setGeometry(clip);
    }
    // Moved back by the insets, so that the visual stays full size behind its clip: a 200 px card
    // hanging 30 px out on the left has a clip from 30 to 200 and a visual at -30 in it.
    visual_->setGeometry(-static_cast<int>(std::lround(layout.insets.left)),
                         -static_cast<int>(std::lround(layout.insets.top)), w, h);
    const int inset = kHandleInset;
    handles_[0]->move(inset, kChromeOverhang + inset);
    handles_[1]->move(inset, kChromeOverhang + h - inset - kHandleSize);
    handles_[2]->move(w - inset - kHandleSize, kChromeOverhang + h - inset - kHandleSize);
    removeButton_->move(w + kChromeOverhang - removeButton_->width(), 0);
    // The editor follows the card, and its font size and centring depend on the sizes just set.
    if (editor_) {
        editor_->setGeometry(cardRect());
        applyEditorStyle();
    }
}

void VideoOverlayCard::refreshVisual() {
    OverlayVisual::Fields fields;
    fields.definition = inputs_.card.overlay;
    fields.settings = inputs_.settings;
    fields.snapshot = inputs_.card.snapshot;
    fields.trackPoints = inputs_.card.trackPoints;
    fields.altitudePoints = inputs_.card.altitudeProfile;
    fields.requestBasemaps = true;
    fields.projectId = inputs_.projectId;
    fields.textData = inputs_.card.textData;
    // While editing, the text comes from the editor, as the inputs may not hold the last key yet.
    if (editing_ && editor_ && inputs_.card.textData) {
        fields.textData = textAtRest(*inputs_.card.textData, editor_->toPlainText());
    }
    fields.stopwatchData = inputs_.card.stopwatchData;
    fields.stopwatchTimeMs = inputs_.card.stopwatchTimeMs;
    fields.textTiming = inputs_.card.textTiming;
    fields.textReferenceHeight = inputs_.pictureHeight;
    visual_->setFields(std::move(fields));
}

void VideoOverlayCard::refreshChrome() {
    const bool shown = chromeShown();
    removeButton_->setVisible(shown);
    for (ResizeAnchorHandle* anchor : handles_) {
        anchor->setVisible(shown);
    }
    // Above the picture and an inline editor started after them.
    raiseInOrder({handles_[0], handles_[1], handles_[2], removeButton_});
    // The card itself draws only the frame of its chrome; a move or resize repaints it anyway.
    if (framePainted_ != shown) {
        framePainted_ = shown;
        update();
    }
}

void VideoOverlayCard::setHovered(bool hovered) {
    hoverAfterFrame_.appliedNow(hovered);
    if (hovered != hovered_) {
        hovered_ = hovered;
        refreshChrome();
    }
}

// The zones are the squares place() gives the handles. On a card small enough for them to overlap,
// the first in the list wins, top left before the bottom ones.
std::optional<OverlayResizeHandle> VideoOverlayCard::resizeZoneAt(QPointF widgetPoint) const {
    const QPointF p = cardPoint(widgetPoint);
    const QSizeF card = cardRect().size();
    const double far = kHandleInset + kHandleSize;
    const struct {
        OverlayResizeHandle handle;
        QRectF zone;
    } zones[] = {
        {OverlayResizeHandle::topLeft, QRectF(kHandleInset, kHandleInset, kHandleSize, kHandleSize)},
        {OverlayResizeHandle::bottomLeft, QRectF(kHandleInset, card.height() - far, kHandleSize, kHandleSize)},
        {OverlayResizeHandle::bottomRight, QRectF(card.width() - far, card.height() - far, kHandleSize, kHandleSize)},
    };
    for (const auto& each : zones) {
        if (each.zone.contains(p)) {
            return each.handle;
        }
    }
    return std::nullopt;
}

void VideoOverlayCard::setResizeZone(std::optional<OverlayResizeHandle> zone) {
    if (zone == resizeZone_) {
        return;
    }
    resizeZone_ = zone;
    if (!zone) {
        setCursor(Qt::SizeAllCursor);
    } else if (*zone == OverlayResizeHandle::topLeft || *zone == OverlayResizeHandle::bottomRight) {
        setCursor(Qt::SizeFDiagCursor);
    } else {
        setCursor(Qt::SizeBDiagCursor);
    }
}

void VideoOverlayCard::paintEvent(QPaintEvent*) {
    if (!chromeShown()) {
        return;
    }
    // A faint frame around the card while its chrome shows, under the visual's transparent parts.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(theme::kAccent), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Half the 1.5 px pen, 0.75, is taken off each side so the stroke stays within the card.
    painter.drawRoundedRect(QRectF(cardRect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
}

// ---- pointer -----------------------------------------------------------------------------------

void VideoOverlayCard::enterEvent(QEnterEvent*) {
    hoverAfterFrame_.request(true);
}

void VideoOverlayCard::leaveEvent(QEvent*) {
    if (!interacting_) {
        hoverAfterFrame_.request(false);
        setResizeZone(std::nullopt);
    }
}

void VideoOverlayCard::changeEvent(QEvent* event) {
    // The window lost the pointer mid-gesture (another window came up): the move is cancelled.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && (grabbing_ || moveOrigin_)) {
        pointerDown_.reset();
        resetDrag();
    }
    QWidget::changeEvent(event);
}

void VideoOverlayCard::mousePressEvent(QMouseEvent* event) {
    // The overhang strips are not part of the card; ignoring a press there passes it to the parent
    // widget.
    if (event->button() != Qt::LeftButton || !cardRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Both are set before the select report, which may rebuild the layer. pointerDown_ stands for
    // a possible click, moveOrigin_ for a possible drag; the first is in card coordinates, the
    // second global, as the card moves under the pointer.
    pointerDown_ = cardPoint(event->position());
    moveOrigin_ = event->globalPosition();
    reportTo(callbacks_.onSelect);
    setHovered(true);
    event->accept();
}

void VideoOverlayCard::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        if (grabbing_ || moveOrigin_) {
            // The release never came: the gesture is cancelled.
            pointerDown_.reset();
            resetDrag();
        }
        setResizeZone(resizeZoneAt(event->position()));
        return;
    }
    // No origin: the press was not on the card, or the gesture ended early at the tray or by a
    // cancel.
    if (!moveOrigin_) {
        return;
    }
    const QPointF travel = event->globalPosition() - *moveOrigin_;
    if (!grabbing_) {
        // Small jitter stays a click: travel of (3, 4) is a distance of 5, and the drag starts
        // once the distance exceeds kClickSlop.
        if (std::hypot(travel.x(), travel.y()) <= kClickSlop) {
            return;
        }
        startMove();
    }
    // Asked on each move of a drag, before placing, so the card can leave for the tray with the
    // button still down. resetDrag() clears moveOrigin_, so the moves that follow do nothing.
    if (reportTo(callbacks_.onDropToTray, event->globalPosition())) {
        resetDrag();
        return;
    }
    if (!std::isfinite(travel.x()) || !std::isfinite(travel.y())) {
        return;
    }
    // The whole travel since the press, not a sum of steps: from (400, 300) to (430, 290) gives
    // (30, -10).
    dragOffset_ = travel;
    // Only the translation changes while the pointer moves.
    place();
}

void VideoOverlayCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    moveOrigin_.reset();
    if (grabbing_) {
        endMove();
        return;
    }
    // Still a click, on a text card: it opens the edit or moves the caret. startMove() and a
    // double click clear pointerDown_, so the release after them does not come here.
    if (pointerDown_ && inputs_.card.textData) {
        const QPointF up = cardPoint(event->position());
        const QPointF travel = up - *pointerDown_;
        if (std::hypot(travel.x(), travel.y()) <= kClickSlop) {
            beginInlineTextEditAt(up, event->modifiers());
        }
    }
}

void VideoOverlayCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !inputs_.card.textData) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const QPointF point = cardPoint(event->position());
    if (!editing_) {
        beginInlineTextEditAt(point);
    }
    selectWordAt(point);
    // The release that follows would otherwise set the caret and drop the selected word.
    pointerDown_.reset();
}

// ---- move --------------------------------------------------------------------------------------

void VideoOverlayCard::startMove() {
    // The edit and any waiting commit go out before the move begins, so they are reported ahead of
    // it. Last comes grabbing_, from which on moves and the release count as a drag.
    pointerDown_.reset();
    if (editing_) {
        commitInlineTextEdit();
    }
    flushCommits();
    reportTo(callbacks_.onSelect);
    setHovered(true);
    grabbing_ = true;
}

void VideoOverlayCard::endMove() {
    // Worked out before dragOffset_ is cleared. The result becomes the preview, which holds the
    // card where it was dropped until the inputs catch up.
    const std::optional<OverlayPlacementGeometry> moved =
        movedOverlayGeometry(shownGeometry(), dragOffset_, inputs_.pictureWidth, inputs_.pictureHeight);
    dragOffset_ = QPointF();
    grabbing_ = false;
    if (moved) {
        previewGeometry_ = moved;
        place();
        scheduleMoveCommit(moved->offset);
        return;
    }
    // Nothing moved: a pending move is dropped unreported.
    pendingMove_.reset();
    ++moveGeneration_;
    place();
}

void VideoOverlayCard::resetDrag() {
    // Drops the drag unreported: the card returns to shownGeometry(), and without moveOrigin_ a
    // held button cannot take it up again.
    dragOffset_ = QPointF();
    grabbing_ = false;
    moveOrigin_.reset();
    place();
}

// ---- resize ------------------------------------------------------------------------------------

void VideoOverlayCard::startResize() {
    // Flushed before the start is noted: the report may clear the preview, and cancelResize() has
    // to return to what stands after it.
    flushCommits();
    reportTo(callbacks_.onSelect);
    resizeStartGeometry_ = previewGeometry_;
    interacting_ = true;
    refreshChrome();
}

void VideoOverlayCard::updateResize(OverlayResizeHandle handle, QPointF pixelDelta) {
    // Written as not greater than 0 so that NaN is refused as well.
    if (!(inputs_.pictureWidth > 0.0) || !(inputs_.pictureHeight > 0.0)) {
        return;
    }
    // pixelDelta is the step since the last move and is applied to the geometry already shown, so
    // steps of 4 and then 5 px build on each other.
    const OverlayPlacementGeometry next =
        resizeOverlayGeometry(inputs_.card.overlay.id, inputs_.card.isTimelineClip, shownGeometry(), handle, pixelDelta,
                              inputs_.pictureWidth, inputs_.pictureHeight);
    if (previewGeometry_ != next) {
        previewGeometry_ = next;
        place();
    }
}

void VideoOverlayCard::endResize() {
    // No preview means there is no new size, so nothing is reported.
    if (previewGeometry_) {
        scheduleResizeCommit(*previewGeometry_);
    }
    interacting_ = false;
    refreshChrome();
}

void VideoOverlayCard::cancelResize() {
    if (!interacting_) {
        return;
    }
    // Back to what showed before the gesture: a move committed just before stays where it went.
    previewGeometry_ = resizeStartGeometry_;
    interacting_ = false;
    place();
    refreshChrome();
}

// ---- commits -----------------------------------------------------------------------------------

void VideoOverlayCard::scheduleMoveCommit(QPointF offset) {
    // A new call replaces the waiting move and makes earlier waits stale: if the counter goes from
    // 5 to 6, the wait that holds 5 wakes, sees 6 and returns, and one report goes out with the
    // last offset.
    pendingMove_ = offset;
    const int generation = ++moveGeneration_;
    wait(kCommitDelayMs).then(this, [this, generation] {
        if (generation != moveGeneration_ || !pendingMove_) {
            return;
        }
        // Taken out before reporting, as the report may come back into flushCommits() and must not
        // find it again.
        const QPointF offset = *pendingMove_;
        pendingMove_.reset();
        reportTo(callbacks_.onMove, offset);
        reportTo(callbacks_.onMoveEnd);
    });
}

void VideoOverlayCard::scheduleResizeCommit(const OverlayPlacementGeometry& geometry) {
    // Works as scheduleMoveCommit() does, with its own value and counter, so neither makes the
    // other stale.
    pendingResize_ = geometry;
    const int generation = ++resizeGeneration_;
    wait(kCommitDelayMs).then(this, [this, generation] {
        if (generation != resizeGeneration_ || !pendingResize_) {
            return;
        }
        const OverlayPlacementGeometry geometry = *pendingResize_;
        pendingResize_.reset();
        reportTo(callbacks_.onResize, geometry);
        reportTo(callbacks_.onResizeEnd);
    });
}

// Reports at once what is still waiting, the move before the resize. Raising the counter as well
// makes the sleeping wait return even if a new value is pending by then.
void VideoOverlayCard::flushCommits() {
    if (pendingMove_) {
        const QPointF offset = *pendingMove_;
        pendingMove_.reset();
        ++moveGeneration_;
        reportTo(callbacks_.onMove, offset);
        reportTo(callbacks_.onMoveEnd);
    }
    if (pendingResize_) {
        const OverlayPlacementGeometry geometry = *pendingResize_;
        pendingResize_.reset();
        ++resizeGeneration_;
        reportTo(callbacks_.onResize, geometry);
        reportTo(callbacks_.onResizeEnd);
    }
}

// ---- inline text -------------------------------------------------------------------------------

int VideoOverlayCard::offsetAt(QPointF cardLocalPoint) const {
    const TextOverlayData::Ptr& data = inputs_.card.textData;
    if (!data) {
        return 0;
    }
    // Counts in the text being typed when there is an editor, since the inputs may lag behind it.
    // The painter finds the offset for the same text and card size it draws, so the caret lands on
    // the letter the user sees.
    const QString content = editor_ ? editor_->toPlainText() : QString::fromStdString(data->content());
    const TextOverlayData::Ptr shown = data->copyWith({.content = content.toStdString()});
    const QRect card = cardRect();
    return TextOverlayPainter::textOffsetAt(QSizeF(card.size()), *shown,
                                            inputs_.card.textTiming.value_or(TextClipTiming{0.0, 1.0}),
                                            inputs_.pictureHeight, cardLocalPoint);
}

void VideoOverlayCard::beginInlineTextEditAt(QPointF localPoint, Qt::KeyboardModifiers modifiers) {
    // Without onCommitTextEdit the typed text would have nowhere to go, so no edit starts.
    if (!inputs_.card.textData || !callbacks_.onCommitTextEdit) {
        return;
    }
    // Shift extends a selection that was there before this click. A fresh edit has its caret at 0
    // after loading, and extending from there would select text the user did not choose.
    bool selectionValid = editing_;
    if (!editing_) {
        reportTo(callbacks_.onBeginTextEdit);
        if (!editor_) {
            editor_ = new QTextEdit(this);
            editor_->setObjectName(QStringLiteral("video-text-inline"));
            editor_->setFrameStyle(QFrame::NoFrame);
            editor_->setAcceptRichText(false);
            editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            editor_->setCursorWidth(2);
            // Presses fall through to the card, which sets the caret with offsetAt() and can still
            // be dragged.
            editor_->setAttribute(Qt::WA_TransparentForMouseEvents);
            editor_->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents);
            editor_->viewport()->setAutoFillBackground(false);
            editor_->document()->setDocumentMargin(0);
            QPalette palette = editor_->palette();
            palette.setColor(QPalette::Base, Qt::transparent);
            palette.setColor(QPalette::Text, Qt::white);  // the caret
            editor_->setPalette(palette);
            editor_->installEventFilter(this);
            connect(editor_, &QTextEdit::textChanged, this, [this] {
                // Loading and styling also emit textChanged; without this check they would be
                // reported as typing, and applyEditorStyle() would set itself off again.
                if (!editing_ || loadingEditor_) {
                    return;
                }
                applyEditorStyle();
                const int inputsBefore = inputsGeneration_;
                reportTo(callbacks_.onPreviewTextEdit, editor_->toPlainText());
                // The layer's rebuild has already shown the typed text when it handed new inputs.
                if (inputsGeneration_ == inputsBefore) {
                    refreshVisual();
                }
            });
        }
        loadingEditor_ = true;
        editor_->setPlainText(QString::fromStdString(inputs_.card.textData->content()));
        loadingEditor_ = false;
        // A focus loss counts after the editor has had focus once, so one that comes before does
        // not end the edit at its start.
        focusSeen_ = false;
        editing_ = true;
        editor_->setGeometry(cardRect());
        applyEditorStyle();
        editor_->show();
        editor_->raise();
        removeButton_->raise();
        refreshVisual();
    }
    const int offset = offsetAt(localPoint);
    QTextCursor cursor = editor_->textCursor();
    if ((modifiers & Qt::ShiftModifier) && selectionValid) {
        cursor.setPosition(offset, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(offset);
    }
    editor_->setTextCursor(cursor);
    // Focus is given once the current pointer event is done; the edit may have ended by then.
    QTimer::singleShot(0, this, [this] {
        if (editing_ && editor_) {
            editor_->setFocus(Qt::MouseFocusReason);
        }
    });
}

void VideoOverlayCard::selectWordAt(QPointF localPoint) {
    if (!editor_) {
        return;
    }
    const QString text = editor_->toPlainText();
    if (text.isEmpty()) {
        return;
    }
    const int length = static_cast<int>(text.size());
    // An offset equal to the length stands after the last character, so the clamp takes that
    // character. In "big red fox" offset 5 walks back to 4 and on to 7, selecting "red".
    const int offset = std::clamp(offsetAt(localPoint), 0, length - 1);
    int start = offset;
    while (start > 0 && !text.at(start - 1).isSpace()) {
        --start;
    }
    int end = offset + 1;
    while (end < length && !text.at(end).isSpace()) {
        ++end;
    }
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
}

void VideoOverlayCard::commitInlineTextEdit() {
    if (!editing_) {
        return;
    }
    const QString text = editor_->toPlainText();
    // Cleared before clearFocus(), whose FocusOut would otherwise commit a second time. The report
    // comes last, as it may rebuild the layer and hand in new inputs while it runs.
    editing_ = false;
    focusSeen_ = false;
    editor_->clearFocus();
    editor_->hide();
    refreshVisual();
    reportTo(callbacks_.onCommitTextEdit, text);
}

void VideoOverlayCard::handleInlineFocusChange(bool focused) {
    if (focused) {
        focusSeen_ = true;
    } else if (editing_ && focusSeen_) {
        commitInlineTextEdit();
    }
}

bool VideoOverlayCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool commandHeld = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
            // Key_Return is the main Enter key; the keypad's is Key_Enter and types a line break.
            if (key->key() == Qt::Key_Escape ||
                (key->key() == Qt::Key_Return && commandHeld && !(key->modifiers() & Qt::KeypadModifier))) {
                // Escape keeps the typed text too, as it goes the same way as leaving the editor.
                // Returning true keeps the key from the editor.
                commitInlineTextEdit();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            handleInlineFocusChange(true);
        } else if (event->type() == QEvent::FocusOut) {
            handleInlineFocusChange(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VideoOverlayCard::applyEditorStyle() {
    if (!editor_ || !inputs_.card.textData) {
        return;
    }
    // Run on every key: each step changes the document only where it differs from the style, as
    // each change lays the text out again. A typed character takes its neighbour's format, so a
    // key mostly finds nothing to do; an undo, a paste or an emptied line may bring another format.
    const TextOverlayStyle& style = *inputs_.card.textData->style();
    // Sizes follow the picture: a fraction of 0.05 at a height of 720 gives 36 px, and a letter
    // spacing of 0.1 em then gives 3.6 px. The font does not go below 1 px.
    const double fontSize = style.fontSizeFrac() * inputs_.pictureHeight;
    const CanvasTextStyle textStyle = overlayFontTextStyle(
        QString::fromStdString(style.fontFamily()), 0x00000000u, overlayFontWeight(style.fontWeightIndex()),
        style.italic(), std::max(1.0, fontSize), style.letterSpacingEm() * fontSize, style.lineHeight());
    const QFont font = canvasFont(textStyle);
    if (editor_->font() != font) {
        editor_->setFont(font);
    }
    QTextDocument* document = editor_->document();
    const Qt::Alignment alignment = style.align() == TextOverlayAlign::left    ? Qt::AlignLeft
                                    : style.align() == TextOverlayAlign::right ? Qt::AlignRight
                                                                               : Qt::AlignHCenter;
    // A block uses this default unless it has an alignment of its own, so the blocks are checked
    // separately below.
    if (document->defaultTextOption().alignment() != alignment) {
        QTextOption option = document->defaultTextOption();
        option.setAlignment(alignment);
        document->setDefaultTextOption(option);
    }
    // The typed text stays invisible: the overlay's own rendering beneath shows it.
    QTextCharFormat transparent;
    transparent.setForeground(Qt::transparent);
    loadingEditor_ = true;
    if (!showsOnlyTransparentText(*document)) {
        QTextCursor all(document);
        all.select(QTextCursor::Document);
        all.mergeCharFormat(transparent);
    }
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().alignment() != alignment) {
            QTextBlockFormat format = block.blockFormat();
            format.setAlignment(alignment);
            QTextCursor(block).setBlockFormat(format);
        }
    }
    loadingEditor_ = false;
    // Also covers an empty document, which has no text to reformat but must hide the first key.
    editor_->setCurrentCharFormat(transparent);
    // Vertically centred, like the text it stands over. The lines sit on whole pixels below the
    // top margin, so the text's height is measured without one; a key that leaves the document
    // as high as it was centred leaves the margin.
    const QRect card = cardRect();
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    // After centring, the height includes the margin: a 40 px text in a 100 px card gets 30 and is
    // stored as 70. A key that leaves it at 70 returns here; a second line making 90 is measured
    // again without the margin as 60 and gets 20.
    if (centredEditor_ && centredEditor_->card == card.size() && centredEditor_->topMargin == frame.topMargin() &&
        centredEditor_->height == document->size().height() && document->textWidth() == card.width()) {
        return;
    }
    loadingEditor_ = true;
    frame.setTopMargin(0);
    document->rootFrame()->setFrameFormat(frame);
    document->setTextWidth(card.width());
    frame.setTopMargin(std::max(0.0, (card.height() - document->size().height()) / 2));
    document->rootFrame()->setFrameFormat(frame);
    loadingEditor_ = false;
    centredEditor_ = CentredEditor{card.size(), frame.topMargin(), document->size().height()};
}

// ---- handles -----------------------------------------------------------------------------------

ResizeAnchorHandle::ResizeAnchorHandle(OverlayResizeHandle corner, VideoOverlayCard& card)
    : QWidget(&card), corner_(corner), card_(card) {
    setObjectName(QStringLiteral("resizeAnchorHandle"));
    setFixedSize(VideoOverlayCard::kHandleSize, VideoOverlayCard::kHandleSize);
    // Moves without a button tell that a release was lost.
    setMouseTracking(true);
    const bool mainDiagonal = corner == OverlayResizeHandle::topLeft || corner == OverlayResizeHandle::bottomRight;
    setCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
}

void ResizeAnchorHandle::paintEvent(QPaintEvent*) {
    // The corner hint: two strokes along the corner's outer edges.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.75)), 2.0, Qt::SolidLine, Qt::RoundCap));
    // For a handle 12 px wide the strokes lie at 1 or 11, which leaves room for half of the 2 px
    // pen. Bottom right has x and y at 11, top left has both at 1.
    const double s = width() - 1.0;
    const double o = 1.0;
    const bool top = corner_ == OverlayResizeHandle::topLeft || corner_ == OverlayResizeHandle::topRight;
    const bool left = corner_ == OverlayResizeHandle::topLeft || corner_ == OverlayResizeHandle::bottomLeft;
    const double y = top ? o : s;
    const double x = left ? o : s;
    painter.drawLine(QPointF(o, y), QPointF(s, y));
    painter.drawLine(QPointF(x, o), QPointF(x, s));
}

void ResizeAnchorHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // last_ doubles as the mark of a running resize. It is global, since the handle moves with the
    // corner it drags.
    last_ = event->globalPosition();
    card_.startResize();
}

void ResizeAnchorHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!last_) {
        return;
    }
    // A move without the left button means the release was lost, so the resize is undone rather
    // than committed.
    if (!(event->buttons() & Qt::LeftButton)) {
        cancel();
        return;
    }
    const QPointF delta = event->globalPosition() - *last_;
    last_ = event->globalPosition();
    card_.updateResize(corner_, delta);
}

void ResizeAnchorHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !last_) {
        return;
    }
    // Cleared first: the resize is over, and a later move or window change must not cancel it.
    last_.reset();
    card_.endResize();
}

void ResizeAnchorHandle::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && last_) {
        cancel();
    }
    QWidget::changeEvent(event);
}

void ResizeAnchorHandle::cancel() {
    last_.reset();
    card_.cancelResize();
}

}  // namespace orvelle
