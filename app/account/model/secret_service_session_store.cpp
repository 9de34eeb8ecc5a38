// The keyring store talks to the desktop's Secret Service through libsecret. GLib's headers use
// `signals` as a name, which Qt defines as a keyword macro; this file is built on its own (outside
// the unity batches) and hides the macro while they are read.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "account/model/billing_session_store.h"

#include <string>

namespace orvelle {

namespace {

const SecretSchema* sessionSchema() {
    static const SecretSchema schema = {"app.orvelle.BillingSession",
                                        SECRET_SCHEMA_NONE,
                                        {{"item", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Throws SecretServiceUnavailable for a failed call; the GLib error's text names the cause
// (no bus, no service, a locked keyring), never the secret.
void throwIfFailed(GError* error, const char* what) {
    if (!error) {
        return;
    }
    const std::string message = std::string(what) + ": " + (error->message ? error->message : "unknown error");
    g_error_free(error);
    throw SecretServiceUnavailable(message);
}

}  // namespace

SecretServiceSessionStore::SecretServiceSessionStore(QString itemName) : itemName_(std::move(itemName)) {}

std::optional<QByteArray> SecretServiceSessionStore::load() {
    const QByteArray item = itemName_.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(sessionSchema(), nullptr, &error, "item", item.constData(), nullptr);
    throwIfFailed(error, "Could not read the keyring");
    if (!secret) {
        return std::nullopt;
    }
    QByteArray text(secret);
    secret_password_free(secret);
    return text;
}

void SecretServiceSessionStore::save(const QByteArray& text) {
    const QByteArray item = itemName_.toUtf8();
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(sessionSchema(), SECRET_COLLECTION_DEFAULT, "Orvelle sign-in session",
                                   text.constData(), nullptr, &error, "item", item.constData(), nullptr);
    throwIfFailed(error, "Could not write the keyring");
    if (!stored) {
        throw SecretServiceUnavailable("Could not write the keyring");
    }
}

void SecretServiceSessionStore::remove() {
    const QByteArray item = itemName_.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(sessionSchema(), nullptr, &error, "item", item.constData(), nullptr);
    if (error) {
        g_error_free(error);
    }
}

}  // namespace orvelle
