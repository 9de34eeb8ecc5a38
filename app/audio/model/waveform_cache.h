#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/model/waveform_decode.h"
#include "audio/model/waveform_peaks_source.h"

namespace orvelle {

class FfmpegResolver;
class SubprocessRegistry;

// The cache key of an asset's waveform: the lower-case hexadecimal SHA-256 of
// "sourcePath|fileSizeBytes|fileMtimeMs|streamIndex|kind" (decimal integers, the kind's name), so a
// changed file, stream or kind gives a new key.
std::string waveformCacheKey(const AudioAsset& asset);

// The waveform shown when there are no real peaks: 240 values in [0.08, 0.63), value i depending
// only on seed + i. The same seed always gives the same values.
std::vector<double> placeholderWaveform(int64_t seed);

// The timeline's waveforms: 240 peaks per audio asset, from "<key>.json" in the waveform cache
// folder when it holds a usable file, else decoded with FFmpeg (see decodeWaveform) and written
// there through a ".tmp" sibling when the decoder exited 0. Requests for one key share one load
// while it runs; finished answers stay in memory by key, the most recently used
// `memoryLimit` of them, so a rebuild of the timeline asks nothing of the disk. An answer that was
// not stored (a failed decode) is remembered only for this session. A failure to create the folder
// or to write the file fails the request. UI thread only; the file work runs on workers.
class WaveformCache : public QObject, public WaveformPeaksSource {
    Q_OBJECT

public:
    struct Settings {
        // Empty: "waveform_cache" in the application-data folder.
        QString folder;
        std::chrono::milliseconds silenceLimit = kWaveformDecodeSilenceLimit;
        std::size_t memoryLimit = 512;
    };

    // No disk access.
    WaveformCache(SubprocessRegistry& registry, std::shared_ptr<FfmpegResolver> resolver, Settings settings,
                  QObject* parent = nullptr);
    WaveformCache(SubprocessRegistry& registry, std::shared_ptr<FfmpegResolver> resolver,
                  QObject* parent = nullptr);
    ~WaveformCache() override;

    QFuture<std::vector<double>> peaksFor(const AudioAsset& asset) override;

    const QString& folder() const { return folder_; }
    QString cacheFilePath(const std::string& key) const;

private:
    using Peaks = std::shared_ptr<const std::vector<double>>;
    struct Remembered {
        std::string key;
        Peaks peaks;
    };

    using Waiter = std::shared_ptr<QPromise<std::vector<double>>>;

    void load(const AudioAsset& asset, const std::string& key);
    void decodeAndStore(const AudioAsset& asset, const std::string& key);
    void settle(const std::string& key, const std::vector<double>& peaks);
    void fail(const std::string& key, const std::exception_ptr& error);
    void remember(const std::string& key, Peaks peaks);

    QString folder_;
    std::size_t memoryLimit_;
    WaveformDecodeServices decodeServices_;
    // Each request of a loading key has its own promise: a QFuture takes only one continuation,
    // so one future handed to two callers would answer only the last to attach.
    std::unordered_map<std::string, std::vector<Waiter>> inFlight_;
    // Most recently used first.
    std::list<Remembered> remembered_;
    std::unordered_map<std::string, std::list<Remembered>::iterator> rememberedByKey_;
};

}  // namespace orvelle
