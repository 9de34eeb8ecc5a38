/*
 * Builds a strip of two control groups, one for the project's canvas shape and one for framing the
 * clip at the playhead. Clicks go to the workspace state, and rebuild reads that state back into
 * texts, checks, visibility and enabled flags. The bar also scales itself: it measures its width
 * at full size, then shrinks sizes and type by one factor to fit the width it is given. A change
 * of text triggers a new measurement, and a resize repeats just the fitting. The widgets and group
 * lists must exist before the first rebuild.
 */
#include "workspace/view/canvas_shape_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "workspace/model/playback_controls_values.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {

namespace {

// The outlined rectangle of a ratio, 28 x 16 landscape or 16 x 28 upright, right-aligned in 30 px.
QIcon canvasAspectGlyph(double ratio) {
    QPixmap pixmap(30, 30);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    // A square ratio of exactly 1.0 takes the landscape shape.
    const QSizeF size = ratio >= 1.0 ? QSizeF(28, 16) : QSizeF(16, 28);
    // The landscape shape starts at (1, 7) and the upright one at (13, 1). The extra 1 px on the
    // right keeps the 1.5 px outline from being cut off.
    painter.drawRect(QRectF(QPointF(30 - size.width() - 1, (30 - size.height()) / 2), size));
    return QIcon(pixmap);
}

// Sizes at full scale; the bar multiplies them all by one factor when it has to fit a narrower width.
constexpr int kGroupHeight = 38;
constexpr int kGroupGap = 6;
constexpr int kGroupLabelPx = 10;
constexpr int kButtonSide = 28;
constexpr int kButtonIconSide = 18;
constexpr int kButtonTextPx = 13;

enum class ShapeBarGlyph { canvas, fit, crop, zoomOut, zoomIn, reset };

// The buttons' artwork, drawn on a 36 px square in white: the system font has no glyphs for it.
QIcon shapeBarIcon(ShapeBarGlyph glyph) {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 225), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Draws four corner brackets. With an inset of 5 and an arm of 8, the first runs from (5, 13)
    // through (5, 5) to (13, 5), and the far side lies at 31.
    const auto corners = [&painter](double inset, double arm) {
        const double far = 36 - inset;
        painter.drawPolyline(QPolygonF({{inset, inset + arm}, {inset, inset}, {inset + arm, inset}}));
        painter.drawPolyline(QPolygonF({{far - arm, inset}, {far, inset}, {far, inset + arm}}));
        painter.drawPolyline(QPolygonF({{far, far - arm}, {far, far}, {far - arm, far}}));
        painter.drawPolyline(QPolygonF({{inset + arm, far}, {inset, far}, {inset, far - arm}}));
    };
    // Both zoom icons share the lens, the handle and the horizontal stroke; the plus adds the
    // vertical one.
    const auto magnifier = [&painter](bool plus) {
        painter.drawEllipse(QPointF(15, 15), 9, 9);
        painter.drawLine(QPointF(22, 22), QPointF(31, 31));
        painter.drawLine(QPointF(10.5, 15), QPointF(19.5, 15));
        if (plus) {
            painter.drawLine(QPointF(15, 10.5), QPointF(15, 19.5));
        }
    };
    switch (glyph) {
        case ShapeBarGlyph::canvas:
            painter.drawRoundedRect(QRectF(7, 7, 22, 22), 3, 3);
            break;
        case ShapeBarGlyph::fit:
            corners(5, 8);
            painter.drawRect(QRectF(12, 13, 12, 10));
            break;
        case ShapeBarGlyph::crop:
            painter.drawPolyline(QPolygonF({{10, 3}, {10, 26}, {33, 26}}));
            painter.drawPolyline(QPolygonF({{3, 10}, {26, 10}, {26, 33}}));
            break;
        case ShapeBarGlyph::zoomOut:
            magnifier(false);
            break;
        case ShapeBarGlyph::zoomIn:
            magnifier(true);
            break;
        case ShapeBarGlyph::reset: {
            // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. The
            // arc starts at 100 degrees and spans 290, which leaves a gap of 70 degrees at the
            // upper right.
            painter.drawArc(QRectF(7, 7, 22, 22), 100 * 16, 290 * 16);
            // The arrowhead sits at the arc's starting end. It is filled without a pen, because
            // the wide round stroke would swell so small a triangle.
            painter.setBrush(QColor(255, 255, 255, 225));
            painter.setPen(Qt::NoPen);
            painter.drawPolygon(QPolygonF({{13, 2}, {20, 8}, {12, 12}}));
            break;
        }
    }
    return QIcon(pixmap);
}

// A small upper-case label and its content in a rounded box.
QFrame* floatingControlGroup(const QString& label, QLabel** labelOut, QWidget* parent) {
    // The parent owns the group and the group owns its label. The label is also handed out through
    // labelOut, which must not be null, so that the bar can change its text and font later.
    auto* group = new QFrame(parent);
    group->setObjectName(QStringLiteral("floatingControlGroup"));
    // The selector names this object, so the background and border do not spread to the label and
    // buttons inside.
    group->setStyleSheet(
        QStringLiteral("#floatingControlGroup { background: rgba(255,255,255,15); border: 1px solid "
                       "rgba(255,255,255,31); border-radius: 6px; }"));
    auto* layout = new QHBoxLayout(group);
    auto* title = new QLabel(label, group);
    // The colour only: the type is set with the bar's scale.
    title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,143);"));
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    *labelOut = title;
    return group;
}

QToolButton* shapeBarButton(const QString& objectName, ShapeBarGlyph glyph, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(shapeBarIcon(glyph));
    button->setAutoRaise(true);
    return button;
}

// Rounds down so that sizes lean towards fitting: 38 at 0.7 gives 26. The minimum of 1 keeps fonts
// and icons from reaching size zero, which Qt does not accept for a font.
int scaledSide(int side, double scale) {
    return std::max(1, static_cast<int>(std::floor(side * scale)));
}

}  // namespace

// Keeps a reference to the workspace state and does not own it. The child widgets belong to the
// bar through their Qt parents.
CanvasShapeBar::CanvasShapeBar(VideoWorkspaceState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("canvasShapeBar"));
    setMaximumWidth(kMaxWidth);
    // A selected button is tinted cyan so that its white artwork stays readable.
    setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 4px; color: white; }"
                       "QToolButton:checked { background: rgba(34,211,238,64); }"
                       "QToolButton:hover { background: rgba(255,255,255,20); }"
                       "QToolButton:disabled { color: rgba(255,255,255,90); }"
                       // The canvas menu's arrow gets room of its own beside the preset's name;
                       // without it the arrow is drawn over the name's last letter.
                       "QToolButton#canvasShapeButton { padding-right: 12px; }"
                       "QToolButton#canvasShapeButton::menu-indicator { subcontrol-origin: padding;"
                       " subcontrol-position: right center; right: 2px; }"));
    auto* row = new QHBoxLayout(this);
    // contentWidth adds up the groups and the gaps between them and nothing else, so margins here
    // would make its result too small.
    row->setContentsMargins(0, 0, 0, 0);
    // The bar sets its own sizes from its width (fitToWidth); its layout must not pin it to the
    // full-scale content.
    row->setSizeConstraint(QLayout::SetNoConstraint);

    QLabel* projectLabel = nullptr;
    QFrame* project = floatingControlGroup(QStringLiteral("PROJECT"), &projectLabel, this);
    canvasButton_ = new QToolButton(project);
    canvasButton_->setObjectName(QStringLiteral("canvasShapeButton"));
    canvasButton_->setToolTip(QStringLiteral("Canvas shape"));
    canvasButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    canvasButton_->setIcon(shapeBarIcon(ShapeBarGlyph::canvas));
    canvasButton_->setAutoRaise(true);
    menu_ = new QMenu(canvasButton_);
    menu_->setObjectName(QStringLiteral("canvasShapeMenu"));
    canvasButton_->setPopupMode(QToolButton::InstantPopup);
    canvasButton_->setMenu(menu_);
    // The entries are made afresh each time the menu opens, so the check marks and the first glyph
    // match the canvas shown at that moment.
    connect(menu_, &QMenu::aboutToShow, this, &CanvasShapeBar::rebuildMenu);
    project->layout()->addWidget(canvasButton_);
    row->addWidget(project);

    QFrame* clip = floatingControlGroup(QStringLiteral("CLIP FRAME"), &clipLabel_, this);
    fit_ = shapeBarButton(QStringLiteral("clipFrameFit"), ShapeBarGlyph::fit, clip);
    fit_->setToolTip(QStringLiteral("Show full clip"));
    crop_ = shapeBarButton(QStringLiteral("clipFrameCrop"), ShapeBarGlyph::crop, clip);
    zoomOut_ = shapeBarButton(QStringLiteral("clipFrameZoomOut"), ShapeBarGlyph::zoomOut, clip);
    zoomOut_->setToolTip(QStringLiteral("Show more source"));
    zoomIn_ = shapeBarButton(QStringLiteral("clipFrameZoomIn"), ShapeBarGlyph::zoomIn, clip);
    zoomIn_->setToolTip(QStringLiteral("Crop tighter"));
    reframe_ = new QToolButton(clip);
    reframe_->setObjectName(QStringLiteral("clipReframeToggle"));
    reframe_->setText(QStringLiteral("360"));
    reframe_->setAutoRaise(true);
    reset_ = shapeBarButton(QStringLiteral("clipFrameReset"), ShapeBarGlyph::reset, clip);
    // These three show a state as well as taking a click; rebuild sets their checks from the
    // workspace. The zoom and reset buttons are plain actions.
    for (QToolButton* button : {fit_, crop_, reframe_}) {
        button->setCheckable(true);
    }
    for (QToolButton* button : {fit_, crop_, zoomOut_, zoomIn_, reframe_, reset_}) {
        clip->layout()->addWidget(button);
    }
    row->addWidget(clip);
    // Takes up the spare width on the right, so the groups stay together at the left.
    row->addStretch(1);
    // applyScale and contentWidth walk these lists, so they have to be filled before the rebuild
    // at the end of the constructor.
    groups_ = {project, clip};
    groupLabels_ = {projectLabel, clipLabel_};

    // The workspace may be gone by the time a queued click lands; its actions check themselves.
    connect(fit_, &QToolButton::clicked, this, [this] { state_.setClipFrameModeFromBar(ClipFrameMode::fit); });
    connect(crop_, &QToolButton::clicked, this, [this] { state_.setClipFrameModeFromBar(ClipFrameMode::crop); });
    // The factor scales the visible part of the source: above 1 shows more of it, and below 1, as
    // in the next line, crops tighter.
    connect(zoomOut_, &QToolButton::clicked, this, [this] { state_.zoomClipCrop(1.12); });
    connect(zoomIn_, &QToolButton::clicked, this, [this] { state_.zoomClipCrop(0.88); });
    connect(reframe_, &QToolButton::clicked, this, [this] { state_.toggleClipReframe(); });
    connect(reset_, &QToolButton::clicked, this, [this] { state_.resetClipFrame(); });
    // Has to come last, since it touches each of the buttons and measures the finished bar.
    rebuild();
}

// Clearing deletes the actions the menu owns along with their connections, so opening it
// repeatedly does not pile up entries or handlers.
void CanvasShapeBar::rebuildMenu() {
    menu_->clear();
    const ProjectCanvas::Ptr canvas = state_.shownCanvas();
    const std::vector<CanvasPreset>& presets = canvasPresets();
    for (std::size_t index = 0; index < presets.size(); ++index) {
        const CanvasPreset& preset = presets[index];
        // The first entry has no ratio of its own here and borrows the shown canvas's. With no
        // canvas, or one of zero height, 16:9 is used, which also avoids a division by zero. A
        // 1080 by 1920 canvas gives 0.5625 and so an upright glyph.
        const double ratio =
            index == 0 ? (canvas && canvas->aspectHeight > 0
                              ? static_cast<double>(canvas->aspectWidth) / static_cast<double>(canvas->aspectHeight)
                              : 16.0 / 9.0)
                       : static_cast<double>(preset.aspectWidth) / static_cast<double>(preset.aspectHeight);
        QAction* action = menu_->addAction(canvasAspectGlyph(ratio), preset.label);
        action->setObjectName(QString::fromStdString("canvasPreset-" + preset.presetId));
        action->setCheckable(true);
        action->setChecked(canvas && canvasPresetChecked(preset, *canvas));
        // The preset is captured by value, so the action does not depend on the list it came from.
        connect(action, &QAction::triggered, this, [this, preset] { state_.applyCanvasPreset(preset); });
        if (index == 0) {
            // A disabled entry without a handler: it cannot be picked from the menu.
            QAction* custom = menu_->addAction(QStringLiteral("Custom"));
            custom->setEnabled(false);
            menu_->addSeparator();
        } else if (index + 1 == kLandscapeCanvasPresetEnd) {
            // The end constant lies one past the last landscape preset, so this separator follows
            // that preset and divides it from the rest.
            menu_->addSeparator();
        }
    }
}

// Derives everything shown from the workspace on each call, so it can be called at any time and as
// often as needed. What it keeps between calls is the measurement at the end.
void CanvasShapeBar::rebuild() {
    const ProjectCanvas::Ptr canvas = state_.shownCanvas();
    canvasButton_->setText(canvas ? currentCanvasName(*canvas) : QStringLiteral("Original"));

    ProjectState* project = state_.models().project;
    StudioState* studio = state_.models().studio;
    const VideoClip::Ptr clip = state_.clipAtEffectivePlayhead();
    // Without a clip both this and flat are false, so the fit, crop and zoom buttons stay visible
    // but disabled.
    const bool spherical = clip && project && project->isSphericalVideoClip(clip->clipId);
    const bool flat = clip && !spherical;
    const bool panelOpen = studio && studio->rightPanelId() == std::optional<std::string>("insta360");
    // The reframe panel serves 360 clips and flat clips whose asset is known.
    const bool reframeActive = clip && project && (spherical || project->isFlatVideoClip(clip->clipId)) && panelOpen;
    const bool cropControlsOpen = state_.cropEditClipId() == (clip ? std::optional(clip->clipId) : std::nullopt);
    const bool cropMode = clip && clip->framing.mode == ClipFrameMode::crop;

    clipLabel_->setText(spherical ? QStringLiteral("CLIP REFRAME") : QStringLiteral("CLIP FRAME"));
    // These four and the reframe button are exclusive: a spherical clip shows the one, any other
    // case shows the four.
    for (QToolButton* button : {fit_, crop_, zoomOut_, zoomIn_}) {
        button->setVisible(!spherical);
    }
    reframe_->setVisible(spherical);
    reframe_->setEnabled(clip != nullptr);
    reframe_->setChecked(reframeActive);
    reframe_->setToolTip(reframeActive ? QStringLiteral("Done reframing") : QStringLiteral("Reframe 360 view"));
    fit_->setEnabled(flat);
    fit_->setChecked(clip && clip->framing.mode == ClipFrameMode::fit);
    crop_->setEnabled(flat);
    crop_->setChecked(cropControlsOpen || reframeActive);
    crop_->setToolTip(cropControlsOpen ? QStringLiteral("Close crop controls")
                                       : QStringLiteral("Crop and keyframe clip"));
    // Zooming changes the crop, so it takes a flat clip that is already in crop mode.
    zoomOut_->setEnabled(flat && cropMode);
    zoomIn_->setEnabled(flat && cropMode);
    reset_->setEnabled(clip != nullptr);
    reset_->setToolTip(spherical ? QStringLiteral("Reset reframe view") : QStringLiteral("Reset clip frame"));

    // The full-scale width changes only with the texts and the buttons shown; position publishes
    // rebuild the bar many times a second and leave it alone.
    const QString measuredFor = canvasButton_->text() + QLatin1Char('|') + clipLabel_->text();
    if (measuredFor != measuredFor_ || naturalWidth_ == 0) {
        measuredFor_ = measuredFor;
        measureNaturalWidth();
    }
}

// Sets every size from the full-scale constants and not from the current sizes, so repeated calls
// do not add up rounding losses. It does not check whether the result fits; that is left to
// fitToWidth. At 0.5 a group is 19 px high, a button 14 px and the label type 5 px.
void CanvasShapeBar::applyScale(double scale) {
    scale_ = scale;
    layout()->setSpacing(scaledSide(kGroupGap, scale));
    for (QFrame* group : groups_) {
        group->setFixedHeight(scaledSide(kGroupHeight, scale));
        group->layout()->setContentsMargins(scaledSide(6, scale), 0, scaledSide(4, scale), 0);
        group->layout()->setSpacing(scaledSide(kGroupGap, scale));
    }
    QFont labelFont = font();
    labelFont.setPixelSize(scaledSide(kGroupLabelPx, scale));
    labelFont.setBold(true);
    for (QLabel* label : groupLabels_) {
        label->setFont(labelFont);
    }
    QFont buttonFont = font();
    buttonFont.setPixelSize(scaledSide(kButtonTextPx, scale));
    const QSize iconSize(scaledSide(kButtonIconSide, scale), scaledSide(kButtonIconSide, scale));
    for (QToolButton* button : {fit_, crop_, zoomOut_, zoomIn_, reframe_, reset_}) {
        button->setFixedSize(scaledSide(kButtonSide, scale), scaledSide(kButtonSide, scale));
        button->setIconSize(iconSize);
        button->setFont(buttonFont);
    }
    canvasButton_->setFont(buttonFont);
    canvasButton_->setIconSize(iconSize);
    // Just the height is fixed: the width must follow the preset's name.
    canvasButton_->setFixedHeight(scaledSide(kButtonSide, scale));
}

// Measures the bar at whatever scale is applied at the moment. The layout is invalidated first so
// that no cached size from an earlier scale is used.
int CanvasShapeBar::contentWidth() const {
    layout()->invalidate();
    int width = 0;
    int shown = 0;
    for (QFrame* group : groups_) {
        // isHidden is used because isVisible would be false for every group until the bar itself
        // is on screen, and the first measurement happens in the constructor.
        if (!group->isHidden()) {
            width += group->sizeHint().width();
            ++shown;
        }
    }
    // Two groups have one gap: widths of 100 and 200 with a spacing of 6 give 306. The max keeps
    // the gap count from going negative when no group is shown.
    return width + std::max(0, shown - 1) * layout()->spacing();
}

// The order is fixed. Full scale must be applied before measuring, the parent layout is told next
// because the size hints depend on the new width, and the fit then brings the bar back to the
// width it really has.
void CanvasShapeBar::measureNaturalWidth() {
    applyScale(1.0);
    naturalWidth_ = contentWidth();
    updateGeometry();
    fitToWidth();
}

// Leaves the bar alone until it has been measured and has a width. The scale stops at 1, so a wide
// bar is not enlarged; 300 px for a natural 400 gives 0.75.
void CanvasShapeBar::fitToWidth() {
    if (naturalWidth_ <= 0 || width() <= 0) {
        return;
    }
    double scale = std::min(1.0, static_cast<double>(width()) / naturalWidth_);
    // Skips restyling the widgets when the scale is practically unchanged.
    if (std::abs(scale - scale_) > 1e-3) {
        applyScale(scale);
    }
    // Rounded sizes and hinted type do not shrink exactly in proportion: shrink a little more
    // until the content fits.
    for (int attempt = 0; attempt < 4 && scale < 1.0 && contentWidth() > width(); ++attempt) {
        // If the content still takes 310 px in a width of 300 at 0.75, the next scale is about
        // 0.726. The number of attempts is limited because the minimum sizes could keep very
        // narrow content from ever fitting.
        scale *= static_cast<double>(width()) / contentWidth();
        applyScale(scale);
    }
}

// Built from the full-scale width and not the current one. Otherwise a shrunken bar would ask for
// its shrunken size and could not grow back.
QSize CanvasShapeBar::sizeHint() const {
    return {std::min(naturalWidth_, kMaxWidth), kGroupHeight};
}

QSize CanvasShapeBar::minimumSizeHint() const {
    // Down to half size before the strip has to give up other room.
    return {std::min(naturalWidth_, kMaxWidth) / 2, kGroupHeight / 2};
}

// Covers each change of width by the parent layout. The natural width stays valid here, so only
// the fit is repeated.
void CanvasShapeBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitToWidth();
}

}  // namespace orvelle
