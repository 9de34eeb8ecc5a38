#pragma once

#include <QFuture>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace orvelle {

class ProjectState;

// The timeline panel's interaction state for as long as the panel is shown: the playhead scrub
// with its throttled preview seeks. "Mounted" is the time between construction and dispose();
// timers that fire later find the panel gone and do nothing. UI thread only.
class TimelinePanelState : public QObject {
    Q_OBJECT

public:
    // Preview seeks go out at most this often while the pointer drags the playhead.
    static constexpr int64_t kPreviewSeekIntervalUs = 16000;

    struct Services {
        // A monotonic clock in µs; empty: the steady clock.
        std::function<int64_t()> nowUs;
        // A pause of n ms on the UI thread; empty: a real timer.
        std::function<QFuture<void>(int delayMs)> delay;
    };

    explicit TimelinePanelState(ProjectState& project, Services services = Services(), QObject* parent = nullptr);
    ~TimelinePanelState() override;

    ProjectState& project() const { return project_; }
    bool mounted() const { return mounted_; }
    // Cancels the trailing preview seek; the panel is gone from then on.
    void dispose();

    // ---- Hover (the marker itself comes with the hover preview)
    std::optional<double> hoverMs() const { return hoverMs_; }
    void clearHover();

    // ---- Scrubbing the playhead
    std::optional<double> scrubMs() const { return scrubMs_; }
    bool previewSeekPending() const { return pendingPreviewSeekMs_.has_value(); }
    // Pauses a paused project's players (a scrub during playback keeps it running), marks the
    // project scrubbing and moves to `ms`.
    void beginScrub(double ms);
    // Moves the playhead at once and the preview at most every 16 ms.
    void previewScrub(double ms);
    // Ends the scrub and seeks to `ms`, else to the last scrub time; a tap seek passes straight
    // from idle to here.
    void commitScrub(std::optional<double> ms = std::nullopt);
    // Ends the scrub where it is: the playhead stays, the preview playhead goes.
    void cancelScrub();

    // The first seek goes out at once; one within 16 ms of the last is held and replaced by newer
    // ones until the interval is over.
    void sendThrottledPreviewSeek(double ms);
    void cancelPendingPreviewSeek();

signals:
    void hoverChanged();

private:
    int64_t nowUs() const;
    void sendPreviewSeek(double ms);
    void firePendingPreviewSeek(uint64_t timerGeneration);

    ProjectState& project_;
    Services services_;
    bool mounted_ = true;
    std::optional<double> hoverMs_;

    std::optional<double> scrubMs_;
    std::optional<int64_t> lastPreviewSeekAtUs_;
    // The running trailing-seek timer, by generation: a cancelled one fires into nothing.
    std::optional<uint64_t> pendingPreviewSeekTimer_;
    uint64_t previewSeekTimerGeneration_ = 0;
    std::optional<double> pendingPreviewSeekMs_;
};

}  // namespace orvelle
