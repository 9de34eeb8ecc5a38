#include "diagnostics/model/crash_reporting.h"

#include <QFuture>

namespace orvelle {

// Reporting is off until the consent store exists: nothing to read, nothing to attach.
QFuture<void> CrashReporting::initialize() {
    return QtFuture::makeReadyFuture();
}

void CrashReporting::onFirstFrame() {}

void CrashReporting::captureFailure(std::exception_ptr, const std::string&, FailureOperation, const FailureTags&,
                                    std::optional<int64_t>, std::optional<int64_t>) {}

std::function<void()> CrashReporting::beginActivity(DiagnosticActivity) {
    return [] {};
}

void CrashReporting::setDiagnosticContextProvider(const void* owner, DiagnosticContextProvider provider) {
    contextOwner_ = provider ? owner : nullptr;
    contextProvider_ = std::move(provider);
}

void CrashReporting::clearDiagnosticContextProvider(const void* owner) {
    if (contextOwner_ == owner) {
        contextOwner_ = nullptr;
        contextProvider_ = {};
    }
}

CrashReporting::DiagnosticContext CrashReporting::diagnosticContext() const {
    return contextProvider_ ? contextProvider_() : DiagnosticContext{};
}

}  // namespace orvelle
