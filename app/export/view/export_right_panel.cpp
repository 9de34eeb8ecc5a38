/*
 * Shows the export controls and keeps them in step with the models. ExportBody derives what it
 * displays in refresh(), which model notifications reach through modelChanged() unless the body is
 * parked. ExportRightPanel hosts that body and owns one context per opening; its setVisible()
 * renews or unmounts the context and parks or unparks the body. The buttons fetch the current
 * context at the click and hand it to the controller, whose progress and outcome come back through
 * the models.
 */
#include "export/view/export_right_panel.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "editors/view/editor_controls.h"
#include "editors/view/flow_layout.h"
#include "editors/view/panel_layout.h"
#include "export/model/overlay_export_controller.h"
#include "export/view/export_folder_chooser.h"
#include "export/view/export_panel_context.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/view/panel_header.h"
#include "updates/model/update_feature_gate.h"

namespace orvelle {

namespace {

QPushButton* exportPanelButton(const QString& text, char16_t glyph, bool outlined, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // The stylesheet does not tint the icon, so its colour repeats the enabled text colour of the
    // style chosen below; change the two together.
    button->setIcon(theme::glyphIcon(glyph, outlined ? QColor(0xE2, 0xE8, 0xF0) : QColor(0x06, 0x18, 0x1D), 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(outlined ? 34 : 40);
    button->setStyleSheet(
        outlined
            ? QStringLiteral("QPushButton { background: transparent; border: 1px solid #334155; border-radius: 8px;"
                             " padding: 6px 12px; color: #E2E8F0; }"
                             "QPushButton:disabled { color: #64748B; border-color: #1E293B; }")
            : QStringLiteral("QPushButton { background: #22D3EE; border: none; border-radius: 8px; padding: 8px 14px;"
                             " color: #06181D; font-weight: 600; }"
                             "QPushButton:disabled { background: #1E293B; color: #64748B; }"));
    return button;
}

QLabel* exportPanelText(const QString& style, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so that angle brackets in a file name or an FFmpeg message are shown as they are
    // and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A word wider than the panel (a long file name in an FFmpeg failure) would otherwise widen
    // the whole body past the panel's edge; the label keeps the panel's width and wraps in it,
    // cutting only such a word at the edge (the whole text stays selectable for copying).
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setStyleSheet(style);
    return label;
}

// A template because QLabel and QPushButton share no base class with text() and setText().
// refresh() runs at each notification, often with nothing new to say.
template <typename Widget>
void setTextIfChanged(Widget* widget, const QString& text) {
    if (widget->text() != text) {
        widget->setText(text);
    }
}

}  // namespace

// models.studio must not be null; the project, telemetry, controller and updates models may be.
// `context` is called at each use and may answer null, but it must already be callable here, since
// the refresh() at the end of this constructor asks it.
ExportBody::ExportBody(ExportPanelModels models, std::function<std::shared_ptr<ExportPanelContext>()> context,
                       QWidget* parent)
    : QWidget(parent), models_(std::move(models)), context_(std::move(context)) {
    setObjectName(QStringLiteral("export-body"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto* section = new QLabel(QStringLiteral("Resolution"), this);
    section->setStyleSheet(
        QStringLiteral("font-size: 11px; font-weight: 600; letter-spacing: 1px; color: rgba(255, 255, 255, 150);"));
    column->addWidget(section);
    chipRow_ = new QWidget(this);
    auto* flow = new FlowLayout(chipRow_, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chipRow_);

    export_ = exportPanelButton(QStringLiteral("Export Video"), theme::glyph::movie, false, this);
    export_->setObjectName(QStringLiteral("export-video-button"));
    // The context is fetched at the click and not captured, because the panel replaces it from one
    // opening to the next.
    connect(export_, &QPushButton::clicked, this, [this] {
        if (const auto context = context_(); context && models_.controller) {
            models_.controller->startExport(context);
        }
    });
    column->addWidget(export_);
    // Why the button is off when nothing is there to export (the last clip deleted, say): the
    // refusal the export itself gives when started without a video.
    sourceHint_ = exportPanelText(QStringLiteral("color: rgba(255, 255, 255, 150);"), this);
    sourceHint_->setObjectName(QStringLiteral("export-source-hint"));
    sourceHint_->setText(QStringLiteral("Load a video before exporting."));
    column->addWidget(sourceHint_);

    gateMessage_ = exportPanelText(QStringLiteral("color: #F59E0B;"), this);
    gateMessage_->setObjectName(QStringLiteral("export-gate-message"));
    column->addWidget(gateMessage_);
    install_ = exportPanelButton(QStringLiteral("Install update now"), theme::glyph::update, true, this);
    install_->setObjectName(QStringLiteral("install-update-button"));
    connect(install_, &QPushButton::clicked, this, [this] {
        // Covers a second click while this body's request is pending, and an installation already
        // under way that was started elsewhere.
        if (!models_.updates || installRunning_ || models_.updates->isInstalling()) {
            return;
        }
        // Set before refresh(), which reads it to disable the button at once, without waiting for
        // the updates model to report the installation.
        installRunning_ = true;
        refresh();
        // The continuation runs in this body's thread and is tied to its lifetime. Either answer,
        // true or false, clears the flag; modelChanged() then redraws, or leaves that to the next
        // unparking.
        QPointer<ExportBody> alive(this);
        (void)models_.updates->installUpdate().then(this, [alive](bool) {
            if (alive) {
                alive->installRunning_ = false;
                alive->modelChanged();
            }
        });
    });
    column->addWidget(install_, 0, Qt::AlignLeft);

    running_ = new QWidget(this);
    auto* runningColumn = new QVBoxLayout(running_);
    runningColumn->setContentsMargins(0, 0, 0, 0);
    runningColumn->setSpacing(8);
    auto* progressRow = new QHBoxLayout();
    progress_ = new QProgressBar(running_);
    // Thousandths, so that the bar moves in steps of a tenth of a percent while the label beside
    // it shows the percentage.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { background: #1E293B; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: #22D3EE; border-radius: 3px; }"));
    percent_ = new QLabel(running_);
    percent_->setObjectName(QStringLiteral("export-percent"));
    percent_->setMinimumWidth(40);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(percent_);
    runningColumn->addLayout(progressRow);
    status_ = exportPanelText(QStringLiteral("color: rgba(255, 255, 255, 190);"), running_);
    status_->setObjectName(QStringLiteral("export-status"));
    runningColumn->addWidget(status_);
    cancel_ = exportPanelButton(QStringLiteral("Cancel Export"), theme::glyph::cancel, true, running_);
    cancel_->setObjectName(QStringLiteral("cancel-export-button"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (models_.controller) {
            models_.controller->requestCancel();
        }
    });
    runningColumn->addWidget(cancel_);
    column->addWidget(running_);

    error_ = exportPanelText(QStringLiteral("color: #FCA5A5;"), this);
    error_->setObjectName(QStringLiteral("export-error"));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(error_);
    relink_ = exportPanelButton(QStringLiteral("Relink"), theme::glyph::link, true, this);
    relink_->setObjectName(QStringLiteral("relink-button"));
    connect(relink_, &QPushButton::clicked, this, [this] {
        if (const auto context = context_(); context && models_.controller) {
            models_.controller->relinkAndRetry(context);
        }
    });
    column->addWidget(relink_, 0, Qt::AlignLeft);
    done_ = exportPanelText(QStringLiteral("color: rgba(255, 255, 255, 170);"), this);
    done_->setObjectName(QStringLiteral("export-done"));
    column->addWidget(done_);
    column->addStretch(1);

    connect(models_.studio, &StudioState::changed, this, &ExportBody::modelChanged);
    if (models_.project) {
        connect(models_.project, &ProjectState::changed, this, &ExportBody::modelChanged);
    }
    if (models_.telemetry) {
        connect(models_.telemetry, &TelemetryState::changed, this, &ExportBody::modelChanged);
    }
    if (models_.controller) {
        connect(models_.controller, &OverlayExportController::changed, this, &ExportBody::modelChanged);
    }
    if (models_.updates) {
        models_.updates->whenChanged(this, [this] { modelChanged(); });
    }
    refresh();
}

// A notification that arrives while parked is dropped without a trace. Nothing is lost by that,
// since setParked(false) refreshes unconditionally. The test sits here and not in refresh(), so a
// direct call to refresh() still works on a parked body.
void ExportBody::modelChanged() {
    if (!parked_) {
        refresh();
    }
}

void ExportBody::setParked(bool parked) {
    parked_ = parked;
    // The project's output size is asked, not told: the body is brought up to date at each
    // unparking, whether or not a model notified meanwhile.
    if (!parked_) {
        refresh();
    }
}

// The size the resolution chips are offered for. Clips on the timeline, or a project with neither
// clips nor a loaded video, give the project's output size; an empty timeline with a video loaded,
// or no project at all, gives the studio's displayed size.
QSize ExportBody::sourceSize() const {
    // A video loaded with no clip on the timeline is exported on its own at its displayed size,
    // so its chips are offered for that size rather than for an empty project's.
    const bool loneVideo =
        models_.project && models_.project->timeline()->videoClips->empty() && models_.studio->videoPath().has_value();
    if (models_.project && !loneVideo) {
        const PixelSize size = models_.project->outputSizeForClip();
        return {static_cast<int>(size.width), static_cast<int>(size.height)};
    }
    return {models_.studio->displayVideoWidth(), models_.studio->displayVideoHeight()};
}

// Makes one chip per option, in the same order, so that chips_[i] stands for options_[i];
// refresh() relies on that pairing. Equal options leave the existing chips alone, which keeps a
// progress notification from replacing a chip under the pointer.
void ExportBody::rebuildChips(std::vector<CompositeResolutionOption> options) {
    if (options == options_) {
        return;
    }
    options_ = std::move(options);
    for (ChoiceChip* chip : chips_) {
        // Hidden at once because deleteLater() waits for the event loop. Deleting directly would
        // be wrong: a chip's click changes the studio model, and a notification from there can
        // lead back here while that chip is still emitting its signal.
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    for (const CompositeResolutionOption& option : options_) {
        auto* chip = new ChoiceChip(option.label, chipRow_);
        chipRow_->layout()->addWidget(chip);
        // A child added to a parent that is already on screen stays hidden until it is shown
        // explicitly.
        chip->show();
        // The height is captured by value, as the option it comes from is overwritten when
        // options_ is next replaced.
        connect(chip, &QAbstractButton::clicked, this,
                [this, height = option.height] { models_.studio->setExportResolution(height); });
        chips_.push_back(chip);
    }
}

// Recomputes the whole display from the models, so it can be called at any time and in any state.
// The lower part shows one thing at a time: a running export hides the gate message, the error and
// the finished files, and an error hides the finished files.
void ExportBody::refresh() {
    const StudioState& studio = *models_.studio;
    const bool exporting = studio.exporting();
    const UpdateFeatureGate gate =
        models_.updates ? models_.updates->featureGate(UpdateFeature::exportComposite) : UpdateFeatureGate{};
    const bool hasSource =
        (models_.project && !models_.project->timeline()->videoClips->empty()) || studio.videoPath().has_value();
    const bool exportAllowed = hasSource && !gate.blocked;
    const bool relinking = models_.controller && models_.controller->relinking();

    const int sourceHeight = sourceSize().height();
    // Must come before the loop below, which indexes options_ by the position of each chip.
    rebuildChips(resolutionOptionsFor(sourceHeight));
    // The checked chip follows the height that results from the stored choice and the source
    // together, so it can move when the source changes although the user chose nothing new.
    const std::optional<int> exportHeight = effectiveExportHeight(studio.exportResolution(), sourceHeight);
    for (std::size_t index = 0; index < chips_.size(); ++index) {
        chips_[index]->setChecked(options_[index].height == exportHeight);
    }

    setTextIfChanged(export_, exporting ? QStringLiteral("Export Running…") : QStringLiteral("Export Video"));
    // context_() is null when the panel has no project or no updates model; the button is then
    // off, matching the click handler, which would do nothing.
    export_->setEnabled(!exporting && !relinking && exportAllowed && models_.controller != nullptr && context_());
    sourceHint_->setVisible(!exporting && !hasSource);

    const bool gateShown = !exporting && gate.blocked;
    if (gateShown) {
        setTextIfChanged(gateMessage_,
                         gate.reason.value_or(QStringLiteral("This export mode requires a newer app version.")));
        // updates is used unchecked: without that model the gate is a default-constructed one,
        // which must therefore stay unblocked.
        install_->setEnabled(!installRunning_ && !models_.updates->isInstalling());
    }
    gateMessage_->setVisible(gateShown);
    install_->setVisible(gateShown);

    if (exporting) {
        const double progress = studio.exportProgressValue();
        // Converting a NaN to int is undefined, hence the finite test first, which shows 0.
        // Otherwise 0.4257 gives 425 of 1000, and 1.3 is clamped to 1.0 and gives 1000.
        progress_->setValue(std::isfinite(progress) ? static_cast<int>(std::clamp(progress, 0.0, 1.0) * 1000) : 0);
        setTextIfChanged(percent_, QStringLiteral("%1%").arg(exportProgressPercent(progress)));
        setTextIfChanged(status_, studio.exportStatus());
    }
    running_->setVisible(exporting);

    const bool errorShown = !exporting && studio.exportError().has_value();
    if (errorShown) {
        setTextIfChanged(error_, *studio.exportError());
    }
    error_->setVisible(errorShown);
    // Built on errorShown, so the button appears only beside the failure it answers, and goes when
    // an export starts.
    const bool relinkShown = errorShown && models_.controller && models_.project &&
                             models_.controller->canRelinkFailedSource(*models_.project);
    relink_->setVisible(relinkShown);
    relink_->setEnabled(!relinking);

    // With files listed from an export and an error set as well, the error wins and the list stays
    // hidden.
    const bool doneShown = !exporting && !errorShown && !studio.exportedFiles().isEmpty();
    if (doneShown) {
        setTextIfChanged(done_,
                         exportedFilesMessage(studio.exportedFiles(), studio.exportFolder().value_or(QString())));
    }
    done_->setVisible(doneShown);
}

// The order matters: the chooser exists before renewContext(), which passes it on, and the context
// exists before the body, whose constructor already asks for it to decide whether the export
// button is on.
ExportRightPanel::ExportRightPanel(ExportPanelModels models, QWidget* parent)
    : QWidget(parent), models_(std::move(models)), chooser_(new ExportFolderChooser(this)) {
    setObjectName(QStringLiteral("export-panel"));
    StudioState* studio = models_.studio;
    header_ = new PanelHeader(
        QStringLiteral("Export"), [studio] { studio->closeRightPanel(); }, {}, this);
    renewContext();
    body_ = new ExportBody(
        models_, [this] { return context_; }, this);
    layOutPanel(this, header_, body_);
    // Watches for the header's first paint; eventFilter() removes itself after that.
    header_->installEventFilter(this);
}

// No unmount is needed here: a context still held elsewhere sees its QPointer to the panel become
// null and reports itself as not mounted.
ExportRightPanel::~ExportRightPanel() = default;

// Ends the current context and makes the next one. ExportModels takes the project and updates
// models by reference, so without either of them context_ stays null; telemetry is passed as a
// pointer and does not count.
void ExportRightPanel::renewContext() {
    if (context_) {
        // Resetting only drops the panel's own reference. An export may still hold the old
        // context, and this is how it learns that its opening is over.
        context_->unmount();
    }
    context_.reset();
    if (models_.project && models_.updates) {
        context_ = std::make_shared<ExportPanelContext>(
            this, ExportModels{*models_.studio, *models_.project, models_.telemetry, *models_.updates},
            models_.snackbar, chooser_);
    }
}

// The header's first paint is the panel's first frame: the folder dialog is built after it, while
// the studio waits for the next gesture.
bool ExportRightPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::Paint) {
        header_->removeEventFilter(this);
        // The zero timer lets the paint finish before the slow building starts. With chooser_ as
        // the receiver, the call is dropped if the chooser is destroyed first.
        QTimer::singleShot(0, chooser_, &ExportFolderChooser::prepare);
    }
    return QWidget::eventFilter(watched, event);
}

// An opening ends when the panel is hidden and a new one starts when it is shown again; the
// window minimised and restored, or shown for the first time, is the same opening.
void ExportRightPanel::setVisible(bool visible) {
    // isHidden() tells whether the panel itself was hidden, whereas isVisible() would also be
    // false when just its window is not on screen. Repeated calls with the same value thus change
    // neither the context nor the parking.
    const bool wasHidden = isHidden();
    if (visible && wasHidden) {
        // At the first showing the constructor's context is still mounted and is kept; after a
        // hide it is unmounted and gets replaced. This precedes the unparking because the refresh
        // there reads the context.
        if (!context_ || !context_->isMounted()) {
            renewContext();
        }
        // Brought up to date before it shows, so that it is laid out once, with what it shows.
        body_->setParked(false);
    } else if (!visible && !wasHidden) {
        if (context_) {
            // Only the context's mounted state changes: the object stays in context_ until the
            // next showing, and nothing here cancels an export that uses it.
            context_->unmount();
        }
        body_->setParked(true);
    }
    QWidget::setVisible(visible);
}

}  // namespace orvelle
