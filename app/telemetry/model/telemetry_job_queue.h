#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"

namespace orvelle {

// Runs asynchronous jobs strictly one at a time in the order they were queued: a job starts
// only once the one before has ended, whether it succeeded or failed, so a failing job never
// stops the ones after it.
//
// Lives on the thread of its context object (the UI thread); jobs start there. A job is a
// function returning the QFuture of its work; what it answers (or throws) is what the future
// returned by enqueue() carries.
class TelemetryJobQueue {
public:
    explicit TelemetryJobQueue(QObject* context) : context_(context) {}
    TelemetryJobQueue(const TelemetryJobQueue&) = delete;
    TelemetryJobQueue& operator=(const TelemetryJobQueue&) = delete;

    template <typename T>
    QFuture<T> enqueue(std::function<QFuture<T>()> job) {
        auto promise = startedPromise<T>();
        QFuture<T> result = promise->future();
        pending_.push_back([this, promise, job = std::move(job)] {
            QFuture<T> work;
            try {
                work = job();
            } catch (...) {
                work = QtFuture::makeExceptionalFuture<T>(std::current_exception());
            }
            whenFutureEnds<T>(work, context_, [this, promise](QFuture<T> finished) {
                settlePromiseFrom(*promise, finished);
                running_ = false;
                startNext();
            });
        });
        startNext();
        return result;
    }

    bool isRunning() const { return running_; }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    void startNext() {
        if (running_ || pending_.empty()) {
            return;
        }
        running_ = true;
        std::function<void()> next = std::move(pending_.front());
        pending_.pop_front();
        next();
    }

    QObject* context_;
    std::deque<std::function<void()>> pending_;
    bool running_ = false;
};

}  // namespace orvelle
