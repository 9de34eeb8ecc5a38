#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "timeline_panel/model/timeline_hover_frame.h"
#include "workspace/model/video_workspace_state.h"

namespace orvelle {

class MediaPlayer;
class MethodChannelNativePreviewBackend;

// Makes a hover request visible as fast as the machine allows and publishes what shows as
// frame(): 360 clips through the native hover preview (first the hovered tile's start through
// the tile's viewport, then the exact time), flat clips through the native flat hover texture
// and, once that has failed, through a muted player of the playback engine at 192 × 108.
//
// At most one request waits (the newest); requests are worked through one at a time by a pump
// that starts no sooner than 16 ms after the last one was taken up. Every wait is followed by a
// check of the generation (raised by each hide) and of disposal, so that stale work publishes
// nothing. UI thread only.
class TimelineHoverRealtimePreviewController : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The native preview channel's client; none: every native path fails.
        MethodChannelNativePreviewBackend* backend = nullptr;
        // Makes the fallback player; none: flat hovers show nothing once the native path failed.
        VideoWorkspaceServices::PlayerFactory makePlayer;
        // The decoder the player uses ("vaapi" or "no"): the workspace's decode decision.
        QString hwdec = QStringLiteral("no");
        // A monotonic clock in µs; empty: the steady clock.
        std::function<int64_t()> nowUs;
        // A pause of n ms; empty: a real timer.
        std::function<QFuture<void>(int delayMs)> delay;
        // Awaited after a 360 tile frame was published, until it has been drawn; empty: one frame.
        std::function<QFuture<void>()> waitForTile;
    };

    static constexpr int kMaxTextureWidth = 192;
    static constexpr int kMaxTextureHeight = 108;
    static constexpr int64_t kMinPumpIntervalUs = 16'000;

    explicit TimelineHoverRealtimePreviewController(Services services, QObject* parent = nullptr);
    ~TimelineHoverRealtimePreviewController() override;

    void request(const TimelineHoverFrameRequest& request);
    // The request is the newest one asked for (waiting, being worked on, or shown with nothing
    // newer after it): asking for it again changes nothing.
    bool holds(const TimelineHoverFrameRequest& request) const;
    // Hides: drops pending work and the shown frame; open sources stay for the next hover.
    void clear();
    // Releases the player and the native hover preview; everything does nothing afterwards.
    QFuture<void> dispose();

    const std::optional<TimelineHoverRealtimeFrame>& frame() const { return frame_; }
    bool disposed() const { return disposed_; }
    bool pumping() const { return pumping_; }
    MediaPlayer* player() const { return player_.get(); }

signals:
    void frameChanged();

private:
    void schedulePump();
    void pump();
    void nextIteration();
    void endPump();
    void failIteration(const QString& error);
    void publish(std::optional<TimelineHoverRealtimeFrame> frame);
    // A picture of `request` may go on screen: no newer request waits for another tile.
    bool mayShow(const TimelineHoverFrameRequest& request) const;
    // Hides the shown picture when a flat request is for another tile than it stands over.
    void dropFrameLeftFor(const TimelineHoverFrameRequest& request);
    TimelineHoverRealtimeFrame frameFor(const TimelineHoverFrameRequest& request) const;
    bool stale(uint64_t generation) const { return disposed_ || generation_ != generation; }
    int64_t nowUs() const;

    void runNativeFlat(const TimelineHoverFrameRequest& request, uint64_t generation, std::function<void(bool)> next);
    void runPlayer(const TimelineHoverFrameRequest& request, uint64_t generation);
    void runSpherical(const TimelineHoverFrameRequest& request, uint64_t generation);
    void primeSphericalTile(const TimelineHoverFrameRequest& request, uint64_t generation, int64_t textureId);
    void refineSphericalFrame(const TimelineHoverFrameRequest& request, uint64_t generation, int64_t textureId);
    static std::string sphericalViewKey(const TimelineHoverFrameRequest& request);

    Services services_;
    std::optional<TimelineHoverRealtimeFrame> frame_;
    std::unique_ptr<MediaPlayer> player_;
    std::optional<TimelineHoverFrameRequest> pendingRequest_;
    std::optional<TimelineHoverFrameRequest> presentedRequest_;
    // The request the pump has taken up and works on; none between iterations.
    std::optional<TimelineHoverFrameRequest> inFlightRequest_;
    uint64_t pumpTimerGeneration_ = 0;
    bool pumpTimerRunning_ = false;
    bool pumping_ = false;
    bool disposed_ = false;
    uint64_t generation_ = 0;
    std::optional<int64_t> lastPumpStartUs_;
    QString playerMediaPath_;
    std::string nativeOpenKey_;
    std::optional<int64_t> nativeTextureId_;
    std::optional<HoverTextureSize> nativeTextureSize_;
    bool nativeFlatFailed_ = false;
    std::optional<std::string> primedTileKey_;
    bool nativeSphericalFailed_ = false;
};

}  // namespace orvelle
