#pragma once

#include <QString>

#include <memory>

namespace orvelle::channels {
class ChannelMessenger;
}

namespace orvelle {

class CacheMaintenance;
class FfmpegFilmstripFrameExtractor;
class MethodChannelNativePreviewBackend;
class NativeFilmstripSphericalStillExtractor;
class SubprocessRegistry;
class TimelineFilmstripCache;

// The filmstrip tile cache with its two extractors: FFmpeg for flat sources (its runs registered
// under the filmstrip tag) and the native still renderer for 360 sources (over `messenger`; without
// one the 360 tiles fail and show the nearest picture or the placeholder). The root object owns
// one for the application's life.
class TimelineFilmstripService {
public:
    TimelineFilmstripService(SubprocessRegistry& subprocesses, CacheMaintenance& maintenance,
                             channels::ChannelMessenger* messenger, const QString& programFolder = QString());
    ~TimelineFilmstripService();

    TimelineFilmstripCache& cache() const { return *cache_; }

private:
    std::unique_ptr<FfmpegFilmstripFrameExtractor> frames_;
    std::unique_ptr<MethodChannelNativePreviewBackend> backend_;
    std::unique_ptr<NativeFilmstripSphericalStillExtractor> stills_;
    std::unique_ptr<TimelineFilmstripCache> cache_;
};

}  // namespace orvelle
