#include "diagnostics/model/unhandled_error_hooks.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace orvelle {

namespace {

// The terminate hook's state. A terminate handler takes no argument, so what it reports through
// has to sit where the handler can find it.
std::mutex terminateMutex;                      // guards the two fields below
std::terminate_handler previousTerminate = nullptr;
UnhandledErrorHooks::Report terminationReport;  // guarded by terminateMutex

[[noreturn]] void terminateHook() {
    std::terminate_handler next = nullptr;
    {
        const std::lock_guard lock(terminateMutex);
        next = previousTerminate;
        if (terminationReport) {
            try {
                terminationReport(std::current_exception());
            } catch (...) {
            }
        }
    }
    if (next) {
        next();
    }
    std::abort();
}

}  // namespace

UnhandledErrorHooks::~UnhandledErrorHooks() {
    uninstall();
}

void UnhandledErrorHooks::install(Report onEventError, Report onTermination) {
    if (eventHook_) {
        return;
    }
    // The hook holds what it chains to itself, so a handler that other code installed later and
    // that still calls ours never reaches this object.
    auto previous = std::make_shared<channels::SharedEventErrorHandler>();
    eventHook_ = std::make_shared<const channels::EventErrorHandler>(
        [previous, onEventError = std::move(onEventError)](std::exception_ptr error) {
            try {
                onEventError(error);
            } catch (...) {
            }
            if (*previous && **previous) {
                (**previous)(error);
            } else {
                channels::presentEventError(error);
            }
        });
    *previous = channels::exchangeEventErrorHandler(eventHook_);
    previousEventHandler_ = *previous;

    const std::lock_guard lock(terminateMutex);
    terminationReport = std::move(onTermination);
    previousTerminate = std::set_terminate(terminateHook);
    terminateHookInstalled_ = true;
}

void UnhandledErrorHooks::uninstall() {
    if (eventHook_) {
        channels::replaceEventErrorHandlerIf(eventHook_, previousEventHandler_);
        eventHook_.reset();
        previousEventHandler_.reset();
    }
    if (terminateHookInstalled_) {
        const std::lock_guard lock(terminateMutex);
        if (std::get_terminate() == terminateHook) {
            std::set_terminate(previousTerminate);
        }
        terminationReport = {};
        previousTerminate = nullptr;
        terminateHookInstalled_ = false;
    }
}

}  // namespace orvelle
