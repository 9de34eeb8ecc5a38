#pragma once

class QScrollArea;
class QWidget;

namespace orvelle {

// The vertical scrolling area of a side pane or right panel: no frame, no horizontal bar, its
// content as wide as the pane, the pane's surface showing through, and the studio's slim bar on
// that surface (the platform's own bar is light and wide, and stood out in the dark pane). The
// caller sets its content.
QScrollArea* paneScrollArea(QWidget* parent);

}  // namespace orvelle
