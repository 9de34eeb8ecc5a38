#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace orvelle::channels {

// What happens to an exception that escapes an event handler. The program's application object
// catches it in its event dispatch (so the event loop, and editing, go on) and hands it to the
// handler installed here; without one, it is shown the default way (logged).
//
// The slot is process-wide, like the dispatch it serves; it is guarded by a mutex private to
// event_error_handler.cpp. A handler runs on the thread whose event handler threw.
using EventErrorHandler = std::function<void(std::exception_ptr error)>;
using SharedEventErrorHandler = std::shared_ptr<const EventErrorHandler>;

// The handler now installed, or none.
SharedEventErrorHandler eventErrorHandler();

// Installs `handler` (none clears the slot) and answers the one it replaced.
SharedEventErrorHandler exchangeEventErrorHandler(SharedEventErrorHandler handler);

// Puts `replacement` back only while `expected` is still installed; true when it did. A handler
// that other code installed later is left alone.
bool replaceEventErrorHandlerIf(const SharedEventErrorHandler& expected, SharedEventErrorHandler replacement);

// Passes `error` to the installed handler, or presents it the default way. Never throws.
void handleEventError(std::exception_ptr error) noexcept;

// The default presentation: one warning line with the error's type and text.
void presentEventError(std::exception_ptr error) noexcept;

}  // namespace orvelle::channels
