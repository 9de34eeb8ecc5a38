#pragma once

#include <QFuture>

namespace orvelle {

// The timeline's audio clips played beside the workspace player. The audio preview implements
// it; until it exists the workspace has none and every sync completes at once. UI thread only.
class TimelineAudioPreview {
public:
    virtual ~TimelineAudioPreview() = default;

    // Brings the audio in step with the player; `hardSync` seeks even when close enough.
    virtual QFuture<void> requestSync(bool hardSync) = 0;
    virtual void dispose() = 0;
};

}  // namespace orvelle
