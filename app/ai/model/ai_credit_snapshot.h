#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace orvelle {

// One movement of the credit balance as the web service lists it; every field optional.
struct AiCreditLedgerEntry {
    std::optional<int64_t> delta;
    std::optional<std::string> reason;
    std::optional<int64_t> balanceAfter;
    std::optional<std::string> note;
    std::optional<std::string> createdAt;

    // Numbers truncate toward zero; a value of another kind than stated throws StrictReadError.
    static AiCreditLedgerEntry fromJson(const Json& object);
    Json toJson() const;
};

// The answer of GET "/api/ai/credits": the balance (missing or null: 0) and the latest movements
// in the server's order (missing or null: none). Only the balance is shown; the ledger is read so
// that a malformed answer fails as a whole.
struct AiCreditSnapshot {
    static constexpr const char* path = "/api/ai/credits";

    int balance = 0;  // truncated toward zero, saturated to the int range
    std::vector<AiCreditLedgerEntry> recentLedger;

    // A balance that is not a number, a ledger that is not a list, an element that is not an
    // object, or an entry field of the wrong kind throws StrictReadError.
    static AiCreditSnapshot fromJson(const Json& object);
    Json toJson() const;
};

}  // namespace orvelle
