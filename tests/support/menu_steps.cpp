/*
 * Polls for an active popup menu from the event loop, so the caller returns first and the press
 * that opens the menu can still be delivered.
 */
#include "support/menu_steps.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <memory>

namespace orvelle::testing {

void whenMenuShows(std::function<void(QMenu&)> step) {
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [step = std::move(step), attempt](int triesLeft) {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            step(*menu);
            *attempt = nullptr;
            return;
        }
        if (triesLeft > 0)
            QTimer::singleShot(10, [attempt, triesLeft] {
                if (*attempt) (*attempt)(triesLeft - 1);
            });
    };
    // 300 retries 10 ms apart wait about three seconds.
    QTimer::singleShot(0, [attempt] { (*attempt)(300); });
}

}  // namespace orvelle::testing
