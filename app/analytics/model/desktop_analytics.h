#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

template <typename T>
class QPromise;

namespace orvelle {

class CoalescedFileWriter;
class HttpClient;
class HttpClientFactory;

// Settings of one DesktopAnalytics; the defaults are the product's.
struct DesktopAnalyticsOptions {
    QString stateFile;                            // empty: "analytics_state.json" in the application-data folder
    std::chrono::milliseconds flushDelay{2000};   // from the first queued event to the send
    std::chrono::milliseconds sendTimeout{5000};  // connecting, the response head, the body: each
    std::function<std::chrono::system_clock::time_point()> now;  // empty: the system clock
};

// The one sink for anonymous usage events. Created once at start-up and passed to every model
// that reports; never looked up globally. Events wait in a queue of at most 500 that survives
// restarts ("analytics_state.json"), and are sent in batches to "/api/desktop/analytics" 2 s
// after the first one is queued. Only a 2xx answer removes events, and only those it carried.
//
// A batch the server refuses as malformed or too large (400, 413) is split in halves on the
// next attempts; a single event refused so is dropped. Retrying it unchanged could never
// succeed, and would resend it every 2 s for as long as the application runs.
//
// UI thread only. track() never blocks on input or output and never throws: the state file is
// written and the batch sent from the event loop.
class DesktopAnalytics : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t queueLimit = 500;
    static constexpr const char* path = "/api/desktop/analytics";
    // A state file larger than this was not written by us and is read as missing.
    static constexpr std::size_t stateFileLimitBytes = 16u << 20;

    // The state a file holds, as initialize() reads it: its install id (a new one, marked new, when
    // it has none), whether sending is on and its queued events (the newest queueLimit). The
    // file's bytes are outside input; a file that is missing, not a regular file, too large or not
    // the right shape gives a fresh state. Never throws; safe on any thread.
    struct LoadedState {
        std::string installId;
        bool newInstall = false;
        bool enabled = true;
        std::deque<std::shared_ptr<const Json>> queue;
    };
    static LoadedState readState(const QString& stateFile);
    static LoadedState stateFromText(std::string_view text);

    DesktopAnalytics(HttpClientFactory& clients, DesktopAnalyticsOptions options = {}, QObject* parent = nullptr);
    ~DesktopAnalytics() override;

    // Loads the state file (a missing, blank, corrupt or wrongly shaped file starts afresh),
    // starts a new session and records "app_first_opened" (new installs), "session_started" and
    // "app_opened". A second call returns the first one's future and does nothing more.
    QFuture<void> initialize();

    // Queues one event. Does nothing before initialize() has finished, while switched off, or
    // for a name that is blank after trimming. `properties` should be an object of flat
    // snake_case keys; null and empty-text values are left out.
    void track(const std::string& event, const Json& properties = Json::object());

    // Records "session_ended" with the reason and sends at once.
    void endSession(const std::string& reason);

    // The user's choice. Switching off empties the queue and sends nothing more; switching on
    // records "analytics_preference_changed". Finishes once the choice is written.
    QFuture<void> setEnabled(bool value);

    // The signed-in account's id, carried by every later event; blank or none clears it.
    void setAccountId(const std::optional<std::string>& accountId);

    // Sends the queue now (up to the current batch size). Finishes when the send has ended.
    QFuture<void> flush();

    bool isInitialized() const { return initialized_; }
    bool enabled() const { return enabled_; }
    const QString& installId() const { return installId_; }
    const QString& sessionId() const { return sessionId_; }
    bool isFlushing() const { return flushing_; }
    bool isFlushScheduled() const { return flushTimer_.isActive(); }
    // The queued events, oldest first.
    std::vector<Json> queuedEvents() const;
    const QString& stateFile() const { return stateFile_; }

signals:
    // `enabled` changed or initialisation ended.
    void changed();

private:
    using Event = std::shared_ptr<const Json>;

    void applyLoadedState(LoadedState state);
    Json buildEvent(const std::string& name, const Json& properties) const;
    QFuture<bool> persist();
    void scheduleFlush();
    void finishSend(const std::vector<Event>& batch, std::optional<int> statusCode,
                    const std::shared_ptr<QPromise<void>>& done);
    std::chrono::system_clock::time_point now() const;

    HttpClientFactory& clients_;
    DesktopAnalyticsOptions options_;
    QString stateFile_;
    std::unique_ptr<CoalescedFileWriter> writer_;
    std::optional<QFuture<void>> initializing_;

    bool initialized_ = false;
    bool enabled_ = true;
    bool flushing_ = false;
    QTimer flushTimer_;
    QString installId_;
    QString sessionId_;
    std::optional<std::string> accountId_;
    std::string appVersion_ = "0.0.0";
    std::string buildNumber_;
    std::string osVersion_;
    std::chrono::system_clock::time_point sessionStart_;
    std::deque<Event> queue_;
    // The most events one send carries: halved after each 400/413 refusal down to one event,
    // doubled after each accepted batch back up to the queue limit.
    std::size_t batchLimit_ = queueLimit;
    std::unique_ptr<HttpClient> sendClient_;
};

}  // namespace orvelle
