#pragma once

#include <QFuture>

#include "project/model/audio_asset.h"
#include "timeline/model/timeline.h"

namespace orvelle {

// The timeline's audio clips played beside the workspace player. The audio preview implements
// it; until it exists the workspace has none. The workspace owns the one instance of its screen
// and sets its master volume, its mute and its re-sync hold-off. UI thread only.
class TimelineAudioPreview {
public:
    virtual ~TimelineAudioPreview() = default;

    // Brings the audio in line with the timeline at `positionMs`; `playing` says whether the
    // preview plays; `force` (a hard sync) seeks every audible player even when close enough.
    // `timeline` and `assets` are the open project's records at the call: immutable, so work that
    // waits never reads a project replaced meanwhile.
    virtual QFuture<void> sync(const Timeline::Ptr& timeline, const AudioAssetList& assets, double positionMs,
                               bool playing, bool force) = 0;
    // 0..1, taking effect at the next sync.
    virtual void setMasterVolume(double volume) = 0;
    // While muted (a voice-over take with monitoring mute) every player is stopped.
    virtual void setMuted(bool muted) = 0;
    // Position-driven re-syncs are skipped for this long from now (after a playlist item change).
    virtual void holdOffResyncs(int durationMs) = 0;
    virtual void dispose() = 0;
};

}  // namespace orvelle
