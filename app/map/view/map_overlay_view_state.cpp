/*
 * Decides which basemap the overlay shows and holds the lease on it. layout turns the inputs into
 * a request, keeps or replaces the lease, and starts a build when the provider's cache has no
 * answer; buildEnded takes the result and reports the change so that the view lays out again. A
 * generation counter, raised on each start and cancel, marks late results as stale. Replaced
 * leases wait in retired_ until a paint or a timer releases them. The object must be owned by a
 * shared_ptr, because its callbacks reach it through weak_from_this.
 */
#include "map/view/map_overlay_view_state.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>

#include "core/shared_list.h"
#include "map/paint/map_basemap_provider.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

// Seventeen significant digits tell any two different finite doubles apart, so the memo key loses
// nothing to rounding.
QString memoNumber(double value) {
    return QString::number(value, 'g', 17);
}

}  // namespace

MapOverlayViewState::MapOverlayViewState(Services services) : services_(std::move(services)) {}

MapOverlayViewState::~MapOverlayViewState() {
    dispose();
}

MapBasemapProvider* MapOverlayViewState::currentProvider() const {
    return services_.provider ? services_.provider() : MapBasemapProvider::shared();
}

int64_t MapOverlayViewState::nowMs() const {
    if (services_.nowMs) {
        return services_.nowMs();
    }
    using namespace std::chrono;
    // A steady clock keeps the back-off periods right when the system time is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TelemetryTrackPoints MapOverlayViewState::displayTrack(const TelemetryTrackPoints& trackPoints) {
    if (!trackPoints) {
        return emptySharedList<TelemetryTrackPoint>();
    }
    const std::vector<TelemetryTrackPoint>& points = *trackPoints;
    if (points.size() <= kMapViewMaxTrackPoints) {
        return trackPoints;
    }
    const TelemetryTrackPoint& first = points.front();
    const TelemetryTrackPoint& last = points.back();
    // A list is recognised by its count and by the time and position of its two ends, so an equal
    // list loaded again gets the same thinned one back. The overview memo and trailGeometryFor
    // compare lists by address and would miss on a fresh copy.
    const QString key = QStringList{QString::number(points.size()), memoNumber(first.ctsMs), memoNumber(last.ctsMs),
                                    memoNumber(first.latitudeDeg), memoNumber(first.longitudeDeg),
                                    memoNumber(last.latitudeDeg), memoNumber(last.longitudeDeg)}
                            .join(QLatin1Char('|'));
    if (key == trackMemoKey_ && trackMemo_) {
        return trackMemo_;
    }
    // Division rounded up. If the limit were 1000, 2501 points would give step 3 and take indices
    // 0 to 2499, which is 834 points, and the last point would be added below as the 835th.
    const std::size_t step = (points.size() + kMapViewMaxTrackPoints - 1) / kMapViewMaxTrackPoints;
    std::vector<TelemetryTrackPoint> taken;
    taken.reserve(points.size() / step + 2);
    std::size_t lastTaken = 0;
    for (std::size_t index = 0; index < points.size(); index += step) {
        taken.push_back(points[index]);
        lastTaken = index;
    }
    // The track's real end stays in the list even when the step jumps over it, so the list can
    // exceed the limit by one.
    if (lastTaken != points.size() - 1) {
        taken.push_back(last);
    }
    trackMemoKey_ = key;
    trackMemo_ = makeSharedList(std::move(taken));
    return trackMemo_;
}

std::optional<MapBasemapRequest> MapOverlayViewState::requestFor(const MapOverlayViewInputs& inputs,
                                                                 const TelemetryTrackPoints& track, double width,
                                                                 double height, int scale) {
    // Worked out afresh each time in follow mode, because the memo below does not take the
    // snapshot into account.
    if (follow_) {
        return mapBasemapRequestFor(width, height, scale, inputs.settings, inputs.snapshot, track);
    }
    const MapStyleId style = inputs.settings ? inputs.settings->style() : MapStyleId::streets;
    // Without the snapshot in the key, a new snapshot does not cause the overview request to be
    // computed again. Sizes are rounded to whole pixels, so 799.6 and 800.2 share one request.
    const QString key = QStringLiteral("%1|%2|%3x%4|%5")
                            .arg(reinterpret_cast<quintptr>(track.get()))
                            .arg(static_cast<int>(style))
                            .arg(std::llround(width))
                            .arg(std::llround(height))
                            .arg(scale);
    if (key != overviewMemoKey_ || overviewMemoTrack_ != track) {
        overviewMemoKey_ = key;
        overviewMemoTrack_ = track;
        overviewMemoRequest_ = mapBasemapRequestFor(width, height, scale, inputs.settings, inputs.snapshot, track);
    }
    return overviewMemoRequest_;
}

MapBasemapPtr MapOverlayViewState::layout(const MapOverlayViewInputs& inputs, double width, double height,
                                          double devicePixelRatio) {
    if (disposed_) {
        return nullptr;
    }
    // A box not laid out yet (or collapsed) would ask for a basemap of the smallest size, which
    // the first real layout then throws away.
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0.0) || !(height > 0.0)) {
        return nullptr;
    }
    const double ratio = std::isfinite(devicePixelRatio) && devicePixelRatio > 0.0 ? devicePixelRatio : 1.0;
    // Tiles are asked for at scale 1 or 2 only, while the size uses the true ratio: 400 wide at
    // 1.25 asks for 500 at scale 2.
    const int scale = ratio > 1.0 ? 2 : 1;
    // Set before requestFor and canKeepPreviousBasemap, which both read it.
    follow_ = inputs.settings && inputs.settings->mode() == MapViewMode::follow;
    const TelemetryTrackPoints track = displayTrack(inputs.trackPoints);
    const std::optional<MapBasemapRequest> request = requestFor(inputs, track, width * ratio, height * ratio, scale);

    MapBasemapProvider* provider = currentProvider();
    // A build started with the previous provider is disowned by raising the generation; its lease
    // is given back when it arrives.
    if (provider != boundProvider_) {
        cancelPendingBuild();
        boundProvider_ = provider;
    }
    const std::optional<QString> key = request ? std::optional<QString>(request->key()) : std::nullopt;
    // buildEnded compares an arriving result with this key, so it has to follow each layout, even
    // one that starts nothing.
    wantedKey_ = key;
    if (!request || !inputs.loadBasemap) {
        cancelPendingBuild();
    }

    MapBasemapPtr shown;
    // In follow mode a basemap that still overlaps the wanted area stays on screen while the next
    // one is built, instead of the fallback flashing in between.
    if (request && lease_ && (leaseKey_ == key || (follow_ && canKeepPreviousBasemap(*request)))) {
        shown = lease_->basemap;
    }
    if (request && provider) {
        if (shown) {
            provider->recordBasemapTiles(*shown, inputs.projectId);
        }
        if (leaseKey_ != key) {
            // The cache is asked even when loadBasemap is off; that flag only holds back new
            // builds.
            if (std::optional<MapBasemapLease> cached = provider->tryLeaseCached(*request)) {
                cancelPendingBuild();
                shown = cached->basemap;
                provider->recordBasemapTiles(*shown, inputs.projectId);
                setLease(std::move(cached), key);
                if (pendingKey_ == key) {
                    pendingKey_.reset();
                }
            } else if (inputs.loadBasemap && pendingKey_ != key && !isInBackoff(*key)) {
                startBuild(*provider, *request, *key, inputs.projectId);
            }
        }
        // The request has come back to the basemap already leased, so a build for another one is
        // no longer wanted.
        if (leaseKey_ == key && pendingKey_) {
            cancelPendingBuild();
        }
    }
    // Nothing leased fits the request, so the lease is retired rather than held for a map that is
    // not shown.
    if (!shown && lease_) {
        setLease(std::nullopt, std::nullopt);
    }
    return shown;
}

bool MapOverlayViewState::canKeepPreviousBasemap(const MapBasemapRequest& request) const {
    if (!follow_ || !lease_ || !lease_->basemap || !leaseKey_) {
        return false;
    }
    // Must match the way MapBasemapRequest::key() begins. World pixels of another zoom describe
    // other places, so the overlap test below means something only within one zoom.
    const QString prefix = QStringLiteral("%1/z%2/s%3/").arg(request.styleId).arg(request.zoom).arg(request.scale);
    if (!leaseKey_->startsWith(prefix)) {
        return false;
    }
    const MapBasemap& basemap = *lease_->basemap;
    const double scale = basemap.scale() > 0.0 ? basemap.scale() : 1.0;
    // Image pixels divided by the scale give world pixels: an image 1024 wide at scale 2 spans
    // 512.
    const double right = basemap.originX() + basemap.image().width() / scale;
    const double bottom = basemap.originY() + basemap.image().height() / scale;
    // Any overlap is enough, but areas that merely share an edge do not count.
    return basemap.originX() < request.right && right > request.left && basemap.originY() < request.bottom &&
           bottom > request.top;
}

bool MapOverlayViewState::isInBackoff(const QString& key) {
    const auto entry = failedUntilMs_.find(key);
    if (entry == failedUntilMs_.end()) {
        return false;
    }
    if (nowMs() >= entry->second) {
        failedUntilMs_.erase(entry);
        return false;
    }
    return true;
}

void MapOverlayViewState::cancelPendingBuild() {
    ++generation_;
    pendingKey_.reset();
    // Only the provider that is still the process's own is asked: a provider replaced since it
    // was bound may be gone, and whatever it still builds for us is released when it arrives.
    if (boundProvider_ && boundProvider_ == currentProvider()) {
        boundProvider_->cancelConsumer(consumerToken_.get());
    }
}

void MapOverlayViewState::startBuild(MapBasemapProvider& provider, const MapBasemapRequest& request,
                                     const QString& key, const QString& projectId) {
    // The callback carries this number; once a later start or cancel raises the counter, this
    // build's result is out of date.
    const int generation = ++generation_;
    pendingKey_ = key;
    QFuture<std::optional<MapBasemapLease>> future = provider.acquire(request, projectId, consumerToken_.get());
    // The application object, not the view, receives the result: a view gone by then must still
    // give the lease back.
    const std::weak_ptr<MapOverlayViewState> weak = weak_from_this();
    whenFutureEnds<std::optional<MapBasemapLease>>(
        std::move(future), QCoreApplication::instance(),
        [weak, generation, key](QFuture<std::optional<MapBasemapLease>> done) {
            std::optional<MapBasemapLease> result;
            bool failed = false;
            try {
                result = takeFutureValue(std::move(done));
            } catch (...) {
                failed = true;  // the view backs off; the failure goes no further
            }
            const std::shared_ptr<MapOverlayViewState> self = weak.lock();
            // Nobody is left to hold the lease, so it goes straight back to the provider.
            if (!self || self->disposed_) {
                if (result && result->release) {
                    result->release();
                }
                return;
            }
            self->buildEnded(generation, key, std::move(result), failed);
        });
}

void MapOverlayViewState::buildEnded(int generation, const QString& key, std::optional<MapBasemapLease> result,
                                     bool failed) {
    // Only a failure of the current build starts a back-off. No retry is scheduled: the first
    // layout that wants this key after the pause starts one.
    if (failed) {
        if (generation_ == generation) {
            failedUntilMs_[key] = nowMs() + kMapViewBuildBackoffMs;
            if (pendingKey_ == key) {
                pendingKey_.reset();
            }
        }
        return;
    }
    if (generation_ == generation && wantedKey_ == key && boundProvider_ == currentProvider()) {
        // A build that ends without a basemap is held back in the same way as one that threw.
        if (!result) {
            failedUntilMs_[key] = nowMs() + kMapViewBuildBackoffMs;
            if (pendingKey_ == key) {
                pendingKey_.reset();
            }
            return;
        }
        if (pendingKey_ == key) {
            pendingKey_.reset();
            // The lease is in place before onChanged, because the view lays out again from inside
            // that call and must find this key already leased.
            setLease(std::move(result), key);
            if (services_.onChanged) {
                services_.onChanged();
            }
            return;
        }
    }
    // This result was not adopted and never shown, so it needs no wait in retired_.
    if (result && result->release) {
        result->release();
    }
    // Reached when the wanted key or the provider changed without a new start or cancel; clearing
    // the pending key lets a later layout build again.
    if (generation_ == generation) {
        pendingKey_.reset();
    }
}

void MapOverlayViewState::setLease(std::optional<MapBasemapLease> lease, std::optional<QString> key) {
    if (lease_ && lease_->release) {
        // Not released yet: the picture on screen may still be using the replaced basemap.
        retired_.push_back(std::move(lease_->release));
    }
    lease_ = std::move(lease);
    // The key is stored only along with a lease, so a set leaseKey_ implies a set lease_.
    leaseKey_ = lease_ ? std::move(key) : std::nullopt;
    // One timer serves all leases retired while it is armed, so a later one may wait less than the
    // full delay.
    if (retired_.empty() || releaseTimerArmed_) {
        return;
    }
    // Qt has no "after the next frame" for a view that never paints again (hidden, or gone):
    // the timer gives the lease back then, on the application object so it runs regardless.
    releaseTimerArmed_ = true;
    const std::weak_ptr<MapOverlayViewState> weak = weak_from_this();
    QTimer::singleShot(kMapViewLeaseReleaseDelayMs, QCoreApplication::instance(), [weak] {
        if (const std::shared_ptr<MapOverlayViewState> self = weak.lock()) {
            self->releaseTimerArmed_ = false;
            self->releaseRetiredLeases();
        }
    });
}

void MapOverlayViewState::releaseRetiredLeases() {
    std::vector<std::function<void()>> releases;
    // Swapped out first, so each release runs once and one that leads back here cannot disturb the
    // loop.
    releases.swap(retired_);
    for (const std::function<void()>& release : releases) {
        release();
    }
}

void MapOverlayViewState::dispose() {
    // The view disposes the state and the destructor does so again; the second call does nothing.
    if (disposed_) {
        return;
    }
    cancelPendingBuild();
    disposed_ = true;
    // Released directly rather than through setLease, whose timer would find the object gone when
    // this runs from the destructor.
    if (lease_ && lease_->release) {
        lease_->release();
    }
    lease_.reset();
    leaseKey_.reset();
    releaseRetiredLeases();
}

}  // namespace orvelle
