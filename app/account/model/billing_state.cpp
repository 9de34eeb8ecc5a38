/*
 * Runs the account's sign-in: posts credentials or a refresh token to the web service, holds the
 * resulting session and reports sign-ins and sign-outs to analytics. State changes happen on the
 * UI thread, in continuations attached with `then(this, ...)`, while the blocking store calls go
 * to a one-thread pool. login and runRenewal both set session_, tell analytics the account and
 * then save; login keeps a session that could not be saved, a renewal signs out. busy_ covers both
 * flows, and a stored session that finishes loading while it is set is ignored.
 */
#include "account/model/billing_state.h"

#include <QPromise>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include "analytics/model/desktop_analytics.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "diagnostics/model/failure_errors.h"

namespace orvelle {

namespace {

// Where the unreachable-service text sends a developer who runs the web app on this machine.
constexpr const char* kLocalWebAppAddress = "http://localhost:3000";

QString sessionExpiredText(const QString& failure) {
    return QStringLiteral("Session expired. Please sign in again. (") + failure + QStringLiteral(")");
}

// The answer's body as a JSON object: strict UTF-8, an empty body counts as {}.
Json answerObject(const QByteArray& body, const QString& address) {
    if (body.isEmpty()) {
        return Json::object();
    }
    // The decoded text is thrown away; decoding serves only to detect bad bytes, and the parser
    // below reads the original ones.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(body);
    if (decoder.hasError()) {
        throw BillingRequestError(("The answer from " + address + " is not valid UTF-8.").toStdString());
    }
    Json document;
    try {
        document = parseJsonText(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    } catch (const Json::exception&) {
        throw BillingRequestError(("The answer from " + address + " is not JSON.").toStdString());
    }
    if (!document.is_object()) {
        throw BillingRequestError(("The answer from " + address + " is not a JSON object.").toStdString());
    }
    return document;
}

// Picks the text shown for a refused request. With {"error": "Invalid password"} it is that
// string, with {"error": {"code": 5}} the inner object written as JSON, and with a null error and
// status 502 it is "Request failed (502)".
std::string refusalText(const Json& answer, int status) {
    const Json& error = jsonMember(answer, "error");
    if (error.is_null()) {
        return "Request failed (" + std::to_string(status) + ")";
    }
    return error.is_string() ? error.get<std::string>() : dumpJson(error);
}

// The failure of a request that got no usable answer, as the user reads it: a lost connection
// and a silent service both read as unreachable.
std::exception_ptr transportFailure(const std::exception_ptr& failure, const QString& address,
                                    const QString& unreachable) {
    // Rethrowing is how an exception_ptr's type is found. The two empty handlers fall through to
    // the unreachable text after the try block; a failure of another kind keeps its own
    // description.
    try {
        std::rethrow_exception(failure);
    } catch (const TlsHandshakeError&) {
        return std::make_exception_ptr(
            BillingRequestError(("TLS handshake failed when calling " + address + ".").toStdString()));
    } catch (const NetworkError&) {
    } catch (const TimeoutError&) {
    } catch (...) {
        return std::make_exception_ptr(BillingRequestError(failureText(failure).toStdString()));
    }
    return std::make_exception_ptr(BillingRequestError(unreachable.toStdString()));
}

// The stored text as a session, or none: blank, malformed or wrongly typed text leaves the user
// signed out (the text stays where it is).
std::optional<BillingSession::Ptr> sessionFromStoredText(const QByteArray& text) {
    if (text.trimmed().isEmpty()) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)decoder.decode(text);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    try {
        const Json document = parseJsonText(std::string_view(text.constData(), static_cast<size_t>(text.size())));
        BillingSession::Ptr session = BillingSession::fromJson(document);
        // fromJson accepts a session without an access token, but such a session could not
        // authorise a request, so it counts as signed out.
        if (session->accessToken.empty()) {
            return std::nullopt;
        }
        return session;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// The initialisers rely on the order of the members: options_ is set before store_ takes the store
// out of it, so options_.store is null afterwards and store_ is the one to use. The pool is
// limited to one thread before restoreSession queues the first store call, which keeps loads,
// saves and deletions in call order.
BillingState::BillingState(DesktopAnalytics& analytics, BillingHttp& http, BillingStateOptions options,
                           QObject* parent)
    : AiSignInSource(parent),
      analytics_(analytics),
      http_(http),
      options_(std::move(options)),
      store_(options_.store ? std::move(options_.store) : defaultBillingSessionStore()),
      apiBaseUrl_(http_.baseUrl()) {
    storeWorker_.setMaxThreadCount(1);
    restored_ = restoreSession();
}

BillingState::~BillingState() {
    dispose();
}

// Blocks the calling thread until the queued store calls have run. The destructor calls it too, so
// a second call with nothing queued returns at once.
void BillingState::dispose() {
    storeWorker_.waitForDone();
}

std::optional<QString> BillingState::accessToken() const {
    if (!session_) {
        return std::nullopt;
    }
    return QString::fromStdString(session_->accessToken);
}

std::optional<AccountSessionSummary> BillingState::currentSession() const {
    if (!session_) {
        return std::nullopt;
    }
    AccountSessionSummary summary;
    if (session_->email) {
        summary.email = QString::fromStdString(*session_->email);
    }
    return summary;
}

MapTileSession::Credentials BillingState::current() const {
    return Credentials{apiBaseUrl_, accessToken().value_or(QString())};
}

void BillingState::track(const std::string& event, const Json& properties) {
    analytics_.track(event, properties);
}

// A user id that is empty or only blanks is reported as no account, the same as being signed out.
void BillingState::tellAnalyticsAccount() {
    std::optional<std::string> account;
    if (session_) {
        const QString trimmed = QString::fromStdString(session_->userId).trimmed();
        if (!trimmed.isEmpty()) {
            account = trimmed.toStdString();
        }
    }
    analytics_.setAccountId(account);
}

QString BillingState::unreachableText(const QString& address) const {
    return QStringLiteral("Could not reach billing service at ") + address + QStringLiteral(". Set ") +
           http_.baseUrlSetting() +
           QStringLiteral(" to your web app URL (for example your staging domain), or run the web app locally at ") +
           QString::fromLatin1(kLocalWebAppAddress) + QStringLiteral(".");
}

// The first matching group wins, and the sign-in words are tested before the network ones.
// "Invalid password" gives "auth", "TLS handshake failed when calling ..." gives "network" through
// "tls", and "Request failed (500)" matches neither and gives "request_failed". The match is on
// the wording of messages built in this class, so rewording them can change the reported type.
std::string BillingState::classifyError(const QString& text) {
    const QString lower = text.toLower();
    for (const char* word : {"password", "credential", "unauthorized", "invalid"}) {
        if (lower.contains(QLatin1String(word))) {
            return "auth";
        }
    }
    for (const char* word : {"reach", "socket", "tls"}) {
        if (lower.contains(QLatin1String(word))) {
            return "network";
        }
    }
    return text.isEmpty() ? "unknown" : "request_failed";
}

QFuture<Json> BillingState::requestJson(const QByteArray& method, const QString& path,
                                        const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                                        const std::optional<Json>& body) {
    // A path that starts with "/" resolves from the root of the site, so a path within apiBaseUrl_
    // is dropped.
    const QUrl address = QUrl(apiBaseUrl_).resolved(QUrl(path));
    const QString addressText = address.toString();
    auto promise = std::make_shared<QPromise<Json>>();
    promise->start();
    QFuture<Json> result = promise->future();

    BillingHttpRequest request;
    request.method = method;
    request.url = address;
    request.headers.emplace_back("accept", "application/json");
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    if (body) {
        request.body = QByteArray::fromStdString(dumpJson(*body));
    }

    // Built before sending, so the message names the address and setting that were in force for
    // this request.
    const QString unreachable = unreachableText(addressText);
    // The continuation takes the future rather than the answer, because one that takes the value
    // would be skipped when the transport fails and the promise would never finish.
    http_.send(request).then(this, [promise, addressText, unreachable](QFuture<BillingHttpAnswer> done) {
        // The outer try passes on transport, parsing and refusal failures alike through the
        // promise; finish() follows either way, so the caller's future ends.
        try {
            BillingHttpAnswer answer;
            try {
                done.waitForFinished();  // rethrows the transport's failure
                // result() must not be called on a future without results. Throwing NetworkError
                // here sends this case through transportFailure, and the user reads the
                // unreachable text.
                if (done.resultCount() == 0) {
                    throw NetworkError("The request ended without an answer");
                }
                answer = done.result();
            } catch (...) {
                std::rethrow_exception(transportFailure(std::current_exception(), addressText, unreachable));
            }
            // The body is read before the status: a refusal explains itself in it.
            const Json object = answerObject(answer.body, addressText);
            if (answer.status < 200 || answer.status > 299) {
                throw BillingRequestError(refusalText(object, answer.status));
            }
            promise->addResult(object);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}

QFuture<Json> BillingState::postJson(const QString& path, const Json& body) {
    return requestJson("POST", path, {}, body);
}

// The result is the failure text, or none on success, so the future itself does not fail on a
// store error. The JSON is built on the calling thread; the worker gets its own copy and a plain
// store pointer, which stays valid because storeWorker_ is declared after store_ and so is
// destroyed first, waiting for its calls.
QFuture<std::optional<QString>> BillingState::saveSession(const BillingSession::Ptr& session) {
    const QByteArray text = QByteArray::fromStdString(dumpJson(session->toJson()));
    return QtConcurrent::run(&storeWorker_, [store = store_.get(), text]() -> std::optional<QString> {
        try {
            store->save(text);
            return std::nullopt;
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
    });
}

QFuture<void> BillingState::deleteStoredSession() {
    return QtConcurrent::run(&storeWorker_, [store = store_.get()] { store->remove(); });
}

// A store that cannot be read gives the same result as an empty one, so a broken keyring or file
// leaves the user signed out and does not fail restored().
QFuture<std::optional<BillingSession::Ptr>> BillingState::loadStoredSession() {
    return QtConcurrent::run(&storeWorker_, [store = store_.get()]() -> std::optional<BillingSession::Ptr> {
        try {
            const std::optional<QByteArray> text = store->load();
            return text ? sessionFromStoredText(*text) : std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
    });
}

// The load runs on the worker, but the check and the assignment run later on the UI thread, where
// session_ and busy_ can be read without a lock. changed() is emitted even when nothing was
// restored.
QFuture<void> BillingState::restoreSession() {
    apiBaseUrl_ = http_.baseUrl();
    return loadStoredSession().then(this, [this](const std::optional<BillingSession::Ptr>& loaded) {
        // A sign-in that started meanwhile wins over the stored session.
        if (loaded && !session_ && !busy_) {
            session_ = *loaded;
            tellAnalyticsAccount();
        }
        emit changed();
    });
}

// The message is set and busy_ cleared before changed(), so listeners see the error and the idle
// state together.
void BillingState::finishLoginFailure(const QString& text) {
    errorMessage_ = text;
    track("login_failed", Json{{"error_type", classifyError(text)}, {"recoverable", true}});
    busy_ = false;
    emit changed();
}

// The future gives false for missing fields or a failed request and true once signed in; failures
// are reported through errorMessage(), not as exceptions. The e-mail is trimmed, but the password
// is sent exactly as typed, blanks included. Missing fields end here without a request or an
// analytics event.
QFuture<bool> BillingState::login(const QString& email, const QString& password) {
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty() || password.isEmpty()) {
        errorMessage_ = QString::fromLatin1(missingCredentialsText);
        emit changed();
        return QtFuture::makeReadyFuture(false);
    }
    // Set before the request goes out, so that a stored session still being loaded cannot replace
    // this sign-in.
    busy_ = true;
    errorMessage_.reset();
    track("login_started");
    emit changed();

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    postJson(QString::fromLatin1(loginPath), Json{{"email", trimmed.toStdString()}, {"password", password.toStdString()}})
        .then(this, [this, promise](QFuture<Json> done) {
            BillingSession::Ptr session;
            try {
                done.waitForFinished();
                session = BillingSession::fromJson(done.result());
            } catch (...) {
                finishLoginFailure(failureText(std::current_exception()));
                promise->addResult(false);
                promise->finish();
                return;
            }
            // Held from here on, also when it cannot be saved.
            session_ = session;
            tellAnalyticsAccount();
            saveSession(session).then(this, [this, promise](const std::optional<QString>& saveFailure) {
                // Signed in for this run: the save failure is shown, the sign-in is not a failure.
                errorMessage_ = saveFailure;
                track("login_completed");
                busy_ = false;
                emit changed();
                promise->addResult(true);
                promise->finish();
            });
        });
    return result;
}

// The session is dropped at once and the returned future ends when the stored copy is deleted. The
// event is tracked before the account id is cleared, while analytics still has it. `reason` is
// shown to the user as the error; the event carries only the fixed word "session_expired", not
// that text.
QFuture<void> BillingState::logout(std::optional<QString> reason) {
    session_.reset();
    errorMessage_ = reason;
    track("logout_completed", reason ? Json{{"reason", "session_expired"}} : Json::object());
    analytics_.setAccountId(std::nullopt);
    emit changed();
    return deleteStoredSession();
}

// Only fetches the new session: the caller decides whether to hold and save it. A failed request
// skips the continuation and passes its exception to the returned future, as does an answer of the
// wrong shape.
QFuture<BillingSession::Ptr> BillingState::refreshSession(const std::string& refreshToken) {
    return postJson(QString::fromLatin1(refreshPath), Json{{"refreshToken", refreshToken}})
        .then(this, [](const Json& answer) { return BillingSession::fromJson(answer); });
}

QFuture<void> BillingState::handleUnauthorized() {
    // Copies of a QFuture share one state, so callers that arrive now end together with the
    // running renewal. A finished one no longer counts, and the next refusal starts a new renewal.
    if (renewal_ && !renewal_->isFinished()) {
        return *renewal_;
    }
    if (!session_ || session_->accessToken.empty()) {
        emit changed();
        return QtFuture::makeReadyFuture();
    }
    renewal_ = runRenewal();
    return *renewal_;
}

QFuture<void> BillingState::runRenewal() {
    busy_ = true;
    errorMessage_.reset();
    emit changed();
    // Remembers which session this renewal belongs to, for the comparison when the answer arrives.
    const BillingSession::Ptr renewed = session_;
    if (!renewed->refreshToken) {
        // Kept: the caller's one retry fails on its own.
        busy_ = false;
        emit changed();
        return QtFuture::makeReadyFuture();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Clears busy_ and notifies before finishing the promise, so callers waiting to retry find the
    // state already settled.
    const auto finish = [this, promise] {
        busy_ = false;
        emit changed();
        promise->finish();
    };
    // Signs out with the failure in the message, for example "Session expired. Please sign in
    // again. (Request failed (401))", and finishes only after the stored session is deleted.
    const auto expire = [this, finish](const QString& failure) {
        logout(sessionExpiredText(failure)).then(this, [finish] { finish(); });
    };
    refreshSession(*renewed->refreshToken).then(this, [this, renewed, finish, expire](QFuture<BillingSession::Ptr> done) {
        // Compares pointers, not contents: a new sign-in to the same account is a different object
        // too. Without this check, a late answer would sign the user back in after a sign-out.
        if (session_ != renewed) {
            // Signed out or signed in anew meanwhile: this renewal's answer is no longer wanted.
            finish();
            return;
        }
        BillingSession::Ptr next;
        try {
            done.waitForFinished();
            next = done.result();
        } catch (...) {
            expire(failureText(std::current_exception()));
            return;
        }
        session_ = next;
        tellAnalyticsAccount();
        saveSession(next).then(this, [finish, expire](const std::optional<QString>& saveFailure) {
            // The refresh token has been spent by now, so the store would keep an outdated
            // session; expiring deletes it, and the user signs in again.
            if (saveFailure) {
                expire(*saveFailure);
                return;
            }
            finish();
        });
    });
    return result;
}

QFuture<bool> BillingState::openWebPath(const QString& path) {
    // "//host/x" is a reference to another host, not a path of the site.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("//"))) {
        errorMessage_ = QString::fromLatin1(pathText);
        emit changed();
        return QtFuture::makeReadyFuture(false);
    }
    // The query mark must go before the fragment, so the path is split at the first "#".
    // "/plans?x=1#top" becomes "/plans?x=1&from=app#top", and "/account" becomes
    // "/account?from=app".
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    QString head = hash < 0 ? path : path.left(hash);
    const QString fragment = hash < 0 ? QString() : path.mid(hash);
    head += head.contains(QLatin1Char('?')) ? QStringLiteral("&from=app") : QStringLiteral("?from=app");
    const QUrl base(apiBaseUrl_);
    const QUrl address = base.resolved(QUrl(head + fragment));
    // Checks the resolved address rather than the text, so a path that leads to another scheme,
    // host or port is refused. port() is -1 for an address that names none, so two such addresses
    // compare equal.
    if (address.scheme() != base.scheme() || address.host() != base.host() || address.port() != base.port()) {
        errorMessage_ = QString::fromLatin1(pathText);
        emit changed();
        return QtFuture::makeReadyFuture(false);
    }
    return openExternalUrl(address);
}

// The opener is called only for http and https, so a file address or another scheme does not reach
// the desktop. A refused scheme, a missing opener and an opener that returns false all end in the
// same message; success leaves errorMessage_ as it was.
QFuture<bool> BillingState::openExternalUrl(const QUrl& address) {
    const QString scheme = address.scheme().toLower();
    const bool webAddress = scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
    if (webAddress && options_.openUrl && options_.openUrl(address)) {
        return QtFuture::makeReadyFuture(true);
    }
    errorMessage_ = QStringLiteral("Could not open browser for ") + address.toString();
    emit changed();
    return QtFuture::makeReadyFuture(false);
}

}  // namespace orvelle
