#include "editors/view/overlay_settings_right_panel.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "editors/view/editor_controls.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/panel_header.h"
#include "state/model/studio_state.h"

namespace orvelle {

OverlaySettingsRightPanel::OverlaySettingsRightPanel(OverlayCardModels models, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("overlay-settings-panel"));
    stylePanelSurface(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    StudioState* studio = models.studio;
    header_ = new PanelHeader(
        QStringLiteral("Overlay Settings"), [studio] { studio->closeRightPanel(); }, {}, this);
    column->addWidget(header_);
    QScrollArea* scroll = panelScrollArea(this);
    auto* content = new QWidget(scroll);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(14, 12, 14, 16);
    cards_ = new OverlayCardList(models, {.showSettings = true}, content);
    inner->addWidget(cards_);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
}

}  // namespace orvelle
