#pragma once

#include <QFuture>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {

// Where a video file dropped on an upper video track should go.
struct VideoImportPlacement {
    int64_t trackIndex = 1;
    double timelineStartMs = 0.0;
};

// Why the project's media is loaded into the player again. After an undo or redo the player
// only catches up with the restored state: that reload and the telemetry loads it starts add
// nothing to the project (no GPS asset, no prompt whose answer is an edit), or the step would
// record an edit of its own, empty the redo stack and undo the undo at once.
enum class MediaReloadCause { projectChanged, historyStep };

// The playback work that model operations and other screens ask of the video workspace without
// knowing it. The workspace sets all ten when it attaches to the project state and they stay
// set; an unset hook makes its request complete at once. Each runs on the UI thread and
// finishes its future when the workspace's own (possibly asynchronous) work is done.
struct ProjectWorkspaceHooks {
    std::function<QFuture<void>(double timeMs)> seekTimelineMs;
    std::function<QFuture<void>(double timeMs)> requestTimelinePreviewSeek;
    std::function<QFuture<void>()> pausePlayback;
    std::function<QFuture<void>()> togglePlayPause;
    std::function<QFuture<void>(const std::vector<std::string>& paths, std::optional<VideoImportPlacement> placement)>
        addVideoPaths;
    std::function<QFuture<void>(const std::vector<std::string>& paths)> addAudioPaths;
    std::function<QFuture<void>(const std::string& clipId)> removeClip;
    std::function<QFuture<void>(MediaReloadCause cause)> reloadLoadedProjectMedia;
    std::function<QFuture<void>()> reloadTimelinePlaylistForEditedClips;
    std::function<QFuture<void>(bool hardSync)> requestAudioPreviewSync;
};

}  // namespace orvelle
