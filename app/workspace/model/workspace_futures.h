#pragma once

#include <QFuture>
#include <QString>

#include <exception>

namespace orvelle {

inline QFuture<void> workspaceReadyFuture() {
    return QtFuture::makeReadyFuture();
}

// The text of a failure a continuation caught; safe with no failure or one that is not a
// standard exception.
QString workspaceErrorText(std::exception_ptr error);

}  // namespace orvelle
