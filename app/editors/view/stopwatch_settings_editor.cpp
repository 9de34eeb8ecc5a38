/*
 * Builds the stopwatch controls once, then keeps them in step with the project. Data runs in a
 * loop: a control calls writeChange, which looks the clip up, copies its data with one field
 * changed and hands it to the project; the project's changed signal then leads to refresh, which
 * sets the controls from the stored data. Controls whose signals would write again are set under a
 * signal blocker, so the loop ends there. The exception is a slider drag, whose value waits in
 * pendingOpacity_ until release. Marker rows are rebuilt only when what they show has changed.
 */
#include "editors/view/stopwatch_settings_editor.h"

#include <cmath>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "core/clamp.h"
#include "editors/model/stopwatch_marker_at_playhead.h"
#include "editors/model/stopwatch_settings_texts.h"
#include "editors/view/editor_controls.h"
#include "editors/view/stopwatch_accent_swatch.h"
#include "editors/view/stopwatch_design_tile.h"
#include "editors/view/stopwatch_playhead_section.h"
#include "state/model/project_state.h"
#include "theme/paint/icon_glyphs.h"
#include "timeline/model/timeline_resolver.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr int kStopwatchSectionGap = 14;

QLabel* stopwatchHeading(const QString& text, QWidget* parent, int pixelSize = 13) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

constexpr std::array<StopwatchDesign, 3> kStopwatchDesigns{StopwatchDesign::compact, StopwatchDesign::strip,
                                                           StopwatchDesign::detailed};
// The order must match the enum's numeric values: refresh picks the box's row by casting the
// precision to int, while a user's choice is mapped back through this array. If the two disagreed,
// the box would show a different precision from the one chosen.
constexpr std::array<StopwatchPrecision, 3> kStopwatchPrecisions{
    StopwatchPrecision::seconds, StopwatchPrecision::tenths, StopwatchPrecision::hundredths};

}  // namespace

// Everything sits inside content_, so refresh can hide it all while the editor itself stays
// visible and connected. The refresh at the end uses every control, so it has to come after they
// are all built.
StopwatchSettingsEditor::StopwatchSettingsEditor(ProjectState& project, std::string clipId, QWidget* parent)
    : QWidget(parent), project_(project), clipId_(std::move(clipId)), content_(new QWidget(this)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kStopwatchSectionGap);

    auto* intro = new QVBoxLayout;
    intro->setSpacing(4);
    intro->addWidget(stopwatchHeading(QStringLiteral("Stopwatch"), content_, 16));
    auto* line = new QLabel(QStringLiteral("Start and stop at moments in your video. No GPS required."), content_);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: #94A3B8;"));
    intro->addWidget(line);
    column->addLayout(intro);

    // clipId_ is read when the button is clicked, so after showClip the marker goes to the new
    // clip without reconnecting.
    playheadSection_ = new StopwatchPlayheadSection(
        [this](StopwatchAction action) { addStopwatchMarkerAtPlayhead(project_, clipId_, action); }, content_);
    column->addWidget(playheadSection_);

    column->addWidget(stopwatchHeading(QStringLiteral("Design"), content_));
    for (std::size_t index = 0; index < kStopwatchDesigns.size(); ++index) {
        const StopwatchDesign design = kStopwatchDesigns[index];
        auto* tile = new StopwatchDesignTile(design, content_);
        connect(tile, &QAbstractButton::clicked, this, [this, design] { writeChange({.design = design}, "design"); });
        designTiles_[index] = tile;
        column->addWidget(tile);
    }

    column->addWidget(stopwatchHeading(QStringLiteral("Precision"), content_));
    precision_ = new QComboBox(content_);
    precision_->setAccessibleName(QStringLiteral("Precision"));
    for (const StopwatchPrecision precision : kStopwatchPrecisions) {
        precision_->addItem(QString::fromUtf8(stopwatchPrecisionLabel(precision)));
    }
    // Only the user's choices: the box is set from the data without a signal.
    connect(precision_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(kStopwatchPrecisions.size())) {
            writeChange({.precision = kStopwatchPrecisions[static_cast<std::size_t>(index)]}, "precision");
        }
    });
    column->addWidget(precision_);

    column->addWidget(stopwatchHeading(QStringLiteral("Accent color"), content_));
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(8);
    for (const auto& choice : kStopwatchAccentPalette) {
        auto* swatch = new StopwatchAccentSwatch(choice.argb, QString::fromUtf8(choice.name), content_);
        const uint32_t argb = choice.argb;
        connect(swatch, &QAbstractButton::clicked, this,
                [this, argb] { writeChange({.accentColor = argb}, "accent"); });
        accents_.push_back(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch();
    column->addLayout(swatches);

    opacityLabel_ = new QLabel(content_);
    opacityLabel_->setTextFormat(Qt::PlainText);
    column->addWidget(opacityLabel_);
    opacitySlider_ = new QSlider(Qt::Horizontal, content_);
    opacitySlider_->setRange(0, kOpacitySteps);
    opacitySlider_->setAccessibleName(QStringLiteral("Background opacity"));
    const auto sliderOpacity = [this] { return static_cast<double>(opacitySlider_->value()) / kOpacitySteps; };
    // During a drag the value goes only to the label and pendingOpacity_, so a drag that passes
    // through hundreds of steps ends in one write at release rather than one per step. With 1000
    // steps, slider value 250 stands for 0.25.
    connect(opacitySlider_, &QSlider::valueChanged, this, [this, sliderOpacity] {
        if (opacitySlider_->isSliderDown()) {
            pendingOpacity_ = sliderOpacity();
            showOpacity(*pendingOpacity_);
        } else {
            // A step from the keyboard or a click on the groove is a finished edit of its own.
            writeChange({.backgroundOpacity = sliderOpacity()}, "background");
        }
    });
    connect(opacitySlider_, &QSlider::sliderReleased, this, [this, sliderOpacity] {
        // Cleared before the write: a refresh triggered by that write would otherwise still see a
        // drag and leave the slider and label alone.
        pendingOpacity_.reset();
        writeChange({.backgroundOpacity = sliderOpacity()}, "background");
    });
    column->addWidget(opacitySlider_);

    markersBox_ = new QWidget(content_);
    auto* markersColumn = new QVBoxLayout(markersBox_);
    markersColumn->setContentsMargins(0, 0, 0, 0);
    markersColumn->setSpacing(6);
    auto* divider = new QFrame(markersBox_);
    divider->setFrameShape(QFrame::HLine);
    markersColumn->addWidget(divider);
    auto* markersHeader = new QHBoxLayout;
    markersHeader->addWidget(stopwatchHeading(QStringLiteral("Timing markers"), markersBox_));
    markersHeader->addStretch();
    clearTiming_ = new QPushButton(QStringLiteral("Clear timing"), markersBox_);
    connect(clearTiming_, &QPushButton::clicked, this,
            [this] { writeChange({.markers = std::vector<StopwatchMarker>{}}, "clear"); });
    markersHeader->addWidget(clearTiming_);
    markersColumn->addLayout(markersHeader);
    // The rows have a layout of their own, so a rebuild leaves the divider and the header above
    // them untouched.
    markerList_ = new QVBoxLayout;
    markerList_->setSpacing(2);
    markersColumn->addLayout(markerList_);
    column->addWidget(markersBox_);
    column->addStretch();

    connect(&project_, &ProjectState::changed, this, [this] { refresh(); });
    // Playhead moves can come very often, so they skip the tiles, the swatches and the marker
    // rows.
    connect(&project_, &ProjectState::livePlayheadMsChanged, this, [this] { refreshPlayheadSection(); });
    refresh();
}

// Looks the clip up by id in the current timeline on every call, so no result is held across
// edits. Callers must handle null, which is what a removed clip gives.
OverlayClip::Ptr StopwatchSettingsEditor::clip() const {
    return overlayClipWithId(*project_.timeline(), clipId_);
}

void StopwatchSettingsEditor::write(const StopwatchOverlayData::Ptr& data, const std::string& setting) {
    project_.updateStopwatchOverlay(clipId_, data, setting);
}

// Starts from the clip's data at the moment of writing, not from what the controls show, so an
// edit made elsewhere isn't overwritten. Choosing strip on a clip set to compact and tenths writes
// strip and tenths. When the clip is gone, the change is dropped.
void StopwatchSettingsEditor::writeChange(const StopwatchOverlayData::Changes& changes, const std::string& setting) {
    const OverlayClip::Ptr current = clip();
    if (!current) {
        return;
    }
    write(stopwatchDataOrDefault(*current)->copyWith(changes), setting);
}

void StopwatchSettingsEditor::showClip(std::string clipId) {
    if (opacitySlider_->isSliderDown()) {
        // A drag the old clip never received must not land on the new one at its release.
        const QSignalBlocker blocker(opacitySlider_);
        opacitySlider_->setSliderDown(false);
    }
    clipId_ = std::move(clipId);
    // Must come before refresh, which leaves the slider and label alone while a value is pending
    // and would keep the old clip's opacity on screen.
    pendingOpacity_.reset();
    // Forces new rows even when both clips have equal markers and the same start. If the editor is
    // hidden now, the rebuild happens at the refresh on show.
    shownMarkers_.reset();
    refresh();
}

void StopwatchSettingsEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void StopwatchSettingsEditor::refresh() {
    // A kept editor that is hidden catches up when it is shown.
    if (hiddenAside(*this)) {
        return;
    }
    const OverlayClip::Ptr current = clip();
    // Only the content is hidden, and the connections stay, so a clip that comes back under the
    // same id, as after an undo, appears again at the next change.
    content_->setVisible(current != nullptr);
    if (!current) {
        return;
    }
    const StopwatchOverlayData::Ptr data = stopwatchDataOrDefault(*current);
    refreshPlayheadSection();
    for (auto* tile : designTiles_) {
        tile->showData(*data);
    }
    {
        const QSignalBlocker blocker(precision_);
        precision_->setCurrentIndex(static_cast<int>(data->precision()));
    }
    // An accent that isn't in the palette leaves every swatch unchecked.
    for (auto* swatch : accents_) {
        swatch->setChecked(swatch->argb() == data->accentColor());
    }
    // A project change from elsewhere in mid-drag must not pull the handle away from the user.
    if (!pendingOpacity_) {
        showOpacity(data->backgroundOpacity());
        // Without the blocker, setValue would run the valueChanged handler, which takes a move
        // with the slider up as a finished edit and writes. A stored 0.8004 becomes lround(800.4)
        // = 800, so merely showing it would save 0.8. Values outside 0 to 1 are clamped to the
        // nearest end for the slider.
        const QSignalBlocker blocker(opacitySlider_);
        opacitySlider_->setValue(
            static_cast<int>(std::lround(clampDouble(data->backgroundOpacity(), 0.0, 1.0) * kOpacitySteps)));
    }
    rebuildMarkers(*current, *data);
}

void StopwatchSettingsEditor::refreshPlayheadSection() {
    // Checks for hiding itself because playhead signals arrive here directly, not by way of
    // refresh.
    const OverlayClip::Ptr current = hiddenAside(*this) ? nullptr : clip();
    if (!current) {
        return;
    }
    playheadSection_->showState(
        stopwatchPlayheadStateAt(*stopwatchDataOrDefault(*current), *current, project_.playheadMs()));
}

void StopwatchSettingsEditor::showOpacity(double opacity) {
    opacityLabel_->setText(QString::fromStdString(stopwatchOpacityText(opacity)));
}

// The parameter hides the member function clip() in here, so the remove handler has to call
// this->clip().
void StopwatchSettingsEditor::rebuildMarkers(const OverlayClip& clip, const StopwatchOverlayData& data) {
    markersBox_->setVisible(!data.markers().empty());
    // An empty optional equals no vector, not even an empty one, so the first call after
    // construction or showClip always goes on. The clip's start counts too, because the row texts
    // and seek targets are worked out from it.
    if (shownMarkers_ == data.markers() && shownClipStartMs_ == clip.timelineStartMs) {
        return;
    }
    shownMarkers_ = data.markers();
    shownClipStartMs_ = clip.timelineStartMs;
    // The rows go after the current event: a row's own button may be what changed the markers.
    for (const MarkerRow& row : markerRows_) {
        // A row's widget owns both of its buttons, so deleting it deletes them as well. It is
        // hidden at once because the deletion comes later, and until then the old rows would show
        // beside the new ones.
        row.seek->parentWidget()->hide();
        row.seek->parentWidget()->deleteLater();
    }
    // Dropped right away, since these pointers dangle once the deferred deletion has run.
    markerRows_.clear();
    const double clipStartMs = clip.timelineStartMs;
    for (std::size_t index = 0; index < data.markers().size(); ++index) {
        const StopwatchMarker& marker = data.markers()[index];
        auto* row = new QWidget(markersBox_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* seek = new QPushButton(QString::fromStdString(stopwatchMarkerRowText(marker, clipStartMs)), row);
        seek->setFlat(true);
        seek->setCursor(Qt::PointingHandCursor);
        seek->setStyleSheet(
            QStringLiteral("QPushButton { color: #CBD5E1; text-align: left; border: none; padding: 2px 0; }"));
        // Marker times count from the clip's start: a marker at 1500 ms in a clip starting at 5000
        // ms seeks to 6500 ms. Moving the clip rebuilds the rows, so the captured time stays
        // current.
        const double markerTimelineMs = clipStartMs + marker.timeMs;
        connect(seek, &QPushButton::clicked, this, [this, markerTimelineMs] {
            // The end is read at click time. With a timeline ending at 6000 ms, a target of 6500
            // ms becomes 6000 ms.
            project_.requestSeek(clampDouble(markerTimelineMs, 0.0, project_.timeline()->endMs()));
        });
        auto* remove = new QPushButton(row);
        remove->setFlat(true);
        remove->setIcon(theme::glyphIcon(theme::glyph::close, QColor(theme::kSmallText), 16));
        remove->setToolTip(QStringLiteral("Remove marker"));
        remove->setAccessibleName(QStringLiteral("Remove marker"));
        // The index dates from the build, but the markers are read at the click, so the bounds
        // test covers a list that has become shorter since. Removing index 1 of three leaves the
        // former third marker at index 1, and the rebuild after the change gives its row that
        // index.
        connect(remove, &QPushButton::clicked, this, [this, index] {
            const OverlayClip::Ptr current = this->clip();
            if (!current) {
                return;
            }
            // A copy of the list, so the erase leaves the clip's current data as it was until the
            // write.
            std::vector<StopwatchMarker> markers = stopwatchDataOrDefault(*current)->markers();
            if (index < markers.size()) {
                markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
                writeChange({.markers = std::move(markers)}, "remove_marker");
            }
        });
        layout->addWidget(seek);
        layout->addStretch();
        layout->addWidget(remove);
        markerList_->addWidget(row);
        markerRows_.push_back({seek, remove});
    }
}

}  // namespace orvelle
