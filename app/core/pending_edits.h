#pragma once

#include <QEvent>

class QObject;

namespace orvelle {

// Edits a control holds but has not stored yet (typed content waiting for its debounce, a typed
// number waiting for Enter) are stored when the control receives this event. Whoever is about to
// tear a part of the screen down (a panel closing, a card's body replaced, the window closing,
// the application quitting) sends it first, while every widget and connection is still whole:
// nothing commits from a destructor, where Qt's order of teardown may already have freed what a
// commit reaches.
QEvent::Type commitPendingEditsEventType();

// Sends the event to `root` and to every object below it, parents before their children. A
// commit may change the models, whose listeners run at once; the objects are whole while they do.
void commitPendingEdits(QObject* root);

}  // namespace orvelle
