/*
 * Checks how a credit balance and its recent ledger are read from JSON and written back. A table
 * runs documents through parsing and fromJson, expecting either a balance with a ledger size or a
 * StrictReadError. A separate document then checks a ledger entry's fields and the round trip
 * through toJson.
 */
#include "ai/model/ai_credit_snapshot.h"

#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/json_text.h"

namespace orvelle {
namespace {

TEST(AiCreditSnapshotRead, BalancesAndLedgersReadAsTheServiceMeansThem) {
    struct Case {
        const char* document;
        std::optional<int> balance;  // none: the read fails
        std::size_t ledgerSize = 0;
    };
    // Fractions are cut toward zero, so 42.9 reads as 42 and -3.7 as -3, and 1e30 stops at the
    // largest int. A missing or null field counts as absent, but a present one of the wrong type
    // fails the whole read.
    const std::vector<Case> cases = {
        {R"({"balance": 42.9})", 42},
        {R"({"balance": -3.7})", -3},
        {R"({})", 0},
        {R"({"balance": null, "recentLedger": null})", 0},
        {R"({"balance": 1e30})", std::numeric_limits<int>::max()},
        {R"({"balance": 5, "recentLedger": [{"delta": -2.5, "reason": "ai_text", "balanceAfter": 5,
             "note": null, "createdAt": "2026-12-19T10:00:00Z"}, {}]})", 5, 2},
        {R"({"balance": 5, "recentLedger": [3]})", std::nullopt},
        {R"({"balance": "12"})", std::nullopt},
        {R"({"balance": 5, "recentLedger": {"delta": 1}})", std::nullopt},
        {R"({"balance": 5, "recentLedger": [{"reason": 4}]})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.document);
        const Json document = parseJsonText(testCase.document);
        if (!testCase.balance) {
            EXPECT_THROW(AiCreditSnapshot::fromJson(document), StrictReadError);
            continue;
        }
        const AiCreditSnapshot snapshot = AiCreditSnapshot::fromJson(document);
        EXPECT_EQ(snapshot.balance, *testCase.balance);
        EXPECT_EQ(snapshot.recentLedger.size(), testCase.ledgerSize);
    }
    const AiCreditSnapshot read = AiCreditSnapshot::fromJson(parseJsonText(
        R"({"balance": 5, "recentLedger": [{"delta": -2.5, "reason": "ai_text", "createdAt": "t"}]})"));
    EXPECT_EQ(read.recentLedger[0].delta, -2);
    EXPECT_EQ(read.recentLedger[0].reason, "ai_text");
    EXPECT_FALSE(read.recentLedger[0].balanceAfter);
    // Compares JSON after a second read, so a field lost or changed on the way back in shows up.
    EXPECT_EQ(AiCreditSnapshot::fromJson(read.toJson()).toJson(), read.toJson());
}

}  // namespace
}  // namespace orvelle
