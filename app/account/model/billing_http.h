#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace orvelle {

// One account request: its headers in the order they are sent, and the JSON text of its body.
struct BillingHttpRequest {
    QByteArray method = "POST";
    QUrl url;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
};

// An answer of the web service: its HTTP status (any, 4xx and 5xx included) and the whole body.
struct BillingHttpAnswer {
    int status = 0;
    QByteArray body;
};

// The web service as the sign-in reaches it. The account area defines what it needs and the
// program supplies it, so the account never depends on the program's own client code.
// UI thread.
class BillingHttp {
public:
    virtual ~BillingHttp() = default;

    // The web-service root every account path and page resolves against; read again at each
    // restore, since a setting may point it elsewhere.
    virtual QString baseUrl() const = 0;
    // The name of that setting, which the unreachable-service text tells a developer to set.
    virtual QString baseUrlSetting() const = 0;
    // Sends one request through a client of its own, closed with force once it has ended. Fails
    // with the failure vocabulary's NetworkError (refused, reset, dropped), TimeoutError (a
    // silent service: connecting, and then the answer, each have a limit) or TlsHandshakeError.
    virtual QFuture<BillingHttpAnswer> send(const BillingHttpRequest& request) = 0;
};

}  // namespace orvelle
