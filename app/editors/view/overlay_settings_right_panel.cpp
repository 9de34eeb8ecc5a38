#include "editors/view/overlay_settings_right_panel.h"

#include <QVBoxLayout>

#include "editors/view/editor_controls.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/panel_layout.h"
#include "state/model/studio_state.h"
#include "theme/view/panel_header.h"
#include "util/model/after_quiet_spell.h"

namespace orvelle {

namespace {

// The cards are built ahead only while nobody uses the studio: a card takes a frame's time or
// more to build, which a gesture under way must not wait for.
constexpr int kQuietBeforeBuildingAheadMs = 1000;

}  // namespace

OverlaySettingsRightPanel::OverlaySettingsRightPanel(OverlayCardModels models, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("overlay-settings-panel"));
    StudioState* studio = models.studio;
    header_ = new PanelHeader(
        QStringLiteral("Overlay Settings"), [studio] { studio->closeRightPanel(); }, {}, this);
    auto* content = new QWidget(this);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(14, 12, 14, 16);
    cards_ = new OverlayCardList(
        models, {.showSettings = true, .buildCardsAhead = afterQuietSpell(kQuietBeforeBuildingAheadMs)}, content);
    inner->addWidget(cards_);
    layOutPanel(this, header_, content);
}

}  // namespace orvelle
