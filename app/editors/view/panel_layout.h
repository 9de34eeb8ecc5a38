#pragma once

class QWidget;

namespace orvelle {

class PanelHeader;

// Lays out a side pane or right panel on the studio's dark surface with the settings editors'
// styles: `header` on top, `content` below it in a vertical scrolling area that shows the surface
// through it.
void layOutPanel(QWidget* panel, PanelHeader* header, QWidget* content);

}  // namespace orvelle
