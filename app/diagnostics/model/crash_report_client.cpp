/*
 * Turns exceptions and ready-made events into JSON reports and hands them to the transport from
 * the options. A capture fills a skeleton, waits for the event loop, then gets its frames and
 * images, passes beforeSend and goes out. Its future gives the event id, or the empty id when the
 * capture was refused, dropped or failed. terminationEvent() instead builds its event at once and
 * returns it, without beforeSend or the transport.
 */
#include "diagnostics/model/crash_report_client.h"

#include <QPromise>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <typeinfo>

#include <cxxabi.h>

#include "core/json_write.h"
#include "core/state_error.h"
#include "core/utc_timestamp_text.h"
#include "diagnostics/model/random_event_id.h"

namespace orvelle {

namespace {

std::string demangledTypeName(const std::type_info* type) {
    if (!type) {
        return "unknown";
    }
    int status = 0;
    // The demangled name is allocated with malloc, hence the free() below, which does nothing on
    // null. When demangling fails the mangled name is used.
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : type->name();
    std::free(name);
    return text;
}

QFuture<std::string> emptyId() {
    return QtFuture::makeReadyFuture(std::string(CrashReportClient::emptyEventId));
}

Json exceptionValue(const CrashReportError& error, Json frames) {
    Json value = Json::object();
    value["type"] = exceptionTypeName(error.error);
    value["value"] = exceptionMessage(error.error);
    value["mechanism"] = Json{{"type", error.mechanismType}, {"handled", error.handled}};
    value["stacktrace"] = Json{{"frames", std::move(frames)}};
    return value;
}

}  // namespace

std::string exceptionTypeName(const std::exception_ptr& error) {
    if (!error) {
        return "unknown";
    }
    // An exception_ptr can only be looked into by throwing it again. Catching by reference keeps
    // the dynamic type, so typeid names the derived class.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return demangledTypeName(&typeid(exception));
    } catch (...) {
        // For something like a thrown int, only the C++ runtime knows the type, and only while
        // this handler runs.
        return demangledTypeName(abi::__cxa_current_exception_type());
    }
}

std::string exceptionMessage(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return {};
    }
}

// A capture between its call and the transport's answer.
struct CrashReportClient::Pending {
    Json event;           // everything but the frames and images
    CapturedStack stack;  // resolved to frames only when the capture runs
    bool hasStack = false;
    // The client's generation when the capture was scheduled; send() compares it with the current
    // one.
    int generation = 0;
    QPromise<std::string> answer;
};

CrashReportClient::CrashReportClient(QObject* parent) : QObject(parent) {}

CrashReportClient::~CrashReportClient() = default;

void CrashReportClient::start(CrashReportClientOptions options) {
    if (options.address.isEmpty()) {
        throw StateError("The crash-report client needs an address");
    }
    // terminationEvent() takes the same lock, so it sees either the old options or the new ones
    // whole.
    const std::lock_guard lock(optionsMutex_);
    options_ = std::move(options);
    started_ = true;
}

Json CrashReportClient::skeleton(const CrashReportClientOptions& options) const {
    Json event = Json::object();
    event["event_id"] = randomEventId();
    event["timestamp"] = utcTimestampText(std::chrono::system_clock::now()).toStdString();
    event["platform"] = options.platform;
    event["level"] = "error";
    event["release"] = options.release;
    event["dist"] = options.dist;
    event["environment"] = options.environment;
    return event;
}

QFuture<std::string> CrashReportClient::captureException(const CrashReportError& error, const CapturedStack& stack,
                                                         const CrashReportScopeFunction& configureScope) {
    // A capture counts from schedule() until its answer, so while the transport is slow, captures
    // over the limit are refused rather than queued.
    if (!started_ || inFlight_ >= options_.maxCapturesInFlight) {
        return emptyId();
    }
    CrashReportScope scope;
    if (configureScope) {
        configureScope(scope);
    }
    auto pending = std::make_shared<Pending>();
    pending->event = skeleton(options_);
    pending->event["tags"] = failureTagsToJson(scope.tags);
    // The frames stay empty until send() writes them into values[0], so the two places must agree
    // on this shape.
    pending->event["exception"] = Json{{"values", Json::array({exceptionValue(error, Json::array())})}};
    pending->stack = stack;
    pending->hasStack = true;
    return schedule(std::move(pending));
}

QFuture<std::string> CrashReportClient::captureEvent(Json event) {
    if (!started_ || inFlight_ >= options_.maxCapturesInFlight || !event.is_object()) {
        return emptyId();
    }
    auto pending = std::make_shared<Pending>();
    Json filled = skeleton(options_);
    // The caller's keys win over the skeleton's: an event that brings its own event_id or
    // timestamp keeps it.
    for (auto& [key, value] : event.items()) {
        filled[key] = value;
    }
    pending->event = std::move(filled);
    return schedule(std::move(pending));
}

QFuture<std::string> CrashReportClient::schedule(std::shared_ptr<Pending> pending) {
    ++inFlight_;
    pending->generation = generation_;
    pending->answer.start();
    QFuture<std::string> answer = pending->answer.future();
    // Even with no delay this runs only after control returns to the event loop, so resolving the
    // stack does not hold up the caller. If the client is destroyed first, the call is dropped and
    // the future is cancelled.
    QTimer::singleShot(0, this, [this, pending] { send(pending); });
    return answer;
}

void CrashReportClient::send(const std::shared_ptr<Pending>& pending) {
    // Gives back the slot taken in schedule() and answers the future, so an early return below
    // must call it first.
    const auto finish = [this, pending](const std::string& id) {
        --inFlight_;
        pending->answer.addResult(id);
        pending->answer.finish();
    };
    // started_ alone would let through a capture made before a close() that was followed by a new
    // start(); the generation tells them apart.
    if (pending->generation != generation_ || !started_) {
        finish(emptyEventId);
        return;
    }
    try {
        Json event = std::move(pending->event);
        if (pending->hasStack) {
            event["exception"]["values"][0]["stacktrace"]["frames"] = stackFrames(pending->stack);
            event["debug_meta"] = Json{{"images", stackImages(pending->stack)}};
        }
        // A beforeSend that returns nothing drops the event; when none is set, the event passes
        // unchanged.
        std::optional<Json> kept = options_.beforeSend ? options_.beforeSend(event) : std::optional<Json>(event);
        if (!kept || !options_.transport) {
            finish(emptyEventId);
            return;
        }
        // Read after beforeSend, which may have replaced the event, so the envelope's id is taken
        // from what is sent.
        const std::string id = kept->value("event_id", std::string(emptyEventId));
        QFuture<std::string> taken = options_.transport(DiagnosticEnvelope{id, {{"event", dumpJson(*kept)}}});
        // Taking the future rather than its value makes this run when the transport fails too:
        // result() then rethrows, and the answer is the empty id. The context brings it back to
        // the client's thread, where the slot is counted.
        taken.then(this, [finish](QFuture<std::string> answer) {
            try {
                finish(answer.result());
            } catch (...) {
                finish(emptyEventId);
            }
        });
    } catch (...) {
        // An exception from resolving the stack, beforeSend or the transport call ends as the
        // empty id instead of escaping into the event loop.
        finish(emptyEventId);
    }
}

std::optional<Json> CrashReportClient::terminationEvent(const CrashReportError& error, const CapturedStack& stack,
                                                        const FailureTags& tags) const {
    const std::lock_guard lock(optionsMutex_);
    if (!started_) {
        return std::nullopt;
    }
    Json event = skeleton(options_);
    event["tags"] = failureTagsToJson(tags);
    // The frames are resolved right here, as no later send() will fill them in.
    event["exception"] = Json{{"values", Json::array({exceptionValue(error, stackFrames(stack))})}};
    event["debug_meta"] = Json{{"images", stackImages(stack)}};
    return event;
}

void CrashReportClient::close() {
    const std::lock_guard lock(optionsMutex_);
    started_ = false;
    // A capture scheduled at generation 0 now finds 1 in send() and is not sent. One already
    // handed to the transport still gets its answer.
    ++generation_;
}

}  // namespace orvelle
