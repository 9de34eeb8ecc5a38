/*
 * Stacks the overlay tiles, the selected clip's settings card, or both in one column and keeps
 * them in step with the models. A change in the studio, project or telemetry runs refresh, which
 * updates the library and then, through refreshSettings, the card. That step goes from the
 * selected clip id to the clip, to its catalogue definition and to the body that the options
 * supply for it. Separately, buildNextCardAhead works through the catalogue in turns to prepare
 * cards before they are needed.
 */
#include "editors/view/overlay_card_list.h"

#include <QHideEvent>
#include <QVBoxLayout>

#include "editors/model/overlay_card_rules.h"
#include "editors/view/overlay_library_grid.h"
#include "editors/view/selected_overlay_settings.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

OverlayCardList::OverlayCardList(OverlayCardModels models, Options options, QWidget* parent)
    : QWidget(parent), models_(models), options_(std::move(options)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    if (options_.showLibrary) {
        library_ = new OverlayLibraryGrid(models_.studio, options_.dropHover, this);
        column_->addWidget(library_);
    }
    if (options_.showSettings) {
        // The gap, the card and the hint are created together, so a test of card_ covers all
        // three. They start hidden, and the refresh at the end of the constructor decides which of
        // them show.
        gap_ = new QWidget(this);
        gap_->setFixedHeight(14);
        gap_->setVisible(false);
        column_->addWidget(gap_);
        card_ = new SelectedOverlaySettings(this);
        card_->setVisible(false);
        column_->addWidget(card_);
        emptyHint_ = new QLabel(QStringLiteral("Select an overlay clip in the timeline to edit its settings."), this);
        emptyHint_->setObjectName(QStringLiteral("overlay-settings-empty"));
        emptyHint_->setWordWrap(true);
        emptyHint_->setStyleSheet(QStringLiteral("font-size: 13px; color: rgba(255, 255, 255, 158);"));
        emptyHint_->setVisible(false);
        column_->addWidget(emptyHint_);
    }
    // Takes up the spare height, so that the content stays at the top of a tall panel.
    column_->addStretch(1);

    if (models_.studio) {
        connect(models_.studio, &StudioState::changed, this, &OverlayCardList::refresh);
    }
    if (models_.project) {
        connect(models_.project, &ProjectState::changed, this, &OverlayCardList::refresh);
    }
    if (models_.telemetry) {
        connect(models_.telemetry, &TelemetryState::changed, this, &OverlayCardList::refresh);
    }
    refresh();
    // Comes after refresh(), so a clip that is already selected has its card set up before the
    // hidden ones are asked for.
    if (card_ && options_.buildCardsAhead) {
        options_.buildCardsAhead(this, [this] { buildNextCardAhead(); });
    }
}

void OverlayCardList::buildNextCardAhead() {
    const auto catalog = overlayCatalog();
    while (nextCardAhead_ < catalog.size()) {
        // The index moves on before the attempt, so each entry is looked at once. Entries without
        // a body, or for which buildAhead returns false, are passed over in the same turn. If
        // entry 0 has no body and entry 1 gets built, the turn ends with the index at 2 and the
        // next turn starts there. Past the last entry no further turn is requested.
        const OverlayDefinition& definition = catalog[nextCardAhead_++];
        // A gauge card serves every clip of its overlay, so any clip of that overlay stands in.
        OverlayClip standIn;
        standIn.overlayId = std::string(definition.id);
        const std::optional<OverlaySettingsBody> body = options_.bodies.bodyFor(models_, definition, standIn);
        if (body && card_->buildAhead(*body)) {
            options_.buildCardsAhead(this, [this] { buildNextCardAhead(); });
            return;
        }
    }
}

OverlayCardList::~OverlayCardList() {
    for (QObject* model : {static_cast<QObject*>(models_.studio), static_cast<QObject*>(models_.project),
                           static_cast<QObject*>(models_.telemetry)}) {
        if (model) {
            disconnect(model, nullptr, this, nullptr);
        }
    }
}

OverlayClip::Ptr OverlayCardList::selectedOverlayClip() const {
    if (!models_.project) {
        return nullptr;
    }
    const std::optional<std::string>& selected = models_.project->selectedOverlayClipId();
    if (!selected) {
        return nullptr;
    }
    // The selected id may name a clip that is not in this timeline; the search then ends with
    // null, just as with no selection.
    for (const auto& clip : *models_.project->timeline()->overlayClips) {
        if (clip->clipId == *selected) {
            return clip;
        }
    }
    return nullptr;
}

std::optional<OverlaySettingsBody> OverlayCardList::settingsBodyFor(const OverlayDefinition& definition) const {
    const OverlayClip::Ptr clip = selectedOverlayClip();
    if (!clip) {
        return std::nullopt;
    }
    return options_.bodies.bodyFor(models_, definition, *clip);
}

void OverlayCardList::refresh() {
    if (library_) {
        library_->refresh();
    }
    if (card_) {
        refreshSettings();
    }
}

void OverlayCardList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed by its panel, the card starts over, so that its next opening shows the selection as
    // a newly opened panel does (a text editor on its first tab). It does so now, while nobody
    // waits for it, and the opening only shows it. A minimised window hides its widgets too, and
    // a window being closed all of them: neither starts anything over.
    if (card_ && !event->spontaneous() && window()->isVisible()) {
        card_->releaseBody();
        refreshSettings();
    }
}

void OverlayCardList::refreshSettings() {
    const OverlayClip::Ptr clip = selectedOverlayClip();
    const OverlayDefinition* definition = clip ? overlayDefinitionById(clip->overlayId) : nullptr;
    // Reached with no selected clip as well as with a clip whose overlay id the catalogue does not
    // know. The hint appears only without the library, where the panel would otherwise be blank.
    if (!definition) {
        card_->setBody(std::nullopt);
        card_->setVisible(false);
        gap_->setVisible(false);
        emptyHint_->setVisible(!library_);
        return;
    }
    ProjectState* project = models_.project;
    // The callbacks below hold the project and the clip's id, not the clip object, so they act on
    // whichever clip carries that id when they run.
    const std::string clipId = clip->clipId;
    const MapOverlaySettings::Ptr& map = models_.studio->aviationSettings()->mapSettings();
    SelectedOverlaySettings::Fields fields;
    fields.definition = *definition;
    fields.clip = clip;
    // Without stored map settings, the default ones decide whether the data range is shown.
    fields.showDataRange = frameShowsDataRange(definition->id, map ? *map : MapOverlaySettings());
    fields.onRemove = [project, clipId] { project->removeOverlayClip(clipId); };
    fields.onDataRange = [project, clipId](OverlayDataRange range) { project->setOverlayClipDataRange(clipId, range); };
    card_->showClip(std::move(fields));
    card_->setBody(settingsBodyFor(*definition));
    card_->setVisible(true);
    // The gap separates the card from the tiles above it, so a card standing alone goes without.
    gap_->setVisible(library_ != nullptr);
    emptyHint_->setVisible(false);
}

}  // namespace orvelle
