// The playback thread of the main 360 preview.
#include "native_preview/main_preview_session.h"

namespace orvelle::runner {

void MainPreviewSession::RunPlaybackThread() {
    // The 60 Hz ticks are not built yet: the thread holds the place of one, so "play", "pause" and
    // the seeks while playing already behave as they will, and only waits for its stop request.
    stopPlayback_.wait(false);
}

}  // namespace orvelle::runner
