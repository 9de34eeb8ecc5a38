#pragma once

#include <cstdint>
#include <optional>

#include "diagnostics/model/failure_taxonomy.h"

namespace orvelle {

// Exceptions of other areas carry their classification by also deriving from one or more of
// these interfaces (no state of their own). failureDetailTags reads them; nothing else needs to.

// A classified failure: its cause always, its stage and OS error code when known.
class DiagnosticFailure {
public:
    virtual ~DiagnosticFailure() = default;
    virtual FailureReason reason() const = 0;
    virtual std::optional<FailureStage> stage() const { return std::nullopt; }
    virtual std::optional<int64_t> osErrorCode() const { return std::nullopt; }
};

// A failure of a child process that exited with a code.
class DiagnosticExitFailure {
public:
    virtual ~DiagnosticExitFailure() = default;
    virtual int64_t exitCode() const = 0;
};

// A failure while publishing a finished export to its destination.
class DiagnosticPublicationFailure {
public:
    virtual ~DiagnosticPublicationFailure() = default;
    virtual PublicationStep step() const = 0;
};

// A failure that came from a web-service answer with an HTTP status outside 200 to 299.
class DiagnosticHttpStatus {
public:
    virtual ~DiagnosticHttpStatus() = default;
    virtual int statusCode() const = 0;
};

}  // namespace orvelle
