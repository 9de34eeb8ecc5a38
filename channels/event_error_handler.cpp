/*
 * Keeps one process-wide handler for exceptions that escape event handlers, and logs a warning
 * when there is none or it throws. handleEventError takes a shared copy of the slot under the
 * mutex and calls it after the lock is released, so a handler may itself change the slot, and one
 * replaced meanwhile lives until it returns.
 */
#include "channels/event_error_handler.h"

#include <QtDebug>

#include <mutex>
#include <typeinfo>

#include <cxxabi.h>

namespace orvelle::channels {

namespace {

std::mutex slotMutex;                  // guards `installedHandler`
SharedEventErrorHandler installedHandler;  // guarded by slotMutex

}  // namespace

SharedEventErrorHandler eventErrorHandler() {
    const std::lock_guard lock(slotMutex);
    return installedHandler;
}

SharedEventErrorHandler exchangeEventErrorHandler(SharedEventErrorHandler handler) {
    const std::lock_guard lock(slotMutex);
    std::swap(installedHandler, handler);
    return handler;
}

bool replaceEventErrorHandlerIf(const SharedEventErrorHandler& expected, SharedEventErrorHandler replacement) {
    const std::lock_guard lock(slotMutex);
    // Compares the pointers, so two separately made handlers differ even when they do the same.
    if (installedHandler != expected) {
        return false;
    }
    // The caller's `expected` still holds the old handler, so its destructor cannot run under the
    // lock here.
    installedHandler = std::move(replacement);
    return true;
}

void handleEventError(std::exception_ptr error) noexcept {
    const SharedEventErrorHandler handler = eventErrorHandler();
    try {
        if (handler && *handler) {
            (*handler)(error);
            return;
        }
    } catch (...) {
        // A handler that fails falls back to the default presentation.
    }
    presentEventError(error);
}

void presentEventError(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(exception).name(), nullptr, nullptr, &status);
        qWarning().noquote() << "an event handler failed:" << (status == 0 && name ? name : typeid(exception).name())
                             << exception.what();
        std::free(name);
    } catch (...) {
        qWarning() << "an event handler failed with an exception of an unknown type";
    }
}

}  // namespace orvelle::channels
