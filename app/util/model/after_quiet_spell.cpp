#include "util/model/after_quiet_spell.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace orvelle {

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// One waiting task: watches the application's events and restarts its timer on input. Owned by
// the task's context, so it goes with it; deletes itself once the task ran.
class QuietSpell : public QObject {
public:
    QuietSpell(QObject* context, int quietMs, std::function<void()> task)
        : QObject(context), task_(std::move(task)) {
        timer_.setSingleShot(true);
        // A coarse timer may fire a twentieth early, before the spell is over.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(quietMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QCoreApplication::instance()->removeEventFilter(this);
            const std::function<void()> task = std::move(task_);
            deleteLater();
            task();
        });
        QCoreApplication::instance()->installEventFilter(this);
        timer_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isInput(event->type())) {
            timer_.start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer timer_;
    std::function<void()> task_;
};

}  // namespace

AfterThisFrame afterQuietSpell(int quietMs) {
    return [quietMs](QObject* context, std::function<void()> task) {
        if (context && QCoreApplication::instance()) {
            new QuietSpell(context, quietMs, std::move(task));
        }
    };
}

}  // namespace orvelle
