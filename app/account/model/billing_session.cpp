/*
 * Reads a session strictly from JSON and writes it back under the same five keys, so text stored
 * by one run can be read by the next.
 */
#include "account/model/billing_session.h"

#include "core/json_read.h"
#include "core/json_write.h"

namespace orvelle {

BillingSession::Ptr BillingSession::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw StrictReadError("session");
    }
    // Filled through a mutable pointer but returned as Ptr, a pointer to const, so holders that
    // share a session cannot change it under each other.
    auto session = std::make_shared<BillingSession>();
    session->accessToken = strictText(object, "accessToken", std::string());
    session->refreshToken = strictTextOrNull(object, "refreshToken");
    session->userId = strictText(object, "userId", std::string());
    session->email = strictTextOrNull(object, "email");
    session->expiresAt = strictNumberOrNull(object, "expiresAt");
    return session;
}

Json BillingSession::toJson() const {
    Json object = Json::object();
    object["accessToken"] = accessToken;
    object["refreshToken"] = jsonOrNull(refreshToken);
    object["userId"] = userId;
    object["email"] = jsonOrNull(email);
    object["expiresAt"] = jsonOrNull(expiresAt);
    return object;
}

}  // namespace orvelle
