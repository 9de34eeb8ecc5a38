#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFuture>

#include "diagnostics/model/failure_tags.h"
#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

// The one object through which the application reports caught failures to the crash-report
// service. One instance is created by the application and passed to its users.
//
// For now it behaves as with reporting switched off: both calls are accepted and nothing is
// sent. The calls are virtual so that a test can observe what a caller reports.
class CrashReporting {
public:
    CrashReporting() = default;
    virtual ~CrashReporting() = default;
    CrashReporting(const CrashReporting&) = delete;
    CrashReporting& operator=(const CrashReporting&) = delete;

    // Reads the stored consent and starts or stops reporting; start-up waits for it.
    virtual QFuture<void> initialize();

    // Called once after the first frame of the studio has been drawn: attaches reporting to the
    // application's lifecycle.
    virtual void onFirstFrame();

    // Reports a caught failure under `operation`, with optional context tags, duration and exit
    // code of a child process. Never throws; ignores WorkCancelled; reports each error object at
    // most once. Does nothing unless reporting is enabled and started.
    virtual void captureFailure(std::exception_ptr error, const std::string& stackTrace, FailureOperation operation,
                                const FailureTags& contextTags = {}, std::optional<int64_t> durationMs = std::nullopt,
                                std::optional<int64_t> exitCode = std::nullopt);

    // Marks `activity` as running until the returned function is called (once; later calls do
    // nothing), so that a report names what was running.
    [[nodiscard]] virtual std::function<void()> beginActivity(DiagnosticActivity activity);

    // The ordered text pairs a report carries about the shown screen.
    using DiagnosticContext = std::vector<std::pair<std::string, std::string>>;
    using DiagnosticContextProvider = std::function<DiagnosticContext()>;
    // One provider slot, held with the token of whoever set it, so that a screen that goes away
    // clears its own provider and leaves a newer screen's in place. UI thread.
    void setDiagnosticContextProvider(const void* owner, DiagnosticContextProvider provider);
    // Empties the slot only while `owner` holds it.
    void clearDiagnosticContextProvider(const void* owner);
    bool hasDiagnosticContextProvider() const { return static_cast<bool>(contextProvider_); }
    const void* diagnosticContextOwner() const { return contextOwner_; }
    // The provider's context now; empty without one.
    DiagnosticContext diagnosticContext() const;

private:
    const void* contextOwner_ = nullptr;
    DiagnosticContextProvider contextProvider_;
};

}  // namespace orvelle
