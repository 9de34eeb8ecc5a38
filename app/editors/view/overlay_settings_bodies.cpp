/*
 * Turns an overlay definition and the clip in hand into a description of the settings body to
 * show, without building a widget. OverlaySettingsBodies::standard fills a map from body kind to
 * factory, and bodyFor looks up the definition's kind and runs its factory. The result carries an
 * identity, a build callback and, for some kinds, a card name and a way to point an existing
 * widget at another clip. The callbacks run after the factory has returned, so they hold copies of
 * ids and models and never the definition or clip they were made from.
 */
#include "editors/view/overlay_settings_bodies.h"

#include <QLabel>

#include "editors/view/aviation_settings_card.h"
#include "editors/view/dirtbike_settings_card.h"
#include "editors/view/four_by_four_settings_card.h"
#include "editors/view/map_settings_card.h"
#include "editors/view/snow_settings_card.h"
#include "editors/view/stopwatch_settings_editor.h"
#include "editors/view/text_clip_settings_editor.h"
#include "state/model/project_state.h"

namespace orvelle {

namespace {

// Serves both bodies that are only words: the G-force note and the hint shown when there is no
// text clip to edit. The label belongs to the given parent.
QLabel* cardBodyText(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// A gauge card whose controls depend on the overlay, identified by the overlay's id.
template <typename Card>
std::optional<OverlaySettingsBody> perOverlayGaugeCard(const OverlayCardModels& models,
                                                       const OverlayDefinition& definition,
                                                       const std::string& identityPrefix) {
    // An owned copy, because the build callback uses the id after the definition reference may
    // have gone.
    std::string overlayId(definition.id);
    if (!models.studio || !Card::covers(overlayId)) {
        return std::nullopt;
    }
    // Card and reuse keep their defaults, so the identity names the card and its widget is kept as
    // it is. With the prefix "snow-", an overlay id "x" gives "snow-x", a different body from
    // "snow-y".
    return OverlaySettingsBody{identityPrefix + overlayId,
                               [models, overlayId](QWidget* parent) { return new Card(models, overlayId, parent); }};
}

}  // namespace

// Looks the selected clip up again by id so that the timeline's own pointer is returned. For text
// a, map b, text c, selecting a gives a, while selecting b or nothing gives c. A selected text
// clip that is no longer in the timeline also falls through to c.
OverlayClip::Ptr textClipToEdit(const Timeline& timeline, const OverlayClip* selected) {
    if (selected && selected->overlayId == "textOverlay") {
        for (const auto& clip : *timeline.overlayClips) {
            if (clip->clipId == selected->clipId) {
                return clip;
            }
        }
    }
    // Last means last in list order; start times are not compared. It stays null when the timeline
    // has no text overlay.
    OverlayClip::Ptr last;
    for (const auto& clip : *timeline.overlayClips) {
        if (clip->overlayId == "textOverlay") {
            last = clip;
        }
    }
    return last;
}

std::optional<OverlaySettingsBody> OverlaySettingsBodies::bodyFor(const OverlayCardModels& models,
                                                                  const OverlayDefinition& definition,
                                                                  const OverlayClip& clip) const {
    const auto found = factories_.find(settingsBodyKindFor(definition));
    // Using find keeps this const method from inserting an entry, and an empty factory would throw
    // when called.
    if (found == factories_.end()) {
        return std::nullopt;
    }
    // The factory may itself answer none, so an empty result does not prove that the kind is
    // unregistered.
    return found->second(models, definition, clip);
}

std::optional<OverlaySettingsBody> snowSettingsBody(const OverlayCardModels& models,
                                                    const OverlayDefinition& definition) {
    return perOverlayGaugeCard<SnowSettingsCard>(models, definition, "snow-");
}

// Does not go through perOverlayGaugeCard, which would give each overlay id its own identity and
// kept widget. This card is built without an overlay id.
std::optional<OverlaySettingsBody> fourByFourSettingsBody(const OverlayCardModels& models,
                                                          const OverlayDefinition& definition) {
    if (!models.studio || !FourByFourSettingsCard::covers(std::string(definition.id))) {
        return std::nullopt;
    }
    // Pitch and roll share one record, so their cards are one body.
    return OverlaySettingsBody{"four-by-four",
                               [models](QWidget* parent) { return new FourByFourSettingsCard(models, parent); }};
}

std::optional<OverlaySettingsBody> dirtbikeSettingsBody(const OverlayCardModels& models,
                                                        const OverlayDefinition& definition) {
    return perOverlayGaugeCard<DirtbikeSettingsCard>(models, definition, "dirtbike-");
}

std::optional<OverlaySettingsBody> aviationSettingsBody(const OverlayCardModels& models,
                                                        const OverlayDefinition& definition) {
    return perOverlayGaugeCard<AviationSettingsCard>(models, definition, "aviation-");
}

OverlaySettingsBodies OverlaySettingsBodies::standard() {
    using enum OverlaySettingsBodyKind;
    OverlaySettingsBodies bodies;
    bodies.add(gForceNote, [](const OverlayCardModels&, const OverlayDefinition&, const OverlayClip&) {
        return OverlaySettingsBody{"gForceNote", [](QWidget* parent) {
                                       return cardBodyText(QString::fromUtf8(kGForceSettingsNote),
                                                           QStringLiteral("font-size: 12px; color: #CBD5E1;"), parent);
                                   }};
    });
    // Clips "a" and "b" give the identities "stopwatch-a" and "stopwatch-b" but share the card
    // "stopwatch", so moving between them calls showClip on one kept widget. The cast there relies
    // on no other widget type being registered under that card name. The build callback returns
    // null without a project.
    bodies.add(stopwatchEditor, [](const OverlayCardModels& models, const OverlayDefinition&, const OverlayClip& clip) {
        ProjectState* project = models.project;
        const std::string clipId = clip.clipId;
        return OverlaySettingsBody{
            "stopwatch-" + clipId,
            [project, clipId](QWidget* parent) {
                return project ? new StopwatchSettingsEditor(*project, clipId, parent) : nullptr;
            },
            "stopwatch", OverlaySettingsBodyReuse::retargeted,
            [clipId](QWidget* body) { static_cast<StopwatchSettingsEditor*>(body)->showClip(clipId); }};
    });
    bodies.add(textEditor, [](const OverlayCardModels& models, const OverlayDefinition&, const OverlayClip& clip) {
        // Without a project nothing can be edited, so the hint is used as well. The clip found may
        // differ from the one passed in, so the identity and the editor below take their id from
        // it.
        const OverlayClip::Ptr edited = models.project ? textClipToEdit(*models.project->timeline(), &clip) : nullptr;
        if (!edited) {
            return OverlaySettingsBody{
                "text-hint", [](QWidget* parent) {
                    return cardBodyText(QStringLiteral("Drag the Text tile onto your video or timeline, then "
                                                       "select the clip to edit its words, style, and "
                                                       "animations."),
                                        QStringLiteral("font-size: 12px; color: rgba(255, 255, 255, 166);"), parent);
                }};
        }
        // The editor's view state (tab, animation slot, open section) starts over with each
        // showing, as it always has: it is built anew.
        return OverlaySettingsBody{
            "text-settings-" + edited->clipId,
            [models, clipId = edited->clipId](QWidget* parent) {
                // Dereferencing the project needs no check here: a clip was found, which requires
                // a project.
                return new TextClipSettingsEditor(*models.project, clipId, models.studio, parent);
            },
            "text-settings", OverlaySettingsBodyReuse::fresh, {}};
    });
    // Follows the same pattern as the stopwatch, with one shared "map" card retargeted by clip id,
    // but it is the studio whose absence makes the build callback return null.
    bodies.add(mapCard, [](const OverlayCardModels& models, const OverlayDefinition&, const OverlayClip& clip) {
        const std::string clipId = clip.clipId;
        return OverlaySettingsBody{
            "map-" + clipId,
            [models, clipId](QWidget* parent) {
                return models.studio ? new MapSettingsCard(models, clipId, parent) : nullptr;
            },
            "map", OverlaySettingsBodyReuse::retargeted,
            [clipId](QWidget* body) { static_cast<MapSettingsCard*>(body)->showClip(clipId); }};
    });
    // Adapts the two-argument gauge functions to the factory signature by dropping the clip, which
    // they do not need. The function is captured by value, so the stored factory stays valid after
    // this method returns.
    const auto gaugeCard = [](auto body) {
        return [body](const OverlayCardModels& models, const OverlayDefinition& definition, const OverlayClip&) {
            return body(models, definition);
        };
    };
    bodies.add(snowCard, gaugeCard(snowSettingsBody));
    bodies.add(fourByFourCard, gaugeCard(fourByFourSettingsBody));
    bodies.add(aviationCard, gaugeCard(aviationSettingsBody));
    bodies.add(dirtbikeCard, gaugeCard(dirtbikeSettingsBody));
    return bodies;
}

}  // namespace orvelle
