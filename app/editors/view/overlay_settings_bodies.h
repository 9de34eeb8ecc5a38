#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "editors/model/overlay_card_rules.h"
#include "editors/view/overlay_card_models.h"
#include "timeline/model/overlay_clip.h"
#include "timeline/model/timeline.h"

namespace orvelle {

// How a card's built widget serves the selections that follow: building a card's controls took
// a sixth of a gauge drop or of a move on the picture, so a card is built once and kept, hidden
// while another shows, wherever what it shows can be brought to another selection in place.
enum class OverlaySettingsBodyReuse {
    // It holds nothing of one selection (a gauge card over the project's one settings record, a
    // note): shown again as it is.
    kept,
    // It edits one clip: kept, and pointed at the selection each time it is shown for one, which
    // leaves it as a freshly built one would be.
    retargeted,
    // Built at each showing and dropped when another body takes its place.
    fresh,
};

// The body of a settings card for its kind of overlay, and the identity of that body: the card
// keeps a body while its identity stays the same and shows another when it changes (a stopwatch
// or text editor per clip, so selecting another clip starts the editor afresh).
struct OverlaySettingsBody {
    std::string identity;
    std::function<QWidget*(QWidget* parent)> build;
    // The card that draws the body; bodies of one card share its kept widget. Empty: the
    // identity names the card.
    std::string card;
    OverlaySettingsBodyReuse reuse = OverlaySettingsBodyReuse::kept;
    // For a retargeted card: brings its kept widget to this body's selection.
    std::function<void(QWidget* body)> retarget;
};

// The card bodies by kind. A kind with nothing registered gives the card's frame alone; the gauge
// cards register here as they are built.
class OverlaySettingsBodies {
public:
    // None when the kind's card has nothing to show for that overlay.
    using Factory = std::function<std::optional<OverlaySettingsBody>(
        const OverlayCardModels& models, const OverlayDefinition& definition, const OverlayClip& clip)>;

    void add(OverlaySettingsBodyKind kind, Factory factory) { factories_[kind] = std::move(factory); }
    bool has(OverlaySettingsBodyKind kind) const { return factories_.count(kind) > 0; }
    // None when nothing is registered for the clip's kind.
    std::optional<OverlaySettingsBody> bodyFor(const OverlayCardModels& models, const OverlayDefinition& definition,
                                               const OverlayClip& clip) const;

    // The G-force note, the stopwatch and text editors, the map card and the gauge cards.
    static OverlaySettingsBodies standard();

private:
    std::map<OverlaySettingsBodyKind, Factory> factories_;
};

// The bodies of the gauge categories, each for the overlays its card has controls for and none for
// the others of the category (the track outline; the heading, turn coordinator and vertical speed
// gauges).
std::optional<OverlaySettingsBody> snowSettingsBody(const OverlayCardModels& models,
                                                    const OverlayDefinition& definition);
std::optional<OverlaySettingsBody> fourByFourSettingsBody(const OverlayCardModels& models,
                                                          const OverlayDefinition& definition);
std::optional<OverlaySettingsBody> dirtbikeSettingsBody(const OverlayCardModels& models,
                                                        const OverlayDefinition& definition);
std::optional<OverlaySettingsBody> aviationSettingsBody(const OverlayCardModels& models,
                                                        const OverlayDefinition& definition);

// The text clip the text card edits: the selected clip when it is a text overlay, else the last
// text overlay of the timeline; none without one.
OverlayClip::Ptr textClipToEdit(const Timeline& timeline, const OverlayClip* selected);

}  // namespace orvelle
