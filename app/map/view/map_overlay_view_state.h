#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "map/model/map_basemap_request.h"
#include "map/paint/map_basemap.h"
#include "map/paint/map_basemap_lease.h"
#include "overlays/model/map_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

class MapBasemapProvider;

// A track longer than this is drawn from every n-th point.
inline constexpr std::size_t kMapViewMaxTrackPoints = 1500;
// A key whose build gave nothing or failed is not built again before this has passed.
inline constexpr int64_t kMapViewBuildBackoffMs = 5000;
// A replaced lease is given back at the view's next paint, or after this at the latest.
inline constexpr int kMapViewLeaseReleaseDelayMs = 100;

// What one map view shows.
struct MapOverlayViewInputs {
    TelemetryTrackPoints trackPoints;
    TelemetrySnapshot::Ptr snapshot;
    MapOverlaySettings::Ptr settings;
    // True where the view may build a missing basemap (on the video in the preview); false shows
    // only basemaps already in memory.
    bool loadBasemap = false;
    QString projectId;  // whose tiles the shown basemaps record; may be empty
};

// The basemap bookkeeping of one mounted map view: which lease it holds, which build it waits for,
// which keys are backed off, and the memos that keep the shown track and the overview request
// the same objects from frame to frame (the painter's trail cache hits on identity).
//
// It holds at most one lease. A lease it replaces is given back once the frame that showed it has
// gone (the view's next paint, or 100 ms later, whichever is first; at dispose at once), exactly
// once. Build results arrive on the UI thread through the application object rather than the
// view, so a result that comes after the view has gone is still released.
//
// UI thread only. Made with make_shared (its build continuations hold it weakly).
class MapOverlayViewState : public std::enable_shared_from_this<MapOverlayViewState> {
public:
    using Clock = std::function<int64_t()>;  // milliseconds of a steady clock
    using ProviderSource = std::function<MapBasemapProvider*()>;

    struct Services {
        Clock nowMs;                // empty: the steady clock
        ProviderSource provider;    // empty: MapBasemapProvider::shared()
        std::function<void()> onChanged;  // a build's lease arrived: lay out and paint again
    };

    explicit MapOverlayViewState(Services services = {});
    ~MapOverlayViewState();
    MapOverlayViewState(const MapOverlayViewState&) = delete;
    MapOverlayViewState& operator=(const MapOverlayViewState&) = delete;

    // One layout pass for a box of `width` × `height` logical pixels at `devicePixelRatio`:
    // computes the request, takes a cached lease or starts a build, and returns the basemap to
    // paint (none: the painter's fallback). A box without a positive finite size changes nothing
    // and shows none.
    MapBasemapPtr layout(const MapOverlayViewInputs& inputs, double width, double height, double devicePixelRatio);

    // The track the painter draws: the list itself up to 1500 points, else every step-th point
    // plus the last one, the same object while the track's memo key stays the same.
    TelemetryTrackPoints displayTrack(const TelemetryTrackPoints& trackPoints);

    // In follow mode, whether the held lease may stay on screen while `request`'s own basemap is
    // built: the same style, zoom and scale, and a basemap that overlaps the request's window.
    bool canKeepPreviousBasemap(const MapBasemapRequest& request) const;
    // Whether a build of `key` must wait; an entry whose time has passed is dropped.
    bool isInBackoff(const QString& key);
    // Abandons the build this view waits for: later results are released, and the provider drops
    // a build of this view still queued (it answers none).
    void cancelPendingBuild();
    // Holds `lease` under `key`; the lease held before is given back after the frame showing it.
    void setLease(std::optional<MapBasemapLease> lease, std::optional<QString> key);
    // Gives back the leases replaced since the last frame (the view calls it when it paints).
    void releaseRetiredLeases();
    // Cancels the pending build and gives every lease back at once. Nothing is done after it.
    void dispose();

    const std::optional<QString>& leaseKey() const { return leaseKey_; }
    const std::optional<QString>& pendingKey() const { return pendingKey_; }
    const std::optional<QString>& wantedKey() const { return wantedKey_; }
    MapBasemapPtr leasedBasemap() const { return lease_ ? lease_->basemap : nullptr; }
    std::size_t retiredLeaseCount() const { return retired_.size(); }
    int generation() const { return generation_; }
    bool disposed() const { return disposed_; }
    const void* consumerToken() const { return consumerToken_.get(); }

private:
    std::optional<MapBasemapRequest> requestFor(const MapOverlayViewInputs& inputs, const TelemetryTrackPoints& track,
                                                double width, double height, int scale);
    void startBuild(MapBasemapProvider& provider, const MapBasemapRequest& request, const QString& key,
                    const QString& projectId);
    void buildEnded(int generation, const QString& key, std::optional<MapBasemapLease> result, bool failed);
    MapBasemapProvider* currentProvider() const;
    int64_t nowMs() const;

    Services services_;
    std::optional<MapBasemapLease> lease_;
    std::optional<QString> leaseKey_;
    std::optional<QString> pendingKey_;
    std::optional<QString> wantedKey_;
    // The consumer every build of this view is queued under, compared by address.
    std::unique_ptr<int> consumerToken_ = std::make_unique<int>(0);
    MapBasemapProvider* boundProvider_ = nullptr;
    int generation_ = 0;
    bool disposed_ = false;
    bool follow_ = false;

    // The overview memo holds the track list its key names, so the address in the key cannot be
    // taken by another list while the memo lives.
    QString overviewMemoKey_;
    TelemetryTrackPoints overviewMemoTrack_;
    std::optional<MapBasemapRequest> overviewMemoRequest_;
    QString trackMemoKey_;
    TelemetryTrackPoints trackMemo_;

    std::map<QString, int64_t> failedUntilMs_;
    std::vector<std::function<void()>> retired_;  // releases of replaced leases, not yet called
    bool releaseTimerArmed_ = false;
};

}  // namespace orvelle
