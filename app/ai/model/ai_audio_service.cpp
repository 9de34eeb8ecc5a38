/*
 * Sends authorised requests to the AI music endpoints and turns their answers into records.
 * Ordinary calls build a JSON body, pass it through send(), which handles the token, the single
 * repeat after a 401 and error answers, and then convert the decoded JSON in mapAiAudioAnswer. The
 * streamed brief goes to the HTTP layer directly and feeds arriving bytes to a line reader.
 * Failures, including a missing token, arrive through the returned future.
 */
#include "ai/model/ai_audio_service.h"

#include <QPromise>

#include <memory>
#include <utility>

#include "ai/model/ai_brief_stream_reader.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

Json decodedAiAudioBody(const QByteArray& body) {
    // An answer without a body counts as an empty object, so a call that needs nothing from the
    // answer, such as a deletion, still succeeds.
    if (body.isEmpty()) {
        return Json::object();
    }
    try {
        return parseJsonText(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    } catch (const std::exception&) {
        throw std::runtime_error("The web service answered with text that is not JSON");
    }
}

// A text comes back without its quotes and anything else as JSON text: "busy" gives busy, while
// {"a":1} gives {"a":1}.
std::string jsonTextForm(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The result refers into `answer`, so the caller keeps that alive while using it. An absent member
// and one of another kind fail alike.
const Json& requiredObject(const Json& answer, std::string_view key) {
    if (!answer.is_object()) {
        throw std::runtime_error("The web service answered with JSON of an unexpected shape");
    }
    const Json& value = jsonMember(answer, key);
    if (!value.is_object()) {
        throw std::runtime_error("The web service's answer has no " + std::string(key) + " object");
    }
    return value;
}

Json messagesJson(const std::vector<AiBriefMessage>& messages) {
    Json list = Json::array();
    for (const AiBriefMessage& message : messages) {
        list.push_back(message.toJson());
    }
    return list;
}

QByteArray jsonBytes(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

// Runs `next` on the decoded answer; its result or failure settles the returned future.
template <typename T, typename Next>
QFuture<T> mapAiAudioAnswer(QFuture<Json> answer, QObject* context, Next next) {
    // Shared because QPromise cannot be copied, and both this function and the later continuation
    // need it.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    whenFutureEnds<Json>(answer, context, [promise, next = std::move(next)](QFuture<Json> done) mutable {
        try {
            Json value = takeFutureValue(std::move(done));
            // For a void result `next` only has to run without throwing; QPromise<void> takes no
            // result.
            if constexpr (std::is_void_v<T>) {
                next(value);
            } else {
                promise->addResult(next(value));
            }
        } catch (...) {
            // Catches the failure of the request as well as one thrown by `next`, such as a
            // missing object.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

template <typename T>
QFuture<T> failedAiAudioFuture(std::exception_ptr error) {
    // Already settled when it is returned, so a caller handles an early failure the same way as
    // one from the network.
    QPromise<T> promise;
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return promise.future();
}

}  // namespace

AiAudioService::AiAudioService(AiAudioHttp& http, Access access) : http_(http), access_(std::move(access)) {}

QUrl AiAudioService::endpoint(const QString& path) const {
    // The base address is asked for on each request, so a change applies from the next one. A path
    // with a leading slash replaces the base's own path: a base path of "/app" with
    // "/api/ai/brief" gives "/api/ai/brief".
    return QUrl(access_.baseUrl()).resolved(QUrl(path));
}

QString AiAudioService::mediaPath(const std::string& id) {
    // Slashes in the id are encoded too, so "a/b" becomes "a%2Fb" and stays a single segment.
    return QStringLiteral("/api/ai/media/") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(id)));
}

// Settles the returned promise on one of three paths: the decoded JSON of a 2xx answer, an
// exception, or the outcome of one repeated request after a 401. The arguments are captured by
// value because the repeat needs them after this call has returned.
QFuture<Json> AiAudioService::send(const QByteArray& method, const QString& path, std::optional<Json> body,
                                   bool allowRetry, std::chrono::milliseconds answerTimeout) {
    // Read on each call, so the repeat after a 401 picks up the token that the renewal stored.
    const std::optional<QString> token = access_.accessToken();
    if (!token || token->isEmpty()) {
        return failedAiAudioFuture<Json>(std::make_exception_ptr(std::runtime_error("Not signed in.")));
    }
    AiAudioHttpRequest request;
    request.method = method;
    request.url = endpoint(path);
    request.headers.emplace_back("accept", "application/json");
    request.headers.emplace_back("authorization", "Bearer " + token->toUtf8());
    // Without a body neither the content type nor any bytes are set, as for GET and DELETE.
    if (body) {
        request.headers.emplace_back("content-type", "application/json; charset=utf-8");
        request.body = jsonBytes(*body);
    }
    request.answerTimeout = answerTimeout;

    auto promise = std::make_shared<QPromise<Json>>();
    promise->start();
    whenFutureEnds<AiAudioHttpAnswer>(
        http_.send(request), &context_,
        [this, promise, method, path, body, allowRetry, answerTimeout](QFuture<AiAudioHttpAnswer> done) {
            try {
                const AiAudioHttpAnswer answer = takeFutureValue(std::move(done));
                // Decoding comes before the status is looked at, because an error answer carries
                // its message in the same JSON. A body that is not JSON therefore fails with that
                // error, whatever the status.
                Json decoded = decodedAiAudioBody(answer.body);
                // The repeat is sent with allowRetry false, so a second 401 falls through to the
                // error branch below instead of renewing again.
                if (answer.status == 401 && allowRetry) {
                    QFuture<Json> repeated = afterSuccess(access_.onUnauthorized(), &context_, [=, this] {
                        return send(method, path, body, false, answerTimeout);
                    });
                    whenFutureEnds<Json>(repeated, &context_, [promise](QFuture<Json> again) {
                        settlePromiseFrom(*promise, std::move(again));
                    });
                    // Leaves the promise open: the repeat's outcome settles it, and finish() below
                    // must not run first.
                    return;
                }
                if (!answer.isSuccess()) {
                    // The server's `error` member replaces this default text. A 402 with
                    // {"error":"No credits"} reports "No credits"; with an empty object it reports
                    // "Request failed (402)".
                    std::string message = "Request failed (" + std::to_string(answer.status) + ")";
                    bool rejected = false;
                    if (decoded.is_object()) {
                        const Json& error = jsonMember(decoded, "error");
                        if (!error.is_null()) {
                            message = jsonTextForm(error);
                        }
                        const Json& code = jsonMember(decoded, "code");
                        // Only this code marks the request's content as refused; the flag travels
                        // in the exception up to AiAudioState.
                        rejected = !code.is_null() && jsonTextForm(code) == "content_rejected";
                    }
                    throw AiAudioException(message, rejected);
                }
                promise->addResult(std::move(decoded));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    return promise->future();
}

// Three parts share one StreamRun: `deliver` passes events on, the piece callback feeds bytes to
// the reader, and the end handler decides the outcome. The callbacks hold the run by shared
// pointer, as they outlive this call.
QFuture<void> AiAudioService::streamBrief(const std::vector<AiBriefMessage>& messages,
                                          std::function<bool(const std::string& piece)> piece) {
    const std::optional<QString> token = access_.accessToken();
    if (!token || token->isEmpty()) {
        return failedAiAudioFuture<void>(std::make_exception_ptr(std::runtime_error("Not signed in.")));
    }
    AiAudioHttpRequest request;
    request.method = "POST";
    request.url = endpoint(QStringLiteral("/api/ai/brief/stream"));
    request.headers.emplace_back("accept", "text/event-stream");
    request.headers.emplace_back("authorization", "Bearer " + token->toUtf8());
    request.headers.emplace_back("content-type", "application/json; charset=utf-8");
    request.body = jsonBytes(Json{{"messages", messagesJson(messages)}});

    struct StreamRun {
        AiBriefStreamReader reader;
        std::exception_ptr failure;  // an error event or a malformed line
        bool finished = false;       // done, the cap, or the listener stopped
    };
    auto run = std::make_shared<StreamRun>();
    // Answers false to stop reading; what stopped it is in `run`.
    const auto deliver = [run, piece](const std::vector<AiBriefStreamEvent>& events) {
        for (const AiBriefStreamEvent& event : events) {
            if (event.kind == AiBriefStreamEvent::Kind::Error) {
                // Kept until the request has ended, where it is rethrown into the future.
                run->failure = std::make_exception_ptr(std::runtime_error(event.text));
                return false;
            }
            if (event.kind == AiBriefStreamEvent::Kind::Done) {
                run->finished = true;
                return false;
            }
            // A listener that wants no more ends the stream normally, so the returned future
            // succeeds.
            if (!piece(event.text)) {
                run->finished = true;
                return false;
            }
        }
        // Checked after the loop, so pieces that came in the same batch still reach the listener.
        if (run->reader.ended()) {
            run->finished = true;
            return false;
        }
        return true;
    };
    QFuture<AiAudioHttpAnswer> streamed =
        http_.stream(request, [run, deliver](int status, QByteArrayView bytes) {
            if (status < 200 || status > 299) {
                // The reader must not see an error page as stream data; the end handler reports
                // the status instead.
                return true;  // read and dropped
            }
            try {
                return deliver(run->reader.feed(bytes));
            } catch (...) {
                // A malformed line or a throwing listener is stored rather than thrown into the
                // HTTP layer, and reading stops.
                run->failure = std::current_exception();
                return false;
            }
        });
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    whenFutureEnds<AiAudioHttpAnswer>(streamed, &context_, [run, deliver, promise](QFuture<AiAudioHttpAnswer> done) {
        try {
            // The order matters. Answering false makes the HTTP future fail with WorkCancelled, so
            // a stored failure or a wanted stop is looked at first, and the future's own outcome
            // counts only when neither happened.
            if (run->failure) {
                std::rethrow_exception(run->failure);
            }
            if (!run->finished) {
                const AiAudioHttpAnswer answer = takeFutureValue(std::move(done));
                if (!answer.isSuccess()) {
                    throw std::runtime_error("Brief stream failed (" + std::to_string(answer.status) + ")");
                }
                // Events the reader releases only at the end of the body take the same way as the
                // others, so an error among them has to be looked for once more.
                deliver(run->reader.finish());
                if (run->failure) {
                    std::rethrow_exception(run->failure);
                }
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<AiBriefResult> AiAudioService::finalizeBrief(const std::vector<AiBriefMessage>& messages) {
    // Sends the same message list as the streamed turn, with `finalize` set, to the endpoint that
    // answers in one piece.
    Json body = Json::object();
    body["messages"] = messagesJson(messages);
    body["finalize"] = true;
    return mapAiAudioAnswer<AiBriefResult>(send("POST", QStringLiteral("/api/ai/brief"), body), &context_,
                                           [](const Json& answer) {
                                               return AiBriefResult::fromJson(requiredObject(answer, "result"));
                                           });
}

QFuture<AiGenerationResult> AiAudioService::generate(const Json& brief, bool hasVocals, const std::string& model,
                                                     const std::string& prompt, const std::string& title) {
    Json body = Json::object();
    body["model"] = model;
    body["prompt"] = prompt;
    body["title"] = title;
    body["hasVocals"] = hasVocals;
    body["brief"] = brief;
    // Generation waits up to 180 seconds for the answer instead of the default 60; the repeat
    // after a 401 gets the same limit.
    return mapAiAudioAnswer<AiGenerationResult>(
        send("POST", QStringLiteral("/api/ai/generate"), body, true, kGenerationTimeout), &context_,
        [](const Json& answer) {
            AiGenerationResult result;
            // Comes first because requiredObject also makes sure that `answer` is an object before
            // `jobId` is read from it.
            result.media = AiMedia::fromJson(requiredObject(answer, "media"));
            result.jobId = strictText(answer, "jobId", "");
            return result;
        });
}

QFuture<std::vector<AiMedia>> AiAudioService::listMedia() {
    return mapAiAudioAnswer<std::vector<AiMedia>>(
        send("GET", QStringLiteral("/api/ai/media?limit=50")), &context_, [](const Json& answer) {
            if (!answer.is_object()) {
                throw std::runtime_error("The web service answered with JSON of an unexpected shape");
            }
            const Json& list = jsonMember(answer, "media");
            std::vector<AiMedia> media;
            // An absent or null list is an empty library, not an error.
            if (list.is_null()) {
                return media;
            }
            if (!list.is_array()) {
                throw StrictReadError("media");
            }
            for (const Json& element : list) {
                // Checked for entries beyond the cap too: with 201 entries the last is not
                // converted, but if it is a number the whole list fails.
                if (!element.is_object()) {
                    throw StrictReadError("media");
                }
                if (media.size() < static_cast<size_t>(kMaxListedMedia)) {
                    media.push_back(AiMedia::fromJson(element));
                }
            }
            return media;
        });
}

QFuture<AiCreditSnapshot> AiAudioService::fetchCredits() {
    return mapAiAudioAnswer<AiCreditSnapshot>(
        send("GET", QString::fromLatin1(AiCreditSnapshot::path)), &context_, [](const Json& answer) {
            if (!answer.is_object()) {
                throw std::runtime_error("The web service answered with JSON of an unexpected shape");
            }
            return AiCreditSnapshot::fromJson(answer);
        });
}

QFuture<QString> AiAudioService::fetchDownloadUrl(const std::string& id) {
    return mapAiAudioAnswer<QString>(send("GET", mediaPath(id) + QStringLiteral("/download")), &context_,
                                     [](const Json& answer) {
                                         if (!answer.is_object()) {
                                             throw std::runtime_error(
                                                 "The web service answered with JSON of an unexpected shape");
                                         }
                                         return QString::fromStdString(strictText(answer, "url", ""));
                                     });
}

QFuture<AiMedia> AiAudioService::updateMedia(const std::string& id, std::optional<std::string> title,
                                             std::optional<bool> isPublic) {
    // Only the given fields enter the body, so a rename does not mention the sharing flag and the
    // reverse.
    Json body = Json::object();
    if (title) {
        body["title"] = *title;
    }
    if (isPublic) {
        body["isPublic"] = *isPublic;
    }
    return mapAiAudioAnswer<AiMedia>(send("PATCH", mediaPath(id), body), &context_, [](const Json& answer) {
        return AiMedia::fromJson(requiredObject(answer, "media"));
    });
}

QFuture<void> AiAudioService::deleteMedia(const std::string& id) {
    // The answer's content is ignored, but send() has still decoded it and checked the status.
    return mapAiAudioAnswer<void>(send("DELETE", mediaPath(id)), &context_, [](const Json&) {});
}

}  // namespace orvelle
