#include "workspace/view/canvas_shape_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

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
    const QSizeF size = ratio >= 1.0 ? QSizeF(28, 16) : QSizeF(16, 28);
    painter.drawRect(QRectF(QPointF(30 - size.width() - 1, (30 - size.height()) / 2), size));
    return QIcon(pixmap);
}

// A small upper-case label and its content in a 38 px high rounded box.
QWidget* floatingControlGroup(const QString& label, QLabel** labelOut, QWidget* parent) {
    auto* group = new QFrame(parent);
    group->setObjectName(QStringLiteral("floatingControlGroup"));
    group->setFixedHeight(38);
    group->setStyleSheet(
        QStringLiteral("#floatingControlGroup { background: rgba(255,255,255,15); border: 1px solid "
                       "rgba(255,255,255,31); border-radius: 6px; }"));
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(6, 0, 4, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(label, group);
    title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,143); font-size: 10px; font-weight: bold;"));
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    if (labelOut) {
        *labelOut = title;
    }
    return group;
}

QToolButton* shapeBarButton(const QString& objectName, const QString& glyph, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    return button;
}

}  // namespace

CanvasShapeBar::CanvasShapeBar(VideoWorkspaceState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("canvasShapeBar"));
    setMaximumWidth(kMaxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    QWidget* project = floatingControlGroup(QStringLiteral("PROJECT"), nullptr, this);
    canvasButton_ = new QToolButton(project);
    canvasButton_->setObjectName(QStringLiteral("canvasShapeButton"));
    canvasButton_->setToolTip(QStringLiteral("Canvas shape"));
    canvasButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    canvasButton_->setAutoRaise(true);
    menu_ = new QMenu(canvasButton_);
    menu_->setObjectName(QStringLiteral("canvasShapeMenu"));
    canvasButton_->setPopupMode(QToolButton::InstantPopup);
    canvasButton_->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &CanvasShapeBar::rebuildMenu);
    project->layout()->addWidget(canvasButton_);
    row->addWidget(project);

    QWidget* clip = floatingControlGroup(QStringLiteral("CLIP FRAME"), &clipLabel_, this);
    fit_ = shapeBarButton(QStringLiteral("clipFrameFit"), QStringLiteral("⛶"), clip);
    fit_->setToolTip(QStringLiteral("Show full clip"));
    crop_ = shapeBarButton(QStringLiteral("clipFrameCrop"), QStringLiteral("⌗"), clip);
    zoomOut_ = shapeBarButton(QStringLiteral("clipFrameZoomOut"), QStringLiteral("−"), clip);
    zoomOut_->setToolTip(QStringLiteral("Show more source"));
    zoomIn_ = shapeBarButton(QStringLiteral("clipFrameZoomIn"), QStringLiteral("+"), clip);
    zoomIn_->setToolTip(QStringLiteral("Crop tighter"));
    reframe_ = shapeBarButton(QStringLiteral("clipReframeToggle"), QStringLiteral("360"), clip);
    reset_ = shapeBarButton(QStringLiteral("clipFrameReset"), QStringLiteral("↺"), clip);
    for (QToolButton* button : {fit_, crop_, reframe_}) {
        button->setCheckable(true);
    }
    for (QToolButton* button : {fit_, crop_, zoomOut_, zoomIn_, reframe_, reset_}) {
        clip->layout()->addWidget(button);
    }
    row->addWidget(clip);

    // The workspace may be gone by the time a queued click lands; its actions check themselves.
    connect(fit_, &QToolButton::clicked, this, [this] { state_.setClipFrameModeFromBar(ClipFrameMode::fit); });
    connect(crop_, &QToolButton::clicked, this, [this] { state_.setClipFrameModeFromBar(ClipFrameMode::crop); });
    connect(zoomOut_, &QToolButton::clicked, this, [this] { state_.zoomClipCrop(1.12); });
    connect(zoomIn_, &QToolButton::clicked, this, [this] { state_.zoomClipCrop(0.88); });
    connect(reframe_, &QToolButton::clicked, this, [this] { state_.toggleClipReframe(); });
    connect(reset_, &QToolButton::clicked, this, [this] { state_.resetClipFrame(); });
    rebuild();
}

void CanvasShapeBar::rebuildMenu() {
    menu_->clear();
    const ProjectCanvas::Ptr canvas = state_.shownCanvas();
    const std::vector<CanvasPreset>& presets = canvasPresets();
    for (std::size_t index = 0; index < presets.size(); ++index) {
        const CanvasPreset& preset = presets[index];
        const double ratio =
            index == 0 ? (canvas && canvas->aspectHeight > 0
                              ? static_cast<double>(canvas->aspectWidth) / static_cast<double>(canvas->aspectHeight)
                              : 16.0 / 9.0)
                       : static_cast<double>(preset.aspectWidth) / static_cast<double>(preset.aspectHeight);
        QAction* action = menu_->addAction(canvasAspectGlyph(ratio), preset.label);
        action->setObjectName(QString::fromStdString("canvasPreset-" + preset.presetId));
        action->setCheckable(true);
        action->setChecked(canvas && canvasPresetChecked(preset, *canvas));
        connect(action, &QAction::triggered, this, [this, preset] { state_.applyCanvasPreset(preset); });
        if (index == 0) {
            QAction* custom = menu_->addAction(QStringLiteral("Custom"));
            custom->setEnabled(false);
            menu_->addSeparator();
        } else if (index + 1 == kLandscapeCanvasPresetEnd) {
            menu_->addSeparator();
        }
    }
}

void CanvasShapeBar::rebuild() {
    const ProjectCanvas::Ptr canvas = state_.shownCanvas();
    canvasButton_->setText(canvas ? currentCanvasName(*canvas) : QStringLiteral("Original"));

    ProjectState* project = state_.models().project;
    StudioState* studio = state_.models().studio;
    const VideoClip::Ptr clip = state_.clipAtEffectivePlayhead();
    const bool spherical = clip && project && project->isSphericalVideoClip(clip->clipId);
    const bool flat = clip && !spherical;
    const bool panelOpen = studio && studio->rightPanelId() == std::optional<std::string>("insta360");
    const bool reframeActive = (spherical || flat) && panelOpen;
    const bool cropControlsOpen = state_.cropEditClipId() == (clip ? std::optional(clip->clipId) : std::nullopt);
    const bool cropMode = clip && clip->framing.mode == ClipFrameMode::crop;

    clipLabel_->setText(spherical ? QStringLiteral("CLIP REFRAME") : QStringLiteral("CLIP FRAME"));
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
    zoomOut_->setEnabled(flat && cropMode);
    zoomIn_->setEnabled(flat && cropMode);
    reset_->setEnabled(clip != nullptr);
    reset_->setToolTip(spherical ? QStringLiteral("Reset reframe view") : QStringLiteral("Reset clip frame"));
}

}  // namespace orvelle
