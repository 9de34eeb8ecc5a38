/*
 * Lays out and feeds the preview's picture box, the overlay tray and the playback strip. State
 * signals lead into rebuildColumn (checks, telemetry status, then the picture) or straight into
 * rebuildPicture, and both do nothing until the state is mounted. rebuildPicture works from the
 * outside in: tray, strip, the rectangle left for the picture, then the surface, the overlay cards
 * and the framing layers, with later steps reading what earlier ones set. The surface widget is
 * kept between rebuilds until the choice calls for another. Drags are sorted by whether they carry
 * local files, and both kinds light the same outline.
 */
#include "workspace/view/preview_area.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "channels/texture_registrar.h"
#include "preview/view/texture_view.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "theme/paint/studio_theme.h"
#include "workspace/model/overlay_drop.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/overlay_card_layer.h"
#include "workspace/view/overlay_tray.h"
#include "workspace/view/pending_clip_still.h"
#include "workspace/view/crop_edit_layer.h"
#include "workspace/view/playback_controls_bar.h"
#include "workspace/view/reframe_gesture_layer.h"
#include "workspace/view/preview_messages.h"

namespace orvelle {

namespace {

// Shows by itself when the chosen surface is black, since makeSurfaceWidget then makes no widget
// to cover it.
constexpr QRgb kPictureFill = 0xFF020617;
constexpr QRgb kDropOutline = 0xFF67E8F9;

// The picture box's outline and, over the empty state alone, its shade (black from 8 % at the top
// to 25 % at the bottom): a picture or a message is shown with its own levels, so a played or
// paused frame reads as the source does. It takes no pointer input.
class PreviewShade : public QWidget {
public:
    explicit PreviewShade(QWidget* parent) : QWidget(parent) {
        // The shade is kept on top of the surface, so without this it would swallow the click that
        // opens a video from the empty state.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("previewShade"));
    }
    void setDropFeedback(bool on) {
        // applySurface sets this on each playback view, so an unchanged value must not cost a
        // repaint.
        if (on != dropFeedback_) {
            dropFeedback_ = on;
            update();
        }
    }
    void setShaded(bool on) {
        if (on != shaded_) {
            shaded_ = on;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (shaded_) {
            QLinearGradient shade(0, 0, 0, height());
            // Alpha runs from 20 (255 * 0.08 = 20.4, rounded) at the top to 64 (63.75) at the
            // bottom.
            shade.setColorAt(0.0, QColor(0, 0, 0, qRound(255 * 0.08)));
            shade.setColorAt(1.0, QColor(0, 0, 0, qRound(255 * 0.25)));
            painter.fillRect(rect(), shade);
        }
        const double pen = dropFeedback_ ? 2.0 : 1.0;
        painter.setPen(QPen(dropFeedback_ ? QColor(kDropOutline) : QColor(255, 255, 255, qRound(255 * 0.18)), pen));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path is inset by half the pen: 0.5 px normally,
        // 1 px for the drop outline. Without the inset the outer half of the line would fall
        // outside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2),
                                PreviewArea::kPictureRadius, PreviewArea::kPictureRadius);
    }

private:
    bool dropFeedback_ = false;
    bool shaded_ = false;
};

// Local paths among the dragged URLs, in their order; links to anything but a local file are left
// out. The drag handlers read an empty result, which null data gives too, as "not a file drag" and
// go on to the overlay reader.
QStringList localFilesOf(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

}  // namespace

// The children are made before the connections and before watchModels, which rebuilds at once when
// there is a telemetry model and then uses the strip, the card layer and both framing layers.
PreviewArea::PreviewArea(VideoWorkspaceState& state, channels::TextureRegistrar& textures, QWidget* parent)
    : QWidget(parent), state_(state), textures_(textures) {
    setObjectName(QStringLiteral("previewArea"));
    setAcceptDrops(true);
    clip_ = new QWidget(this);
    clip_->setObjectName(QStringLiteral("previewPicture"));
    clip_->setAutoFillBackground(true);
    QPalette palette = clip_->palette();
    palette.setColor(QPalette::Window, QColor(kPictureFill));
    clip_->setPalette(palette);
    shade_ = new PreviewShade(clip_);
    // The tray is passed as a function because it does not exist yet: placeTray makes it when the
    // first overlay is parked, and the function reads the pointer at the time of the call.
    overlays_ = new OverlayCardLayer(state_, *this, [this]() -> QWidget* { return tray_; });
    controls_ = new PlaybackControlsBar(state_, {}, this);
    cropLayer_ = new CropEditLayer(state_, this);
    ReframeGestureLayer::Callbacks reframe = ReframeGestureLayer::workspaceCallbacks(state_);
    // The chip follows the drag even where the preview follows without a rebuild.
    reframe.onStart = [this] {
        // This replaces the callback's earlier onStart as a whole, so the drag has to be begun
        // here; the chip text is read after that, with the drag already under way.
        state_.beginReframeDrag();
        reframeLayer_->setStatusText(state_.reframeStatusChip());
    };
    reframeLayer_ = new ReframeGestureLayer(std::move(reframe), this);
    reframeLayer_->hide();
    connect(&state_, &VideoWorkspaceState::overlayDropPreviewChanged, overlays_, &OverlayCardLayer::rebuildDropPreview);
    connect(&state_, &VideoWorkspaceState::changed, this, &PreviewArea::rebuildColumn);
    connect(&state_, &VideoWorkspaceState::playbackViewChanged, this, &PreviewArea::rebuildPicture);
    // A pan or pinch moves the source behind the crop box with the live crop.
    connect(&state_, &VideoWorkspaceState::cropPreviewChanged, this, &PreviewArea::placeSurface);
    if (MediaPlayer* player = state_.player()) {
        // The player can change its texture while the surface choice stays the same; the new id
        // then goes straight to the existing view, without a rebuild.
        connect(player, &MediaPlayer::textureIdChanged, this, &PreviewArea::showPlayerTexture);
    }
    watchModels();
}

PreviewArea::~PreviewArea() {
    // The framing layers end a gesture they hold as they go, which makes the state rebuild: this
    // area no longer listens by then.
    disconnect(&state_, nullptr, this, nullptr);
    // Deleted here, while the area's own members still exist. Left to QWidget's destructor, the
    // layers would go after the members of this class were gone.
    delete cropLayer_;
    delete reframeLayer_;
}

// Moves the connections to the models the state now holds and drops those to the former ones. Safe
// to call again: unchanged models keep their single connection. The rebuild at the end runs when
// the telemetry model changed, also when it changed to null.
void PreviewArea::watchModels() {
    ProjectState* project = state_.models().project;
    if (watchedProject_ != project) {
        if (watchedProject_) {
            // The watched pointers are QPointers, so a model that was destroyed reads as null here
            // and is not touched.
            disconnect(watchedProject_, nullptr, this, nullptr);
        }
        watchedProject_ = project;
        if (project) {
            // The timeline panel's live overlay drags move the cards without a notification.
            connect(project, &ProjectState::overlayDragPreviewRevisionChanged, this, &PreviewArea::rebuildPicture);
        }
    }
    TelemetryState* telemetry = state_.models().telemetry;
    if (watchedTelemetry_ == telemetry) {
        return;
    }
    if (watchedTelemetry_) {
        disconnect(watchedTelemetry_, nullptr, this, nullptr);
    }
    watchedTelemetry_ = telemetry;
    if (telemetry) {
        connect(telemetry, &TelemetryState::changed, this, &PreviewArea::rebuildColumn);
    }
    rebuildColumn();
}

void PreviewArea::rebuildColumn() {
    if (!state_.isMounted()) {
        return;
    }
    // The checks come first, so that the status and the surface read after them take in whatever
    // they changed.
    state_.runPreviewColumnChecks();
    telemetryStatus_ = state_.telemetryStatus();
    rebuildPicture();
}

void PreviewArea::rebuildPicture() {
    if (!state_.isMounted()) {
        return;
    }
    // 16:9 holds when there is no project, or when it has neither a canvas of its own nor a source
    // canvas.
    double aspectWidth = 16.0;
    double aspectHeight = 9.0;
    if (ProjectState* project = state_.models().project) {
        ProjectCanvas::Ptr canvas = project->canvas() ? project->canvas() : project->sourceCanvas();
        if (canvas) {
            aspectWidth = canvas->aspectWidth;
            aspectHeight = canvas->aspectHeight;
        }
    }
    // The tray goes first because placeControls puts the strip above it, and both have to be
    // settled before the height left for the picture is known.
    placeTray();
    placeControls();
    QSizeF available(size());
    if (tray_ && tray_->isVisible()) {
        available.setHeight(std::max(0.0, available.height() - OverlayTray::kHeight));
    }
    // With no tray and a one-row strip of 64 px, an area 600 px high leaves 536 px for the
    // picture. The clamp keeps the height at 0 when tray and strip need more than there is.
    available.setHeight(std::max(0.0, available.height() - controlsHeight()));
    pictureRect_ = state_.isFullscreen() ? fullscreenPictureRect(available, aspectWidth, aspectHeight)
                                         : previewPictureRect(available, aspectWidth, aspectHeight);
    // The choice is made for this picture size, and its placement is in the picture's own
    // coordinates, so pictureRect_ has to be set before asking.
    applySurface(state_.previewSurfaceAtPlayhead(pictureRect_.size()));
    overlays_->rebuild(pictureRect_);
    placeFramingLayers();
}

// Shows or hides the crop frame and the reframe surface to match the state; the fullscreen view
// has neither. Runs after the cards are rebuilt, so the layers can be stacked against them.
void PreviewArea::placeFramingLayers() {
    const bool fullscreen = state_.isFullscreen();
    if (!fullscreen && state_.cropEditTarget()) {
        const QRectF box =
            pictureRect_.adjusted(-kPreviewBoxMargin, -kPreviewBoxMargin, kPreviewBoxMargin, kPreviewBoxMargin);
        cropLayer_->place(box, pictureRect_);
        // stackUnder works between siblings alone, so the pan surface and the deselect layer need
        // the same parent.
        cropLayer_->panSurface()->stackUnder(overlays_->deselectLayer());
        cropLayer_->raiseAboveCards();
    } else {
        cropLayer_->hideLayer();
    }
    if (!fullscreen && state_.reframeLayerShown()) {
        reframeLayer_->setGeometry(pictureRect_.toAlignedRect());
        reframeLayer_->show();
        reframeLayer_->raise();
        reframeLayer_->setStatusText(state_.reframeStatusChip());
    } else {
        reframeLayer_->hide();
    }
}

void PreviewArea::mousePressEvent(QMouseEvent* event) {
    // A press beside the picture box closes the crop frame.
    const QRectF box =
        pictureRect_.adjusted(-kPreviewBoxMargin, -kPreviewBoxMargin, kPreviewBoxMargin, kPreviewBoxMargin);
    if (!box.contains(event->position())) {
        // The margin still counts as the box, so a press up to 32 px beside the picture leaves the
        // crop open.
        state_.endCropEditing();
    }
    // QWidget's own handler ignores the press, which lets it travel on to the parent widget.
    QWidget::mousePressEvent(event);
}

// Subtracted from a position in the area, this gives one in the preview box: with the picture at
// (132, 72) the origin is (100, 40), and a drop at (150, 90) becomes (50, 50).
QPointF PreviewArea::boxOrigin() const {
    return pictureRect_.topLeft() - QPointF(kPreviewBoxMargin, kPreviewBoxMargin);
}

// Makes the tray the first time an overlay is parked and afterwards hides and shows the same one.
// Its visibility is what placeControls and rebuildPicture read to reserve its height.
void PreviewArea::placeTray() {
    StudioState* studio = state_.models().studio;
    const std::vector<OverlayDefinition> parked = state_.trayOverlays();
    // The fullscreen picture takes the whole screen; parked overlays wait for the normal view.
    if (!studio || parked.empty() || state_.isFullscreen()) {
        if (tray_) {
            tray_->hide();
        }
        return;
    }
    if (!tray_) {
        tray_ = new OverlayTray(*studio, this);
    }
    // Parked overlays are given the telemetry at the playhead, so this is read afresh on each
    // playback view.
    const TimelineTelemetryView telemetry = state_.telemetryUnderPlayhead(state_.playbackView().playheadMs);
    tray_->setOverlays(parked,
                       {studio->aviationSettings(), std::make_shared<const TelemetrySnapshot>(telemetry.snapshot),
                        telemetry.trackPoints, telemetry.altitudePoints});
    tray_->setGeometry(0, height() - OverlayTray::kHeight, width(), OverlayTray::kHeight);
    tray_->show();
}

void PreviewArea::placeControls() {
    const int trayHeight = tray_ && tray_->isVisible() ? OverlayTray::kHeight : 0;
    // The mode is set before the height is asked for, so that the strip is measured as it will be
    // shown.
    controls_->setFullscreen(state_.isFullscreen());
    const int barHeight = controlsHeight();
    controls_->setGeometry(0, height() - trayHeight - barHeight, width(), barHeight);
    controls_->raise();
}

// Used both to place the strip and to shorten the picture's space; a height worked out separately
// in either place could make them overlap.
int PreviewArea::controlsHeight() const {
    return controls_->heightAtWidth(width(), kControlsHeight);
}

void PreviewArea::paintEvent(QPaintEvent*) {
    if (state_.isFullscreen()) {
        // fromRgba keeps the constant's alpha, which QColor's plain constructor would drop.
        QPainter(this).fillRect(rect(), QColor::fromRgba(theme::kSurface));
    }
}

void PreviewArea::resizeEvent(QResizeEvent*) {
    // A new size changes the layout but no model, so the column's checks are not run again.
    rebuildPicture();
}

void PreviewArea::applySurface(const PreviewSurfaceChoice& choice) {
    // Compares what a widget is built with and cannot be told later: its kind, its key and the two
    // flags of the 360 message. Fit, turns and backing are set on the existing view below.
    // textureId is not compared, so a new native or composition texture has to come with a new
    // key.
    const bool fresh = !surfaceShown_ || choice.kind != surface_.kind || choice.textureKey != surface_.textureKey ||
                       choice.sphericalChecking != surface_.sphericalChecking ||
                       choice.stitchedEquirectangular != surface_.stitchedEquirectangular;
    surface_ = choice;
    surfaceShown_ = true;
    if (fresh) {
        // Deleting clears the QPointer, so for a black surface the pointer simply stays null.
        delete surfaceWidget_;
        surfaceWidget_ = makeSurfaceWidget(choice);
    }
    // The cast gives null for the messages and for black, which have none of these settings.
    if (auto* view = qobject_cast<TextureView*>(surfaceWidget_.data())) {
        view->setFit(choice.fit == SurfaceFit::contain ? TextureView::Fit::contain : TextureView::Fit::cover);
        view->setQuarterTurns(choice.quarterTurns);
        view->setBlackBacking(choice.onBlack);
        if (choice.kind == PreviewSurfaceKind::video) {
            // The player's current id replaces the one makeSurfaceWidget took from the choice;
            // without a player the view gets no texture.
            view->setTextureId(state_.player() ? state_.player()->textureId() : std::nullopt);
        }
    }
    applyPendingStill(choice);
    // shade_ is declared as a plain QWidget because PreviewShade is local to this file; the
    // constructor puts nothing else there, which makes the cast valid.
    auto* shade = static_cast<PreviewShade*>(shade_);
    shade->setVisible(!state_.isFullscreen());
    shade->setDropFeedback(state_.fileDragHovering() || overlayDragHovering_);
    shade->setShaded(choice.kind == PreviewSurfaceKind::empty);
    // Comes last, since it places the widget and the still that were just made or replaced.
    placeSurface();
}

void PreviewArea::applyPendingStill(const PreviewSurfaceChoice& choice) {
    if (!choice.pendingStill) {
        delete pendingStill_;
        return;
    }
    if (!pendingStill_) {
        pendingStill_ = new PendingClipStillView(clip_);
        pendingStill_->show();
    }
    pendingStill_->setStill(*choice.pendingStill,
                            choice.fit == SurfaceFit::contain ? PictureFit::contain : PictureFit::cover);
    // The shade already lies above the surface, so the place directly under it puts the still over
    // the video and below the outline.
    pendingStill_->stackUnder(shade_);
}

// Returns null for black. The code after the switch uses the widget unchecked, so a new kind needs
// its own case.
QWidget* PreviewArea::makeSurfaceWidget(const PreviewSurfaceChoice& choice) {
    QWidget* widget = nullptr;
    switch (choice.kind) {
        case PreviewSurfaceKind::preparing:
            widget = new PreviewPreparingState(clip_);
            break;
        case PreviewSurfaceKind::empty:
            widget = new PreviewEmptyState([this] { state_.openVideoFile(); }, clip_);
            break;
        case PreviewSurfaceKind::sphericalUnavailable:
            widget = new SphericalUnavailableMessage(choice.sphericalChecking, choice.stitchedEquirectangular, clip_);
            break;
        case PreviewSurfaceKind::black:
            return nullptr;
        case PreviewSurfaceKind::compositionTexture:
        case PreviewSurfaceKind::nativeSphericalTexture:
        case PreviewSurfaceKind::nativeFlatTexture:
        case PreviewSurfaceKind::video: {
            auto* view = new TextureView(textures_, clip_);
            view->setObjectName(choice.textureKey.value_or(QStringLiteral("textureView")));
            view->setTextureId(choice.textureId);
            widget = view;
            break;
        }
    }
    // A child added to a parent that is already visible stays hidden until shown, and it lands on
    // top of its siblings, so the shade has to be raised again.
    widget->show();
    shade_->raise();
    return widget;
}

bool PreviewArea::placeSurfaceBehindCropBox() {
    const std::optional<VideoWorkspaceState::CropEditTarget> target =
        state_.isFullscreen() ? std::nullopt : state_.cropEditTarget();
    // Other kinds stay clipped inside the picture box even while a crop is edited.
    const bool sourceView =
        surface_.kind == PreviewSurfaceKind::video || surface_.kind == PreviewSurfaceKind::nativeFlatTexture;
    if (!target || !surfaceWidget_ || !sourceView) {
        if (surfaceWidget_ && surfaceWidget_->parentWidget() != clip_) {
            // setParent hides a widget and puts it on top of its new siblings, hence the show and
            // the raise after it.
            surfaceWidget_->setParent(clip_);
            surfaceWidget_->show();
            shade_->raise();
        }
        clip_->setAutoFillBackground(true);
        return false;
    }
    // The whole source, unclipped but for the area, placed so that the crop in use lands on the
    // picture; the picture box over it is see-through.
    if (surfaceWidget_->parentWidget() != this) {
        surfaceWidget_->setParent(this);
        surfaceWidget_->show();
    }
    surfaceWidget_->lower();
    // The box's own fill would otherwise hide the source lying behind it.
    clip_->setAutoFillBackground(false);
    StudioState* studio = state_.models().studio;
    const double displayWidth = studio ? studio->displayVideoWidth() : 0.0;
    const double displayHeight = studio ? studio->displayVideoHeight() : 0.0;
    // A display size under 1 px either way counts as unknown: the picture's own aspect stands in,
    // or 1.0 when the picture has no height. A 1920 x 1080 source gives 1.78.
    const double aspect = displayWidth < 1.0 || displayHeight < 1.0
                              ? (pictureRect_.height() > 0.0 ? pictureRect_.width() / pictureRect_.height() : 1.0)
                              : displayWidth / displayHeight;
    const SurfacePlacement at = cropSourcePlacement(target->rectInUse, aspect, pictureRect_);
    // In the area's coordinates, like pictureRect_, because the view is now a child of the area
    // and not of the box.
    surfaceWidget_->setGeometry(QRectF(at.left, at.top, at.width, at.height).toAlignedRect());
    if (pendingStill_) {
        // The still remains inside the box, so it covers the picture alone and not the larger
        // source around it.
        pendingStill_->setGeometry(clip_->rect());
    }
    return true;
}

void PreviewArea::placeSurface() {
    // Rounds outwards to whole pixels: a left edge of 10.4 and a right edge of 110.6 become 10 and
    // 111, so no partly covered pixel is lost.
    const QRect picture = pictureRect_.toAlignedRect();
    clip_->setGeometry(picture);
    if (state_.isFullscreen()) {
        clip_->clearMask();
    } else {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(picture.size())), kPictureRadius, kPictureRadius);
        // A mask also clips child widgets, so the corners of the surface are cut as well as the
        // box's own fill.
        clip_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
    shade_->setGeometry(clip_->rect());
    if (placeSurfaceBehindCropBox() || !surfaceWidget_) {
        return;
    }
    QRectF target(QPointF(0, 0), QSizeF(picture.size()));
    if (surface_.kind == PreviewSurfaceKind::compositionTexture) {
        // Centred at the aspect the session was opened with, on black.
        const QSizeF fitted = QSizeF(surface_.compositionAspect, 1.0).scaled(target.size(), Qt::KeepAspectRatio);
        target =
            QRectF(QPointF((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2), fitted);
    } else if (surface_.placement) {
        // Taken as it is, and it may reach past the box, which clips it. A surface without a
        // placement fills the box.
        target = QRectF(surface_.placement->left, surface_.placement->top, surface_.placement->width,
                        surface_.placement->height);
    }
    surfaceWidget_->setGeometry(target.toAlignedRect());
    if (pendingStill_) {
        // The same rectangle as the surface, so that the still covers it exactly.
        pendingStill_->setGeometry(surfaceWidget_->geometry());
    }
}

void PreviewArea::showPlayerTexture() {
    // The other texture kinds carry their own id from the choice and must not be given the
    // player's.
    if (surface_.kind == PreviewSurfaceKind::video) {
        if (auto* view = qobject_cast<TextureView*>(surfaceWidget_.data())) {
            view->setTextureId(state_.player() ? state_.player()->textureId() : std::nullopt);
        }
    }
}

bool PreviewArea::acceptsFileDrag(const QPointF& position) const {
    // Reaches 32 px past the picture on each side, so a picture whose left edge is at 32 accepts
    // from 0.
    const QRectF frame = pictureRect_.adjusted(-32, -32, 32, 32);
    return !state_.isFullscreen() && frame.contains(position);
}

void PreviewArea::setDragHovering(bool hovering) {
    // A rebuild only when it changes.
    if (state_.fileDragHovering() != hovering) {
        state_.setFileDragHovering(hovering);
    }
}

void PreviewArea::setOverlayDragHovering(bool hovering) {
    if (hovering != overlayDragHovering_) {
        overlayDragHovering_ = hovering;
        // Unlike the file hover, this flag is held here and causes no rebuild, so the shade is
        // told directly. The two are joined so that the end of one does not put out the other.
        static_cast<PreviewShade*>(shade_)->setDropFeedback(state_.fileDragHovering() || overlayDragHovering_);
    }
}

void PreviewArea::dragEnterEvent(QDragEnterEvent* event) {
    if (!localFilesOf(event->mimeData()).isEmpty()) {
        // A drag from another program enters at the area's edge, outside the picture; refusing it
        // there would end the area's part in the drag (no further moves arrive). It is taken
        // wherever it enters and judged where it is dropped.
        if (state_.isFullscreen()) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // Accepting the drag and lighting the outline are separate: a file near the area's edge is
        // accepted but does not light it yet.
        setDragHovering(acceptsFileDrag(event->position()));
        return;
    }
    // The fullscreen picture is no drop target.
    if (state_.isFullscreen()) {
        event->ignore();
        return;
    }
    // Any other drag is taken: what it carries is outside data, read through the overlay drop's
    // reader, and anything it does not recognise only clears the drop preview.
    event->acceptProposedAction();
    setOverlayDragHovering(true);
    state_.updateOverlayDropPreview(readOverlayDragData(event->mimeData()), event->position() - boxOrigin(),
                                    pictureRect_.size());
}

// Fullscreen is not checked again, because a drag ignored on entering sends no moves.
void PreviewArea::dragMoveEvent(QDragMoveEvent* event) {
    if (!localFilesOf(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        setDragHovering(acceptsFileDrag(event->position()));
        return;
    }
    event->acceptProposedAction();
    state_.updateOverlayDropPreview(readOverlayDragData(event->mimeData()), event->position() - boxOrigin(),
                                    pictureRect_.size());
}

void PreviewArea::dragLeaveEvent(QDragLeaveEvent*) {
    // The event does not say what was dragged, so the traces of both kinds are cleared.
    setDragHovering(false);
    setOverlayDragHovering(false);
    state_.clearOverlayDropPreview();
}

void PreviewArea::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the hover marks are cleared here, before the
    // returns below.
    setDragHovering(false);
    setOverlayDragHovering(false);
    const QStringList paths = localFilesOf(event->mimeData());
    if (paths.isEmpty()) {
        event->acceptProposedAction();
        state_.acceptOverlayDrop(readOverlayDragData(event->mimeData()), event->position() - boxOrigin(),
                                 pictureRect_.size());
        return;
    }
    // Here the position decides at last: files let go outside the frame are left unhandled,
    // although their drag was accepted on the way.
    if (!acceptsFileDrag(event->position())) {
        return;
    }
    event->acceptProposedAction();
    state_.handleVideoDrop(paths);
}

}  // namespace orvelle
