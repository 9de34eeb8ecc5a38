/*
 * Converts the credit answer between JSON and records. The snapshot reads its balance and then
 * passes each ledger element to the entry reader, whose exceptions are not caught here, so one bad
 * entry means no snapshot at all.
 */
#include "ai/model/ai_credit_snapshot.h"

#include <algorithm>
#include <limits>

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

AiCreditLedgerEntry AiCreditLedgerEntry::fromJson(const Json& object) {
    // The error carries the list's name because an entry is read as an element of "recentLedger".
    if (!object.is_object()) {
        throw StrictReadError("recentLedger");
    }
    AiCreditLedgerEntry entry;
    entry.delta = strictNumberOrNull(object, "delta");
    entry.reason = strictTextOrNull(object, "reason");
    entry.balanceAfter = strictNumberOrNull(object, "balanceAfter");
    entry.note = strictTextOrNull(object, "note");
    entry.createdAt = strictTextOrNull(object, "createdAt");
    return entry;
}

// All five keys are written, also for fields that hold no value.
Json AiCreditLedgerEntry::toJson() const {
    Json object = Json::object();
    object["delta"] = jsonOrNull(delta);
    object["reason"] = jsonOrNull(reason);
    object["balanceAfter"] = jsonOrNull(balanceAfter);
    object["note"] = jsonOrNull(note);
    object["createdAt"] = jsonOrNull(createdAt);
    return object;
}

AiCreditSnapshot AiCreditSnapshot::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw StrictReadError("credits");
    }
    AiCreditSnapshot snapshot;
    const int64_t balance = strictNumberOrNull(object, "balance").value_or(0);
    // Clamped while still 64 bits wide, since a plain cast could turn a huge balance into an
    // unrelated number. With a 32-bit int, 3000000000 becomes 2147483647.
    snapshot.balance = static_cast<int>(std::min<int64_t>(
        std::max<int64_t>(balance, std::numeric_limits<int>::min()), std::numeric_limits<int>::max()));
    const Json& ledger = jsonMember(object, "recentLedger");
    // Null leaves the ledger empty, while another kind that is not a list throws.
    if (!ledger.is_null()) {
        if (!ledger.is_array()) {
            throw StrictReadError("recentLedger");
        }
        snapshot.recentLedger.reserve(ledger.size());
        for (const Json& element : ledger) {
            snapshot.recentLedger.push_back(AiCreditLedgerEntry::fromJson(element));
        }
    }
    return snapshot;
}

Json AiCreditSnapshot::toJson() const {
    Json object = Json::object();
    object["balance"] = balance;
    object["recentLedger"] = toJsonArray(recentLedger);
    return object;
}

}  // namespace orvelle
