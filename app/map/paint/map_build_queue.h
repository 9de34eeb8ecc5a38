#pragma once

#include <QFuture>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "map/paint/map_basemap_lease.h"

namespace orvelle {

// Runs basemap builds one at a time, in order. A build queued with a consumer (any object,
// compared by identity) takes the place of that consumer's build still waiting, which then
// answers none; cancelConsumer drops the consumer's waiting builds the same way. A build that
// has started runs to its end. Builds without a consumer are never replaced or dropped.
// UI thread.
class MapBuildQueue {
public:
    using Result = std::optional<MapBasemapLease>;
    using BuildFunction = std::function<QFuture<Result>()>;

    MapBuildQueue() = default;
    ~MapBuildQueue();
    MapBuildQueue(const MapBuildQueue&) = delete;
    MapBuildQueue& operator=(const MapBuildQueue&) = delete;

    QFuture<Result> enqueue(BuildFunction build, const void* consumer = nullptr);
    void cancelConsumer(const void* consumer);

    std::size_t pendingCount() const { return pending_.size(); }
    bool running() const { return running_; }

private:
    struct Build {
        BuildFunction function;
        const void* consumer = nullptr;
        std::shared_ptr<QPromise<Result>> promise;
    };

    void pump();

    std::deque<Build> pending_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // weak copies tell continuations the queue is gone
};

}  // namespace orvelle
