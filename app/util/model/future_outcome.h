#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "util/model/work_cancellation.h"

namespace orvelle {

// Helpers for waiting on a QFuture whatever way it ends. A plain QFuture::then skips its
// continuation for a cancelled future, and a future supports only one continuation; these work
// for failed, cancelled and shared futures alike.

// Calls `callback` with `future` on `context`'s thread once the future has ended in any way:
// value, failure or cancellation (which a plain QFuture::then would skip). Nothing is called
// when `context` goes away first.
template <typename T>
void whenFutureEnds(QFuture<T> future, QObject* context, std::function<void(QFuture<T>)> callback) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, callback = std::move(callback)] {
        watcher->deleteLater();
        callback(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

// The value of a finished future; rethrows its failure, and a plain cancellation (a promise
// dropped unfinished) as WorkCancelled.
template <typename T>
T takeFutureValue(QFuture<T> future) {
    future.waitForFinished();  // rethrows a stored failure
    if (future.isCanceled() && future.resultCount() == 0) {
        throw WorkCancelled();
    }
    if constexpr (!std::is_void_v<T>) {
        return future.result();
    }
}

// The failure a finished future ended with, or null when it has a value.
template <typename T>
std::exception_ptr futureFailure(QFuture<T> future) {
    try {
        takeFutureValue(std::move(future));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Whether `failure` holds an exception of type `Failure` (or one derived from it).
template <typename Failure>
bool failureIs(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Failure&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The future `next` returns, started once `first` has succeeded, on `context`'s thread: one step
// of a script of waits. A failure of either step, or a cancellation, is the result's, so a chain
// of them stops at its first failure.
template <typename T, typename Next>
auto afterSuccess(QFuture<T> first, QObject* context, Next next) {
    return first.then(context, std::move(next)).unwrap();
}

// Hands `source`'s outcome (value or failure) to `promise` and finishes it.
template <typename T>
void settlePromiseFrom(QPromise<T>& promise, QFuture<T> source) {
    try {
        if constexpr (std::is_void_v<T>) {
            takeFutureValue(std::move(source));
        } else {
            promise.addResult(takeFutureValue(std::move(source)));
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

}  // namespace orvelle
