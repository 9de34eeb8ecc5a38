/*
 * Builds the filmstrip cache on top of its extractors and takes it down before them, since it
 * holds only plain pointers to what this service owns.
 */
#include "timeline_panel/paint/timeline_filmstrip_service.h"

#include "native_preview/model/method_channel_native_preview_backend.h"
#include "timeline_panel/model/ffmpeg_filmstrip_frame_extractor.h"
#include "timeline_panel/model/native_filmstrip_still_extractor.h"
#include "timeline_panel/paint/timeline_filmstrip_cache.h"

namespace orvelle {

TimelineFilmstripService::TimelineFilmstripService(SubprocessRegistry& subprocesses, CacheMaintenance& maintenance,
                                                   channels::ChannelMessenger* messenger,
                                                   const QString& programFolder) {
    FfmpegFilmstripFrameExtractor::Settings settings;
    settings.programFolder = programFolder;
    frames_ = std::make_unique<FfmpegFilmstripFrameExtractor>(subprocesses, settings);
    // Without a messenger stills_ stays null, and extractBatch then answers each spherical batch
    // with all-false flags.
    if (messenger) {
        backend_ = std::make_unique<MethodChannelNativePreviewBackend>(*messenger);
        stills_ = std::make_unique<NativeFilmstripSphericalStillExtractor>(*backend_);
    }
    TimelineFilmstripCache::Services services;
    // The extractors must exist by now: the cache gets their raw pointers once, through its
    // constructor, and ownership stays with the unique pointers here.
    services.frames = frames_.get();
    services.stills = stills_.get();
    services.maintenance = &maintenance;
    cache_ = std::make_unique<TimelineFilmstripCache>(std::move(services));
}

TimelineFilmstripService::~TimelineFilmstripService() {
    // The cache's pending work refers to the extractors: it goes first.
    cache_.reset();
}

}  // namespace orvelle
