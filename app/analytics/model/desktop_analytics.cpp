/*
 * Keeps a queue of usage events in memory, saves it to a JSON state file and posts it in batches
 * to the API. Events are dropped until initialize() has loaded that file; from then on track()
 * appends an event, saves the queue and arms a single-shot timer whose timeout calls flush(). A
 * flush sends the front of the queue but removes nothing; finishSend() decides from the status
 * code whether those events leave the queue, go again in a smaller batch or simply wait, and arms
 * the timer again while events remain. Members are touched on this object's own thread, while file
 * reading and the making of JSON text for saving work on copies elsewhere.
 */
#include "analytics/model/desktop_analytics.h"

#include <QFile>
#include <QPromise>
#include <QSysInfo>
#include <QtConcurrent>

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "core/app_data_folders.h"
#include "core/build_version.h"
#include "core/coalesced_file_writer.h"
#include "core/file_bytes.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/new_id.h"
#include "core/path_join.h"
#include "main/model/api_base_url.h"
#include "main/model/http_client.h"
#include "main/model/http_client_factory.h"

namespace orvelle {

namespace {

// ISO-8601 in UTC with microseconds and a trailing "Z": 2026-05-04T10:11:12.345678Z.
std::string utcTimestamp(std::chrono::system_clock::time_point time) {
    // Rounding down rather than towards zero keeps the fraction from 0 to 999999 even before 1970:
    // -0.25 s becomes -1 s plus 750000 microseconds.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time - seconds).count();
    const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(micros));
    return text;
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Drops the fraction, so 1.9 s counts as 1, and gives 0 when the wall clock was set back between
// the two times.
int64_t wholeSecondsBetween(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(to - from).count());
}

// Statuses that say this very request can never be accepted: the batch is malformed or too big.
bool isPermanentRefusal(int statusCode) {
    return statusCode == 400 || statusCode == 413;
}

}  // namespace

// The later initializers read options_, since options has been moved from by then; options_ must
// therefore stay declared before stateFile_, writer_ and sessionStart_.
DesktopAnalytics::DesktopAnalytics(HttpClientFactory& clients, DesktopAnalyticsOptions options, QObject* parent)
    : QObject(parent),
      clients_(clients),
      options_(std::move(options)),
      stateFile_(options_.stateFile.isEmpty() ? joinPath(appDataDirectory(), QStringLiteral("analytics_state.json"))
                                              : options_.stateFile),
      writer_(std::make_unique<CoalescedFileWriter>(stateFile_)),
      sessionStart_(now()) {
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, [this] { flush(); });
}

DesktopAnalytics::~DesktopAnalytics() {
    flushTimer_.stop();
    if (sendClient_) {
        sendClient_->close();
    }
}

std::chrono::system_clock::time_point DesktopAnalytics::now() const {
    return options_.now ? options_.now() : std::chrono::system_clock::now();
}

// A file that cannot be read becomes empty text, which stateFromText() turns into the state of a
// new install.
DesktopAnalytics::LoadedState DesktopAnalytics::readState(const QString& stateFile) {
    // Never a blocking open of a FIFO, nor a read of more than any state we write.
    return stateFromText(readSmallFileBytes(stateFile, stateFileLimitBytes).value_or(std::string()));
}

// Parsing reports bad text through its result instead of throwing. The members are checked
// separately, so a queue of the wrong type does not cost the install its id, and a missing or
// non-boolean "enabled" counts as true.
DesktopAnalytics::LoadedState DesktopAnalytics::stateFromText(std::string_view text) {
    const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    LoadedState state;
    const Json& installId = jsonMember(document, "installId");
    if (installId.is_string() && !installId.get_ref<const std::string&>().empty()) {
        state.installId = installId.get<std::string>();
    } else {
        state.installId = "inst_" + newId();
        state.newInstall = true;
    }
    const Json& enabled = jsonMember(document, "enabled");
    state.enabled = enabled.is_boolean() ? enabled.get<bool>() : true;
    const Json& queue = jsonMember(document, "queue");
    if (queue.is_array()) {
        for (const Json& item : queue) {
            if (item.is_object()) {
                state.queue.push_back(std::make_shared<const Json>(item));
            }
        }
    }
    // The oldest events go first, the same rule track() applies when the queue is full.
    while (state.queue.size() > queueLimit) {
        state.queue.pop_front();
    }
    return state;
}

// The first call starts the load and later calls get the same future, so the state is applied
// once. It finishes after applyLoadedState() has run on this object's thread.
QFuture<void> DesktopAnalytics::initialize() {
    if (!initializing_) {
        // Reading and parsing a queue of up to 500 events stays off the UI thread.
        initializing_ =
            QtConcurrent::run(&DesktopAnalytics::readState, stateFile_).then(this, [this](LoadedState state) {
                applyLoadedState(std::move(state));
            });
    }
    return *initializing_;
}

void DesktopAnalytics::applyLoadedState(LoadedState state) {
    installId_ = QString::fromStdString(state.installId);
    enabled_ = state.enabled;
    queue_ = std::move(state.queue);
    sessionId_ = QStringLiteral("sess_") + QString::fromStdString(newId());
    // Restarts the clock set in the constructor, so session ages count from the end of loading.
    sessionStart_ = now();
    // The build's own version, the one the update check sends and the update card shows.
    appVersion_ = applicationVersion();
    buildNumber_ = applicationBuildNumber();
    osVersion_ = QSysInfo::prettyProductName().toStdString();
    // A state file that cannot be written leaves analytics running in memory for this session.
    persist();
    // Must come before the track() calls below, which do nothing until it is set, and after the
    // ids and versions above, which buildEvent() copies into the events.
    initialized_ = true;
    emit changed();
    if (state.newInstall) {
        track("app_first_opened");
    }
    track("session_started");
    track("app_opened");
    if (!queue_.empty()) {
        scheduleFlush();
    }
}

Json DesktopAnalytics::buildEvent(const std::string& name, const Json& properties) const {
    // Read once, so the timestamp and the session age describe the same moment.
    const auto time = now();
    Json event = Json::object();
    event["id"] = "evt_" + newId();
    event["event"] = name;
    event["timestamp"] = utcTimestamp(time);
    event["install_id"] = installId_.toStdString();
    event["session_id"] = sessionId_.toStdString();
    // Taken when the event is made: events queued before a sign-in stay without an account.
    if (accountId_) {
        event["account_id"] = *accountId_;
    }
    event["app"] = Json{{"version", appVersion_},
                        {"build_number", buildNumber_},
                        {"channel", "prod"},
                        {"platform", "linux"},
                        {"os_version", osVersion_}};
    Json kept = Json::object();
    if (properties.is_object()) {
        for (const auto& [key, value] : properties.items()) {
            // Nulls and empty strings are left out, but 0 and false stay: {"a": null, "b": "",
            // "c": 0} keeps only "c". A caller's own session_age_seconds is skipped because the
            // computed one is set below.
            if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
                key == "session_age_seconds") {
                continue;
            }
            kept[key] = value;
        }
    }
    kept["session_age_seconds"] = wholeSecondsBetween(sessionStart_, time);
    event["properties"] = std::move(kept);
    return event;
}

void DesktopAnalytics::track(const std::string& event, const Json& properties) {
    if (!initialized_ || !enabled_) {
        return;
    }
    try {
        const std::string name = trimmed(event);
        if (name.empty()) {
            return;
        }
        // The pointer also serves as the event's identity: finishSend() finds sent events by
        // address, so a queued event must not be replaced by a copy.
        queue_.push_back(std::make_shared<const Json>(buildEvent(name, properties)));
        // This may drop an event that is being sent; the batch holds its own reference, so the
        // send is unaffected.
        while (queue_.size() > queueLimit) {
            queue_.pop_front();
        }
        persist();
        scheduleFlush();
    } catch (...) {
        // Usage events are best effort; a caller never fails because of one.
    }
}

// Sends at once instead of waiting for the timer, but does not wait for the answer. If a send is
// already running, the flush does nothing and the event stays queued until finishSend() arms the
// timer.
void DesktopAnalytics::endSession(const std::string& reason) {
    if (!initialized_ || !enabled_) {
        return;
    }
    track("session_ended",
          Json{{"reason", reason}, {"session_duration_seconds", wholeSecondsBetween(sessionStart_, now())}});
    flush();
}

// Turning analytics off discards the waiting events and saves the empty queue; turning it on is
// itself recorded, once the new setting has been written. The write's result is ignored, so
// listeners hear of the change even if saving failed.
QFuture<void> DesktopAnalytics::setEnabled(bool value) {
    if (!initialized_ || value == enabled_) {
        return QtFuture::makeReadyFuture();
    }
    enabled_ = value;
    if (!value) {
        flushTimer_.stop();
        queue_.clear();
    }
    return persist().then(this, [this, value](bool) {
        emit changed();
        if (value) {
            // track() looks at the current setting, so nothing is recorded if analytics was turned
            // off again during the write.
            track("analytics_preference_changed", Json{{"enabled", true}});
        }
    });
}

void DesktopAnalytics::setAccountId(const std::optional<std::string>& accountId) {
    // Kept even before initialisation: the sign-in session may restore first.
    const std::string id = accountId ? trimmed(*accountId) : std::string();
    // A blank id, such as two spaces, counts as signed out.
    accountId_ = id.empty() ? std::nullopt : std::optional<std::string>(id);
}

// Includes the events of a running send, which stay queued until it ends.
std::vector<Json> DesktopAnalytics::queuedEvents() const {
    std::vector<Json> events;
    events.reserve(queue_.size());
    for (const Event& event : queue_) {
        events.push_back(*event);
    }
    return events;
}

QFuture<bool> DesktopAnalytics::persist() {
    // Events are immutable and shared, so the snapshot is cheap; the text is made on the worker.
    std::vector<Event> queue(queue_.begin(), queue_.end());
    // The function captures values and not this object, because it runs on another thread while
    // the queue may go on changing.
    return writer_->write([installId = installId_.toStdString(), enabled = enabled_, queue = std::move(queue)] {
        Json document = Json::object();
        document["installId"] = installId;
        document["enabled"] = enabled;
        Json events = Json::array();
        for (const Event& event : queue) {
            events.push_back(*event);
        }
        document["queue"] = std::move(events);
        return QByteArray::fromStdString(dumpJson(document));
    });
}

void DesktopAnalytics::scheduleFlush() {
    // A pending timer is left alone, so events that arrive within the delay share one send.
    if (!flushTimer_.isActive()) {
        flushTimer_.start(options_.flushDelay);
    }
}

// One send runs at a time. The future finishes after the answer has been handled and any resulting
// save has ended; when there is nothing to do, or another send is running, it is already finished.
QFuture<void> DesktopAnalytics::flush() {
    if (!initialized_ || !enabled_ || flushing_ || queue_.empty()) {
        return QtFuture::makeReadyFuture();
    }
    flushTimer_.stop();
    // If the timer fires during the send, this turns that flush away; finishSend() clears it and
    // schedules the next one.
    flushing_ = true;
    const std::size_t count = std::min(batchLimit_, queue_.size());
    std::vector<Event> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));

    // Shared because a QPromise can only be moved, while both the success and the failure handler
    // need it.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    try {
        Json events = Json::array();
        for (const Event& event : batch) {
            events.push_back(*event);
        }
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(defaultApiBaseUrl() + QString::fromLatin1(path));
        request.headers = {{"accept", "application/json"}, {"content-type", "application/json; charset=utf-8"}};
        request.body = QByteArray::fromStdString(dumpJson(Json{{"events", std::move(events)}}));
        request.responseTimeout = options_.sendTimeout;
        request.bodyTimeout = options_.sendTimeout;
        sendClient_ = clients_.createHttpClient(options_.sendTimeout);
        sendClient_->send(request)
            .then(this,
                  [this, batch, done](const HttpResponse& response) { finishSend(batch, response.statusCode, done); })
            .onFailed(this, [this, batch, done] { finishSend(batch, std::nullopt, done); });
    } catch (...) {
        // An error while building or starting the request ends like a failed send, so flushing_ is
        // cleared and the future still finishes.
        finishSend(batch, std::nullopt, done);
    }
    return finished;
}

// A missing status, or one such as 500, leaves the batch queued and its limit unchanged, to be
// tried again after the flush delay.
void DesktopAnalytics::finishSend(const std::vector<Event>& batch, std::optional<int> statusCode,
                                  const std::shared_ptr<QPromise<void>>& done) {
    flushing_ = false;
    if (sendClient_) {
        // Possibly inside the client's own reply handling: let it go from the event loop (or
        // with this model, whichever comes first).
        HttpClient* client = sendClient_.release();
        client->close();
        client->setParent(this);
        client->deleteLater();
    }
    std::optional<QFuture<bool>> written;
    // Removes by identity and not by position, since the front of the queue may have moved during
    // the send. If A, B and C were sent and A was dropped for space meanwhile, erasing the first
    // three would lose the unsent D.
    const auto removeBatch = [this, &batch, &written] {
        std::unordered_set<const Json*> sent;
        for (const Event& event : batch) {
            sent.insert(event.get());
        }
        std::erase_if(queue_, [&sent](const Event& event) { return sent.count(event.get()) != 0; });
        written = persist();
    };
    if (statusCode && *statusCode >= 200 && *statusCode <= 299) {
        // Events queued during the send are not in the batch and stay.
        removeBatch();
        // Recovers from earlier halving step by step: a limit of 25 becomes 50, then 100, up to
        // the queue limit.
        batchLimit_ = std::min(queueLimit, batchLimit_ * 2);
    } else if (statusCode && isPermanentRefusal(*statusCode)) {
        if (batch.size() > 1) {
            // Halves the size actually sent, not the limit: with a limit of 100 and 40 events
            // refused, half the limit would send the same 40 again. Repeated refusals go 40, 20,
            // 10, 5, 2, 1, and an event refused on its own is dropped so it cannot block those
            // behind it.
            batchLimit_ = std::max<std::size_t>(1, batch.size() / 2);
        } else {
            removeBatch();
        }
    }
    if (!queue_.empty() && enabled_) {
        scheduleFlush();
    }
    // When events were removed, the flush counts as finished only after the shortened queue has
    // been written, whether or not that write succeeded.
    if (written) {
        written->then(this, [done](bool) { done->finish(); });
    } else {
        done->finish();
    }
}

}  // namespace orvelle
