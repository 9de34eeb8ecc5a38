#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"

namespace orvelle {

// The sign-in session with the maker's web service, as the login and refresh answers give it and
// as it is stored between runs. Immutable: a renewal builds a new one. The tokens are secrets:
// they are never logged, shown or sent anywhere but the web service.
struct BillingSession {
    using Ptr = std::shared_ptr<const BillingSession>;

    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::string userId;  // the account id usage events carry
    std::optional<std::string> email;
    // Stored and written back as the service states it; never compared with the clock.
    std::optional<int64_t> expiresAt;

    // Reads an object: the four texts accept a string or null, `expiresAt` a number (fractions
    // truncated toward zero) or null. Any other kind of value, or a document that is not an
    // object, throws StrictReadError.
    static Ptr fromJson(const Json& object);
    // All five keys in their fixed order, absent values as null.
    Json toJson() const;
};

}  // namespace orvelle
