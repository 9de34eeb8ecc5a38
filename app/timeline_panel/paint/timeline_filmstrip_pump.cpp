// The background half of the filmstrip cache: it drains the queue that requests fill, first from
// the tile folder, then by extraction, and yields to playback.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>

#include "timeline_panel/paint/filmstrip_tile_image.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"
#include "util/model/cache_maintenance.h"

namespace orvelle {

namespace {

// What a worker found for one key: no file, or the file's picture (null when it was unusable and
// has been deleted).
struct FilmstripDiskFind {
    bool exists = false;
    QImage image;
};

// Runs on a worker, so it takes the path and height as arguments instead of reading the cache's
// state. Deleting an unusable file clears the path for the extraction that follows, since a null
// picture makes probeSlice list the key as missing.
FilmstripDiskFind findTileOnDisk(const QString& path, int tileHeight, CacheMaintenance* maintenance) {
    if (!QFile::exists(path)) return {};
    // A JPEG cut short still decodes (grey below the cut): only whole files are tiles.
    QImage image = isCompleteJpegFile(path) ? loadTileImage(path, std::nullopt, maintenance) : QImage();
    if (!isAcceptableTileImage(image, tileHeight)) {
        // Truncated, corrupt or of the wrong shape: made again.
        QFile::remove(path);
        return {true, QImage()};
    }
    return {true, std::move(image)};
}

// The tiles that arrived in one step, by identity key, in first-arrived order of keys.
using FilmstripArrivals = std::map<std::string, QStringList>;

// Covers only the folder's own entries, not subfolders, and passes over symbolic links.
void sweepFilmstripParts(const QString& folder) {
    QDirIterator parts(folder, {QStringLiteral("*.part")}, QDir::Files | QDir::NoSymLinks);
    while (parts.hasNext()) QFile::remove(parts.next());
}

}  // namespace

// Keys that share source, variant and tile height. extractBatch takes the identity and height of
// its first key for the whole batch, which holds only because no group mixes them.
struct TimelineFilmstripCache::Group {
    std::string identityKey;
    std::string variant;
    int tileHeight = 0;
    bool spherical = false;
    std::vector<std::string> keys;
};

// Emits one signal per identity with the keys of that step; a step in which nothing arrived emits
// none.
void TimelineFilmstripCache::announce(const std::map<std::string, QStringList>& arrived) {
    for (const auto& [identityKey, memoryKeys] : arrived)
        emit tilesArrived(QString::fromStdString(identityKey), memoryKeys);
}

// An active timer is left alone, since starting it again would restart its wait and a steady flow
// of requests could put the pump off. finishPump calls this again for keys queued while a pump was
// running.
void TimelineFilmstripCache::schedulePump() {
    if (playbackActive_ || pumping_ || pumpTimer_.isActive()) return;
    pumpTimer_.start();
}

// Starts one chain of asynchronous rounds. pumping_ stays set across all its callbacks until
// finishPump clears it, so a second chain cannot start in between.
void TimelineFilmstripCache::pump() {
    if (pumping_ || playbackActive_) return;
    pumping_ = true;
    if (!diskTrimStarted_) {
        diskTrimStarted_ = true;
        startDiskTrim();
        // Parts a killed writer of an earlier session left behind are never tiles. The sweep ends
        // before the first batch starts: a sweep still walking a large folder would otherwise
        // delete the parts this session's FFmpeg is writing, and their tiles would fail.
        const QString folder = folder_;
        // The worker gets its own copy of the folder path, and the round starts back on the
        // cache's thread, where the queue and the statuses are handled.
        QtConcurrent::run([folder] { sweepFilmstripParts(folder); }).then(this, [this] { runRound(); });
        return;
    }
    runRound();
}

void TimelineFilmstripCache::startDiskTrim() {
    if (services_.maintenance) {
        // The pattern limits the trim to names of 40 lowercase hex digits ending in .jpg, so part
        // files don't match it.
        services_.maintenance->trimDirectory(folder_, kDiskBudgetBytes, QStringLiteral("^[a-f0-9]{40}\\.jpg$"));
    }
}

// Takes the whole queue as one round: the disk probe, then the groups, then finishRound, which
// comes back here. An empty queue or playback ends the loop; with playback the queue is kept for a
// later pump.
void TimelineFilmstripCache::runRound() {
    if (playbackActive_ || queueMembers_.empty()) {
        finishPump();
        return;
    }
    auto round = std::make_shared<std::vector<std::string>>();
    // Swapping in an empty list lets keys queued during this round collect for the next one.
    const std::vector<std::string> order = std::exchange(queueOrder_, {});
    for (const std::string& key : order) {
        // Membership decides, not the order list. With the order a, b, a, the first a removes the
        // membership and the second is skipped, so a key is probed once per round.
        if (!queueMembers_.erase(key)) continue;
        // A key nobody wants any more loses its status and want here, as no later step of the
        // round would see it.
        if (!isWanted(key)) {
            statuses_.erase(key);
            wants_.erase(key);
            continue;
        }
        round->push_back(key);
    }
    probeSlice(round, 0, std::make_shared<std::vector<std::string>>());
}

// Walks the round slice by slice, calling itself from the continuation, and collects in `missing`
// the keys without a usable file. If kSliceSize were 4, ten keys would go as 0 to 3, 4 to 7, then
// 8 and 9. Extraction starts after the last slice, so tiles already on disk come first.
void TimelineFilmstripCache::probeSlice(std::shared_ptr<std::vector<std::string>> round, std::size_t offset,
                                        std::shared_ptr<std::vector<std::string>> missing) {
    if (offset >= round->size()) {
        runGroups(missing);
        return;
    }
    const std::size_t end = std::min(round->size(), offset + kSliceSize);
    std::vector<std::pair<std::string, TileWantPtr>> slice;
    QStringList paths;
    std::vector<int> heights;
    for (std::size_t i = offset; i < end; ++i) {
        const std::string& key = (*round)[i];
        const TileWantPtr want = currentWant(key);
        if (!want) {
            statuses_.erase(key);
            continue;
        }
        statuses_[key] = TileStatus::working;
        // slice, paths and heights grow together, so finds[i] belongs to slice[i]. A key without a
        // want is added to none of them, which is why positions in the round cannot be used for
        // the results.
        slice.emplace_back(key, want);
        paths << tilePath(want->identity.key(), want->timeMs, want->tileHeight, want->identity.variant());
        heights.push_back(want->tileHeight);
    }
    CacheMaintenance* maintenance = services_.maintenance;
    QtConcurrent::run([paths, heights, maintenance] {
        std::vector<FilmstripDiskFind> finds;
        finds.reserve(static_cast<std::size_t>(paths.size()));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            finds.push_back(findTileOnDisk(paths[i], heights[static_cast<std::size_t>(i)], maintenance));
        }
        return finds;
    }).then(this, [this, round, end, missing, slice = std::move(slice)](std::vector<FilmstripDiskFind> finds) {
        FilmstripArrivals arrived;
        for (std::size_t i = 0; i < slice.size(); ++i) {
            const auto& [key, want] = slice[i];
            // The want may have been replaced or dropped while the worker read the file. Only a
            // result for the very want it was started with is stored.
            if (currentWant(key) != want) continue;
            if (finds[i].image.isNull()) {
                // The key is queued again by status but is not put back in the queue: `missing`
                // carries it through this round, and finishRound tidies up if it is skipped there.
                statuses_[key] = TileStatus::queued;
                missing->push_back(key);
                continue;
            }
            storeTile(key, want, std::move(finds[i].image));
            arrived[want->identity.key()] << QString::fromStdString(key);
        }
        announce(arrived);
        // The arrivals are announced before the next slice starts, so pictures can appear while
        // the round is still probing.
        probeSlice(round, end, missing);
    });
}

// Sorts the missing keys into groups, in the order they are first met. Keys for A, B and A again
// at one height and variant give two groups, A with two keys and B with one. Keys that lost their
// want since the probe are left out.
void TimelineFilmstripCache::runGroups(std::shared_ptr<std::vector<std::string>> missing) {
    std::vector<Group> groups;
    for (const std::string& key : *missing) {
        const TileWantPtr want = currentWant(key);
        if (!want || !isWanted(key)) continue;
        const std::string identityKey = want->identity.key();
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& group) {
            return group.identityKey == identityKey && group.variant == want->identity.variant() &&
                   group.tileHeight == want->tileHeight;
        });
        if (found != groups.end()) {
            found->keys.push_back(key);
            continue;
        }
        groups.push_back(Group{
            identityKey, want->identity.variant(), want->tileHeight, want->identity.spherical.has_value(), {key}});
    }
    auto spherical = std::make_shared<std::list<Group>>();
    auto flat = std::make_shared<std::list<Group>>();
    for (Group& group : groups) (group.spherical ? spherical : flat)->push_back(std::move(group));

    // The 360 groups one after another, then the flat ones on two workers.
    runSphericalGroups(spherical, flat, missing);
}

// Takes one group off the list and passes itself as the callback, so the next starts when that one
// has ended. During playback runGroup requeues the keys and calls back at once, so the list still
// drains and the round can end.
void TimelineFilmstripCache::runSphericalGroups(std::shared_ptr<std::list<Group>> spherical,
                                                std::shared_ptr<std::list<Group>> flat,
                                                std::shared_ptr<std::vector<std::string>> missing) {
    if (spherical->empty()) {
        // The count is set in full before the first worker starts. With no flat groups each worker
        // ends inside its own call; counting them one by one would reach zero more than once and
        // finish the round repeatedly.
        auto running = std::make_shared<int>(kFlatWorkers);
        for (int i = 0; i < kFlatWorkers; ++i) runFlatWorker(flat, running, missing);
        return;
    }
    auto group = std::make_shared<Group>(std::move(spherical->front()));
    spherical->pop_front();
    runGroup(group, 0, [this, spherical, flat, missing] { runSphericalGroups(spherical, flat, missing); });
}

// A worker is a chain of callbacks on the cache's thread, not a thread, so the list and the count
// need no lock. With two workers and three groups, whichever ends first takes the third. The last
// one to find the list empty finishes the round.
void TimelineFilmstripCache::runFlatWorker(std::shared_ptr<std::list<Group>> groups, std::shared_ptr<int> running,
                                           std::shared_ptr<std::vector<std::string>> missing) {
    // The first worker to get here during playback requeues the groups not yet started. Clearing
    // the list then lets every worker fall through to the countdown.
    if (playbackActive_) {
        for (const Group& group : *groups) requeueGroupFrom(group, 0);
        groups->clear();
    }
    if (groups->empty()) {
        if (--*running == 0) finishRound(missing);
        return;
    }
    auto group = std::make_shared<Group>(std::move(groups->front()));
    groups->pop_front();
    runGroup(group, 0, [this, groups, running, missing] { runFlatWorker(groups, running, missing); });
}

// Keys before the offset have already been through a batch, so only the rest go back.
void TimelineFilmstripCache::requeueGroupFrom(const Group& group, std::size_t offset) {
    for (std::size_t i = offset; i < group.keys.size(); ++i) requeueIfWanted(group.keys[i]);
}

// Runs a group's keys in batches, one after another. Each path has to lead to `done`, because the
// 360 chain and the flat workers go on only from there; a lost call would leave pumping_ set.
void TimelineFilmstripCache::runGroup(std::shared_ptr<Group> group, std::size_t offset, std::function<void()> done) {
    if (offset >= group->keys.size()) {
        done();
        return;
    }
    if (playbackActive_) {
        requeueGroupFrom(*group, offset);
        done();
        return;
    }
    const std::size_t end = std::min(group->keys.size(), offset + kSliceSize);
    std::vector<std::string> batch;
    for (std::size_t i = offset; i < end; ++i) {
        // Wants are checked again just before each batch, so keys dropped while earlier batches
        // ran cost no extraction.
        if (isWanted(group->keys[i])) batch.push_back(group->keys[i]);
    }
    if (batch.empty()) {
        runGroup(group, end, std::move(done));
        return;
    }
    extractBatch(std::move(batch),
                 [this, group, end, done = std::move(done)]() mutable { runGroup(group, end, std::move(done)); });
}

// Only success is remembered; after a failure the next batch tries again.
bool TimelineFilmstripCache::ensureFolder() {
    if (folderCreated_) return true;
    folderCreated_ = QDir().mkpath(folder_);
    return folderCreated_;
}

// Makes one batch of tiles: the extractor writes the files, a worker decodes them, and the results
// are stored on the cache's thread. The batch, paths, requests, flags and pictures all share one
// index, so nothing may be dropped or reordered between these steps.
void TimelineFilmstripCache::extractBatch(std::vector<std::string> keys, std::function<void()> done) {
    std::vector<std::pair<std::string, TileWantPtr>> batch;
    for (const std::string& key : keys) {
        if (TileWantPtr want = currentWant(key)) batch.emplace_back(key, std::move(want));
    }
    if (batch.empty()) {
        done();
        return;
    }
    if (!ensureFolder()) {
        for (const auto& [key, want] : batch) failKey(key);
        done();
        return;
    }
    const FilmstripAssetIdentity identity = batch.front().second->identity;
    const int tileHeight = batch.front().second->tileHeight;
    // Keeps seeks short of the end by the margin; a duration of 0 or less sets no limit. With
    // 10000 ms and a margin of 100, a tile at 10000 would seek to 9900, while its path keeps the
    // time 10000. The inner max keeps the limit from going below 0, which std::clamp does not
    // allow.
    const std::optional<double> seekLimit =
        identity.durationMs > 0.0 ? std::optional<double>(std::max(identity.durationMs - kSeekMarginMs, 0.0))
                                  : std::nullopt;
    const auto seekMsFor = [seekLimit](int64_t timeMs) {
        const double time = static_cast<double>(timeMs);
        return seekLimit ? std::clamp(time, 0.0, *seekLimit) : time;
    };
    std::vector<std::string> batchKeys;
    QStringList paths;
    for (const auto& [key, want] : batch) {
        statuses_[key] = TileStatus::working;
        batchKeys.push_back(key);
        paths << tilePath(identity.key(), want->timeMs, tileHeight, identity.variant());
    }
    // One wanted key is enough to keep the batch going. It stops when playback starts, the cache
    // is gone, or none of its keys is wanted.
    FilmstripCancelled cancelled = [self = QPointer(this), batchKeys] {
        if (!self || self->playbackActive_) return true;
        return std::none_of(batchKeys.begin(), batchKeys.end(),
                            [&](const std::string& key) { return self->isWanted(key); });
    };
    QFuture<std::vector<bool>> extraction;
    try {
        if (identity.spherical) {
            std::vector<FilmstripSphericalFrameRequest> requests;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                requests.push_back({seekMsFor(batch[i].second->timeMs), paths[static_cast<qsizetype>(i)],
                                    batch[i].second->viewport.value_or(SphericalViewport())});
            }
            extraction = services_.stills ? services_.stills->extractStills(identity, requests, tileHeight, cancelled)
                                          : QtFuture::makeReadyFuture(std::vector<bool>(batch.size(), false));
        } else {
            std::vector<FilmstripFrameRequest> requests;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                requests.push_back({seekMsFor(batch[i].second->timeMs), paths[static_cast<qsizetype>(i)]});
            }
            extraction = services_.frames ? services_.frames->extractFrames(requests, tileHeight, cancelled,
                                                                            QString::fromStdString(identity.filePath))
                                          : QtFuture::makeReadyFuture(std::vector<bool>(batch.size(), false));
        }
    } catch (...) {
        // An extractor that throws while starting counts as one that made nothing, so the chain
        // below still runs and reaches `done`.
        extraction = QtFuture::makeReadyFuture(std::vector<bool>(batch.size(), false));
    }
    CacheMaintenance* maintenance = services_.maintenance;
    // A cancelled or failed future would skip the plain continuations after it. Turning it into
    // all-false flags sends each key through the normal handling below.
    extraction.onCanceled([count = batch.size()] { return std::vector<bool>(count, false); })
        .onFailed([count = batch.size()] { return std::vector<bool>(count, false); })
        .then(this,
              [paths, tileHeight, maintenance](std::vector<bool> flags) {
                  // The pictures of the frames made are decoded on a worker.
                  flags.resize(static_cast<std::size_t>(paths.size()), false);
                  // This returns a future inside a future; the unwrap below flattens it, so the
                  // next step gets the decoded pictures.
                  return QtConcurrent::run([paths, flags, tileHeight, maintenance] {
                      std::vector<std::pair<bool, QImage>> made;
                      for (qsizetype i = 0; i < paths.size(); ++i) {
                          const bool ok = flags[static_cast<std::size_t>(i)];
                          QImage image = ok ? loadTileImage(paths[i], std::nullopt, maintenance) : QImage();
                          if (ok && !isAcceptableTileImage(image, tileHeight)) {
                              QFile::remove(paths[i]);
                              image = QImage();
                          }
                          // The flag stays true even when the picture was unusable. That tells a
                          // bad file, which fails the key, from a frame that was not made, which
                          // may be queued again.
                          made.emplace_back(ok, std::move(image));
                      }
                      return made;
                  });
              })
        .unwrap()
        .then(this,
              [this, batch, done](std::vector<std::pair<bool, QImage>> made) {
                  const bool playing = playbackActive_;
                  FilmstripArrivals arrived;
                  for (std::size_t i = 0; i < batch.size(); ++i) {
                      const auto& [key, want] = batch[i];
                      if (currentWant(key) != want) continue;
                      if (!isWanted(key)) {
                          clearKey(key);
                          continue;
                      }
                      if (made[i].first) {
                          if (made[i].second.isNull()) {
                              failKey(key);
                              continue;
                          }
                          storeTile(key, want, std::move(made[i].second));
                          arrived[want->identity.key()] << QString::fromStdString(key);
                      } else if (playing) {
                          // During playback a missing frame is taken as stopped rather than
                          // failed, so its key waits in the queue for a later round.
                          statuses_[key] = TileStatus::queued;
                          enqueue(key);
                      } else {
                          failKey(key);
                      }
                  }
                  announce(arrived);
                  done();
              })
        .onFailed(this, [this, batch, done] {
            // An error in the decoding step ends here. Keys that still have the same want are
            // failed, and the group moves on.
            for (const auto& [key, want] : batch) {
                if (currentWant(key) == want) failKey(key);
            }
            done();
        });
}

// Clears keys that were found missing but skipped by the groups as unwanted; they would otherwise
// stay queued by status with nothing to pick them up. Requeued keys are in queueMembers_ and are
// kept.
void TimelineFilmstripCache::finishRound(std::shared_ptr<std::vector<std::string>> missing) {
    for (const std::string& key : *missing) {
        if (status(key) == TileStatus::queued && !isWanted(key) && !queueMembers_.contains(key)) {
            statuses_.erase(key);
            wants_.erase(key);
        }
    }
    runRound();
}

void TimelineFilmstripCache::finishPump() {
    // Has to be cleared first, because schedulePump returns at once while it is set.
    pumping_ = false;
    if (!queueMembers_.empty() && anyOwnerWants()) schedulePump();
    emit pumpFinished();
}

}  // namespace orvelle
