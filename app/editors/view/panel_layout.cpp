#include "editors/view/panel_layout.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "editors/view/editor_controls.h"
#include "theme/view/pane_scroll_area.h"
#include "theme/view/panel_header.h"

namespace orvelle {

void layOutPanel(QWidget* panel, PanelHeader* header, QWidget* content) {
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setProperty("settingsEditor", true);
    panel->setStyleSheet(settingsEditorStyleSheet());
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    QScrollArea* scroll = paneScrollArea(panel);
    scroll->setWidget(content);
    // setWidget makes the content fill its background with the palette's; the surface shows instead.
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

}  // namespace orvelle
