/*
 * Lets the user adjust the transition or fade selected on the timeline: its duration, its
 * direction where it has one, and its removal. The panel listens to the studio and the project,
 * and on each change rebuild keeps, replaces or drops the inspector to match the selection. Slider
 * movement goes to the project as a preview first, and is written to the transition only when the
 * change ends. Until then the inspector's own dragged value takes precedence over the stored
 * duration. An inspector destroyed in mid-change withdraws its preview.
 */
#include "editors/view/transition_editor.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "core/clamp.h"
#include "editors/view/editor_controls.h"
#include "editors/view/panel_layout.h"
#include "editors/view/transition_preview.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/panel_header.h"
#include "timeline/model/transition_catalog.h"

namespace orvelle {

namespace {

// west, east, north, south arrows, in the order of TimelineTransitionDirection
constexpr char16_t kTransitionDirectionGlyphs[] = {theme::glyph::arrowBack, theme::glyph::arrowForward,
                                                   theme::glyph::arrowUpward, theme::glyph::arrowDownward};

// Fades get no preview picture and have their own title and remove label.
bool isClipFade(TimelineTransitionKind kind) {
    return kind == TimelineTransitionKind::fadeIn || kind == TimelineTransitionKind::fadeOut;
}

// Only these kinds get the direction buttons; for the others directions_ is not created, which is
// why refresh tests it.
bool hasDirection(TimelineTransitionKind kind) {
    return kind == TimelineTransitionKind::wipe || kind == TimelineTransitionKind::push;
}

QString transitionTitle(TimelineTransitionKind kind) {
    if (kind == TimelineTransitionKind::fadeIn) {
        return QStringLiteral("Fade in from black");
    }
    if (kind == TimelineTransitionKind::fadeOut) {
        return QStringLiteral("Fade out to black");
    }
    const std::string_view label = transitionCatalogEntryFor(kind).label;
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
}

// Shows one decimal: 1500 ms becomes "1.5 s".
QString durationSecondsText(double ms) {
    return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

}  // namespace

TransitionInspector::TransitionInspector(ProjectState& project, std::string transitionId, QWidget* parent)
    : QWidget(parent), project_(&project), transitionId_(std::move(transitionId)) {
    setObjectName(QStringLiteral("transition-inspector"));
    const TimelineTransition::Ptr transition = project.timeline()->transitionById(transitionId_);
    // The kind is read once, here, and settles which controls exist; refresh updates only values.
    // An id that is not found falls back to a cross dissolve, so construction still completes.
    const TimelineTransitionKind kind = transition ? transition->kind : TimelineTransitionKind::crossDissolve;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* headerRow = new QHBoxLayout();
    headerRow->setSpacing(12);
    if (!isClipFade(kind)) {
        preview_ = new TransitionPreview(kind, true, 84, 46, this);
        headerRow->addWidget(preview_);
    }
    title_ = new QLabel(transitionTitle(kind), this);
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: rgba(255, 255, 255, 235);"));
    headerRow->addWidget(title_, 1);
    column->addLayout(headerRow);
    column->addSpacing(20);

    auto* durationRow = new QHBoxLayout();
    auto* durationLabel = new QLabel(QStringLiteral("Duration"), this);
    durationLabel->setStyleSheet(QStringLiteral("font-size: 13px; color: rgba(255, 255, 255, 191);"));
    durationText_ = new QLabel(this);
    durationText_->setObjectName(QStringLiteral("transition-duration-text"));
    durationText_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600; color: #22D3EE;"));
    durationRow->addWidget(durationLabel);
    durationRow->addStretch(1);
    durationRow->addWidget(durationText_);
    column->addLayout(durationRow);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("transition-duration-slider"));
    // The slider counts in steps, not milliseconds: if a step were 50 ms, position 12 would mean
    // 600 ms. The range is set before valueChanged is connected, so a value moved by the new range
    // is not taken for a user's change.
    slider_->setRange(kMinDurationMs / kStepMs, kMaxDurationMs / kStepMs);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: #22D3EE; border-radius: 2px; }"));
    column->addWidget(slider_);
    // During a drag the slider is down, so each movement only updates the preview; sliderReleased
    // then ends the change.
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        changeDuration(position);
        // A key press or a click on the track is a whole change by itself.
        if (!slider_->isSliderDown()) {
            endDurationChange();
        }
    });
    connect(slider_, &QSlider::sliderReleased, this, &TransitionInspector::endDurationChange);

    if (hasDirection(kind)) {
        column->addSpacing(16);
        auto* caption = new QLabel(QStringLiteral("Direction"), this);
        caption->setStyleSheet(QStringLiteral("font-size: 13px; color: rgba(255, 255, 255, 191);"));
        column->addWidget(caption);
        column->addSpacing(8);
        QStringList glyphs;
        for (const char16_t glyph : kTransitionDirectionGlyphs) {
            glyphs << theme::iconText(glyph);
        }
        directions_ = new SegmentedControl(glyphs, this);
        directions_->setObjectName(QStringLiteral("transition-direction"));
        // The button's index is cast straight to the direction enum when clicked, so glyphs, names
        // and enum values must keep the same order.
        for (int index = 0; index < directions_->count(); ++index) {
            directions_->segment(index)->setFont(theme::materialIconFont(15));
            const std::string_view name = kTimelineTransitionDirectionNames[static_cast<std::size_t>(index)];
            directions_->segment(index)->setAccessibleName(
                QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        }
        column->addWidget(directions_, 0, Qt::AlignLeft);
        connect(directions_, &SegmentedControl::segmentClicked, this, [this](int index) {
            if (project_) {
                // Only the direction is set in this update; the duration goes through
                // endDurationChange.
                project_->updateTransition(transitionId_,
                                           {.direction = static_cast<TimelineTransitionDirection>(index)});
            }
        });
    }

    column->addSpacing(24);
    remove_ =
        new QPushButton(isClipFade(kind) ? QStringLiteral("Remove fade") : QStringLiteral("Remove transition"), this);
    remove_->setObjectName(QStringLiteral("remove-transition"));
    remove_->setIcon(theme::glyphIcon(theme::glyph::deleteGlyph, QColor(0xF8, 0x71, 0x71), 16));
    remove_->setStyleSheet(
        QStringLiteral("QPushButton { color: #F87171; background: transparent; border: 1px solid rgba(248, 113, 113, "
                       "102); border-radius: 8px; padding: 8px 12px; }"));
    column->addWidget(remove_);
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (project_) {
            project_->removeTransition(transitionId_);
        }
    });
    column->addStretch(1);
    // Fills in the duration text, slider position and direction, which are still unset up to here.
    refresh();
}

// Withdraws the preview only if a change is unfinished and the project's preview still belongs to
// this transition, so that the preview of another one is left alone.
TransitionInspector::~TransitionInspector() {
    if (dragDurationMs_ && project_ && project_->transitionPreviewId() == transitionId_) {
        project_->setTransitionDurationPreview(std::nullopt, std::nullopt);
    }
}

void TransitionInspector::refresh() {
    const TimelineTransition::Ptr transition =
        project_ ? project_->timeline()->transitionById(transitionId_) : TimelineTransition::Ptr();
    // The transition can be gone from the timeline while this inspector still exists; the controls
    // then keep their last values.
    if (!transition) {
        return;
    }
    // A value being dragged wins over the stored one, so a refresh in mid-drag does not make the
    // text jump back.
    const double shown = dragDurationMs_.value_or(static_cast<double>(transition->durationMs));
    durationText_->setText(durationSecondsText(shown));
    slider_->setToolTip(durationText_->text());
    // The handle is left alone while the user holds it. Otherwise signals are blocked, because
    // setValue would run the valueChanged handler and store a duration nobody chose.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        // Rounds to the nearest step for display only: with a 50 ms step, a stored 730 ms puts the
        // handle at 14.6, so 15, while the text still comes from 730.
        slider_->setValue(static_cast<int>(
            std::lround(clampDouble(shown, kMinDurationMs, kMaxDurationMs) / static_cast<double>(kStepMs))));
    }
    if (directions_) {
        directions_->setSelectedIndex(
            static_cast<int>(transition->direction.value_or(TimelineTransitionDirection::left)));
    }
}

// Notes the new duration and passes it to the project as a preview; the transition itself is not
// changed until endDurationChange.
void TransitionInspector::changeDuration(int sliderPosition) {
    dragDurationMs_ = static_cast<double>(sliderPosition * kStepMs);
    if (project_) {
        project_->setTransitionDurationPreview(transitionId_, dragDurationMs_);
    }
    refresh();
}

void TransitionInspector::endDurationChange() {
    // Pressing and releasing the handle without moving it leaves no dragged value, so the slider's
    // position stands in. The value has to be read before the reset below clears it.
    const double finalMs = dragDurationMs_.value_or(static_cast<double>(slider_->value() * kStepMs));
    dragDurationMs_.reset();
    if (!project_) {
        return;
    }
    project_->setTransitionDurationPreview(std::nullopt, std::nullopt);
    const TimelineTransition::Ptr transition = project_->timeline()->transitionById(transitionId_);
    const auto rounded = static_cast<int64_t>(std::llround(finalMs));
    // An unchanged duration is not written, so a drag that ends where it began makes no update.
    if (transition && rounded != transition->durationMs) {
        project_->updateTransition(transitionId_, {.durationMs = static_cast<double>(rounded)});
    }
    refresh();
}

// Holds references to both states, and the destructor still uses them, so they must outlive the
// panel.
TransitionSettingsRightPanel::TransitionSettingsRightPanel(StudioState& studio, ProjectState& project, QWidget* parent)
    : QWidget(parent), studio_(studio), project_(project) {
    setObjectName(QStringLiteral("transition-settings-panel"));
    header_ = new PanelHeader(
        QStringLiteral("Transition"), [&studio] { studio.closeRightPanel(); }, {}, this);
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    noSelection_ = new QLabel(QStringLiteral("Select a transition or fade on the timeline to adjust it."), body_);
    noSelection_->setObjectName(QStringLiteral("no-transition-selection"));
    noSelection_->setWordWrap(true);
    noSelection_->setAlignment(Qt::AlignCenter);
    // The space around is the style's padding: a style sheet resets a label's own contents margins.
    noSelection_->setStyleSheet(QStringLiteral("color: #94A3B8; padding: 24px;"));
    column->addWidget(noSelection_, 1);
    layOutPanel(this, header_, body_);
    connect(&studio, &StudioState::changed, this, &TransitionSettingsRightPanel::rebuild);
    connect(&project, &ProjectState::changed, this, &TransitionSettingsRightPanel::rebuild);
    rebuild();
}

TransitionSettingsRightPanel::~TransitionSettingsRightPanel() {
    // The inspector's farewell may notify the project: this panel must no longer be listening.
    disconnect(&project_, nullptr, this, nullptr);
    disconnect(&studio_, nullptr, this, nullptr);
    // Deleted directly rather than through dropInspector, whose deleteLater would put off the
    // inspector's destructor. The pointer is cleared before the deletion starts.
    delete std::exchange(inspector_, nullptr);
}

// Catches up with selection and timeline changes that rebuild passed over while hiddenAside held.
void TransitionSettingsRightPanel::showEvent(QShowEvent* event) {
    rebuild();
    QWidget::showEvent(event);
}

void TransitionSettingsRightPanel::hideEvent(QHideEvent* event) {
    // A spontaneous hide comes from the window system, such as minimising, and leaves the
    // inspector alone. When the application hides the panel in mid-drag, the inspector is dropped,
    // so its destructor withdraws the preview and the next show builds a fresh one.
    if (!event->spontaneous() && inspector_ && inspector_->durationSlider()->isSliderDown()) {
        dropInspector();
    }
    QWidget::hideEvent(event);
}

// Needs a current inspector. The pointer is cleared at once, so rebuild can put a new inspector in
// place while the old one still waits to be deleted.
void TransitionSettingsRightPanel::dropInspector() {
    // Later: this may run inside one of the inspector's own handlers (its remove button).
    inspector_->hide();
    std::exchange(inspector_, nullptr)->deleteLater();
}

void TransitionSettingsRightPanel::rebuild() {
    if (hiddenAside(*this)) {
        return;
    }
    const std::optional<std::string>& selected = project_.selectedTransitionId();
    // A selected id may no longer be on the timeline; that counts as no selection.
    const bool resolves = selected && project_.timeline()->transitionById(*selected);
    // Going from one transition to another drops the old inspector here and builds the new one
    // just below, in the same pass. With the same id the inspector is kept and refreshed, so a
    // slider drag survives the project's change signals.
    if (inspector_ && (!resolves || inspector_->transitionId() != *selected)) {
        dropInspector();
    }
    if (resolves && !inspector_) {
        inspector_ = new TransitionInspector(project_, *selected, body_);
        // The cast relies on the constructor having given body_ a QVBoxLayout. Index 0 puts the
        // inspector ahead of the hint label, which is hidden while an inspector exists.
        static_cast<QVBoxLayout*>(body_->layout())->insertWidget(0, inspector_, 1);
    } else if (inspector_) {
        inspector_->refresh();
    }
    noSelection_->setVisible(!inspector_);
}

}  // namespace orvelle
