/*
 * Serialises asynchronous basemap builds: enqueue hands back a future at once and stores the build
 * in a deque; pump starts the front one and, when its future ends, settles the caller's promise
 * and calls itself for the next. running_ stays true until pump finds the deque empty, so enqueue
 * calls pump only on an idle queue. A build dropped before its start is answered with an empty
 * result, so its future still finishes.
 */
#include "map/paint/map_build_queue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

void answerNone(QPromise<MapBuildQueue::Result>& promise) {
    promise.addResult(MapBuildQueue::Result());
    promise.finish();
}

}  // namespace

MapBuildQueue::~MapBuildQueue() {
    for (Build& build : pending_) {
        answerNone(*build.promise);
    }
}

QFuture<MapBuildQueue::Result> MapBuildQueue::enqueue(BuildFunction build, const void* consumer) {
    Build next{std::move(build), consumer, std::make_shared<QPromise<Result>>()};
    next.promise->start();
    QFuture<Result> future = next.promise->future();
    bool replaced = false;
    if (consumer != nullptr) {
        for (Build& waiting : pending_) {
            if (waiting.consumer == consumer) {
                // After the swap next holds the replaced build, so the empty answer goes to the
                // old promise. The new build keeps the old place: with A, B, C waiting, a new B
                // still runs before C.
                std::swap(waiting, next);
                answerNone(*next.promise);
                replaced = true;
                break;
            }
        }
    }
    if (!replaced) {
        pending_.push_back(std::move(next));
    }
    if (!running_) {
        pump();
    }
    return future;
}

void MapBuildQueue::cancelConsumer(const void* consumer) {
    if (consumer == nullptr) {
        return;
    }
    for (auto build = pending_.begin(); build != pending_.end();) {
        if (build->consumer == consumer) {
            answerNone(*build->promise);
            build = pending_.erase(build);
        } else {
            ++build;
        }
    }
}

void MapBuildQueue::pump() {
    if (pending_.empty()) {
        running_ = false;
        return;
    }
    running_ = true;
    Build build = std::move(pending_.front());
    pending_.pop_front();
    QFuture<Result> started;
    try {
        started = build.function();
    } catch (...) {
        started = QtFuture::makeExceptionalFuture<Result>(std::current_exception());
    }
    std::weak_ptr<bool> alive = alive_;
    const auto finished = [this, alive, promise = build.promise](QFuture<Result> done) {
        settlePromiseFrom(*promise, std::move(done));
        // Settling comes first and needs only the captured promise, so a build that outlives the
        // queue still answers its caller; pump touches members and needs the queue alive.
        if (alive.lock()) {
            pump();
        }
    };
    QObject* app = QCoreApplication::instance();
    if (app == nullptr) {
        started.waitForFinished();
        finished(started);
        return;
    }
    if (started.isFinished()) {
        // The next build starts from the event loop, so a long run of cache hits never nests.
        QMetaObject::invokeMethod(
            app, [finished, started] { finished(started); }, Qt::QueuedConnection);
        return;
    }
    whenFutureEnds<Result>(started, app, finished);
}

}  // namespace orvelle
