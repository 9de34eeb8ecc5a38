/*
 * Provides the colour swatch and the settings card for the map overlay. A control's callback calls
 * write(), which copies the shown settings with one field changed and gives them to the studio;
 * the studio's change signal then leads to refresh(), which sets every control from the stored
 * record. The route span takes another path, through the project, because it belongs to the
 * selected clip. Many controls are tied to their enum by position, so the order of chips, segments
 * and menu items must follow the enum values.
 */
#include "editors/view/map_settings_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editors/model/stopwatch_marker_at_playhead.h"
#include "editors/view/data_range_selector.h"
#include "editors/view/editor_controls.h"
#include "editors/view/flow_layout.h"
#include "editors/view/setting_slider.h"
#include "editors/view/speedometer_toggle_row.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"

namespace orvelle {

namespace {

// Plain text is set explicitly because QLabel otherwise guesses the format and could read a
// caption as rich text.
QLabel* mapCardCaption(const QString& text, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("font-size: 12px;"));
    return caption;
}

QLabel* mapCardSectionTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
    return title;
}

// The length is passed along because a string_view need not end in a null character.
QString mapCardText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A wrapping row of chips, 6 px apart.
QWidget* mapCardChipRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* flow = new FlowLayout(row, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    return row;
}

constexpr int kSwatchDiameter = 24;
// Room around a glowing swatch for its halo (blur 12, spread 1), cut where it has faded.
constexpr int kSwatchGlowMargin = 9;

}  // namespace

// cue_ has to be set before the body runs, since sizeHint() asks margin(), which depends on it.
// The accessible name is the colour in hex with alpha first, such as #ff38bdf8.
MapTrailSwatch::MapTrailSwatch(uint32_t argb, QWidget* parent, Cue cue)
    : QAbstractButton(parent), argb_(argb), cue_(cue) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QColor::fromRgba(argb).name(QColor::HexArgb));
}

int MapTrailSwatch::margin() const {
    return cue_ == Cue::ringAndGlow ? kSwatchGlowMargin : 0;
}

// A plain ring swatch is 24 px square; one with a glow is 24 + 2 * 9 = 42 px.
QSize MapTrailSwatch::sizeHint() const {
    return {kSwatchDiameter + 2 * margin(), kSwatchDiameter + 2 * margin()};
}

// refresh() calls this for every swatch on each notification, so an unchanged look returns early
// and saves a repaint.
void MapTrailSwatch::setLook(double layerOpacity, bool chosen) {
    if (layerOpacity == layerOpacity_ && chosen == chosen_) {
        return;
    }
    layerOpacity_ = layerOpacity;
    chosen_ = chosen;
    update();
}

bool MapTrailSwatch::hitButton(const QPoint& position) const {
    // The glow's margin is not part of the swatch.
    return QRect(margin(), margin(), kSwatchDiameter, kSwatchDiameter).contains(position);
}

// Paints from back to front: first the halo, if there is one, then the filled disc with its ring
// on top.
void MapTrailSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(margin(), margin(), kSwatchDiameter, kSwatchDiameter);
    const bool glowing = chosen_ && cue_ == Cue::ringAndGlow;
    if (glowing) {
        // A soft halo in the swatch's colour at 55 %, held for the 1 px spread, then fading out.
        const double radius = kSwatchDiameter / 2.0;
        const double reach = radius + kSwatchGlowMargin;
        QColor halo = QColor::fromRgba(argb_);
        halo.setAlphaF(0.55f);
        // The fade ends in the same colour with zero alpha, so only the opacity drops towards the
        // edge.
        QColor clear = halo;
        clear.setAlphaF(0.0f);
        // Gradient stops are fractions of the reach, here 12 + 9 = 21 px. Full strength holds to
        // 13/21, about 0.62, falls to alpha 0.2 at 16/21, about 0.76, and reaches zero at the rim.
        QRadialGradient gradient(disc.center(), reach);
        gradient.setColorAt(0.0, halo);
        gradient.setColorAt((radius + 1) / reach, halo);
        QColor half = halo;
        half.setAlphaF(0.2f);
        gradient.setColorAt((radius + 4) / reach, half);
        gradient.setColorAt(1.0, clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(disc.center(), reach, reach);
    }
    QColor fill = QColor::fromRgba(argb_);
    // The colour's own alpha is multiplied by the layer opacity, so an opaque colour at opacity
    // 0.4 is filled at 0.4. The clamp keeps the result in the 0 to 1 range setAlphaF() expects.
    // The ring is not dimmed.
    fill.setAlphaF(static_cast<float>(fill.alphaF() * std::clamp(layerOpacity_, 0.0, 1.0)));
    const double ring = chosen_ ? (cue_ == Cue::ringAndGlow ? 2.0 : 2.5) : 1.0;
    // A pen is centred on the outline it draws, so the circle shrinks by half the ring width on
    // each side. With a 2.5 px ring the inset is 1.25 px, and the outer edge still measures 24 px.
    const QRectF circle = disc.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2);
    painter.setBrush(fill);
    painter.setPen(QPen(chosen_ ? QColor(Qt::white) : QColor(255, 255, 255, 61), ring));
    painter.drawEllipse(circle);
}

// Builds every control once, in the order shown from top to bottom, then connects the models and
// fills in the values. Visibility is left entirely to refresh().
MapSettingsCard::MapSettingsCard(OverlayCardModels models, std::string clipId, QWidget* parent)
    : QWidget(parent), models_(models), clipId_(std::move(clipId)) {
    setObjectName(QStringLiteral("map-settings-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(mapCardCaption(QStringLiteral("View"), this));
    // Segment 0 must be overview and segment 1 follow: the click handler casts the index to
    // MapViewMode and refresh() casts it back.
    view_ = new SegmentedControl(
        {mapCardText(labelOf(MapViewMode::overview)), mapCardText(labelOf(MapViewMode::follow))}, this);
    view_->setObjectName(QStringLiteral("map-view-mode"));
    for (int index = 0; index < view_->count(); ++index) {
        view_->segment(index)->setStyleSheet(QStringLiteral("font-size: 11px;"));  // compact, as the route span
    }
    connect(view_, &SegmentedControl::segmentClicked, this,
            [this](int index) { write({.mode = static_cast<MapViewMode>(index)}); });
    column->addWidget(view_);

    routeSpan_ = new DataRangeSelector(
        QStringLiteral("Route span"), OverlayDataRange::overlaySpan,
        [this](OverlayDataRange range) {
            // The callback tests the project at the time of the edit. It also reads clipId_ then,
            // so after showClip() it writes to the new clip.
            if (models_.project) {
                models_.project->setOverlayClipDataRange(clipId_, range);
            }
        },
        this);
    column->addWidget(routeSpan_);

    // The slider reports a double while the setting is an int, so the value is rounded to the
    // nearest level: 13.6 is stored as 14.
    zoom_ = new SettingSlider(
        11, 18, 7, [this](double zoom) { write({.followZoom = static_cast<int>(std::lround(zoom))}); }, this);
    zoom_->setObjectName(QStringLiteral("map-follow-zoom"));
    column->addWidget(zoom_);

    column->addWidget(mapCardSectionTitle(QStringLiteral("Map"), this));
    column->addWidget(mapCardCaption(QStringLiteral("Style"), this));
    style_ = new QComboBox(this);
    style_->setObjectName(QStringLiteral("map-style"));
    for (std::size_t index = 0; index < kMapStyleIdLabels.size(); ++index) {
        style_->addItem(mapCardText(kMapStyleIdLabels[index]), static_cast<int>(index));
    }
    // QComboBox emits activated only when the user picks an item, so the setCurrentIndex() in
    // refresh() does not come back as a write.
    connect(style_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) {
            write({.style = static_cast<MapStyleId>(style_->itemData(index).toInt())});
        }
    });
    column->addWidget(style_);

    opacity_ = new SettingSlider(
        0, 1, 20, [this](double opacity) { write({.layerOpacity = opacity}); }, this);
    opacity_->setObjectName(QStringLiteral("map-opacity"));
    column->addWidget(opacity_);

    column->addWidget(mapCardCaption(QStringLiteral("Shape"), this));
    QWidget* shapeRow = mapCardChipRow(this);
    // The position in shapes_ is the enum value, which shapeChip() and refresh() also rely on.
    for (std::size_t index = 0; index < shapes_.size(); ++index) {
        const auto shape = static_cast<MapOverlayShape>(index);
        shapes_[index] = new ChoiceChip(mapCardText(labelOf(shape)), shapeRow);
        shapeRow->layout()->addWidget(shapes_[index]);
        // `shape` is captured by value because it is a local of this loop pass and is gone when
        // the click arrives.
        connect(shapes_[index], &QAbstractButton::clicked, this, [this, shape] { write({.shape = shape}); });
    }
    column->addWidget(shapeRow);

    trail_ = new SpeedometerToggleRow(
        QStringLiteral("Route trail"), true, [this](bool on) { write({.showTrail = on}); }, this);
    column->addWidget(trail_);
    trailModeRow_ = mapCardChipRow(this);
    // Positions again stand for enum values, here those of MapTrailColorMode.
    for (std::size_t index = 0; index < trailModes_.size(); ++index) {
        const auto mode = static_cast<MapTrailColorMode>(index);
        trailModes_[index] = new ChoiceChip(mapCardText(labelOf(mode)), trailModeRow_);
        trailModeRow_->layout()->addWidget(trailModes_[index]);
        connect(trailModes_[index], &QAbstractButton::clicked, this, [this, mode] { write({.trailColorMode = mode}); });
    }
    column->addWidget(trailModeRow_);
    swatchRow_ = new QWidget(this);
    auto* swatchFlow = new FlowLayout(swatchRow_, 8);
    swatchFlow->setContentsMargins(0, 0, 0, 0);
    // swatches_ and kTrailColors both have six entries, so one index serves both; a colour added
    // to one needs a place in the other.
    for (std::size_t index = 0; index < swatches_.size(); ++index) {
        swatches_[index] = new MapTrailSwatch(kTrailColors[index], swatchRow_);
        swatchFlow->addWidget(swatches_[index]);
        connect(swatches_[index], &QAbstractButton::clicked, this,
                [this, color = kTrailColors[index]] { write({.trailColor = color}); });
    }
    column->addWidget(swatchRow_);

    column->addWidget(mapCardSectionTitle(QStringLiteral("Marker"), this));
    marker_ = new SpeedometerToggleRow(
        QStringLiteral("Rotate marker to heading"), true, [this](bool on) { write({.markerHeadingRotate = on}); },
        this);
    column->addWidget(marker_);
    northArrow_ = new SpeedometerToggleRow(
        QStringLiteral("Show north arrow"), false, [this](bool on) { write({.showNorthArrow = on}); }, this);
    column->addWidget(northArrow_);

    auto* note = new QLabel(
        QStringLiteral("Map data © MapTiler © OpenStreetMap. Maps require an internet connection and a signed-in "
                       "account."),
        this);
    note->setWordWrap(true);
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("font-size: 10px; color: rgba(255, 255, 255, 153);"));
    column->addWidget(note);

    if (models_.studio) {
        connect(models_.studio, &StudioState::changed, this, &MapSettingsCard::refresh);
    }
    if (models_.project) {
        connect(models_.project, &ProjectState::changed, this, &MapSettingsCard::refresh);
    }
    // Runs once every control exists, since refresh() writes to all of them.
    refresh();
}

// While the studio has no map settings, a shared default record stands in. The first edit then
// starts from those defaults and stores them together with the changed field.
const MapOverlaySettings& MapSettingsCard::shown() const {
    static const MapOverlaySettings defaults;
    const MapOverlaySettings::Ptr& settings = models_.studio->aviationSettings()->mapSettings();
    return settings ? *settings : defaults;
}

// True only if the project exists, its timeline still has the clip and that clip is a map overlay.
// A deleted clip or another kind of overlay gives false.
bool MapSettingsCard::routeSpanApplies() const {
    if (!models_.project) {
        return false;
    }
    const OverlayClip::Ptr clip = overlayClipWithId(*models_.project->timeline(), clipId_);
    return clip && clip->overlayId == "map";
}

// Callers name one field in `changes`; copyWith() takes the others from the shown record. The
// controls are not updated here but through the studio's change signal.
void MapSettingsCard::write(const MapOverlaySettings::Changes& changes) {
    models_.studio->setMapSettings(shown().copyWith(changes));
}

// Refreshes at once, because the span's value and visibility depend on the clip while the other
// settings stay the same.
void MapSettingsCard::showClip(std::string clipId) {
    clipId_ = std::move(clipId);
    refresh();
}

// Brings all controls up to date from the stored record and decides which rows show: the route
// span in overview, the zoom in follow mode, the colouring choices only with the trail on.
void MapSettingsCard::refresh() {
    const MapOverlaySettings& settings = shown();
    const bool follow = settings.mode() == MapViewMode::follow;
    view_->setSelectedIndex(static_cast<int>(settings.mode()));

    // This test must precede the lookup below, which dereferences the found clip without a check
    // of its own.
    const bool spanShown = !follow && routeSpanApplies();
    if (spanShown) {
        routeSpan_->setValue(overlayClipWithId(*models_.project->timeline(), clipId_)->dataRange);
    }
    routeSpan_->setVisible(spanShown);

    // The zoom's caption and value are set even while it is hidden, so it is already right when
    // follow mode brings it back.
    zoom_->setVisible(follow);
    zoom_->setCaption(QStringLiteral("Zoom: %1").arg(settings.followZoom()));
    zoom_->setValueText(QString::number(settings.followZoom()));
    zoom_->setValue(settings.followZoom());

    {
        // Blocks the menu's signals for this scope only, so setting the index from the record does
        // not look like a change to listeners.
        const QSignalBlocker quiet(style_);
        style_->setCurrentIndex(static_cast<int>(settings.style()));
    }
    // Rounding matters because 0.29 * 100.0 comes out just under 29 in floating point, and a plain
    // cast would show 28%.
    const int percent = static_cast<int>(std::lround(settings.layerOpacity() * 100.0));
    opacity_->setCaption(QStringLiteral("Opacity: %1%").arg(percent));
    opacity_->setValueText(QStringLiteral("%1%").arg(percent));
    opacity_->setValue(settings.layerOpacity());

    for (std::size_t index = 0; index < shapes_.size(); ++index) {
        shapes_[index]->setChecked(static_cast<std::size_t>(settings.shape()) == index);
    }
    trail_->setOn(settings.showTrail());
    trailModeRow_->setVisible(settings.showTrail());
    for (std::size_t index = 0; index < trailModes_.size(); ++index) {
        trailModes_[index]->setChecked(static_cast<std::size_t>(settings.trailColorMode()) == index);
    }
    // The fixed colours matter only to a visible trail in one solid colour, so both conditions
    // must hold.
    swatchRow_->setVisible(settings.showTrail() && settings.trailColorMode() == MapTrailColorMode::solid);
    for (MapTrailSwatch* swatch : swatches_) {
        // Colours are compared as whole 32-bit values, alpha included. A stored colour outside the
        // six leaves no swatch marked as chosen.
        swatch->setLook(settings.layerOpacity(), swatch->argb() == settings.trailColor());
    }
    marker_->setOn(settings.markerHeadingRotate());
    northArrow_->setOn(settings.showNorthArrow());
}

}  // namespace orvelle
