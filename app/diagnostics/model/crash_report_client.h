#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "diagnostics/model/durable_diagnostic_transport.h"
#include "diagnostics/model/failure_tags.h"
#include "diagnostics/model/native_stack.h"

namespace orvelle {

// Runs for every event the client is about to send: the event to send, or none to drop it.
using CrashReportBeforeSend = std::function<std::optional<Json>(const Json& event)>;
// Takes every envelope the client would send; answers the id it accepted or the all-zero id.
using CrashReportTransport = std::function<QFuture<std::string>(const DiagnosticEnvelope& envelope)>;

struct CrashReportClientOptions {
    QString address;  // the crash-report address (DSN); the client refuses to start without one
    std::string release;
    std::string dist;
    std::string environment;
    std::string platform = "native";
    int maxCapturesInFlight = 10;
    CrashReportBeforeSend beforeSend;
    CrashReportTransport transport;  // none: every event is dropped
};

// The tags of one capture, set in order; a later tag replaces an earlier one of the same key.
struct CrashReportScope {
    FailureTags tags;
    void setTag(const std::string& key, const std::string& value) { tags[key] = value; }
};
using CrashReportScopeFunction = std::function<void(CrashReportScope&)>;

// An error wrapped with the mechanism that caught it: a fixed word and whether it was handled.
struct CrashReportError {
    std::exception_ptr error;
    std::string mechanismType;
    bool handled = true;
};

// The small crash-report client the application reports through: it turns an error, a stack and
// the scope's tags into an event in the service's JSON form, passes it through the before-send
// hook and hands it, as an envelope of one event item, to the transport. It never talks to the
// network itself and keeps no breadcrumbs.
//
// A capture returns at once: the error's type, text and stack addresses are read on the calling
// thread and the rest (symbol names, the hook, the transport) runs from the event loop of the
// client's thread. At most `maxCapturesInFlight` captures wait or run at once; a further one is
// dropped with the all-zero id and counted nowhere, so memory stays bounded however many
// failures arrive at once.
//
// UI thread only, except terminationEvent (any thread).
class CrashReportClient : public QObject {
public:
    static constexpr const char* emptyEventId = DurableDiagnosticTransport::allZeroEventId;

    explicit CrashReportClient(QObject* parent = nullptr);
    ~CrashReportClient() override;

    // Starts with `options`; throws StateError without an address.
    void start(CrashReportClientOptions options);
    bool isStarted() const { return started_; }

    // Captures `error` with `stack` and the scope `configureScope` fills. Answers the event's id
    // once the transport has taken it, or the all-zero id when nothing was captured (not started,
    // too many in flight, dropped by the hook or refused by the transport).
    QFuture<std::string> captureException(const CrashReportError& error, const CapturedStack& stack,
                                          const CrashReportScopeFunction& configureScope = {});
    // Captures a prepared event (its id and time are filled in when missing).
    QFuture<std::string> captureEvent(Json event);

    // The whole event for `error`, built at once on the calling thread, for a process about to
    // end; none when the client is not started. Thread-safe.
    std::optional<Json> terminationEvent(const CrashReportError& error, const CapturedStack& stack,
                                         const FailureTags& tags) const;

    // Stops the client: later captures answer the all-zero id, and so do the waiting ones.
    void close();

    int capturesInFlight() const { return inFlight_; }

private:
    struct Pending;

    QFuture<std::string> schedule(std::shared_ptr<Pending> pending);
    void send(const std::shared_ptr<Pending>& pending);
    Json skeleton(const CrashReportClientOptions& options) const;

    mutable std::mutex optionsMutex_;  // guards options_ against terminationEvent on other threads
    CrashReportClientOptions options_;
    bool started_ = false;
    int inFlight_ = 0;
    int generation_ = 0;  // raised by close, so captures still waiting send nothing
};

// The exception object's type as demangled text ("orvelle::FileSystemError"), and its message.
std::string exceptionTypeName(const std::exception_ptr& error);
std::string exceptionMessage(const std::exception_ptr& error);

}  // namespace orvelle
