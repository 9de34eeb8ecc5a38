#pragma once

#include <QObject>

#include <chrono>

#include "account/model/billing_http.h"

namespace orvelle {

class HttpClientFactory;

// How long an account request may take: connecting, then the answer's head once connected, then
// its body. Past a limit the request fails with TimeoutError, which the sign-in reads like a
// service it could not reach, so a silent server never holds the form busy.
struct BillingHttpTimeouts {
    std::chrono::milliseconds connection{10'000};
    std::chrono::milliseconds answer{60'000};
};

// The account requests through the web-service clients: one client per request, made with the
// connection time-out and closed with force once the answer is in (or has failed). The base
// address is the configured web service (ORVELLE_API_BASE_URL). UI thread; the factory outlives it.
class WebServiceBillingHttp final : public BillingHttp {
public:
    explicit WebServiceBillingHttp(HttpClientFactory& clients, BillingHttpTimeouts timeouts = {});

    QString baseUrl() const override;
    QString baseUrlSetting() const override;
    QFuture<BillingHttpAnswer> send(const BillingHttpRequest& request) override;

private:
    HttpClientFactory& clients_;
    BillingHttpTimeouts timeouts_;
    QObject context_;  // continuations end with it
};

}  // namespace orvelle
