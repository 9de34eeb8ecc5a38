/*
 * Answers requests for an asset's peaks from memory, then from a file on disk, then from a
 * decoder. peaksFor() either answers at once or queues a promise under the asset's key, and the
 * first request for a key starts load(). That reads the file on a worker and, when it is unusable,
 * goes on to decodeAndStore(). Both paths end in settle() or fail(), which empty the key's queue.
 * Continuations take this object as their context, so the maps and the list are touched on its
 * thread alone and need no lock.
 */
#include "audio/model/waveform_cache.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "audio/model/audio_probe.h"
#include "audio/model/waveform_cache_file.h"
#include "audio/model/waveform_peak_accumulator.h"
#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/file_system_error.h"
#include "core/path_join.h"
#include "core/sha256_hex.h"

namespace orvelle {

std::string waveformCacheKey(const AudioAsset& asset) {
    // The order and separators are part of the key: changing them orphans the files already in the
    // folder. The kind indexes the name table directly, so the table must follow the enum's order.
    const std::string identity = asset.sourcePath + "|" + std::to_string(asset.fileSizeBytes) + "|" +
                                 std::to_string(asset.fileMtimeMs) + "|" + std::to_string(asset.streamIndex) + "|" +
                                 std::string(kAudioAssetKindNames[static_cast<std::size_t>(asset.kind)]);
    return sha256Hex(QByteArray(identity.data(), static_cast<qsizetype>(identity.size()))).toStdString();
}

std::vector<double> placeholderWaveform(int64_t seed) {
    constexpr int64_t kModulus = 233280;
    // Reduced first, so that no seed can overflow; the remainder is the same.
    int64_t base = seed % kModulus;
    // A negative seed leaves a negative remainder: -1 becomes 233279.
    if (base < 0) base += kModulus;
    std::vector<double> values;
    values.reserve(kWaveformBucketCount);
    for (int64_t i = 0; i < kWaveformBucketCount; ++i) {
        // Needs 64 bits, as the product can pass 2.17 billion. For seed 0, value 0 is 49297 /
        // 233280 * 0.55 + 0.08, about 0.196.
        int64_t v = ((base + i) * 9301 + 49297) % kModulus;
        if (v < 0) v += kModulus;
        const double value = static_cast<double>(v) / static_cast<double>(kModulus) * 0.55 + 0.08;
        values.push_back(std::min(std::max(value, 0.0), 1.0));
    }
    return values;
}

WaveformCache::WaveformCache(SubprocessRegistry& registry, std::shared_ptr<FfmpegResolver> resolver,
                             Settings settings, QObject* parent)
    : QObject(parent),
      folder_(settings.folder.isEmpty() ? appDataSubdirectory(QStringLiteral("waveform_cache")) : settings.folder),
      memoryLimit_(std::max<std::size_t>(settings.memoryLimit, 1)) {
    decodeServices_.registry = &registry;
    // The probe takes its copy of the resolver before the next line moves it away.
    decodeServices_.probe = std::make_shared<AudioProbe>(resolver);
    decodeServices_.resolver = std::move(resolver);
    decodeServices_.silenceLimit = settings.silenceLimit;
}

WaveformCache::WaveformCache(SubprocessRegistry& registry, std::shared_ptr<FfmpegResolver> resolver, QObject* parent)
    : WaveformCache(registry, std::move(resolver), Settings(), parent) {}

// Promises still queued are destroyed unfinished, which cancels their futures.
WaveformCache::~WaveformCache() = default;

QString WaveformCache::cacheFilePath(const std::string& key) const {
    return joinPath(folder_, QString::fromStdString(key) + QStringLiteral(".json"));
}

QFuture<std::vector<double>> WaveformCache::peaksFor(const AudioAsset& asset) {
    const std::string key = waveformCacheKey(asset);
    if (const auto found = rememberedByKey_.find(key); found != rememberedByKey_.end()) {
        // Moves the entry to the front as the most recently used; splice keeps list iterators
        // valid, so the index needs no update.
        remembered_.splice(remembered_.begin(), remembered_, found->second);
        return QtFuture::makeReadyFuture(*found->second->peaks);
    }
    auto waiter = std::make_shared<QPromise<std::vector<double>>>();
    waiter->start();
    QFuture<std::vector<double>> future = waiter->future();
    // Only the request that creates the entry starts a load; later ones just join its queue.
    const auto [entry, first] = inFlight_.try_emplace(key);
    entry->second.push_back(std::move(waiter));
    if (first) load(asset, key);
    return future;
}

void WaveformCache::load(const AudioAsset& asset, const std::string& key) {
    // The worker gets copies of the paths and never touches this object, which may be gone before
    // it ends.
    const QString folder = folder_;
    const QString path = cacheFilePath(key);
    QtConcurrent::run([folder, path] {
        createFolders(folder);
        return readWaveformCacheFile(path);
    })
        .then(this,
              [this, asset, key](const std::optional<std::vector<double>>& cached) {
                  // An empty result means no usable file, which leads to a decode; an exception,
                  // such as a folder that cannot be created, goes to onFailed instead.
                  if (cached) {
                      settle(key, *cached);
                  } else {
                      decodeAndStore(asset, key);
                  }
              })
        .onFailed(this, [this, key] { fail(key, std::current_exception()); });
}

void WaveformCache::decodeAndStore(const AudioAsset& asset, const std::string& key) {
    decodeWaveform(decodeServices_, asset, this).then(this, [this, key](const WaveformAnswer& answer) {
        // Peaks that may not be stored skip the disk, so a later session tries the decode again.
        if (!answer.storable) {
            settle(key, answer.peaks);
            return;
        }
        const QString path = cacheFilePath(key);
        const QByteArray text = waveformCacheFileText(answer.peaks);
        // Waiters are answered only once the file is written, so a failed write reaches them as an
        // error and the peaks are not remembered.
        QtConcurrent::run([path, text] { replaceFileAtomically(path, text); })
            .then(this, [this, key, peaks = answer.peaks] { settle(key, peaks); })
            .onFailed(this, [this, key] { fail(key, std::current_exception()); });
    });
}

void WaveformCache::settle(const std::string& key, const std::vector<double>& peaks) {
    // Remembered and taken out of inFlight_ before any promise finishes: a continuation that asks
    // for the same key again then finds the answer in memory and cannot disturb the queue being
    // walked.
    remember(key, std::make_shared<const std::vector<double>>(peaks));
    const auto node = inFlight_.extract(key);
    if (node.empty()) return;
    for (const Waiter& waiter : node.mapped()) {
        waiter->addResult(peaks);
        waiter->finish();
    }
}

void WaveformCache::fail(const std::string& key, const std::exception_ptr& error) {
    // Nothing is remembered, so the next request for this key starts a fresh load.
    const auto node = inFlight_.extract(key);
    if (node.empty()) return;
    for (const Waiter& waiter : node.mapped()) {
        waiter->setException(error);
        waiter->finish();
    }
}

void WaveformCache::remember(const std::string& key, Peaks peaks) {
    // An older entry goes first, so that each key has one list node and one index entry.
    if (const auto found = rememberedByKey_.find(key); found != rememberedByKey_.end()) {
        remembered_.erase(found->second);
        rememberedByKey_.erase(found);
    }
    remembered_.push_front({key, std::move(peaks)});
    rememberedByKey_[key] = remembered_.begin();
    // The limit is at least 1, so the entry just added stays. The index entry is erased first
    // because its key is read from the node about to go.
    while (remembered_.size() > memoryLimit_) {
        rememberedByKey_.erase(remembered_.back().key);
        remembered_.pop_back();
    }
}

}  // namespace orvelle
