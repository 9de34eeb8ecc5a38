// The crop still refresh: while the composition preview shows the timeline, the player is parked
// on the clip whose crop is edited, so that its view behind the crop box shows that clip's whole
// frame at the playhead.
#include <cmath>
#include <utility>

#include "preview/model/preview_composition_controller.h"
#include "state/model/project_state.h"
#include "workspace/model/timeline_playlist.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

void VideoWorkspaceState::requestCropStillRefresh(const std::string& clipId, double sourceMs) {
    if (disposed_ || !models_.project || !cropEditClipId_ || *cropEditClipId_ != clipId || isPlaying_ ||
        !compositionPreview_ || !compositionPreview_->session() || !std::isfinite(sourceMs)) {
        return;
    }
    const QString key = QString::fromStdString(clipId) + QLatin1Char('@') + QString::number(std::llround(sourceMs));
    if (lastCropStillKey_ == key) {
        return;
    }
    pendingCropStillMs_ = sourceMs;
    if (cropStillRefreshRunning_) {
        return;
    }
    cropStillRefreshRunning_ = true;
    runCropStillRefresh(clipId);
}

void VideoWorkspaceState::runCropStillRefresh(const std::string& clipId) {
    ProjectState* project = models_.project;
    // 1.
    if (disposed_ || !project || !player_ || !compositionPreview_ || !compositionPreview_->session() ||
        cropEditClipId_ != clipId || !pendingCropStillMs_) {
        cropStillRefreshRunning_ = false;
        return;
    }
    // 2.
    const double taken = *std::exchange(pendingCropStillMs_, std::nullopt);
    // 3. The clip's player item: the playlist holds the clips whose files exist, in sorted order.
    const std::optional<int> clipIndex = sortedClipIndex(project->resolver().sortedVideoClips(), clipId);
    const std::optional<int> item = clipIndex ? playlist_.itemForClip(*clipIndex) : std::nullopt;
    if (!item) {
        lastCropStillKey_.reset();
        cropStillRefreshRunning_ = false;
        return;
    }
    // 4. While this loop runs, loading the clip leaves the playhead alone: the picture stays, and a
    // move the user makes meanwhile holds.
    QFuture<void> onItem = *item != playlistIndex_ ? jumpToPlaylistIndex(*item) : workspaceReadyFuture();
    onItem
        .then(this,
              [this, clipId, taken] {
                  if (disposed_ || !player_) {
                      cropStillRefreshRunning_ = false;
                      return;
                  }
                  // 5.
                  const auto ms = std::llround(taken);
                  player_->seek(static_cast<double>(ms));
                  lastCropStillKey_ = QString::fromStdString(clipId) + QLatin1Char('@') + QString::number(ms);
                  runCropStillRefresh(clipId);
              })
        .onFailed(this, [this] {
            lastCropStillKey_.reset();
            cropStillRefreshRunning_ = false;
        });
}

}  // namespace orvelle
