#pragma once

#include <QString>

#include <optional>

namespace orvelle {

// The signed-in account as the header's avatar shows it: the session's email, or none for a
// session without one. Read with one call; no session at all until accounts exist.
struct AccountSessionSummary {
    std::optional<QString> email;
};

class AccountSessionReader {
public:
    virtual ~AccountSessionReader() = default;
    virtual std::optional<AccountSessionSummary> currentSession() const = 0;
};

}  // namespace orvelle
