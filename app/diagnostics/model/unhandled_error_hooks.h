#pragma once

#include <exception>
#include <functional>

#include "channels/event_error_handler.h"

namespace orvelle {

// The application's two error hooks: the event error handler the application object calls for an
// exception that escaped an event handler (reported, then handed to the handler that was there
// before, or logged), and the std::terminate handler an uncaught exception reaches (reported
// synchronously, then the previous terminate handler runs and ends the process as before).
//
// Both are process-wide by nature; the terminate side keeps its state private to
// unhandled_error_hooks.cpp under a mutex. Install and uninstall run on the UI thread.
class UnhandledErrorHooks {
public:
    using Report = std::function<void(std::exception_ptr error)>;

    UnhandledErrorHooks() = default;
    ~UnhandledErrorHooks();
    UnhandledErrorHooks(const UnhandledErrorHooks&) = delete;
    UnhandledErrorHooks& operator=(const UnhandledErrorHooks&) = delete;

    // Installs both hooks once (nothing happens while they are installed). `onEventError` runs
    // on the thread whose handler threw; `onTermination` on the thread that is ending the
    // process, and must finish its report before it returns.
    void install(Report onEventError, Report onTermination);

    // Puts back each previous handler, but only while ours is still the installed one; a handler
    // installed later by other code is left alone. A later install installs them again.
    void uninstall();

    bool installed() const { return static_cast<bool>(eventHook_); }

private:
    channels::SharedEventErrorHandler previousEventHandler_;
    channels::SharedEventErrorHandler eventHook_;
    bool terminateHookInstalled_ = false;
};

}  // namespace orvelle
