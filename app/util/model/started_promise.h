#pragma once

#include <QPromise>

#include <exception>
#include <memory>
#include <utility>

namespace orvelle {

// Helpers for operations that hand out a QFuture and settle it later from continuations.

// A started promise, shared so every continuation that may settle it can hold it.
template <typename T>
std::shared_ptr<QPromise<T>> startedPromise() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T, typename Value>
void finishWith(QPromise<T>& promise, Value&& value) {
    promise.addResult(std::forward<Value>(value));
    promise.finish();
}

template <typename T>
void finishWithFailure(QPromise<T>& promise, std::exception_ptr failure) {
    promise.setException(failure);
    promise.finish();
}

}  // namespace orvelle
