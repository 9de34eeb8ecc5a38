/*
 * Rethrows a captured exception, which must not be null, to find its type and read its message as
 * UTF-8.
 */
#include "core/failure_text.h"

namespace orvelle {

QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace orvelle
