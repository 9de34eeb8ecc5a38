#include "diagnostics/model/crash_reporting.h"

namespace orvelle {

void CrashReporting::captureFailure(std::exception_ptr, const std::string&, FailureOperation, const FailureTags&,
                                    std::optional<int64_t>, std::optional<int64_t>) {}

std::function<void()> CrashReporting::beginActivity(DiagnosticActivity) {
    return [] {};
}

}  // namespace orvelle
