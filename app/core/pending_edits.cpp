#include "core/pending_edits.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <vector>

namespace orvelle {

QEvent::Type commitPendingEditsEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void commitPendingEdits(QObject* root) {
    if (!root) {
        return;
    }
    // Gathered first: a commit may rebuild part of the tree, and an object it deleted is skipped.
    std::vector<QPointer<QObject>> targets{QPointer<QObject>(root)};
    for (QObject* child : root->findChildren<QObject*>()) {
        targets.emplace_back(child);
    }
    for (const QPointer<QObject>& target : targets) {
        if (target) {
            QEvent event(commitPendingEditsEventType());
            QCoreApplication::sendEvent(target, &event);
        }
    }
}

}  // namespace orvelle
