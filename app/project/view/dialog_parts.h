#pragma once

class QLayout;

namespace orvelle {

// Empties a layout the dialog rebuilds: its widgets leave the window at once, so a lookup sees only
// the new ones, and are freed once the event loop is idle (a widget may be the sender of the
// signal that asked for the rebuild).
void clearLayout(QLayout* layout);

}  // namespace orvelle
