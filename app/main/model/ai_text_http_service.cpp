/*
 * Sends the AI text calls over HTTP and turns each outcome into a typed reply. A public call
 * builds its JSON body and passes it to send, whose future goes through read, where a reader makes
 * the typed value from the answer's object. Inside send the steps run as continuations: the
 * transport result, at most one session renewal with a repeat after a 401, then decodeAnswer.
 * Errors meant for the user travel as values of the reply, while unexpected ones travel as
 * exceptions in the future, so callers have to handle both.
 */
#include "main/model/ai_text_http_service.h"

#include <QPromise>
#include <QStringDecoder>
#include <QUrl>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "ai/model/ai_text_wire.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/json_write.h"
#include "diagnostics/model/failure_errors.h"
#include "main/model/http_client.h"
#include "main/model/http_client_factory.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

const QString kSignedOutText = QStringLiteral("Sign in to use RE Zazeze Text.");
const QString kOfflineText = QStringLiteral("RE Zazeze is offline. Check your connection and try again.");
const QString kTooSlowText = QStringLiteral("RE Zazeze took too long to respond. Check your connection and try again.");
const QString kUnavailableText =
    QStringLiteral("RE Zazeze Text is not available on this backend yet. Update the backend or switch environments.");
const QString kInvalidText =
    QStringLiteral("RE Zazeze Text received an invalid response from the backend. Try again later.");

QString requestFailedText(int status) {
    return QStringLiteral("Request failed (%1)").arg(status);
}

// A string is taken without quotes and other values as their JSON text, so a message or code sent
// as the number 42 still reads "42".
std::string textForm(const Json& value) {
    return value.is_string() ? value.get<std::string>() : dumpJson(value);
}

// The failure of a request that got no usable answer, in the user's words. Errors of other kinds
// pass unchanged.
std::optional<AiTextException> transportFailure(const std::exception_ptr& failure) {
    // Rethrowing is how the stored exception can be sorted by its type.
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError& timeout) {
        // Only connecting counts as the network failing; a connected server that stops answering is
        // the slow-service case.
        const bool connecting = std::string_view(timeout.what()).find("connecting") != std::string_view::npos;
        return AiTextException{connecting ? kOfflineText : kTooSlowText, "offline", true, std::nullopt};
    } catch (const NetworkError&) {
        return AiTextException{kOfflineText, "offline", true, std::nullopt};
    } catch (const TlsHandshakeError&) {
        return AiTextException{kOfflineText, "offline", true, std::nullopt};
    } catch (...) {
        // The empty result tells send to put the original exception into its future.
        return std::nullopt;
    }
}

// The answer's object for a 2xx, the service's error otherwise; a body that is not UTF-8 throws.
AiTextReply<Json> decodeAnswer(int status, const QByteArray& body) {
    // The decoded text serves the UTF-8 check and the blank test only; the JSON is parsed from the
    // raw bytes further down.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw std::runtime_error("The AI text answer is not valid UTF-8.");
    }
    const bool success = status >= 200 && status <= 299;
    // Used when the body is no JSON object. A 404 of that kind is taken as a backend without this
    // endpoint, and repeating would not help. Otherwise only server errors count as retryable: a
    // 502 with an HTML page does, a 400 with a blank body does not.
    const auto invalid = [status]() -> AiTextReply<Json> {
        if (status == 404) {
            return AiTextException{kUnavailableText, "backend_unavailable", false, std::nullopt};
        }
        return AiTextException{kInvalidText, "invalid_response", status >= 500, std::nullopt};
    };
    std::optional<Json> object;
    if (text.trimmed().isEmpty()) {
        if (!success) {
            return invalid();
        }
        // A blank body with a 2xx, such as a 204, is a success with no members, which is enough
        // for deleteMedia.
        object = Json::object();
    } else {
        object = parseJsonObjectText(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
        if (!object) {
            return invalid();
        }
    }
    // The status alone decides: a 2xx object is returned without looking for an "error" member in
    // it.
    if (success) {
        return *object;
    }
    const Json& error = jsonMember(*object, "error");
    if (!error.is_object()) {
        // With no error object to read, the failure counts as retryable. Below, an error object
        // that does not say so itself counts as not retryable.
        return AiTextException{requestFailedText(status), "internal_error", true, std::nullopt};
    }
    const Json& message = jsonMember(error, "message");
    const Json& code = jsonMember(error, "code");
    // The balance stands beside "error" in the answer, not inside it.
    const std::optional<int64_t> balance = asIntOrNull(jsonMember(*object, "balance"));
    // A missing message or code falls back to a general one. The balance is clamped before the
    // cast to int, so 3000000000 becomes 2147483647 instead of a wrapped value.
    return AiTextException{
        message.is_null() ? requestFailedText(status) : QString::fromStdString(textForm(message)),
        code.is_null() ? "internal_error" : textForm(code), asBoolOrNull(jsonMember(error, "retryable")).value_or(false),
        balance ? std::optional<int>(static_cast<int>(std::min<int64_t>(
                      std::max<int64_t>(*balance, std::numeric_limits<int>::min()), std::numeric_limits<int>::max())))
                : std::nullopt};
}

// Where the value is just one alternative of a reply, the caller names T, so that it is converted
// to the whole reply before it enters the future.
template <typename T>
QFuture<T> readyFuture(T value) {
    return QtFuture::makeReadyFuture(std::move(value));
}

}  // namespace

AiTextHttpService::AiTextHttpService(HttpClientFactory& clients, AiTextServiceAccess access,
                                     AiTextHttpTimeouts timeouts)
    : clients_(clients), access_(std::move(access)), timeouts_(timeouts) {}

// The promise is finished exactly once on each path: after a transport failure, a failed renewal,
// a decoding failure, or through `forward`. A new branch must keep to this, or the caller waits
// for ever or finishes twice.
QFuture<AiTextReply<Json>> AiTextHttpService::send(const QByteArray& method, const QString& path,
                                                   const std::optional<Json>& body, bool allowRetry) {
    // Read here and not stored, so that the repeat after a renewal picks up the new token. A
    // missing function counts as signed out.
    const std::optional<QString> token = access_.accessToken ? access_.accessToken() : std::nullopt;
    if (!token || token->isEmpty()) {
        return readyFuture<AiTextReply<Json>>(AiTextException{kSignedOutText, "not_authenticated", false, std::nullopt});
    }
    HttpRequest request;
    request.method = method;
    // A path beginning with "/" replaces the path of the base address, so only the base's scheme
    // and authority have an effect.
    request.url = QUrl(access_.baseUrl ? access_.baseUrl() : QString()).resolved(QUrl(path, QUrl::StrictMode));
    request.headers.append(qMakePair(QByteArray("accept"), QByteArray("application/json")));
    request.headers.append(qMakePair(QByteArray("authorization"), ("Bearer " + *token).toUtf8()));
    if (body) {
        request.body = QByteArray::fromStdString(dumpJson(*body));
        request.headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json; charset=utf-8")));
    }
    request.responseTimeout = timeouts_.answer;
    request.bodyTimeout = timeouts_.body;

    // Closed with force and deleted from the event loop once the request has ended: the answer
    // may arrive inside the client's own reply signal.
    std::shared_ptr<HttpClient> client(clients_.createHttpClient(timeouts_.connection).release(),
                                       [](HttpClient* done) {
                                           done->close();
                                           done->deleteLater();
                                       });
    // QPromise can only be moved, while `forward` and the continuations are copied around, so they
    // all share one.
    auto promise = std::make_shared<QPromise<AiTextReply<Json>>>();
    promise->start();
    // Passes a finished reply on to the caller, be it a value or an exception. It serves both the
    // decoded answer and the outcome of the repeated request.
    const auto forward = [promise](QFuture<AiTextReply<Json>> done) {
        try {
            promise->addResult(takeFutureValue(std::move(done)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    };
    whenFutureEnds<HttpResponse>(
        client->send(request), &context_,
        [this, client, promise, forward, method, path, body, allowRetry](QFuture<HttpResponse> done) mutable {
            HttpResponse response;
            try {
                response = takeFutureValue(std::move(done));
            } catch (...) {
                const std::exception_ptr failure = std::current_exception();
                // A translated failure becomes an ordinary result the user can read; anything else
                // stays an exception.
                if (const auto translated = transportFailure(failure)) {
                    promise->addResult(*translated);
                } else {
                    promise->setException(failure);
                }
                client.reset();
                promise->finish();
                return;
            }
            // The response is already copied out, so the client is given up before a renewal is
            // awaited; a repeat creates its own.
            client.reset();
            // The repeat runs with allowRetry false, so a second 401 goes to decodeAnswer like
            // other error statuses and cannot start a loop.
            if (response.statusCode == 401 && allowRetry && access_.onUnauthorized) {
                whenFutureEnds<void>(access_.onUnauthorized(), &context_,
                                     [this, promise, forward, method, path, body](QFuture<void> renewed) {
                                         try {
                                             // If the renewal fails, the caller gets that failure
                                             // and not the 401.
                                             takeFutureValue(std::move(renewed));
                                         } catch (...) {
                                             promise->setException(std::current_exception());
                                             promise->finish();
                                             return;
                                         }
                                         // Builds the request anew with the current token. If the
                                         // renewal ended in signing out, this gives
                                         // "not_authenticated" without sending anything.
                                         whenFutureEnds<AiTextReply<Json>>(send(method, path, body, false), &context_,
                                                                           forward);
                                     });
                return;
            }
            QFuture<AiTextReply<Json>> decoded;
            try {
                // decodeAnswer throws on invalid UTF-8. It is caught here because an exception
                // leaving the continuation would leave the promise unfinished.
                decoded = readyFuture(decodeAnswer(response.statusCode, response.body));
            } catch (...) {
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            forward(decoded);
        });
    return promise->future();
}

// An error reply passes through with its type changed, and only a success reaches the reader. An
// exception thrown by the reader ends up in the returned future, and one already in `answer` skips
// this step.
template <typename T>
QFuture<AiTextReply<T>> AiTextHttpService::read(QFuture<AiTextReply<Json>> answer,
                                                std::function<T(const Json&)> reader) {
    return answer.then(&context_, [reader = std::move(reader)](const AiTextReply<Json>& reply) -> AiTextReply<T> {
        if (const auto* error = std::get_if<AiTextException>(&reply)) {
            return *error;
        }
        return reader(std::get<Json>(reply));
    });
}

QFuture<AiTextReply<AiTextSessionStart>> AiTextHttpService::start(const std::string& brief) {
    // The request id is made once, with the body, so the repeat after a 401 carries the same id as
    // the first attempt.
    Json body{{"brief", QString::fromStdString(brief).trimmed().toStdString()},
              {"capabilityVersion", kCapabilityVersion},
              {"clientRequestId", newClientRequestId()}};
    return read<AiTextSessionStart>(send("POST", QStringLiteral("/api/ai/layers/start"), body),
                                    readAiTextSessionStart);
}

QFuture<AiTextReply<AiTextRefinement>> AiTextHttpService::refine(const std::string& sessionId,
                                                                 const AiTextDraft& draft,
                                                                 const std::vector<AiTextHistoryItem>& history,
                                                                 const std::string& message) {
    // The draft's style and animation are dereferenced unchecked, so both must be set.
    Json body{{"sessionId", sessionId},
              {"draftKey", draft.key},
              {"style", draft.style->toJson()},
              {"animation", draft.animation->toJson()},
              {"message", QString::fromStdString(message).trimmed().toStdString()},
              {"history", aiTextHistoryJson(history)},
              {"capabilityVersion", kCapabilityVersion},
              {"clientRequestId", newClientRequestId()}};
    return read<AiTextRefinement>(send("POST", QStringLiteral("/api/ai/layers/refine"), body), readAiTextRefinement);
}

QFuture<AiTextReply<AiTextSavedMedia>> AiTextHttpService::save(const std::string& sessionId, const AiTextDraft& draft,
                                                               const std::string& sampleText) {
    // Needs the built-in fallback to be set as well as the style and the animation.
    Json body{{"sessionId", sessionId},
              {"draftKey", draft.key},
              {"title", ""},
              {"sampleText", QString::fromStdString(sampleText).trimmed().toStdString()},
              {"style", draft.style->toJson()},
              {"animation", draft.animation->toJson()},
              {"builtInFallback", draft.builtInFallback->toJson()},
              {"artDirection", draft.artDirection},
              {"capabilityVersion", kCapabilityVersion},
              {"clientRequestId", newClientRequestId()}};
    // A null "media" is read as an empty object. Another type, such as an array, throws, and read
    // carries that into the future.
    return read<AiTextSavedMedia>(send("POST", QStringLiteral("/api/ai/layers/save"), body), [](const Json& answer) {
        const Json& media = jsonMember(answer, "media");
        if (!media.is_null() && !media.is_object()) {
            throw StrictReadError("media");
        }
        return readAiTextSavedMedia(media.is_object() ? media : Json::object());
    });
}

QFuture<AiTextReply<std::vector<AiTextSavedMedia>>> AiTextHttpService::listDesigns() {
    return read<std::vector<AiTextSavedMedia>>(
        send("GET", QStringLiteral("/api/ai/media?kind=layer&limit=100"), std::nullopt), readAiTextSavedMediaList);
}

QFuture<AiTextReply<int>> AiTextHttpService::balance() {
    return read<int>(send("GET", QStringLiteral("/api/ai/credits"), std::nullopt), readAiTextBalance);
}

QFuture<AiTextReply<AiTextDeleted>> AiTextHttpService::deleteMedia(const std::string& id) {
    // One path segment whatever the id holds: "/" is encoded, so "../x" stays inside the media
    // path. An id that is empty or a dot segment cannot be one segment (addresses fold "." and ".."
    // away, encoded or not), so it is refused before anything is sent.
    if (id.empty() || id == "." || id == "..") {
        return readyFuture<AiTextReply<AiTextDeleted>>(
            AiTextException{QStringLiteral("This saved design cannot be deleted."), "invalid_media_id", false,
                            std::nullopt});
    }
    // An id "a/b" becomes "a%2Fb". Percent-encoded text is plain ASCII, so fromLatin1 loses
    // nothing.
    const QByteArray segment = QUrl::toPercentEncoding(QString::fromStdString(id));
    // The content of a successful answer is ignored, as the 2xx itself confirms the deletion.
    return read<AiTextDeleted>(send("DELETE", QStringLiteral("/api/ai/media/") + QString::fromLatin1(segment),
                                    std::nullopt),
                               [](const Json&) { return AiTextDeleted{}; });
}

}  // namespace orvelle
